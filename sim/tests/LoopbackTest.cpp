// The interface's loopback, byte for byte in stepped time: each capture channel that playback has too
// carries the samples played the loopback's delay earlier, the stream keeps its own pace however its
// frames are cut into packets, a lost packet plays as silence of its length, and a stream that falls
// out of step with the clock starts again from the microframe of its next packet.
#include <map>

#include <vq/kmdf/NtStatus.h>

#include "StreamFixture.h"

namespace
{

using namespace sim_test;

// Frame n of a test's playback stream: each subslot holds a 24-bit sample left-justified, whose three
// bytes name the frame and the channel and are never 0; a 4-byte subslot's low byte below them names
// the channel too.
Bytes StreamFrame(uint64_t n, unsigned channels, unsigned subslot)
{
    Bytes frame;
    for (unsigned c = 0; c < channels; ++c)
    {
        for (unsigned b = 3; b < subslot; ++b)
            frame.push_back(static_cast<uint8_t>(0xA0 + c));
        frame.insert(frame.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(0x80 | n >> 8),
                                   static_cast<uint8_t>(0x10 + c)});
    }
    return frame;
}

// The same frame as capture subslots carry it: the 24-bit sample in the first three bytes of each.
Bytes Captured(uint64_t n, unsigned channels, unsigned subslot)
{
    Bytes frame;
    for (unsigned c = 0; c < channels; ++c)
    {
        frame.insert(frame.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(0x80 | n >> 8),
                                   static_cast<uint8_t>(0x10 + c)});
        for (unsigned b = 3; b < subslot; ++b)
            frame.push_back(0);
    }
    return frame;
}

class LoopbackTest : public StreamFixture
{
protected:
    void AttachLooped(const char* preset, uint32_t delay, uint8_t playbackChannels)
    {
        auto description = vq::sim::Preset(preset);
        description.loopback = true;
        description.loopbackDelay = delay;
        description.playbackChannels = playbackChannels;
        Attach(description);
        SelectPlaybackSetting();
        subslot = description.subslotSize;
        captureChannels = description.captureChannels;
        this->playbackChannels = playbackChannels;
    }

    // One microframe as the bus serves it when the capture URB was sent first: the capture packet,
    // then the playback packet with the stream's next `frames` frames (none: no packet). Every
    // captured frame is kept by its clock frame.
    void Microframe(uint64_t microframe, uint32_t frames)
    {
        const Bytes packet = CapturePacket(microframe, 1024);
        const size_t frameBytes = static_cast<size_t>(captureChannels) * subslot;
        const uint64_t first = device->SampleClock(microframe);
        for (size_t at = 0; at + frameBytes <= packet.size(); at += frameBytes)
            captured[first + at / frameBytes] = Bytes(packet.begin() + at, packet.begin() + at + frameBytes);
        if (frames == 0)
            return;
        Bytes data;
        for (uint32_t f = 0; f < frames; ++f)
        {
            const Bytes frame = StreamFrame(sent + f, playbackChannels, subslot);
            data.insert(data.end(), frame.begin(), frame.end());
        }
        device->IsochronousPacket(Playback, microframe, data.data(), static_cast<uint32_t>(data.size()));
        sent += frames;
    }

    // The looped channels of the frame captured at clock frame f.
    Bytes Looped(uint64_t f) const
    {
        const Bytes& frame = captured.at(f);
        return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(playbackChannels * subslot));
    }

    Bytes Silence() const { return Bytes(static_cast<size_t>(playbackChannels) * subslot, 0); }

    unsigned subslot = 0;
    unsigned captureChannels = 0;
    unsigned playbackChannels = 0;
    uint64_t sent = 0;
    std::map<uint64_t, Bytes> captured;
};

TEST_F(LoopbackTest, EachChannelHandsBackWhatItsOutputPlayedAfterTheDelay)
{
    AttachLooped("nimbra1", 12, 2); // 2 and 2 channels, 4-byte subslots, 48 kHz: 6 frames a microframe
    for (uint64_t u = 10; u < 30; ++u)
        Microframe(u, 6);
    // The stream's first frame arrived in microframe 10 and plays at clock frame 60. Its sample's
    // three bytes come back first in the capture subslot, which the driver reads as the same sample.
    for (uint64_t f = 60; f < 180; ++f)
        ASSERT_EQ(captured.at(f), f < 72 ? Silence() : Captured(f - 72, 2, 4)) << f;
    EXPECT_EQ(captured.at(72), (Bytes{0x00, 0x80, 0x10, 0x00, 0x00, 0x80, 0x11, 0x00}));
}

TEST_F(LoopbackTest, ThreeByteSubslotsComeBackAsTheyWereAndCaptureOnlyChannelsKeepTheirData)
{
    AttachLooped("ombrel", 8, 2); // 12 capture channels, 3-byte subslots
    for (uint64_t u = 0; u < 8; ++u)
        Microframe(u, 6);
    for (uint64_t f = 8; f < 48; ++f)
    {
        ASSERT_EQ(Looped(f), Captured(f - 8, 2, 3)) << f;
        const Bytes& frame = captured.at(f);
        for (unsigned c = 2; c < 12; ++c)
            ASSERT_EQ(Bytes(frame.begin() + 3 * c, frame.begin() + 3 * c + 3),
                      (Bytes{static_cast<uint8_t>(c), static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)}))
                << f << "/" << c;
    }
}

