// The interface's isochronous endpoints: capture data from its sample clock, byte-exact for each
// subslot size, the clock off nominal, playback packets recorded and decoded, the measured-rate reply,
// injected packet and URB faults, and the URB log.
#include <vq/kmdf/NtStatus.h>

#include "StreamFixture.h"

namespace
{

using namespace sim_test;

class StreamEndpointsTest : public StreamFixture
{
protected:
    // Sends the class IN request 6 with an 8-byte room, cuts the reply to what was transferred,
    // and reads its first four bytes as a little-endian value. Example: the reply 00 01 06 00
    // gives 0x00060100. A reply shorter than four bytes gives 0.
    uint32_t MeasuredRate(Bytes* reply = nullptr)
    {
        Bytes data(8, 0);
        auto outcome = device->Control({0xC1, 6, 0, 0, 8}, data.data());
        data.resize(outcome.transferred);
        if (reply != nullptr)
            *reply = data;
        return data.size() >= 4
                   ? static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24)
                   : 0;
    }
};

TEST_F(StreamEndpointsTest, CapturePacketsCarryTheChannelAndTheFrameCounterInEverySubslot)
{
    // At 48 kHz a 125 µs microframe holds 6 frames, so a packet is 6 frames × 8 channels × 4 bytes
    // = 192 bytes.
    Attach(vq::sim::Preset("nimbra2")); // 8 channels, 4-byte subslots, 48 kHz
    Bytes packet = CapturePacket(80, 1024);
    ASSERT_EQ(packet.size(), 6u * 8 * 4);
    // Microframe 80 begins at frame 80 × 6 = 480.
    const uint64_t first = 80 * 6;
    for (unsigned f = 0; f < 6; ++f)
        for (unsigned c = 0; c < 8; ++c)
        {
            // Each subslot holds the channel number in byte 0 and the low three bytes of the frame
            // number after it. Example: frame 480 = 0x1E0 on channel c gives {c, 0xE0, 0x01,
            // 0x00}.
            const size_t at = (f * 8 + c) * 4;
            const uint64_t frame = first + f;
            EXPECT_EQ(Bytes(packet.begin() + at, packet.begin() + at + 4),
                      (Bytes{static_cast<uint8_t>(c), static_cast<uint8_t>(frame),
                             static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame >> 16)}))
                << f << "/" << c;
        }
    auto logged = device->CapturePackets();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].microframe, 80u);
    EXPECT_EQ(logged[0].firstFrame, first);
    EXPECT_EQ(logged[0].frames, 6u);
}

TEST_F(StreamEndpointsTest, AThreeByteSubslotCarriesTheLowThreeBytes)
{
    Attach(vq::sim::Preset("morvane")); // 18 channels, 3-byte subslots
    Bytes packet = CapturePacket(1, 1024);
    ASSERT_EQ(packet.size(), 6u * 18 * 3);
    // Microframe 1 begins at frame 6, so channel 17's subslot at bytes 51 to 53 holds {17, 6, 0}.
    EXPECT_EQ(Bytes(packet.begin() + 3 * 17, packet.begin() + 3 * 18), (Bytes{17, 6, 0}));
    // A 3-byte subslot is read into the upper three bytes of the 32-bit sample with a zero low
    // byte. A 4-byte subslot is read as a plain little-endian value.
    EXPECT_EQ(vq::sim::SubslotSample(&packet[3 * 17], 3), 0x00061100);
    const uint8_t four[] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(vq::sim::SubslotSample(four, 4), 0x44332211);
}

