// The debug event log as a diagnostic tool sees it: its buffer's header and ring, the filter, start and
// stop, and a tool that rewrites the header or goes away. The log serves every interface, so entries of
// a second interface's preparation show the descriptor walk's findings.
#include <algorithm>
#include <array>
#include <thread>

#include "EventLog.h"
#include "EventLogTool.h"

#include <vq/sim/DescriptorBuilder.h>

namespace driver_test
{
namespace
{

using vq::kmdf::DeviceState;
namespace nt = vq::nt;

// Each code is compared whole against an entry's code field. Whether a mask lets it through
// depends only on the bits it shares with that mask, as the filter cases trace.
constexpr uint32_t DispatchEvent = 0x2002003B;
constexpr uint32_t D0EntryEvent = 0x20000813;
constexpr uint32_t D0ExitEvent = 0x20000814;
constexpr uint32_t PrepareEvent = 0x20000811;
constexpr uint32_t SurpriseRemovalEvent = 0x20000815;
constexpr uint32_t StreamStoppedEvent = 0x2004003E;
constexpr uint32_t ClientUnregisteredEvent = 0x20000102;
constexpr uint32_t EndpointEvent = 0x20001019;
constexpr uint32_t WalkEndedEvent = 0x2000101B;
// Sets bits 28-31 and 8-23 and leaves bits 24-27 and 0-7 clear. The header's mask word reads back
// as exactly this value.
constexpr uint32_t EverythingMask = 0xF0FFFF00;
// Both sizes come from the shared record layouts, so offsets computed in these tests match how
// EventLogTool decodes the buffer.
constexpr size_t HeaderSize = EventLogTool::HeaderSize;
constexpr size_t EntrySize = EventLogTool::EntrySize;

// Every helper forwards to a single EventLogTool. The tool's buffer is lent on logFile, a second
// handle to the device opened with the flag that lets a request stay pending.
class EventLogTest : public DriverTest
{
protected:
    // Plugs the interface that holds the log, with `mask` as DebugControlWord.
    void PlugWithMask(uint32_t mask)
    {
        // Set before the plug, because the value is read during the preparation that PlugAndOpen
        // triggers. A value set later only reaches the log at a later start.
        bench.Parameters().Set("DebugControlWord", mask);
        PlugAndOpen(Nimbra2());
        logFile = bench.Open(*device, true);
    }

    // These forwards decode the tool's buffer at the moment of the call, so they see whatever the
    // driver has written by then.
    vq::sim::IoctlResult StartLog(size_t length) { return log.Start(logFile, length); }
    uint32_t NextIndex() const { return log.NextIndex(); }
    LogEntry Entry(size_t index) const { return log.Entry(index); }
    std::vector<LogEntry> Entries() const { return log.Entries(); }
    std::vector<LogEntry> EntriesOf(uint32_t code) const { return log.EntriesOf(code); }

