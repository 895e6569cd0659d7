// The debug event log as a diagnostic tool sees it: its buffer's header and ring, the filter, start and
// stop, and a tool that rewrites the header or goes away. The log serves every interface, so entries of
// a second interface's preparation show the descriptor walk's findings.
#include <algorithm>
#include <thread>

#include "DriverTestSupport.h"

#include <vq/sim/DescriptorBuilder.h>

namespace driver_test
{
namespace
{

using vq::kmdf::DeviceState;
namespace nt = vq::nt;

constexpr uint32_t DispatchEvent = 0x2002003B;
constexpr uint32_t D0EntryEvent = 0x20000813;
constexpr uint32_t D0ExitEvent = 0x20000814;
constexpr uint32_t EndpointEvent = 0x20001019;
constexpr uint32_t WalkEndedEvent = 0x2000101B;
constexpr uint32_t EverythingMask = 0xF0FFFF00;
constexpr size_t HeaderSize = 72;
constexpr size_t EntrySize = 56;

struct LogEntry
{
    uint64_t counter;
    uint64_t code;
    uint64_t thread;
    uint64_t irql;
    uint64_t sequence;
    uint32_t arguments[4];
};

class EventLogTest : public DriverTest
{
protected:
    // Plugs the interface that holds the log, with `mask` as DebugControlWord.
    void PlugWithMask(uint32_t mask)
    {
        bench.Parameters().Set("DebugControlWord", mask);
        PlugAndOpen(Nimbra2());
        logFile = bench.Open(*device, true);
    }

    vq::sim::IoctlResult StartLog(size_t length)
    {
        logBuffer.assign(length, 0xA5);
        vq::sim::IoctlResult immediate;
        logRequest = logFile.StartInPlace(IOCTL_START_EVENT_LOG, {}, logBuffer.data(),
                                          static_cast<uint32_t>(logBuffer.size()), &immediate);
        return immediate;
    }

    uint32_t NextIndex() const { return Le32(logBuffer, 24); }

    LogEntry Entry(size_t index) const
    {
        const size_t at = HeaderSize + EntrySize * index;
        LogEntry entry{Le64(logBuffer, at),      Le64(logBuffer, at + 8),  Le64(logBuffer, at + 16),
                       Le64(logBuffer, at + 24), Le64(logBuffer, at + 32), {}};
        for (size_t word = 0; word < 4; ++word)
            entry.arguments[word] = Le32(logBuffer, at + 40 + 4 * word);
        return entry;
    }

    // The entries written so far, oldest first, as long as the ring has not wrapped.
    std::vector<LogEntry> Entries() const
    {
        std::vector<LogEntry> entries;
        for (size_t index = 0; index < NextIndex(); ++index)
            entries.push_back(Entry(index));
        return entries;
    }

    std::vector<LogEntry> EntriesOf(uint32_t code) const
    {
        std::vector<LogEntry> selected;
        for (const auto& entry : Entries())
            if (entry.code == code)
                selected.push_back(entry);
        return selected;
    }

