// The Parameters values: defaults, clamps, the "Sefira_" names of model code 8, and the two codes that
// write them.
#include "DriverTestSupport.h"

#include <optional>

namespace driver_test
{
namespace
{

namespace nt = vq::nt;

// Product id whose model code is 8, the one model that reads and writes the "Sefira_" names, as
// the cases below check.
constexpr uint16_t SefiraProductId = 0x0108;

// The Nimbra2 description with only the product id replaced, so that cases differ in model alone.
vq::sim::Uac2Description WithProduct(uint16_t productId)
{
    auto description = Nimbra2();
    description.productId = productId;
    return description;
}

// Helpers that read the two settings back through their control codes, checking status and
// returned length on every read, so that a case fails at once when a reply is short.
class RegistryTest : public DriverTest
{
protected:
    // Asks for exactly two bytes: byte 0 is the frames per URB and byte 1 the URBs in queue, as in
    // {2, 3} when neither value is stored.
    Bytes UrbSettings()
    {
        const auto reply = Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2);
        EXPECT_EQ(reply.status, nt::Success);
        EXPECT_EQ(reply.information, 2u);
        return reply.output;
    }

    // The value comes back as 4 bytes read little-endian, although the set code takes only 16
    // bits.
    uint32_t SamplesPerBuffer()
    {
        const auto reply = Ioctl(IOCTL_GET_SAMPLES_PER_BUFFER, {}, 4);
        EXPECT_EQ(reply.status, nt::Success);
        EXPECT_EQ(reply.information, 4u);
        return Le32(reply.output, 0);
    }