    // logFile is declared before log, so log and its pending request are destroyed first and the
    // file outlives the request on it.
    vq::sim::File logFile;
    EventLogTool log;
};

TEST_F(EventLogTest, StartingNeedsADebugControlWord)
{
    // A mask of 0 is refused at once with InvalidParameter rather than left pending, even though
    // the buffer is large enough.
    PlugWithMask(0);
    const auto immediate = StartLog(4168);
    EXPECT_EQ(immediate.status, nt::InvalidParameter);
}

TEST_F(EventLogTest, ABufferWithoutRoomForTheHeaderAndOneEntryIsRefused)
{
    PlugWithMask(EverythingMask);
    // 127 bytes is one short of the smallest accepted length. The refusal happens before any
    // write, so every byte still holds the tool's fill.
    EXPECT_EQ(StartLog(127).status, nt::BufferTooSmall);
    EXPECT_EQ(log.buffer, Bytes(127, 0xA5));
    // A zero length is refused the same way; it is not taken as a request without a buffer.
    EXPECT_EQ(StartLog(0).status, nt::BufferTooSmall);
    // 128 bytes is accepted, so a header plus one entry fit in it.
    EXPECT_EQ(StartLog(128).status, nt::Pending);
}

TEST_F(EventLogTest, TheHeaderDescribesTheRing)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // Two constant words open every header the driver writes.
    EXPECT_EQ(Le32(log.buffer, 0), 0xBADCA11Au);
    EXPECT_EQ(Le32(log.buffer, 4), 0x5ADCA11Au);
    EXPECT_EQ(Le64(log.buffer, 8), 1u); // the first buffer lent since the driver loaded
    // The lent length is echoed back whole, header bytes included.
    EXPECT_EQ(Le64(log.buffer, 16), 4168u);
    EXPECT_EQ(Le32(log.buffer, 24), 0u);
    EXPECT_EQ(Le32(log.buffer, 28), 0u);
    // 73 is how many entries fit in 4168 bytes. The ring wraps after exactly 73 entries in
    // AFullRingOverwritesItsOldestEntry.
    EXPECT_EQ(Le32(log.buffer, 32), 73u);
    EXPECT_EQ(Le32(log.buffer, 36), 64u);
    // The mask is copied into the header when the log starts.
    EXPECT_EQ(Le32(log.buffer, 40), EverythingMask);
    // Nothing writes these four bytes, so they keep the 0xA5 fill.
    EXPECT_EQ(Le32(log.buffer, 44), 0xA5A5A5A5u);
    // Both time stamps are taken at the start. They equal the bench clock read afterwards because
    // nothing advanced the clock in between.
    EXPECT_EQ(static_cast<int64_t>(Le64(log.buffer, 48)), bench.Clock().SystemTime());
    EXPECT_EQ(static_cast<int64_t>(Le64(log.buffer, 56)), bench.Clock().PerformanceCounter());
    EXPECT_EQ(Le64(log.buffer, 64), 10'000'000u);
    // The first entry slot reads 0 rather than the fill, so the start clears it before any entry
    // is written.
    EXPECT_EQ(Le64(log.buffer, HeaderSize), 0u);
}

// The streams' telling entries: a measurement above the window and an accepted one, the capture sample
// of DebugDIRampChannel in each copy, the client's playback channel DebugDORampChannel in each mixing
// step, and the fourth converted value of a playback URB.
TEST_F(EventLogTest, TheStreamsRecordTheirTellingEntries)
{
    // Both ramp parameters are set before the plug, alongside DebugControlWord.
    bench.Parameters().Set("DebugDIRampChannel", 3);
    bench.Parameters().Set("DebugDORampChannel", 1);
    PlugWithMask(0xA001C000); // levels 2 and 8 of capture, playback and the measured rate
    // The driver logs the first four bytes of this single scripted report read little-endian: 00
    // 03 06 00 gives 0x60300, the first argument checked below.
    device->ScriptMeasuredRate({{0x00, 0x03, 0x06, 0x00, 0, 0, 0, 0}});
    // 4000 slots keep the ring from wrapping while the loop waits, and Entries() reads correctly
    // only before a wrap.
    ASSERT_EQ(StartLog(HeaderSize + EntrySize * 4000).status, nt::Pending);

    // Capture channel 3; playback channels 0 and 3, the second of them (k = 1) at 0x44556600.
    const auto registered = Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(1u << 3, 0x9), 4);
    // The client id is the first little-endian word of the registration's output, and the attach
    // and half requests name it.
    const uint32_t id = Le32(registered.output, 0);
    const uint32_t m = 100;
    // 600 words: words 0-199 stay 0, words 200-399 hold 0x11223300 and words 400-599 hold
    // 0x44556600. Only the last value is expected in the mixing and URB entries.
    std::vector<int32_t> buffer(3 * 2 * m, 0);
    std::fill(buffer.begin() + 2 * m, buffer.begin() + 4 * m, 0x11223300);
    std::fill(buffer.begin() + 4 * m, buffer.end(), 0x44556600);
    // The buffer is declared before attach, so it is destroyed after the request object that lends
    // it in place.
    auto attach = logFile.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(id, 0), buffer.data(),
                                       static_cast<uint32_t>(buffer.size() * 4));
    // Both half waits stay pending for the whole test. Their results are never inspected, only the
    // log.
    auto half0 = logFile.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(id, 0), HalfRecordSize);
    auto half1 = logFile.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(id, 1), HalfRecordSize);

    // The loop polls for up to five real seconds. Each round advances the simulated clock by 8 and
    // sleeps 1 ms so the driver's threads can run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop ends once both measurement entries exist. If the deadline passes instead, the
    // ASSERTs below fail rather than hang.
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
        // The first argument only needs to be nonzero; arguments 1 and 2 must both equal the value
        // of the third block.
        EXPECT_GT(entry.arguments[0], 0u);
        EXPECT_EQ(entry.arguments[1], 0x44556600u);
        EXPECT_EQ(entry.arguments[2], 0x44556600u);
    }
    const auto fourth = EntriesOf(0x2000802E);
    // At least one of these entries must carry the playback value; the others may hold anything.
    EXPECT_TRUE(std::any_of(fourth.begin(), fourth.end(),
                            [](const LogEntry& entry) { return entry.arguments[0] == 0x44556600u; }));
}