TEST_F(StreamEndpointsTest, TheSampleClockFollowsTheRateAndItsOffset)
{
    auto description = vq::sim::Preset("nimbra1");
    description.sampleRate = 44100;
    Attach(description);
    size_t frames = 0;
    for (uint64_t u = 0; u < 80; ++u)
        frames += CapturePacket(u, 1024).size() / (2 * 4);
    // 44100 / 8000 = 5.5125 frames per microframe, so 80 microframes (10 ms) add up to exactly 441
    // frames.
    EXPECT_EQ(frames, 441u);
    EXPECT_EQ(device->SampleClock(80), 441u);
    // 5.5125 × 65536 = 361267.2, which truncates to 0x58333.
    EXPECT_EQ(device->MeasuredSamplesPerMicroframe(), 0x58333u); // 5.5125 in 16.16

    // A change of rate keeps the count and continues at the new rate.
    Bytes rate = {0x80, 0xBB, 0, 0};
    // The clock stands at microframe 80 when the rate changes. The bytes 80 BB 00 00 are 48000, so
    // microframes 80 to 160 add 80 × 6 = 480 frames.
    port.clock.Advance(80);
    EXPECT_EQ(device->Control({0x21, 1, 0x0100, 0xC100, 4}, rate.data()).status, vq::nt::Success);
    EXPECT_EQ(device->SampleClock(160), 441u + 480);

    device->SetClockPpm(1000);
    // +1000 ppm over one second (8000 microframes) at 48 kHz gives 48000 × 1.001 = 48048 frames.
    // 6.006 × 65536 = 393609.2, which truncates to 0x60189.
    EXPECT_EQ(device->SampleClock(160 + 8000), 441u + 480 + 48048);
    EXPECT_EQ(device->MeasuredSamplesPerMicroframe(), 0x60189u);
    EXPECT_EQ(MeasuredRate(), 0x60189u);
}

TEST_F(StreamEndpointsTest, APacketHoldsWhatFitsItsRoomAndALongerIntervalGathersMore)
{
    auto description = vq::sim::Preset("nimbra1");
    description.quirks.bInterval = 4;
    Attach(description);
    // A packet at bInterval 4 covers 2^(4−1) = 8 microframes, which is 48 frames of 8 bytes each.
    EXPECT_EQ(CapturePacket(8, 1024).size(), 48u * 2 * 4);
    // 40 bytes of room hold 5 frames, so the other 43 frames of the interval are dropped.
    EXPECT_EQ(CapturePacket(16, 40).size(), 5u * 2 * 4); // 43 frames lost
    EXPECT_EQ(CapturePacket(24, 1024).size(), 48u * 2 * 4);
    // The dropped frames are not carried forward: the packet at microframe 24 starts at frame 24 ×
    // 6 = 144.
    EXPECT_EQ(device->CapturePackets()[2].firstFrame, 24u * 6);
}

TEST_F(StreamEndpointsTest, PlaybackPacketsAreRecordedAndDecodedPerChannel)
{
    auto description = vq::sim::Preset("ombrel"); // 12 channels, 3-byte subslots
    description.playbackChannels = 2;
    Attach(description);
    // The playback packets below are sent after the streaming setting has been selected.
    SelectPlaybackSetting();
    // With two 3-byte channels a frame is 6 bytes, so these 12 bytes are 2 frames.
    Bytes packet = {0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC, 0x04, 0x05, 0x86, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(device->IsochronousPacket(Playback, 40, packet.data(), 12).length, 12u);
    Bytes empty;
    // The empty packet is still recorded, which is why two packets are logged.
    device->IsochronousPacket(Playback, 41, empty.data(), 0);
    auto packets = device->PlaybackPackets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].microframe, 40u);
    EXPECT_EQ(packets[0].bytes, packet);
    // Samples are decoded as 3-byte subslots into the upper three bytes. For example, 01 02 03
    // decodes to 0x03020100, and 04 05 86 decodes to 0x86050400.
    EXPECT_EQ(device->PlaybackSamples(0),
              (std::vector<int32_t>{0x03020100, static_cast<int32_t>(0x86050400)}));
    EXPECT_EQ(device->PlaybackSamples(1),
              (std::vector<int32_t>{static_cast<int32_t>(0xCCBBAA00), static_cast<int32_t>(0xFFEEDD00)}));
    EXPECT_TRUE(device->PlaybackSamples(2).empty());
    // Two frames arrived by microframe 41, while the clock played 12 of them.
    EXPECT_EQ(device->PlaybackBacklog(), 2 - 12);
}

