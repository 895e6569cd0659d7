// The sample-rate codes: which clock entity each request addresses, when the driver asks the interface,
// the rate change and what it renews, and the range block.
#include "DriverTestSupport.h"

namespace driver_test
{
namespace
{

using vq::sim::RequestMatch;
namespace nt = vq::nt;

// Class GET CUR of the sampling-frequency control (selector 1 in the high byte of wValue) on
// entity 0xC1 (the high byte of wIndex), with a 4-byte reply; SetCurSetup is the same request sent
// host-to-device.
const Bytes GetCurSetup = SetupBytes(0xA1, 0x01, 0x0100, 0xC100, 4);
const Bytes SetCurSetup = SetupBytes(0x21, 0x01, 0x0100, 0xC100, 4);

// Keeps only class requests, whose bits 5-6 of bmRequestType are 01. So 0xA1 and 0x21 pass, while
// standard requests such as 0x80 drop out. With after = 0, every record the device logged counts.
std::vector<vq::sim::ControlRecord> ClockRequests(const vq::sim::Uac2Device& device, uint64_t after = 0)
{
    std::vector<vq::sim::ControlRecord> selected;
    for (const auto& record : RequestsAfter(device, after))
        if ((record.setup[0] & 0x60) == 0x20)
            selected.push_back(record);
    return selected;
}

class SampleRateTest : public DriverTest
{
protected:
    // Asks for the rate with a 4-byte output and decodes it little-endian. The call succeeds even
    // when the driver holds no rate, which then reads as 0.
    uint32_t ReadRate()
    {
        const auto reply = Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4);
        EXPECT_EQ(reply.status, nt::Success);
        EXPECT_EQ(reply.information, 4u);
        return Le32(reply.output, 0);
    }

    // Sends the rate and client id as the request's eight-byte input and leaves checking the
    // status to the caller.
    vq::sim::IoctlResult SetRate(uint32_t rate, uint32_t clientId = 0)
    {
        return Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(rate, clientId));
    }

    // Every read of the rate fails, also the one of the preparation that follows the re-enumeration.
    vq::sim::Uac2Device& PlugAndOpenWithRateReadsFailing()
    {
        auto& plugged = bench.Plug(Nimbra2());
        // The failure is armed before the re-enumeration so that the driver's own preparation read
        // fails as well, whatever value and index the GET carries.
        plugged.InjectFailure(RequestMatch{0xA1, 0x01, {}, {}}, nt::Unsuccessful, -1);
        plugged.Reenumerate();
        bench.WaitForPnp();
        // Points the fixture's device and file at the new plug so that Ioctl and LastSequence act
        // on it.
        device = &plugged;
        file = bench.Open(plugged);
        return plugged;
    }

    uint32_t SamplesPerBuffer()
    {
        const auto reply = Ioctl(IOCTL_GET_SAMPLES_PER_BUFFER, {}, 4);
        EXPECT_EQ(reply.status, nt::Success);
        return Le32(reply.output, 0);
    }
};

TEST_F(SampleRateTest, PreparationReadsTheRateOfTheClockSelectorsFirstInput)
{
    auto description = Nimbra2();
    description.clockSourceId = 0xC3;
    // The GET goes to the selector's first input, 0xC3 (wIndex 0xC300), not to 0xC1. Preparation
    // sends this single class request.
    description.clockSelectorInputs = {0xC3, 0xC1};
    PlugAndOpen(description);
    const auto sent = ClockRequests(*device);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0xA1, 0x01, 0x0100, 0xC300, 4));
    EXPECT_EQ(sent[0].data, U32Bytes(48000));
    EXPECT_EQ(ReadRate(), 48000u);
}

TEST_F(SampleRateTest, AKnownRateIsNotAskedForAgain)
{
    PlugAndOpen(Nimbra2());
    const uint64_t before = LastSequence(*device);
    EXPECT_EQ(ReadRate(), 48000u);
    EXPECT_EQ(ReadRate(), 48000u);
    // Both reads are answered from the rate preparation stored, so no class request follows the
    // sequence taken before them.
    EXPECT_TRUE(ClockRequests(*device, before).empty());
}