TEST_F(EventLogTest, EachDispatchedCodeIsAnEntry)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // The clock is advanced before the requests. The counter checked below still equals the clock
    // because nothing advances it afterwards.
    bench.Clock().Advance(8);
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::Success);
    EXPECT_EQ(Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2).status, nt::Success);

    const auto entries = EntriesOf(DispatchEvent);
    // Exactly two entries: the start request leaves no dispatch entry in the log it opens.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].arguments[0], IOCTL_GET_PRODUCT_ID);
    EXPECT_EQ(entries[1].arguments[0], IOCTL_GET_URB_SETTINGS);
    // A dispatch entry carries only the control code; its other three arguments are 0.
    EXPECT_EQ(entries[0].arguments[1], 0u);
    EXPECT_EQ(entries[0].arguments[2], 0u);
    EXPECT_EQ(entries[0].arguments[3], 0u);
    // Only the low byte is checked. The writer test shows that the upper 32 bits can carry a
    // processor number.
    EXPECT_EQ(entries[0].irql & 0xFF, 0u);
    EXPECT_EQ(static_cast<int64_t>(entries[0].counter), bench.Clock().PerformanceCounter());
    // Consecutive entries of one log take consecutive sequence numbers.
    EXPECT_EQ(entries[1].sequence, entries[0].sequence + 1);
    EXPECT_NE(entries[0].thread, 0u);
}

TEST_F(EventLogTest, AFullRingOverwritesItsOldestEntry)
{
    // Under this mask each request adds exactly one dispatch entry to the ring.
    PlugWithMask(0x20020000);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // 73 requests fill all 73 slots, so the next index wraps to 0.
    for (int event = 0; event < 73; ++event)
        Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(NextIndex(), 0u);
    const uint64_t first = Entry(0).sequence;
    // Before the wrap, slot i holds sequence first + i.
    EXPECT_EQ(Entry(72).sequence, first + 72);

    // The 74th entry overwrites slot 0, the oldest, and the next index moves to 1.
    Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2);
    EXPECT_EQ(NextIndex(), 1u);
    EXPECT_EQ(Entry(0).sequence, first + 73);
    EXPECT_EQ(Entry(0).arguments[0], IOCTL_GET_URB_SETTINGS);
    // Slot 1 still holds the second entry, so after a wrap the ring reads oldest-first starting at
    // the next index. Entries() would list only slot 0 here.
    EXPECT_EQ(Entry(1).sequence, first + 1);
}

// One filter case: the DebugControlWord value, and whether the dispatch entry and the two power
// entries should appear.
struct FilterCase
{
    uint32_t mask;
    bool dispatchRecorded;
    bool powerRecorded;
};

using EventLogFilterTest = CaseTest<EventLogTest, FilterCase>;