    // Answers the mode request without re-enumerating, so that the device in hand stays.
    void HoldReenumeration()
    {
        // bmRequestType 0x41 is a host-to-device vendor request to an interface; only request 1
        // with value 0x000B is answered, with success and the full wLength, and any other request
        // gets no outcome from this handler.
        device->SetVendorHandler(
            [](const vq::kmdf::SetupPacket& setup, uint8_t*) -> std::optional<vq::kmdf::ControlOutcome> {
                if (setup.bmRequestType == 0x41 && setup.bRequest == 0x01 && setup.wValue == 0x000B)
                    return vq::kmdf::ControlOutcome{nt::Success, 0, setup.wLength};
                return std::nullopt;
            });
    }
};

// The values stored before plugging, and the two bytes expected back from the URB settings code.
struct FramesCase
{
    const char* name;
    uint16_t productId;
    std::vector<std::pair<std::string, uint32_t>> stored;
    Bytes urbSettings;
};

using FramesPerUrbReadTest = CaseTest<RegistryTest, FramesCase>;

// Values must be in the registry before the plug, since the preparation reads them. For example,
// "Twelve" stores 12 and reads back 8; "Zero" reads back 1.
TEST_P(FramesPerUrbReadTest, AppliesTheModelsNameAndClamps)
{
    const FramesCase& values = GetParam();
    for (const auto& [name, value] : values.stored)
        bench.Parameters().Set(name, value);
    PlugAndOpen(WithProduct(values.productId));
    EXPECT_EQ(UrbSettings(), values.urbSettings);
}

// On the Sefira model the plain FramesPerUrb of 7 is ignored and Sefira_FramesPerUrb 12 clamps to
// 8; 0x105 in Sefira_UrbsInQueue keeps only its low byte, 5; other models ignore both Sefira names
// and the plain UrbsInQueue, keeping 3.
INSTANTIATE_TEST_SUITE_P(
    Values, FramesPerUrbReadTest,
    ::testing::Values(
        FramesCase{"Missing", 0x0102, {}, {2, 3}}, FramesCase{"Zero", 0x0102, {{"FramesPerUrb", 0}}, {1, 3}},
        FramesCase{"Twelve", 0x0102, {{"FramesPerUrb", 12}}, {8, 3}},
        FramesCase{"Five", 0x0102, {{"FramesPerUrb", 5}}, {5, 3}},
        FramesCase{"UrbsInQueueIgnored", 0x0102, {{"UrbsInQueue", 6}}, {2, 3}},
        FramesCase{"SefiraNamesIgnoredElsewhere",
                   0x0102,
                   {{"Sefira_FramesPerUrb", 4}, {"Sefira_UrbsInQueue", 6}},
                   {2, 3}},
        FramesCase{"SefiraUrbsInQueue", SefiraProductId, {{"Sefira_UrbsInQueue", 6}}, {2, 6}},
        FramesCase{
            "SefiraFrames", SefiraProductId, {{"FramesPerUrb", 7}, {"Sefira_FramesPerUrb", 12}}, {8, 3}},
        FramesCase{"SefiraUrbsInQueueLowByte", SefiraProductId, {{"Sefira_UrbsInQueue", 0x105}}, {2, 0x05}}),
    [](const auto& info) { return std::string(info.param.name); });

// `stored` left empty means no value in the registry, which gives the default 4096.
struct SamplesCase
{
    const char* name;
    uint16_t productId;
    uint32_t framesPerUrb;
    std::optional<uint32_t> stored;
    uint32_t expected;
};

using SamplesPerBufferReadTest = CaseTest<RegistryTest, SamplesCase>;

// At 48 kHz the minimum is 48 x FramesPerUrb + 4.
TEST_P(SamplesPerBufferReadTest, HoldsTheValueAgainstOneUrbsFrames)
{
    // FramesPerUrb is stored under the model's own name, since it sets the minimum the buffer is
    // held against.
    const SamplesCase& values = GetParam();
    const bool sefira = values.productId == SefiraProductId;
    bench.Parameters().Set(sefira ? "Sefira_FramesPerUrb" : "FramesPerUrb", values.framesPerUrb);
    if (values.stored)
        bench.Parameters().Set(sefira ? "Sefira_SamplesPerBuffer" : "SamplesPerBuffer", *values.stored);
    // With 8 frames per URB the minimum is 48 x 8 + 4 = 388, so a stored 64 reads back 388; with 2
    // frames it is 100.
    PlugAndOpen(WithProduct(values.productId));
    EXPECT_EQ(SamplesPerBuffer(), values.expected);
}

// 65536 keeps a low half of 0 and so reads 100; 65536 + 300 keeps 300, which is above the minimum,
// and stays.
INSTANTIATE_TEST_SUITE_P(
    Values, SamplesPerBufferReadTest,
    ::testing::Values(SamplesCase{"Missing", 0x0102, 2, std::nullopt, 4096},
                      SamplesCase{"AboveTheMinimum", 0x0102, 2, 256, 256},
                      SamplesCase{"AtTheMinimum", 0x0102, 2, 100, 100},
                      SamplesCase{"BelowTheMinimum", 0x0102, 2, 64, 100},
                      SamplesCase{"BelowTheMinimumOfEightFrames", 0x0102, 8, 64, 388},
                      // Held in 16 bits: the low half, then the minimum, so never 0 and never below it.
                      SamplesCase{"Exactly65536", 0x0102, 2, 65536, 100},
                      SamplesCase{"LowHalfBelowTheMinimum", 0x0102, 2, 65536 + 50, 100},
                      SamplesCase{"LowHalfAboveTheMinimum", 0x0102, 2, 65536 + 300, 300},
                      SamplesCase{"Sefira", SefiraProductId, 2, 512, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// The names expected in the order the driver reads them.
struct ReadNamesCase
{
    const char* name;
    uint16_t productId;
    std::vector<std::string> names;
};

using ParametersNamesTest = CaseTest<RegistryTest, ReadNamesCase>;

// The preparation reads the debug values, then FramesPerUrb, UrbsInQueue and SamplesPerBuffer under the
// model's names (UrbsInQueue is read on every model, though only model code 8 applies it).
TEST_P(ParametersNamesTest, ThePreparationReadsTheModelsNames)
{
    const ReadNamesCase& model = GetParam();
    PlugAndOpen(WithProduct(model.productId));
    // The whole ordered list is compared, so an extra, missing or reordered read fails the case.
    EXPECT_EQ(bench.Parameters().DriverReads(), model.names);
}

INSTANTIATE_TEST_SUITE_P(Models, ParametersNamesTest,
                         ::testing::Values(ReadNamesCase{"Nimbra2",
                                                         0x0102,
                                                         {"DebugControlWord", "DebugDORampChannel",
                                                          "DebugDIRampChannel", "FramesPerUrb", "UrbsInQueue",
                                                          "SamplesPerBuffer"}},
                                           ReadNamesCase{"Sefira",
                                                         SefiraProductId,
                                                         {"DebugControlWord", "DebugDORampChannel",
                                                          "DebugDIRampChannel", "Sefira_FramesPerUrb",
                                                          "Sefira_UrbsInQueue", "Sefira_SamplesPerBuffer"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter names the framework call made to fail during the write.
class SamplesPerBufferWriteFailureTest : public RegistryTest,
                                         public ::testing::WithParamInterface<const char*>
{
};

// A write that fails returns its status and leaves the value in force at 0: the next read takes the
// value from the registry again, and fails with the framework's status while the key cannot be opened.
TEST_P(SamplesPerBufferWriteFailureTest, ReturnsTheStatusAndReadsTheValueAgainLater)
{
    bench.Parameters().Set("SamplesPerBuffer", 256);
    PlugAndOpen(Nimbra2());
    // Only the next call of that name fails, so the reads that follow go through.
    bench.Bus().FailNext(GetParam(), nt::AccessDenied);
    const auto reply = Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(512));
    EXPECT_EQ(reply.status, nt::AccessDenied);
    EXPECT_EQ(reply.information, 0u);
    // Whichever step fails, the registry keeps 256 and no write is recorded.
    EXPECT_EQ(bench.Parameters().Get("SamplesPerBuffer"), 256u);
    EXPECT_TRUE(bench.Parameters().DriverWrites().empty());

    // A new value placed behind the driver's back, then the key made unopenable for one read.
    bench.Parameters().Set("SamplesPerBuffer", 300);
    bench.Bus().FailNext("WdfDriverOpenParametersRegistryKey", nt::AccessDenied);
    const auto refused = Ioctl(IOCTL_GET_SAMPLES_PER_BUFFER, {}, 4);
    EXPECT_EQ(refused.status, nt::AccessDenied);
    EXPECT_EQ(refused.information, 0u);
    // 300 rather than 256 shows the read went to the registry and not to a value held from the
    // preparation.
    EXPECT_EQ(SamplesPerBuffer(), 300u);
}

INSTANTIATE_TEST_SUITE_P(Steps, SamplesPerBufferWriteFailureTest,
                         ::testing::Values("WdfDriverOpenParametersRegistryKey", "WdfRegistryAssignULong"));

// The plain SamplesPerBuffer of 512 is not read on this model, so the default 4096 holds.
TEST_F(RegistryTest, SefiraReadsOnlyTheSefiraNames)
{
    bench.Parameters().Set("SamplesPerBuffer", 512);
    PlugAndOpen(WithProduct(SefiraProductId));
    EXPECT_EQ(SamplesPerBuffer(), 4096u);
}

// Each value is written as given, even below the minimum; only the read holds it to 100 (48 x 2 +
// 4 at the default 2 frames).
TEST_F(RegistryTest, SettingTheBufferSizeWritesItAndHoldsItAgainstTheMinimum)
{
    PlugAndOpen(Nimbra2());
    auto reply = Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(256));
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 2u);
    EXPECT_EQ(bench.Parameters().Get("SamplesPerBuffer"), 256u);
    EXPECT_EQ(SamplesPerBuffer(), 256u);

    reply = Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(64));
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(bench.Parameters().Get("SamplesPerBuffer"), 64u);
    EXPECT_EQ(SamplesPerBuffer(), 100u);

    const auto writes = bench.Parameters().DriverWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::pair<std::string, uint32_t>{"SamplesPerBuffer", 256}));
    EXPECT_EQ(writes[1], (std::pair<std::string, uint32_t>{"SamplesPerBuffer", 64}));
}

// 4096 equals the default in force, so the request is refused and nothing is written; a one-byte
// input is too short for the 16-bit value.
TEST_F(RegistryTest, SettingTheBufferSizeInForceFailsAndWritesNothing)
{
    PlugAndOpen(Nimbra2());
    const auto reply = Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(4096));
    EXPECT_EQ(reply.status, nt::Unsuccessful);
    EXPECT_TRUE(bench.Parameters().DriverWrites().empty());
    EXPECT_EQ(SamplesPerBuffer(), 4096u);
    EXPECT_EQ(Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, {0x40}).status, nt::BufferTooSmall);
}