    Bytes logBuffer;
    vq::sim::File logFile;
    std::unique_ptr<vq::sim::PendingIoctl> logRequest;
};

TEST_F(EventLogTest, StartingNeedsADebugControlWord)
{
    PlugWithMask(0);
    const auto immediate = StartLog(4168);
    EXPECT_EQ(immediate.status, nt::InvalidParameter);
}

TEST_F(EventLogTest, ABufferWithoutRoomForTheHeaderAndOneEntryIsRefused)
{
    PlugWithMask(EverythingMask);
    EXPECT_EQ(StartLog(127).status, nt::BufferTooSmall);
    EXPECT_EQ(logBuffer, Bytes(127, 0xA5));
    EXPECT_EQ(StartLog(0).status, nt::BufferTooSmall);
    EXPECT_EQ(StartLog(128).status, nt::Pending);
}

TEST_F(EventLogTest, TheHeaderDescribesTheRing)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    EXPECT_EQ(Le32(logBuffer, 0), 0xBADCA11Au);
    EXPECT_EQ(Le32(logBuffer, 4), 0x5ADCA11Au);
    EXPECT_NE(Le64(logBuffer, 8), 0u);
    EXPECT_EQ(Le64(logBuffer, 16), 4168u);
    EXPECT_EQ(Le32(logBuffer, 24), 0u);
    EXPECT_EQ(Le32(logBuffer, 28), 0u);
    EXPECT_EQ(Le32(logBuffer, 32), 73u);
    EXPECT_EQ(Le32(logBuffer, 36), 64u);
    EXPECT_EQ(Le32(logBuffer, 40), EverythingMask);
    EXPECT_EQ(Le32(logBuffer, 44), 0xA5A5A5A5u);
    EXPECT_EQ(static_cast<int64_t>(Le64(logBuffer, 48)), bench.Clock().SystemTime());
    EXPECT_EQ(static_cast<int64_t>(Le64(logBuffer, 56)), bench.Clock().PerformanceCounter());
    EXPECT_EQ(Le64(logBuffer, 64), 10'000'000u);
    EXPECT_EQ(Le64(logBuffer, HeaderSize), 0u);
}

// The streams' telling entries: a measurement above the window and an accepted one, the capture sample
// of DebugDIRampChannel in each copy, the client's playback channel DebugDORampChannel in each mixing
// step, and the fourth converted value of a playback URB.
TEST_F(EventLogTest, TheStreamsRecordTheirTellingEntries)
{
    bench.Parameters().Set("DebugDIRampChannel", 3);
    bench.Parameters().Set("DebugDORampChannel", 1);
    PlugWithMask(0xA001C000); // levels 2 and 8 of capture, playback and the measured rate
    device->ScriptMeasuredRate({{0x00, 0x03, 0x06, 0x00, 0, 0, 0, 0}});
    ASSERT_EQ(StartLog(HeaderSize + EntrySize * 4000).status, nt::Pending);

    // Capture channel 3; playback channels 0 and 3, the second of them (k = 1) at 0x44556600.
    const auto registered = Ioctl(IOCTL_REGISTER_CLIENT, Concat(U32Bytes(1u << 3), U32Bytes(0x9)), 4);
    const uint32_t id = Le32(registered.output, 0);
    const uint32_t m = 100;
    std::vector<int32_t> buffer(3 * 2 * m, 0);
    std::fill(buffer.begin() + 2 * m, buffer.begin() + 4 * m, 0x11223300);
    std::fill(buffer.begin() + 4 * m, buffer.end(), 0x44556600);
    auto attach = logFile.StartInPlace(IOCTL_ATTACH_BUFFER, Concat(U32Bytes(id), U32Bytes(0)), buffer.data(),
                                       static_cast<uint32_t>(buffer.size() * 4));
    auto half0 = logFile.Start(IOCTL_WAIT_BUFFER_HALF, Concat(U32Bytes(id), Bytes{0}), 25);
    auto half1 = logFile.Start(IOCTL_WAIT_BUFFER_HALF, Concat(U32Bytes(id), Bytes{1}), 25);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((EntriesOf(0x80010038).empty() || EntriesOf(0x20010036).empty()) &&
           std::chrono::steady_clock::now() < deadline)
    {
        bench.Clock().Advance(8);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto above = EntriesOf(0x80010038);
    ASSERT_FALSE(above.empty());
    EXPECT_EQ(above[0].arguments[0], 0x60300u);
    EXPECT_EQ(above[0].arguments[1], 0x6024Eu);
    const auto accepted = EntriesOf(0x20010036);
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(accepted[0].arguments[0], 0x60000u);

    const auto captured = EntriesOf(0x20004024);
    ASSERT_FALSE(captured.empty());
    for (const auto& entry : captured)
        EXPECT_EQ((entry.arguments[0] >> 8) & 0xFF, 3u) << "the capture channel's number in its sample";
    const auto mixed = EntriesOf(0x20008023);
    ASSERT_FALSE(mixed.empty());
    for (const auto& entry : mixed)
    {
        EXPECT_GT(entry.arguments[0], 0u);
        EXPECT_EQ(entry.arguments[1], 0x44556600u);
        EXPECT_EQ(entry.arguments[2], 0x44556600u);
    }
    const auto fourth = EntriesOf(0x2000802E);
    EXPECT_TRUE(std::any_of(fourth.begin(), fourth.end(),
                            [](const LogEntry& entry) { return entry.arguments[0] == 0x44556600u; }));
}

TEST_F(EventLogTest, EachDispatchedCodeIsAnEntry)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    bench.Clock().Advance(8);
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::Success);
    EXPECT_EQ(Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2).status, nt::Success);

    const auto entries = EntriesOf(DispatchEvent);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].arguments[0], IOCTL_GET_PRODUCT_ID);
    EXPECT_EQ(entries[1].arguments[0], IOCTL_GET_URB_SETTINGS);
    EXPECT_EQ(entries[0].arguments[1], 0u);
    EXPECT_EQ(entries[0].arguments[2], 0u);
    EXPECT_EQ(entries[0].arguments[3], 0u);
    EXPECT_EQ(entries[0].irql & 0xFF, 0u);
    EXPECT_EQ(static_cast<int64_t>(entries[0].counter), bench.Clock().PerformanceCounter());
    EXPECT_EQ(entries[1].sequence, entries[0].sequence + 1);
    EXPECT_NE(entries[0].thread, 0u);
}