// An event is recorded when the mask shares a level bit and an area bit with its code.
TEST_P(EventLogFilterTest, RecordsOnlyEventsThatShareALevelAndAnAreaBit)
{
    // Worked example for mask 0x20020800. DispatchEvent 0x2002003B shares bits 0x20000000 and
    // 0x00020000 with it, and D0ExitEvent 0x20000814 shares 0x20000000 and 0x00000800, so both are
    // recorded. Mask 0x10020800 shares no top-nibble bit with either code, so neither is recorded.
    const FilterCase& filter = GetParam();
    PlugWithMask(filter.mask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    // The power cycle adds one D0 exit and one D0 entry. The D0 entry of the initial plug came
    // before the start and is not in the log.
    bench.PowerDown(*device);
    bench.PowerUp(*device);
    EXPECT_EQ(EntriesOf(DispatchEvent).size(), filter.dispatchRecorded ? 1u : 0u);
    EXPECT_EQ(EntriesOf(D0ExitEvent).size(), filter.powerRecorded ? 1u : 0u);
    EXPECT_EQ(EntriesOf(D0EntryEvent).size(), filter.powerRecorded ? 1u : 0u);
}

// Bits 0-7 of the mask name no area: they select nothing, whatever the events' numbers.
INSTANTIATE_TEST_SUITE_P(
    Masks, EventLogFilterTest,
    ::testing::Values(FilterCase{0x20020000, true, false}, FilterCase{0x20000800, false, true},
                      FilterCase{0x20020800, true, true}, FilterCase{0x10020800, false, false},
                      FilterCase{0x20000100, false, false}, FilterCase{0xF0000000, false, false},
                      FilterCase{0x200000FF, false, false}, FilterCase{0x0FFFFFFF, false, false}));

// The mask is the one in force at the start: a DebugControlWord that a later preparation reads takes
// effect at the next start only.
TEST_F(EventLogTest, TheEnableMaskIsFixedAtTheStart)
{
    PlugWithMask(0x20020000);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // The value changes while the log runs, and the second interface's preparation reads it into
    // the same shared log.
    bench.Parameters().Set("DebugControlWord", 0x20000800);
    auto& second = bench.Plug(Nimbra2());
    ASSERT_EQ(bench.Report(second).state, DeviceState::Started);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    // PrepareEvent 0x20000811 and D0EntryEvent share 0x800 only with the new mask, so under the
    // mask fixed at the start only the dispatch entry is recorded.
    EXPECT_EQ(log.CodesAmong({DispatchEvent, PrepareEvent, D0EntryEvent}),
              std::vector<uint32_t>{DispatchEvent});
    EXPECT_EQ(Le32(log.buffer, 40), 0x20020000u);

    // Stopping and starting again picks up the value the later preparation read.
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    EXPECT_EQ(Le32(log.buffer, 40), 0x20000800u);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    bench.PowerDown(second);
    // Under the new mask the dispatch entry is dropped and the power-down's D0 exit is kept.
    EXPECT_EQ(log.CodesAmong({DispatchEvent, D0ExitEvent}), std::vector<uint32_t>{D0ExitEvent});
}

// The sequence counter runs from the driver's load on, across logs; each buffer lent has a new
// identification, a count of the buffers lent and never the buffer's address.
TEST_F(EventLogTest, ANewLogContinuesTheSequenceAndNamesItsBufferAnew)
{
    PlugWithMask(0x20020000);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    const auto first = Entries();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
    // The code waits until the stopped request completes, so the driver is done with the buffer
    // before Start reassigns it.
    ASSERT_TRUE(log.request->Wait());

    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // The second buffer lent gets identification 2.
    EXPECT_EQ(Le64(log.buffer, 8), 2u);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    const auto second = Entries();
    ASSERT_EQ(second.size(), 1u);
    // The stop's dispatch entry took the sequence number after the first log's last entry.
    EXPECT_EQ(second[0].sequence, first.back().sequence + 2);
}

// One writer paired with the exact entry it must produce: its code, all four argument words, and
// whether the IRQL field carries the processor.
struct WriterCase
{
    const char* name;
    uint32_t code;
    void (*write)();
    std::array<uint32_t, 4> arguments;
    bool withProcessor;
};

// Distinct byte patterns make a misplaced or swapped argument visible.
constexpr uint32_t A = 0x11111111;
constexpr uint32_t B = 0x22222222;
constexpr uint32_t C = 0x33333333;
constexpr uint32_t D = 0x44444444;
// The low and high words differ, so the check shows a 64-bit value stored as two argument words,
// low word first.
constexpr uint64_t Wide = 0x8877665544332211;
constexpr uint64_t SecondWide = 0xFFEEDDCCBBAA9988;
// Equals the tool's fill, so an argument still holding it was never written by the driver.
constexpr uint32_t Unwritten = 0xA5A5A5A5;

// Writers of up to two words zero the unused argument words, while the three-word writer leaves
// the fourth at the fill. Each wide value takes two words, low word first.
const WriterCase Writers[] = {
    {"None", 0x20020001, [] { LogEvent(0x20020001); }, {0, 0, 0, 0}, false},
    {"One", 0x20020002, [] { LogEvent(0x20020002, A); }, {A, 0, 0, 0}, true},
    {"Two", 0x20020003, [] { LogEvent(0x20020003, A, B); }, {A, B, 0, 0}, true},
    {"Three", 0x20020004, [] { LogEvent(0x20020004, A, B, C); }, {A, B, C, Unwritten}, false},
    {"Four", 0x20020005, [] { LogEvent(0x20020005, A, B, C, D); }, {A, B, C, D}, false},
    {"Wide", 0x2000020E, [] { LogClientBufferLength(Wide); }, {0x44332211, 0x88776655, 0, 0}, false},
    {"TwoWide",
     0x2000020F,
     [] { LogClientBufferLayout(Wide, SecondWide); },
     {0x44332211, 0x88776655, 0xBBAA9988, 0xFFEEDDCC},
     false},
    {"CaptureWideAndTwo",
     0x20200041,
     [] { LogCaptureBuffers(Wide, B, C); },
     {0x44332211, 0x88776655, B, C},
     false},
    {"PlaybackWideAndTwo",
     0x2000802D,
     [] { LogPlaybackBuffers(Wide, B, C); },
     {0x44332211, 0x88776655, B, C},
     false},
};

// Every writer fills one whole entry: the counter, its code, the thread's id, the IRQL (with the
// processor for the writers of one or two words), the sequence number and the argument fields it owns.
TEST_F(EventLogTest, EachWriterFillsItsEntry)
{
    // An arbitrary processor number set on the bus. Only the one- and two-word writers record it.
    constexpr unsigned Processor = 5;
    PlugWithMask(EverythingMask);
    // 16 slots hold the dispatch entry and the nine writers' entries without wrapping.
    ASSERT_EQ(StartLog(HeaderSize + 16 * EntrySize).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    // The dispatch entry supplies the thread id and sequence number that the writers' entries are
    // compared against.
    const LogEntry dispatched = EntriesOf(DispatchEvent).at(0);
    bench.Bus().SetCallerProcessor(Processor);
    // The writers run on the test thread, the thread the dispatch entry also records.
    for (const WriterCase& writer : Writers)
        writer.write();
    // Resetting to 0 keeps the processor out of later entries.
    bench.Bus().SetCallerProcessor(0);

    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1 + std::size(Writers));
    for (size_t index = 0; index < std::size(Writers); ++index)
    {
        const WriterCase& writer = Writers[index];
        const LogEntry& entry = entries[index + 1];
        SCOPED_TRACE(writer.name);
        EXPECT_EQ(static_cast<int64_t>(entry.counter), bench.Clock().PerformanceCounter());
        EXPECT_EQ(entry.code, writer.code);
        EXPECT_EQ(entry.thread, dispatched.thread);
        // The expected value puts the processor in the upper 32 bits and zero elsewhere.
        EXPECT_EQ(entry.irql, writer.withProcessor ? uint64_t{Processor} << 32 : 0u);
        // Sequence numbers continue one by one after the dispatch entry, in the order of Writers.
        EXPECT_EQ(entry.sequence, dispatched.sequence + 1 + index);
        EXPECT_EQ(std::to_array(entry.arguments), writer.arguments);
    }
    // Thread ids, as Windows hands them out: small multiples of 4, not the addresses of thread objects.
    EXPECT_NE(dispatched.thread, 0u);
    EXPECT_LT(dispatched.thread, 0x10000u);
    EXPECT_EQ(dispatched.thread % 4, 0u);
}

// Another thread writes its own id: the preparation of a second interface runs on the PnP thread.
TEST_F(EventLogTest, EachThreadWritesItsOwnId)
{
    PlugWithMask(0x20020800);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    // The second interface is prepared between the two requests.
    bench.Plug(Nimbra2());
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    const auto dispatched = EntriesOf(DispatchEvent);
    const auto prepared = EntriesOf(PrepareEvent);
    ASSERT_EQ(dispatched.size(), 2u);
    ASSERT_EQ(prepared.size(), 1u);
    // Both requests were dispatched on the same thread, so they record the same id.
    EXPECT_EQ(dispatched[0].thread, dispatched[1].thread);
    EXPECT_NE(prepared[0].thread, dispatched[0].thread);
    EXPECT_LT(prepared[0].thread, 0x10000u);
}

// Which call fails during the second preparation, and the status expected from a start made
// afterwards.
struct DebugReadCase
{
    const char* name;
    const char* failing;
    uint32_t status; // of the second start, after the failed read
};

using DebugSettingsReadTest = CaseTest<EventLogTest, DebugReadCase>;

// A Parameters key that cannot be opened leaves the debug values as the last preparation read them; a
// value that cannot be queried becomes 0, which refuses every start.
TEST_P(DebugSettingsReadTest, AFailedReadKeepsOrClearsTheValues)
{
    const DebugReadCase& read = GetParam();
    // The first interface reads 0x20020000; the value set next is the one the second preparation
    // should read.
    PlugWithMask(0x20020000);
    bench.Parameters().Set("DebugControlWord", 0x20000800);
    // Only one call fails. The Parameters key is opened for the debug values first, so the failure
    // hits only that read and the interface still starts.
    bench.Bus().FailNext(read.failing, nt::AccessDenied, 1);
    auto& second = bench.Plug(Nimbra2());
    ASSERT_EQ(bench.Report(second).state, DeviceState::Started);
    const auto started = StartLog(4168);
    EXPECT_EQ(started.status, read.status);
    // The header is checked only when the start pends. The kept value leaves the first
    // preparation's mask in force.
    if (read.status == nt::Pending)
    {
        EXPECT_EQ(Le32(log.buffer, 40), 0x20020000u);
    }
}

// A failed key open keeps the earlier mask, so the start pends. A failed query sets the value to
// 0, so the start is refused as with mask 0.
INSTANTIATE_TEST_SUITE_P(
    Failures, DebugSettingsReadTest,
    ::testing::Values(DebugReadCase{"KeyNotOpened", "WdfDriverOpenParametersRegistryKey", nt::Pending},
                      DebugReadCase{"ValueNotRead", "WdfRegistryQueryULong", nt::InvalidParameter}),
    [](const auto& info) { return std::string(info.param.name); });

// Surprise removal stops streaming at once; the clients stay registered until the queue's purge and
// the exit from D0 that follow.
TEST_F(EventLogTest, RemovalStopsStreamingBeforeAnyClientIsUnregistered)
{
    PlugWithMask(0x20040900);
    // Registering a client gives the removal one to unregister.
    const auto registered = Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(0x1, 0x1), 4);
    ASSERT_EQ(registered.status, nt::Success);
    // The log starts after registration, so the only client-related entry it can hold is the
    // unregistration.
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    bench.Unplug(*device);
    const auto order = log.CodesAmong({StreamStoppedEvent, SurpriseRemovalEvent, ClientUnregisteredEvent});
    // ASSERT_GE rather than EQ: more entries with these codes may follow, and only the order of
    // the first three is checked.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], StreamStoppedEvent);
    EXPECT_EQ(order[1], SurpriseRemovalEvent);
    EXPECT_EQ(order[2], ClientUnregisteredEvent);
}