TEST_F(SampleRateTest, AnUnknownRateIsAskedForAtEveryRead)
{
    auto description = Nimbra2();
    description.rates = vq::sim::DiscreteRates({32000, 48000});
    // With the interface at 32000 Hz, each of the two reads below sends its own GET CUR.
    description.sampleRate = 32000;
    PlugAndOpen(description);
    const uint64_t before = LastSequence(*device);
    EXPECT_EQ(ReadRate(), 32000u);
    EXPECT_EQ(ReadRate(), 32000u);
    const auto sent = ClockRequests(*device, before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(SetupOf(sent[0]), GetCurSetup);
}

TEST_F(SampleRateTest, AReplyShorterThanTheRateChangesNothing)
{
    auto description = Nimbra2();
    description.rates = vq::sim::DiscreteRates({32000, 48000});
    description.sampleRate = 32000;
    PlugAndOpen(description);
    EXPECT_EQ(ReadRate(), 32000u);
    // A successful reply without data is shorter than the 4-byte rate. The read still returns
    // 32000, the value from the reply before it.
    device->InjectFailure(RequestMatch{0xA1, 0x01, {}, {}}, nt::Success); // answered without data
    EXPECT_EQ(ReadRate(), 32000u);
}

TEST_F(SampleRateTest, AFailedReadIsSilentAndLeavesTheRateUnread)
{
    auto& plugged = PlugAndOpenWithRateReadsFailing();
    // The read succeeds with 0 rather than failing. Once failures are cleared, the next read asks
    // again and gets 48000.
    EXPECT_EQ(ReadRate(), 0u);
    plugged.ClearFailures();
    EXPECT_EQ(ReadRate(), 48000u);
}

// A change asks the interface first when no rate is known: asked for the rate it runs at, the driver
// finds it in force and sends nothing else.
TEST_F(SampleRateTest, AChangeToTheRateInForceIsFoundOutWhenTheRateWasUnread)
{
    auto& plugged = PlugAndOpenWithRateReadsFailing();
    plugged.ClearFailures();
    const uint64_t before = LastSequence(*device);

    // With no rate stored, the change first sends GET CUR. The 48000 it returns matches, so no SET
    // CUR follows and exactly one request of any kind is sent.
    const auto reply = SetRate(48000);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 0u);
    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SetupOf(sent[0]), GetCurSetup);
    EXPECT_EQ(ReadRate(), 48000u);
}

TEST_F(SampleRateTest, AnInterfaceWithoutClockSelectorReportsRate0)
{
    auto description = Nimbra2();
    description.quirks.clockSelector = false;
    PlugAndOpen(description);
    // Without a clock selector, the driver sends no class request at all and reports 0.
    EXPECT_EQ(ReadRate(), 0u);
    EXPECT_TRUE(ClockRequests(*device).empty());
}

TEST_F(SampleRateTest, ChangingTheRateSetsTheFixedEntityAndReadsItBack)
{
    PlugAndOpen(Nimbra2());
    const uint64_t before = LastSequence(*device);
    const auto reply = SetRate(96000);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 0u);

    const auto sent = ClockRequests(*device, before);
    // SET CUR carries the new rate, then GET CUR on the same entity reads back what the interface
    // took.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(SetupOf(sent[0]), SetCurSetup);
    EXPECT_EQ(sent[0].data, U32Bytes(96000));
    EXPECT_EQ(SetupOf(sent[1]), GetCurSetup);
    EXPECT_EQ(device->SampleRate(), 96000u);
    EXPECT_EQ(ReadRate(), 96000u);
}

TEST_F(SampleRateTest, Bit0OfTheRateIsCleared)
{
    PlugAndOpen(Nimbra2());
    const uint64_t before = LastSequence(*device);
    // 44101 is odd; with bit 0 cleared it is sent as 44100, and that is the rate read afterwards.
    EXPECT_EQ(SetRate(44101).status, nt::Success);
    const auto sent = ClockRequests(*device, before);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].data, U32Bytes(44100));
    EXPECT_EQ(ReadRate(), 44100u);
}

TEST_F(SampleRateTest, SettingTheRateInForceSendsNothing)
{
    PlugAndOpen(Nimbra2());
    const uint64_t before = LastSequence(*device);
    EXPECT_EQ(SetRate(48000).status, nt::Success);
    // The rate in force is already known, so the driver sends no request of any kind, class or
    // standard.
    EXPECT_TRUE(RequestsAfter(*device, before).empty());
}

TEST_F(SampleRateTest, ARefusedRateFailsWithTheTransfersStatusAndIsReadAgainLater)
{
    PlugAndOpen(Nimbra2());
    device->InjectFailure(RequestMatch{0x21, 0x01, {}, {}}, nt::Unsuccessful);
    const uint64_t before = LastSequence(*device);
    EXPECT_EQ(SetRate(96000).status, nt::Unsuccessful);
    // The refused SET CUR is the only request sent. The rate is then no longer known, so the read
    // sends a GET CUR and gets the 48000 still in force.
    EXPECT_EQ(ClockRequests(*device, before).size(), 1u);
    EXPECT_EQ(ReadRate(), 48000u);
    EXPECT_EQ(ClockRequests(*device, before).size(), 2u);
}