TEST_F(EventLogTest, AFullRingOverwritesItsOldestEntry)
{
    PlugWithMask(0x20020000);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    for (int event = 0; event < 73; ++event)
        Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(NextIndex(), 0u);
    const uint64_t first = Entry(0).sequence;
    EXPECT_EQ(Entry(72).sequence, first + 72);

    Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2);
    EXPECT_EQ(NextIndex(), 1u);
    EXPECT_EQ(Entry(0).sequence, first + 73);
    EXPECT_EQ(Entry(0).arguments[0], IOCTL_GET_URB_SETTINGS);
    EXPECT_EQ(Entry(1).sequence, first + 1);
}

struct FilterCase
{
    uint32_t mask;
    bool dispatchRecorded;
    bool powerRecorded;
};

class EventLogFilterTest : public EventLogTest, public ::testing::WithParamInterface<FilterCase>
{
};

// An event is recorded when the mask shares a level bit and an area bit with its code.
TEST_P(EventLogFilterTest, RecordsOnlyEventsThatShareALevelAndAnAreaBit)
{
    const FilterCase& filter = GetParam();
    PlugWithMask(filter.mask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    bench.PowerDown(*device);
    bench.PowerUp(*device);
    EXPECT_EQ(EntriesOf(DispatchEvent).size(), filter.dispatchRecorded ? 1u : 0u);
    EXPECT_EQ(EntriesOf(D0ExitEvent).size(), filter.powerRecorded ? 1u : 0u);
    EXPECT_EQ(EntriesOf(D0EntryEvent).size(), filter.powerRecorded ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, EventLogFilterTest,
    ::testing::Values(FilterCase{0x20020000, true, false}, FilterCase{0x20000800, false, true},
                      FilterCase{0x20020800, true, true}, FilterCase{0x10020800, false, false},
                      FilterCase{0x20000100, false, false}, FilterCase{0xF0000000, false, false}));

TEST_F(EventLogTest, APowerDownKeepsTheLogRunning)
{
    PlugWithMask(0x20000800);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    bench.PowerDown(*device);
    EXPECT_FALSE(logRequest->Done());
    bench.PowerUp(*device);
    EXPECT_FALSE(logRequest->Done());
    const auto exits = EntriesOf(D0ExitEvent);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].arguments[0], 4u); // WdfPowerDeviceD3
}