// Leaving D0 unregisters the clients from the last slot to the first.
TEST_F(EventLogTest, APowerDownUnregistersTheLastClientFirst)
{
    PlugWithMask(0x20000100);
    std::vector<uint32_t> ids;
    for (uint32_t client = 0; client < 3; ++client)
        ids.push_back(Le32(Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(0x1, 0x1), 4).output, 0));
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    bench.PowerDown(*device);
    std::vector<uint32_t> unregistered;
    std::vector<uint32_t> left;
    for (const auto& entry : EntriesOf(ClientUnregisteredEvent))
    {
        // Argument 0 is the unregistered client's id. Argument 1 goes 2, 1, 0, the number of
        // clients still registered.
        unregistered.push_back(entry.arguments[0]);
        left.push_back(entry.arguments[1]);
    }
    EXPECT_EQ(unregistered, (std::vector<uint32_t>{ids[2], ids[1], ids[0]}));
    EXPECT_EQ(left, (std::vector<uint32_t>{2, 1, 0}));
    // The device is powered back up before the test ends.
    bench.PowerUp(*device);
}

// The streams' memory, in bytes and never as addresses: each start's capture buffers (3 URBs of 16
// packets of 800 bytes), mix accumulator (2 ms of 10 channels of 480 64-bit values) and playback buffers
// (48 URBs of 16 packets of 1000 bytes); each attached buffer's length and the bytes of its two blocks.
TEST_F(EventLogTest, TheStreamsMemoryIsLoggedInBytes)
{
    PlugWithMask(0x20308200);
    // 64 slots hold every entry from the power cycle and the attach without wrapping.
    ASSERT_EQ(StartLog(HeaderSize + 64 * EntrySize).status, nt::Pending);
    // The power-up builds the stream buffers again and logs their sizes, so the cycle yields
    // exactly one of each size entry.
    bench.PowerDown(*device);
    bench.PowerUp(*device);
    const auto capture = EntriesOf(0x20200041);
    ASSERT_EQ(capture.size(), 1u);
    // 3 URBs × 16 packets × 800 bytes = 38400 bytes as a 64-bit low and high word, then 12800
    // bytes per URB and 16 packets.
    EXPECT_EQ(std::to_array(capture[0].arguments), (std::array<uint32_t, 4>{3 * 12800, 0, 12800, 16}));
    const auto mix = EntriesOf(0x20300040);
    ASSERT_EQ(mix.size(), 1u);
    // 2 × 10 × 480 × 8 = 76800 bytes; the second argument is the channel count, 10.
    EXPECT_EQ(mix[0].arguments[0], 2u * 10 * 480 * 8);
    EXPECT_EQ(mix[0].arguments[1], 10u);
    const auto playback = EntriesOf(0x2000802D);
    ASSERT_EQ(playback.size(), 1u);
    // 48 URBs × 16000 bytes = 768000 bytes, then 16000 bytes per URB and 16 packets.
    EXPECT_EQ(std::to_array(playback[0].arguments), (std::array<uint32_t, 4>{48 * 16000, 0, 16000, 16}));

    // Capture channels 0 and 1, playback channels 0 to 2, 100 frames per half: 1600 + 2400 bytes.
    const auto registered = Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(0x3, 0x7), 4);
    // 1000 words = 4000 bytes, the length the attach logs.
    std::vector<int32_t> buffer(1000, 0);
    auto attach = logFile.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(Le32(registered.output, 0), 0),
                                       buffer.data(), 4000);
    const auto length = EntriesOf(0x2000020E);
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(std::to_array(length[0].arguments), (std::array<uint32_t, 4>{4000, 0, 0, 0}));
    const auto layout = EntriesOf(0x2000020F);
    ASSERT_EQ(layout.size(), 1u);
    // Capture is 2 channels × 100 frames × 2 halves × 4 bytes = 1600, and playback is 3 × 100 × 2
    // × 4 = 2400. Each is a 64-bit value, low word first.
    EXPECT_EQ(std::to_array(layout[0].arguments), (std::array<uint32_t, 4>{1600, 0, 2400, 0}));
}