// A new frames-per-URB sends the mode request, so re-enumeration is held to keep this device for
// the second code.
TEST_F(RegistryTest, SefiraWritesTheSefiraNames)
{
    PlugAndOpen(WithProduct(SefiraProductId));
    HoldReenumeration();
    EXPECT_EQ(Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(300)).status, nt::Success);
    EXPECT_EQ(Ioctl(IOCTL_SET_FRAMES_PER_URB, {4}).status, nt::Success);
    const auto writes = bench.Parameters().DriverWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::pair<std::string, uint32_t>{"Sefira_SamplesPerBuffer", 300}));
    EXPECT_EQ(writes[1], (std::pair<std::string, uint32_t>{"Sefira_FramesPerUrb", 4}));
}

// The sequence taken here lets RequestsAfter pick out only the requests sent by the code below.
TEST_F(RegistryTest, ANewFramesPerUrbIsWrittenAndTakesEffectWhenTheInterfaceIsAddedAgain)
{
    PlugAndOpen(Nimbra2());
    HoldReenumeration();
    const uint64_t before = LastSequence(*device);

    const auto reply = Ioctl(IOCTL_SET_FRAMES_PER_URB, {3});
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 1u);
    EXPECT_EQ(bench.Parameters().Get("FramesPerUrb"), 3u);
    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    // The single request is the device command carrying 0xFF, while the settings read back
    // unchanged until the interface is added again.
    EXPECT_EQ(SetupOf(sent[0]), DeviceCommandSetup);
    EXPECT_EQ(sent[0].data, Bytes{0xFF});
    EXPECT_EQ(UrbSettings(), (Bytes{2, 3}));

    // After the re-enumeration a new handle is opened on the re-added interface; the value written
    // is then read in the preparation.
    device->Reenumerate();
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(*device).enumerations, 2u);
    file = bench.Open(*device);
    EXPECT_EQ(UrbSettings(), (Bytes{3, 3}));
}