TEST_F(SampleRateTest, TheRequestNeedsItsEightBytes)
{
    PlugAndOpen(Nimbra2());
    // Four bytes of input are too few for a change, and three bytes of output are too few for a
    // read.
    EXPECT_EQ(Ioctl(IOCTL_SET_SAMPLE_RATE, U32Bytes(96000)).status, nt::BufferTooSmall);
    EXPECT_EQ(Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 3).status, nt::BufferTooSmall);
}

// The buffer size in force is read again after a change and held against the new minimum: one URB's
// frames (SamplesPerMs x FramesPerUrb) plus 4.
struct MinimumCase
{
    uint32_t rate;
    uint32_t framesPerUrb;
    uint32_t samplesPerBuffer;
    // The buffer size read back is the larger of samplesPerBuffer and rate/1000 (rounded down) x
    // framesPerUrb + 4. For example, 96000 with 4 frames gives 96 x 4 + 4 = 388, which beats 64.
    // With 2 frames it gives 196, below 4096, so 4096 stays.
    uint32_t expected;
};

using BufferMinimumTest = CaseTest<SampleRateTest, MinimumCase>;

TEST_P(BufferMinimumTest, FollowsTheNewRate)
{
    const MinimumCase& values = GetParam();
    // Set before the plug so the driver reads them when it starts.
    bench.Parameters().Set("FramesPerUrb", values.framesPerUrb);
    bench.Parameters().Set("SamplesPerBuffer", values.samplesPerBuffer);
    // Two channels each way, so that a URB of 8 frames at 352.8 kHz stays within 65535 bytes.
    auto description = vq::sim::Preset("nimbra1");
    description.rates = vq::sim::DiscreteRates({44100, 48000, 96000, 192000, 352800});
    description.sampleRate = 48000;
    PlugAndOpen(description);
    // The interface starts at 48000, so every case's rate is a change that renews the buffer size.
    ASSERT_EQ(SetRate(values.rate).status, nt::Success);
    EXPECT_EQ(SamplesPerBuffer(), values.expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, BufferMinimumTest,
                         ::testing::Values(MinimumCase{96000, 4, 64, 388}, MinimumCase{44100, 2, 64, 92},
                                           MinimumCase{44100, 8, 64, 356}, MinimumCase{96000, 2, 4096, 4096},
                                           MinimumCase{192000, 8, 1000, 1540},
                                           // SamplesPerMs is rounded down: 352, not 352.8.
                                           MinimumCase{352800, 2, 64, 708}));

TEST_F(SampleRateTest, RangesAreReadCountFirstThenWhole)
{
    auto description = Nimbra2();
    description.rates = {{44100, 48000, 0}, {96000, 96000, 0}};
    PlugAndOpen(description);
    const uint64_t before = LastSequence(*device);

    // A 2-byte output gets only the count of ranges, here 2.
    const auto count = Ioctl(IOCTL_GET_SAMPLE_RATE_RANGES, {}, 2);
    EXPECT_EQ(count.status, nt::Success);
    EXPECT_EQ(count.information, 2u);
    EXPECT_EQ(Le16(count.output, 0), 2u);

    // The whole block is the 16-bit count, then for each range its minimum, maximum and resolution
    // as 32-bit values: 2 + 12 x 2 = 26 bytes.
    const auto whole = Ioctl(IOCTL_GET_SAMPLE_RATE_RANGES, {}, 2 + 12 * 2);
    EXPECT_EQ(whole.status, nt::Success);
    EXPECT_EQ(whole.information, 26u);
    const Bytes expected =
        Concat(Concat(Concat(U16Bytes(2), U32Bytes(44100)), Concat(U32Bytes(48000), U32Bytes(0))),
               Concat(U32Bytes(96000), Concat(U32Bytes(96000), U32Bytes(0))));
    EXPECT_EQ(whole.output, expected);

    const auto sent = ClockRequests(*device, before);
    ASSERT_EQ(sent.size(), 2u);
    // Each IOCTL sends its own RANGE request (bRequest 2) to entity 0xC1, with wLength equal to
    // the output size asked for: 2, then 26.
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0xA1, 0x02, 0x0100, 0xC100, 2));
    EXPECT_EQ(SetupOf(sent[1]), SetupBytes(0xA1, 0x02, 0x0100, 0xC100, 26));
}

} // namespace
} // namespace driver_test