TEST_F(EventLogTest, APowerDownKeepsTheLogRunning)
{
    PlugWithMask(0x20000800);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    bench.PowerDown(*device);
    // The start request stays pending through the power-down and the power-up that follows.
    EXPECT_FALSE(log.request->Done());
    bench.PowerUp(*device);
    EXPECT_FALSE(log.request->Done());
    // The power-up adds a D0 entry, not a second exit.
    const auto exits = EntriesOf(D0ExitEvent);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].arguments[0], 4u); // WdfPowerDeviceD3
}

TEST_F(EventLogTest, StoppingCompletesTheStartRequestAndEndsRecording)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // The stop goes through the fixture's other file and succeeds at once. The pending start then
    // completes with success exactly once.
    const auto stop = Ioctl(IOCTL_STOP_EVENT_LOG);
    EXPECT_EQ(stop.status, nt::Success);
    ASSERT_TRUE(log.request->Wait());
    EXPECT_EQ(log.request->Result().status, nt::Success);
    EXPECT_EQ(log.request->Completions(), 1);

    // Every byte must stay as it was at the stop, so the driver no longer writes the lent buffer.
    const Bytes atStop = log.buffer;
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(log.buffer, atStop);
}

TEST_F(EventLogTest, StoppingWithoutALogSucceedsAndChangesNothing)
{
    PlugWithMask(EverythingMask);
    // A stop with no log running succeeds, even twice in a row, and the device can still start a
    // log afterwards.
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
    EXPECT_EQ(StartLog(4168).status, nt::Pending);
}