// Without HoldReenumeration the mode request re-enumerates the device by itself, which ends
// started with a second enumeration and the new value in force.
TEST_F(RegistryTest, TheModeRequestReenumeratesTheInterface)
{
    PlugAndOpen(Nimbra2());
    EXPECT_EQ(Ioctl(IOCTL_SET_FRAMES_PER_URB, {4}).status, nt::Success);
    bench.WaitForPnp();
    const auto report = bench.Report(*device);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::Started);
    EXPECT_EQ(report.enumerations, 2u);
    file = bench.Open(*device);
    EXPECT_EQ(UrbSettings(), (Bytes{4, 3}));
}

using FramesPerUrbRefusalTest = CaseTest<RegistryTest, uint8_t>;

// 0, 9 and 255 lie outside 1 to 8, and 2 is the value already in force. Each is refused with
// information 1, writing nothing and sending no request.
TEST_P(FramesPerUrbRefusalTest, WritesNothingAndSendsNothing)
{
    PlugAndOpen(Nimbra2());
    const uint64_t before = LastSequence(*device);
    const auto reply = Ioctl(IOCTL_SET_FRAMES_PER_URB, {GetParam()});
    EXPECT_EQ(reply.status, nt::Unsuccessful);
    EXPECT_EQ(reply.information, 1u);
    EXPECT_TRUE(bench.Parameters().DriverWrites().empty());
    EXPECT_TRUE(RequestsAfter(*device, before).empty());
}

INSTANTIATE_TEST_SUITE_P(Values, FramesPerUrbRefusalTest, ::testing::Values(0, 9, 2, 255));

// An empty input has no byte to take the value from.
TEST_F(RegistryTest, FramesPerUrbNeedsItsByte)
{
    PlugAndOpen(Nimbra2());
    EXPECT_EQ(Ioctl(IOCTL_SET_FRAMES_PER_URB, {}).status, nt::BufferTooSmall);
}

// Output buffers one byte short of the 2 and 4 bytes each reply needs.
TEST_F(RegistryTest, ReplyBuffersTooShortAreRefused)
{
    PlugAndOpen(Nimbra2());
    EXPECT_EQ(Ioctl(IOCTL_GET_URB_SETTINGS, {}, 1).status, nt::BufferTooSmall);
    EXPECT_EQ(Ioctl(IOCTL_GET_SAMPLES_PER_BUFFER, {}, 3).status, nt::BufferTooSmall);
}

} // namespace
} // namespace driver_test
