/*
 * Tests HostLog: entries surviving ToJsonLines and FromJsonLines unchanged, tick-to-microsecond
 * conversion from the origin, and replacement of bytes that are not UTF-8. It also covers name and
 * value queries, appends from two threads, and the errors reported for text that is not a log.
 */
#include <asiohost/HostLog.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{

using namespace Vorq::AsioHost;

// Builds an entry lasting 5 ticks on thread 77, so the round-trip test compares every field.
LogEntry Entry(EntryKind kind, std::string name, int64_t start, int64_t result)
{
    LogEntry entry;
    entry.kind = kind;
    entry.name = std::move(name);
    entry.start = start;
    entry.end = start + 5;
    entry.thread = 77;
    entry.result = result;
    return entry;
}

TEST(HostLog, EntriesSurviveTheJsonLinesFileUnchanged)
{
    HostLog log(10'000'000, 1'000);
    LogEntry call = Entry(EntryKind::Call, "getChannels", 2'000, 0);
    call.values = {{"outputs", 8}, {"inputs", 10}}; // order kept, not sorted
    LogEntry callback = Entry(EntryKind::Callback, "bufferSwitchTimeInfo", 3'000, 0);
    callback.values = {{"samplePosition", int64_t{1} << 40}, {"index", 1}};
    // A negative result must come back unchanged from the text form.
    LogEntry step = Entry(EntryKind::Host, "load", 4'000, -2147221164);
    step.text = "Halvex USB Audio Class 2.0";
    log.Append(call);
    log.Append(callback);
    log.Append(step);

    std::string error;
    const std::optional<HostLog> read = HostLog::FromJsonLines(log.ToJsonLines(), &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->TicksPerSecond(), 10'000'000);
    EXPECT_EQ(read->Origin(), 1'000);
    EXPECT_EQ(read->Entries(), log.Entries());
}

TEST(HostLog, TimesAreMicrosecondsSinceTheOrigin)
{
    HostLog log(10'000'000, 1'000);
    EXPECT_DOUBLE_EQ(log.Microseconds(1'000), 0.0);
    // 11,000 - 1,000 = 10,000 ticks, which at 10,000,000 ticks per second is 1,000 microseconds.
    EXPECT_DOUBLE_EQ(log.Microseconds(11'000), 1000.0);
    log.Append(Entry(EntryKind::Call, "init", 21'000, 1));
    // 21,000 - 1,000 = 20,000 ticks, written as 2000.0 in the us field.
    EXPECT_NE(log.ToJsonLines().find("\"us\":2000.0"), std::string::npos);
}

TEST(HostLog, TextThatIsNotUtf8IsStillWritten)
{
    HostLog log(1000, 0);
    LogEntry entry = Entry(EntryKind::Call, "getChannelInfo", 1, 0);
    entry.text = "Eingang \xE4"; // Latin-1, as a driver's ANSI name may be
    log.Append(entry);
    const std::optional<HostLog> read = HostLog::FromJsonLines(log.ToJsonLines(), nullptr);
    ASSERT_TRUE(read);
    // The lone byte 0xE4 is not valid UTF-8 and comes back as U+FFFD, whose UTF-8 is EF BF BD.
    EXPECT_EQ(read->Entries()[0].text, "Eingang \xEF\xBF\xBD");
}

TEST(HostLog, QueriesFindEntriesAndTheirValues)
{
    HostLog log(1000, 0);
    LogEntry entry = Entry(EntryKind::Callback, "bufferSwitch", 1, 0);
    entry.values = {{"index", 1}};
    log.Append(entry);
    log.Append(Entry(EntryKind::Callback, "bufferSwitch", 2, 0));
    log.Append(Entry(EntryKind::Call, "stop", 3, 0));
    EXPECT_EQ(log.Count("bufferSwitch"), 2u);
    EXPECT_EQ(log.Named("stop").size(), 1u);
    EXPECT_EQ(log.Named("bufferSwitch")[0].Value("index"), 1);
    // The second entry has no values, so Value gives nullopt and ValueOr gives its fallback.
    EXPECT_EQ(log.Named("bufferSwitch")[1].Value("index"), std::nullopt);
    EXPECT_EQ(log.Named("bufferSwitch")[1].ValueOr("index", -1), -1);
    log.Clear();
    EXPECT_TRUE(log.Entries().empty());
}

TEST(HostLog, ThreadsAppendWithoutLosingEntries)
{
    HostLog log(1000, 0);
    auto append = [&] {
        for (int i = 0; i < 2000; ++i)
            log.Append(Entry(EntryKind::Callback, "bufferSwitch", i, 0));
    };
    std::thread a(append);
    std::thread b(append);
    a.join();
    b.join();
    // Two threads of 2,000 appends each must leave all 4,000 entries.
    EXPECT_EQ(log.Count("bufferSwitch"), 4000u);
}

TEST(HostLog, RejectsTextThatIsNotALog)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const std::string header = "{\"log\":\"asiohost\",\"ticksPerSecond\":1000,\"origin\":0}\n";
    // Each case pins the exact message: empty input, a header with the wrong name or no
    // ticksPerSecond, an entry that is not an object, and an unknown kind.
    const Case cases[] = {
        {"", "empty log"},
        {"{\"log\":\"other\"}\n", "line 1: not an asiohost log header"},
        {"{\"log\":\"asiohost\",\"origin\":0}\n", "line 1: not an asiohost log header"},
        {header + "[1,2]\n", "line 2: not a JSON object"},
        {header + "{\"kind\":\"noise\",\"name\":\"x\",\"start\":0,\"end\":0,\"thread\":0,\"result\":0,"
                  "\"values\":{},\"text\":\"\"}\n",
         "line 2: unknown kind"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(HostLog::FromJsonLines(c.text, &error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // Only the line prefix is checked here, since the message for an entry missing its fields is
    // not pinned.
    EXPECT_FALSE(HostLog::FromJsonLines(header + "{\"kind\":\"call\"}\n", &error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

} // namespace