TEST_F(EventLogTest, ASecondStartWhileRecordingIsRefused)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // A separate 1024-byte buffer filled with 0x11; the refusal must leave it untouched.
    Bytes second(1024, 0x11);
    vq::sim::IoctlResult immediate;
    // The second start is refused at once with DeviceBusy, and the first log's request stays
    // pending.
    auto refused = logFile.StartInPlace(IOCTL_START_EVENT_LOG, {}, second.data(), 1024, &immediate);
    EXPECT_EQ(immediate.status, nt::DeviceBusy);
    EXPECT_EQ(second, Bytes(1024, 0x11));
    EXPECT_FALSE(log.request->Done());
}

// The tool may rewrite its buffer at any time: where the driver writes next is its own business.
TEST_F(EventLogTest, ARewrittenHeaderDoesNotMoveTheDriversWrites)
{
    PlugWithMask(0x20020000);
    // A four-entry ring, so the fifth entry wraps to slot 0.
    ASSERT_EQ(StartLog(HeaderSize + 4 * EntrySize).status, nt::Pending);
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    ASSERT_EQ(NextIndex(), 1u);

    // A far-out value overwrites the header words at 24 and 32 (the word at 32 held the capacity),
    // and the mask word at 40 is cleared.
    const Bytes farAway = U32Bytes(0x7FFFFFF0);
    std::copy(farAway.begin(), farAway.end(), log.buffer.begin() + 24);
    std::copy(farAway.begin(), farAway.end(), log.buffer.begin() + 32);
    std::fill(log.buffer.begin() + 40, log.buffer.begin() + 44, 0);

    Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2);
    // The next entry still lands in slot 1, and the cleared mask word stops no recording.
    EXPECT_EQ(NextIndex(), 2u);
    EXPECT_EQ(Entry(1).arguments[0], IOCTL_GET_URB_SETTINGS);
    // Three more entries fill slots 2 and 3 and wrap to slot 0, leaving the next index at 1.
    for (int event = 0; event < 3; ++event)
        Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(NextIndex(), 1u);
}

TEST_F(EventLogTest, CancellingTheStartRequestEndsTheLog)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // Cancelling the pending start through its own file ends it with Cancelled.
    EXPECT_EQ(logFile.CancelIoEx(log.request.get()), nt::Success);
    ASSERT_TRUE(log.request->Wait());
    EXPECT_EQ(log.request->Result().status, nt::Cancelled);

    // After the cancellation the driver writes nothing more into the buffer.
    const Bytes atCancel = log.buffer;
    Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(log.buffer, atCancel);
    // A stop after the cancel finds no log and still succeeds.
    EXPECT_EQ(Ioctl(IOCTL_STOP_EVENT_LOG).status, nt::Success);
}

TEST_F(EventLogTest, RemovingTheInterfaceCompletesTheStartRequest)
{
    PlugWithMask(EverythingMask);
    ASSERT_EQ(StartLog(4168).status, nt::Pending);
    // Surprise removal completes the start with success, exactly once, not as cancelled.
    bench.Unplug(*device);
    ASSERT_TRUE(log.request->Wait());
    EXPECT_EQ(log.request->Result().status, nt::Success);
    EXPECT_EQ(log.request->Completions(), 1);
}

// ---- The descriptor walk of a second interface, as its preparation logs it ----