TEST_F(LoopbackTest, TheStreamKeepsItsPaceHoweverItsFramesAreCutIntoPackets)
{
    AttachLooped("nimbra1", 16, 2);
    const uint32_t sizes[] = {5, 7, 6, 4, 8, 6, 6, 5, 7, 6, 6, 6};
    for (uint64_t u = 0; u < 12; ++u)
        Microframe(u, sizes[u]);
    for (uint64_t f = 16; f < 72; ++f)
        ASSERT_EQ(Looped(f), Captured(f - 16, 2, 4)) << f;
}

TEST_F(LoopbackTest, AStreamThreeFramesBehindTheClockIsOutOfStep)
{
    AttachLooped("nimbra1", 12, 2);
    Microframe(0, 6);
    Microframe(1, 3);
    // Stream frame 9 would play at clock frame 9, three frames before its microframe begins at 12.
    for (uint64_t u = 2; u < 8; ++u)
        Microframe(u, 6);
    for (uint64_t f = 12; f < 48; ++f)
    {
        if (f < 21)
            ASSERT_EQ(Looped(f), Captured(f - 12, 2, 4)) << f;
        else if (f < 24)
            ASSERT_EQ(Looped(f), Silence()) << f;
        else
            ASSERT_EQ(Looped(f), Captured(f - 24 + 9, 2, 4)) << f;
    }
}

TEST_F(LoopbackTest, ALostPacketPlaysAsSilenceOfItsLengthAndLaterFramesKeepTheirPlace)
{
    AttachLooped("nimbra1", 12, 2);
    for (uint64_t u = 0; u < 4; ++u)
        Microframe(u, 6);
    device->FailPackets(Playback, vq::nt::UsbdIsoTdError, 1);
    for (uint64_t u = 4; u < 12; ++u)
        Microframe(u, 6);
    // Frames 24 to 29 of the stream were lost on the way.
    for (uint64_t f = 12; f < 72; ++f)
    {
        const uint64_t n = f - 12;
        ASSERT_EQ(Looped(f), n >= 24 && n < 30 ? Silence() : Captured(n, 2, 4)) << f;
    }
}

TEST_F(LoopbackTest, FramesThatNeverCamePlayAsSilenceAndWhatCameBeforeStillComesBack)
{
    AttachLooped("nimbra1", 8, 2);
    for (uint64_t u = 0; u < 4; ++u)
        Microframe(u, 6);
    Microframe(4, 0);
    // Stream frame 24 arrives in microframe 5, too late to play at clock frame 24 and be handed back
    // by the capture of microframe 5: it plays at 30, where its microframe begins, after six frames of
    // silence.
    for (uint64_t u = 5; u < 10; ++u)
        Microframe(u, 6);
    for (uint64_t f = 8; f < 60; ++f)
    {
        if (f < 32)
            ASSERT_EQ(Looped(f), Captured(f - 8, 2, 4)) << f;
        else if (f < 38)
            ASSERT_EQ(Looped(f), Silence()) << f;
        else
            ASSERT_EQ(Looped(f), Captured(f - 38 + 24, 2, 4)) << f;
    }
}

TEST_F(LoopbackTest, AStreamThatFallsBehindStartsAgainFromTheMicroframeOfItsNextPacket)
{
    AttachLooped("nimbra1", 12, 2);
    for (uint64_t u = 0; u < 4; ++u)
        Microframe(u, 6);
    // Nothing arrives for five microframes: stream frame 24 would play at clock frame 24, long gone.
    for (uint64_t u = 4; u < 9; ++u)
        Microframe(u, 0);
    for (uint64_t u = 9; u < 14; ++u)
        Microframe(u, 6);
    for (uint64_t f = 12; f < 84; ++f)
    {
        if (f < 36)
            ASSERT_EQ(Looped(f), Captured(f - 12, 2, 4)) << f;
        else if (f < 66)
            ASSERT_EQ(Looped(f), Silence()) << f;
        else
            ASSERT_EQ(Looped(f), Captured(f - 66 + 24, 2, 4)) << f; // from clock frame 54 on
    }
}

TEST_F(LoopbackTest, AStreamFarAheadOfTheClockStartsAgainToo)
{
    AttachLooped("nimbra1", 12, 2);
    Microframe(0, 6);
    Microframe(1, 20);
    // The third packet finds the stream at clock frame 26 while its microframe begins at 12, more
    // than the delay ahead: it plays from clock frame 12 on, and what had not been played is gone.
    for (uint64_t u = 2; u < 8; ++u)
        Microframe(u, 6);
    for (uint64_t f = 12; f < 48; ++f)
    {
        if (f < 18)
            ASSERT_EQ(Looped(f), Captured(f - 12, 2, 4)) << f; // captured before the third packet
        else if (f < 24)
            ASSERT_EQ(Looped(f), Silence()) << f;
        else
            ASSERT_EQ(Looped(f), Captured(f - 24 + 26, 2, 4)) << f;
    }
}

TEST_F(LoopbackTest, WithoutTheLoopbackCaptureCarriesItsOwnData)
{
    auto description = vq::sim::Preset("nimbra1");
    Attach(description);
    SelectPlaybackSetting();
    Bytes data = StreamFrame(0, 2, 4);
    for (uint64_t u = 0; u < 4; ++u)
        device->IsochronousPacket(Playback, u, data.data(), static_cast<uint32_t>(data.size()));
    const Bytes packet = CapturePacket(8, 1024);
    ASSERT_EQ(packet.size(), 6u * 2 * 4);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{0, 48, 0, 0}));
}

} // namespace