TEST_F(EventLogTest, StoppingCompletesTheStartRequestAndEndsRecording)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    const auto stop = Ioctl(IOCTL_STOP_EVENT_LOG);
    EXPECT_EQ(stop.status, nt::Success);
    ASSERT_TRUE(logRequest->Wait());
    EXPECT_EQ(logRequest->Result().status, nt::Success);
    EXPECT_EQ(logRequest->Completions(), 1);

    const Bytes atStop = logBuffer;
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(logBuffer, atStop);
}

TEST_F(EventLogTest, StoppingWithoutALogSucceedsAndChangesNothing)
{
    PlugWithMask(EverythingMask);
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
    EXPECT_EQ(StartLog(4168).status, nt::Pending);
}

TEST_F(EventLogTest, ASecondStartWhileRecordingIsRefused)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    Bytes second(1024, 0x11);
    vq::sim::IoctlResult immediate;
    auto refused = logFile.StartInPlace(IOCTL_START_EVENT_LOG, {}, second.data(), 1024, &immediate);
    EXPECT_EQ(immediate.status, nt::DeviceBusy);
    EXPECT_EQ(second, Bytes(1024, 0x11));
    EXPECT_FALSE(logRequest->Done());
}

// The tool may rewrite its buffer at any time: where the driver writes next is its own business.
TEST_F(EventLogTest, ARewrittenHeaderDoesNotMoveTheDriversWrites)
{
    PlugWithMask(0x20020000);
    ASSERT_EQ(StartLog(HeaderSize + 4 * EntrySize).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    ASSERT_EQ(NextIndex(), 1u);

    const Bytes farAway = U32Bytes(0x7FFFFFF0);
    std::copy(farAway.begin(), farAway.end(), logBuffer.begin() + 24);
    std::copy(farAway.begin(), farAway.end(), logBuffer.begin() + 32);
    std::fill(logBuffer.begin() + 40, logBuffer.begin() + 44, 0);

    Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2);
    EXPECT_EQ(NextIndex(), 2u);
    EXPECT_EQ(Entry(1).arguments[0], IOCTL_GET_URB_SETTINGS);
    for (int event = 0; event < 3; ++event)
        Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(NextIndex(), 1u);
}

TEST_F(EventLogTest, CancellingTheStartRequestEndsTheLog)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    EXPECT_EQ(logFile.CancelIoEx(logRequest.get()), nt::Success);
    ASSERT_TRUE(logRequest->Wait());
    EXPECT_EQ(logRequest->Result().status, nt::Cancelled);

    const Bytes atCancel = logBuffer;
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(logBuffer, atCancel);
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
}

TEST_F(EventLogTest, RemovingTheInterfaceCompletesTheStartRequest)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    bench.Unplug(*device);
    ASSERT_TRUE(logRequest->Wait());
    EXPECT_EQ(logRequest->Result().status, nt::Success);
    EXPECT_EQ(logRequest->Completions(), 1);
}

// ---- The descriptor walk of a second interface, as its preparation logs it ----

// Offsets of the descriptors of a configuration descriptor, as far as their lengths lead.
std::vector<size_t> DescriptorOffsets(const Bytes& configuration)
{
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2 &&
                        at + configuration[at] <= configuration.size();
         at += configuration[at])
        offsets.push_back(at);
    return offsets;
}