// The playback interface's alternate setting 1 repeated as alternate setting 2 with its own endpoint.
Bytes WithSecondPlaybackSetting(Bytes configuration)
{
    // Scans the descriptors in order. Type 4 at byte 1 marks an interface descriptor, per the USB
    // standard, with the interface number at byte 2 and the alternate setting at byte 3.
    const auto offsets = DescriptorOffsets(configuration);
    size_t begin = 0;
    size_t end = configuration.size();
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        const uint8_t* descriptor = &configuration[offsets[i]];
        if (descriptor[1] != 4)
            continue;
        // Once the setting's start is found, the next interface descriptor ends it. Without one,
        // end stays at the size of the configuration.
        if (begin != 0)
        {
            end = offsets[i];
            break;
        }
        // begin stays 0 until a match: offset 0 holds the configuration descriptor, never an
        // interface descriptor.
        if (descriptor[2] == vq::sim::Uac2Layout::PlaybackInterface && descriptor[3] == 1)
            begin = offsets[i];
    }
    Bytes setting(configuration.begin() + static_cast<long>(begin),
                  configuration.begin() + static_cast<long>(end));
    // The copy becomes alternate setting 2.
    setting[3] = 2;
    // The copy goes right after setting 1, so the settings stay in order.
    configuration.insert(configuration.begin() + static_cast<long>(end), setting.begin(), setting.end());
    // wTotalLength at bytes 2-3 of the configuration descriptor, little-endian, is updated to the
    // grown size.
    configuration[2] = static_cast<uint8_t>(configuration.size());
    configuration[3] = static_cast<uint8_t>(configuration.size() >> 8);
    return configuration;
}

class DescriptorWalkLogTest : public EventLogTest
{
protected:
    void SetUp() override
    {
        // The mask shares 0x20000000 and 0x1000 with EndpointEvent and WalkEndedEvent. The log
        // starts after the fixture's own interface is prepared, so only later walks are recorded.
        PlugWithMask(0x20001000);
        ASSERT_EQ(StartLog(HeaderSize + 64 * EntrySize).status, nt::Pending);
    }

    std::vector<LogEntry> PlaybackEndpoints() const
    {
        std::vector<LogEntry> playback;
        // Argument 0 equal to 1 marks a playback-side endpoint; argument 1 is its address and
        // argument 2 its pipe index.
        for (const auto& entry : EntriesOf(EndpointEvent))
            if (entry.arguments[0] == 1)
                playback.push_back(entry);
        return playback;
    }
};

TEST_F(DescriptorWalkLogTest, AFeedbackEndpointBeforeTheDataEndpointMakesItsPipeIndex1)
{
    auto description = Nimbra2();
    // With the feedback endpoint described first, the data endpoint becomes the setting's second
    // pipe.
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
    // The preparation ends on alternate setting 2.
    EXPECT_EQ(second.AlternateSetting(vq::sim::Uac2Layout::PlaybackInterface), 2);
    const auto playback = PlaybackEndpoints();
    // One endpoint entry per setting, and each setting counts pipes from 0 again.
    ASSERT_EQ(playback.size(), 2u);
    EXPECT_EQ(playback[0].arguments[2], 0u);
    EXPECT_EQ(playback[1].arguments[2], 0u);
}

TEST_F(DescriptorWalkLogTest, ADescriptorOfLength0EndsTheWalk)
{
    auto description = Nimbra2();
    // Places the zero-length descriptor three descriptors before the end of the normal layout.
    const size_t before = DescriptorOffsets(vq::sim::BuildConfigurationDescriptor(description)).size() - 3;
    description.quirks.zeroLengthDescriptorAt = before;
    const Bytes configuration = vq::sim::BuildConfigurationDescriptor(description);
    const auto offsets = DescriptorOffsets(configuration);
    // The zero byte sits right after the last descriptor still listed, at that descriptor's offset
    // plus its bLength.
    const size_t zeroAt = offsets.back() + configuration[offsets.back()];
    ASSERT_EQ(configuration.at(zeroAt), 0);

    bench.Plug(description);
    const auto ended = EntriesOf(WalkEndedEvent);
    ASSERT_EQ(ended.size(), 1u);
    // The walk reports the offset where it stopped and the length 0 it read there.
    EXPECT_EQ(ended[0].arguments[0], zeroAt);
    EXPECT_EQ(ended[0].arguments[1], 0u);
}

TEST_F(DescriptorWalkLogTest, ADescriptorRunningPastTheCopyEndsTheWalk)
{
    auto description = Nimbra2();
    const Bytes whole = vq::sim::BuildConfigurationDescriptor(description);
    const auto offsets = DescriptorOffsets(whole);
    // A descriptor from the middle of the layout.
    const size_t cutDescriptor = offsets[offsets.size() / 2];
    // The copy is cut 3 bytes into that descriptor, so its bLength claims more bytes than the copy
    // holds.
    description.quirks.truncateTo = cutDescriptor + 3;

    bench.Plug(description);
    const auto ended = EntriesOf(WalkEndedEvent);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].arguments[0], cutDescriptor);
    // The walk reports the cut descriptor's offset and its full, unshortened bLength.
    EXPECT_EQ(ended[0].arguments[1], whole[cutDescriptor]);
}

} // namespace
} // namespace driver_test