TEST_F(StreamEndpointsTest, ScriptedMeasuredRateRepliesComeFirstThenTheInterfacesOwn)
{
    Attach(vq::sim::Preset("nimbra2"));
    // Scripted replies are served in order before the interface computes its own. The second one
    // is 3 bytes long, so MeasuredRate returns 0 for it.
    device->ScriptMeasuredRate({{0x00, 0x01, 0x06, 0x00, 1, 0, 0, 0}, {0x00, 0x03, 0x06}});
    Bytes reply;
    EXPECT_EQ(MeasuredRate(&reply), 0x60100u);
    EXPECT_EQ(reply, (Bytes{0x00, 0x01, 0x06, 0x00, 1, 0, 0, 0}));
    MeasuredRate(&reply);
    EXPECT_EQ(reply, (Bytes{0x00, 0x03, 0x06})); // a short reply
    device->SetRateGeneration(9);
    MeasuredRate(&reply);
    // The interface's own reply is 0x60000 (6.0 frames per microframe) followed by the rate
    // generation, 9, in byte 4.
    EXPECT_EQ(reply, (Bytes{0x00, 0x00, 0x06, 0x00, 9, 0, 0, 0}));
    auto fixed = vq::sim::Preset("nimbra2");
    // A fixed reply in the description replaces the computed rate: 0x5FF00 with generation 3.
    fixed.measuredRate = vq::sim::MeasuredRateReply(0x5FF00, 3);
    Attach(fixed);
    MeasuredRate(&reply);
    EXPECT_EQ(reply, (Bytes{0x00, 0xFF, 0x05, 0x00, 3, 0, 0, 0}));
}

TEST_F(StreamEndpointsTest, InjectedFaultsFailPacketsAndWholeUrbs)
{
    Attach(vq::sim::Preset("nimbra1"));
    // The count of 2 fails the next two capture packets. The third packet is normal: 6 frames × 2
    // channels × 4 bytes = 48 bytes.
    device->FailPackets(Capture, vq::nt::UsbdIsoTdError, 2);
    uint32_t status = 0;
    EXPECT_TRUE(CapturePacket(8, 1024, &status).empty());
    EXPECT_EQ(status, vq::nt::UsbdIsoTdError);
    EXPECT_TRUE(CapturePacket(9, 1024).empty());
    EXPECT_EQ(CapturePacket(10, 1024, &status).size(), 48u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(device->CapturePackets()[0].usbdStatus, vq::nt::UsbdIsoTdError);

    // This fault applies only to the playback endpoint and only once. The capture submission
    // before it and the playback submission after it get no fault.
    device->FailUrbs(Playback, vq::nt::Unsuccessful, vq::nt::UsbdIsoTdError, 1);
    vq::kmdf::IsochronousTransfer transfer;
    transfer.sequence = 7;
    transfer.endpoint = Capture;
    EXPECT_FALSE(device->IsochronousSubmitted(transfer));
    transfer.sequence = 8;
    transfer.endpoint = Playback;
    auto fault = device->IsochronousSubmitted(transfer);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->status, vq::nt::Unsuccessful);
    EXPECT_EQ(fault->usbdStatus, vq::nt::UsbdIsoTdError);
    transfer.sequence = 9;
    EXPECT_FALSE(device->IsochronousSubmitted(transfer));

    // A count of −1 keeps failing packets until ClearStreamFaults. A failed playback packet is
    // logged with empty bytes and its status.
    device->FailPackets(Playback, vq::nt::UsbdIsoTdError, -1);
    Bytes bytes(16, 1);
    device->IsochronousPacket(Playback, 20, bytes.data(), 16);
    device->IsochronousPacket(Playback, 21, bytes.data(), 16);
    device->ClearStreamFaults();
    device->IsochronousPacket(Playback, 22, bytes.data(), 16);
    auto packets = device->PlaybackPackets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_TRUE(packets[1].bytes.empty());
    EXPECT_EQ(packets[1].usbdStatus, vq::nt::UsbdIsoTdError);
    EXPECT_EQ(packets[2].bytes.size(), 16u);
}