// The playback interface's alternate setting 1 repeated as alternate setting 2 with its own endpoint.
Bytes WithSecondPlaybackSetting(Bytes configuration)
{
    const auto offsets = DescriptorOffsets(configuration);
    size_t begin = 0;
    size_t end = configuration.size();
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        const uint8_t* descriptor = &configuration[offsets[i]];
        if (descriptor[1] != 4)
            continue;
        if (begin != 0)
        {
            end = offsets[i];
            break;
        }
        if (descriptor[2] == vq::sim::Uac2Layout::PlaybackInterface && descriptor[3] == 1)
            begin = offsets[i];
    }
    Bytes setting(configuration.begin() + static_cast<long>(begin),
                  configuration.begin() + static_cast<long>(end));
    setting[3] = 2;
    configuration.insert(configuration.begin() + static_cast<long>(end), setting.begin(), setting.end());
    configuration[2] = static_cast<uint8_t>(configuration.size());
    configuration[3] = static_cast<uint8_t>(configuration.size() >> 8);
    return configuration;
}

class DescriptorWalkLogTest : public EventLogTest
{
protected:
    void SetUp() override
    {
        PlugWithMask(0x20001000);
        ASSERT_EQ(StartLog(HeaderSize + 64 * EntrySize).status, nt::Pending);
    }

    std::vector<LogEntry> PlaybackEndpoints() const
    {
        std::vector<LogEntry> playback;
        for (const auto& entry : EntriesOf(EndpointEvent))
            if (entry.arguments[0] == 1)
                playback.push_back(entry);
        return playback;
    }
};

TEST_F(DescriptorWalkLogTest, AFeedbackEndpointBeforeTheDataEndpointMakesItsPipeIndex1)
{
    auto description = Nimbra2();
    description.quirks.feedbackEndpointFirst = true;
    bench.Plug(description);
    const auto playback = PlaybackEndpoints();
    ASSERT_EQ(playback.size(), 1u);
    EXPECT_EQ(playback[0].arguments[1], vq::sim::Uac2Layout::PlaybackEndpoint);
    EXPECT_EQ(playback[0].arguments[2], 1u);
}

TEST_F(DescriptorWalkLogTest, PipeIndexesStartAgainInEachAlternateSetting)
{
    auto description = Nimbra2();
    description.quirks.rawConfiguration =
        WithSecondPlaybackSetting(vq::sim::BuildConfigurationDescriptor(Nimbra2()));
    auto& second = bench.Plug(description);
    EXPECT_EQ(bench.Report(second).state, DeviceState::Started);
    EXPECT_EQ(second.AlternateSetting(vq::sim::Uac2Layout::PlaybackInterface), 2);
    const auto playback = PlaybackEndpoints();
    ASSERT_EQ(playback.size(), 2u);
    EXPECT_EQ(playback[0].arguments[2], 0u);
    EXPECT_EQ(playback[1].arguments[2], 0u);
}

TEST_F(DescriptorWalkLogTest, ADescriptorOfLength0EndsTheWalk)
{
    auto description = Nimbra2();
    const size_t before = DescriptorOffsets(vq::sim::BuildConfigurationDescriptor(description)).size() - 3;
    description.quirks.zeroLengthDescriptorAt = before;
    const Bytes configuration = vq::sim::BuildConfigurationDescriptor(description);
    const auto offsets = DescriptorOffsets(configuration);
    const size_t zeroAt = offsets.back() + configuration[offsets.back()];
    ASSERT_EQ(configuration.at(zeroAt), 0);

    bench.Plug(description);
    const auto ended = EntriesOf(WalkEndedEvent);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].arguments[0], zeroAt);
    EXPECT_EQ(ended[0].arguments[1], 0u);
}

TEST_F(DescriptorWalkLogTest, ADescriptorRunningPastTheCopyEndsTheWalk)
{
    auto description = Nimbra2();
    const Bytes whole = vq::sim::BuildConfigurationDescriptor(description);
    const auto offsets = DescriptorOffsets(whole);
    const size_t cutDescriptor = offsets[offsets.size() / 2];
    description.quirks.truncateTo = cutDescriptor + 3;

    bench.Plug(description);
    const auto ended = EntriesOf(WalkEndedEvent);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].arguments[0], cutDescriptor);
    EXPECT_EQ(ended[0].arguments[1], whole[cutDescriptor]);
}

} // namespace
} // namespace driver_test