// Scripted capture packets carry their lengths (cut to the room; 0x5A past what the stream filled) and
// statuses, then the stream's own packets follow.
TEST_F(StreamEndpointsTest, ScriptedCapturePacketsEndAsScriptedThenTheStreamsOwnFollow)
{
    Attach(vq::sim::Preset("nimbra1"));
    // The 20-byte entry is shorter than the stream's 48 bytes. Each 100-byte entry keeps the
    // stream's 48 bytes and fills the other 52 bytes with 0x5A. The third entry is cut to the 64
    // bytes of room.
    device->ScriptCapturePackets({{20, 0}, {100, 0}, {100, 0}, {8, vq::nt::UsbdIsoTdError}});
    uint32_t status = 1;
    const Bytes shorter = CapturePacket(8, 1024, &status);
    EXPECT_EQ(shorter.size(), 20u);
    EXPECT_EQ(status, 0u);
    const Bytes longer = CapturePacket(9, 1024);
    ASSERT_EQ(longer.size(), 100u);
    EXPECT_NE(longer[47], 0x5A);
    EXPECT_EQ(Bytes(longer.begin() + 48, longer.end()), Bytes(52, 0x5A));
    EXPECT_EQ(CapturePacket(10, 64).size(), 64u);
    EXPECT_EQ(CapturePacket(11, 1024, &status).size(), 8u);
    EXPECT_EQ(status, vq::nt::UsbdIsoTdError);
    EXPECT_EQ(CapturePacket(12, 1024, &status).size(), 48u);
    EXPECT_EQ(status, 0u);
    // Four scripted packets and one packet from the stream give five log entries.
    EXPECT_EQ(device->CapturePackets().size(), 5u);
}

TEST_F(StreamEndpointsTest, TheUrbLogFollowsEachUrbFromSubmissionToCompletion)
{
    Attach(vq::sim::Preset("nimbra2"));
    vq::kmdf::IsochronousTransfer transfer;
    transfer.sequence = 1;
    transfer.endpoint = Capture;
    transfer.startFrame = 1008;
    transfer.packets = 16;
    device->IsochronousSubmitted(transfer);
    transfer.sequence = 2;
    transfer.startFrame = 1010;
    device->IsochronousSubmitted(transfer);
    EXPECT_EQ(device->UrbsInFlight(Capture), 2u);
    EXPECT_EQ(device->UrbsInFlight(Playback), 0u);
    transfer.sequence = 1;
    // A completion is matched to its submission by sequence number. It records the status and the
    // microframe, and the URB no longer counts as in flight.
    device->IsochronousCompleted(transfer, vq::nt::Cancelled, vq::nt::UsbdCanceled, 8050);
    auto urbs = device->Urbs();
    ASSERT_EQ(urbs.size(), 2u);
    EXPECT_TRUE(urbs[0].completed);
    EXPECT_EQ(urbs[0].completedMicroframe, 8050u);
    EXPECT_EQ(urbs[0].status, vq::nt::Cancelled);
    EXPECT_FALSE(urbs[1].completed);
    EXPECT_EQ(urbs[1].transfer.startFrame, 1010u);
    EXPECT_EQ(device->UrbsInFlight(Capture), 1u);
    device->SetStreamLogLimit(1);
    // Lowering the limit trims entries that are already logged.
    EXPECT_EQ(device->Urbs().size(), 1u);
    device->ClearStreamLogs();
    EXPECT_TRUE(device->Urbs().empty());
}

TEST_F(StreamEndpointsTest, ACaptureGeneratorReplacesTheCounter)
{
    Attach(vq::sim::Preset("nimbra1"));
    // The generator receives each frame and channel and returns the whole 32-bit sample. Example:
    // frame 1, channel 0 gives 0xA0000010, written as bytes 10 00 00 A0.
    device->SetCaptureGenerator([](uint64_t frame, unsigned channel) {
        return static_cast<uint32_t>(0xA0000000u | frame << 4 | channel);
    });
    Bytes packet = CapturePacket(0, 16);
    EXPECT_EQ(packet, (Bytes{0x00, 0x00, 0x00, 0xA0, 0x01, 0x00, 0x00, 0xA0, 0x10, 0x00, 0x00, 0xA0, 0x11,
                             0x00, 0x00, 0xA0}));
    // The default counter puts the channel in the low byte and the frame above it: 0x123456 << 8 |
    // 5 = 0x12345605.
    EXPECT_EQ(vq::sim::CounterSample(0x123456, 5), 0x12345605u);
}

} // namespace
