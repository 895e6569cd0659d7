// The log writer on hand-made event lists: the exact header, saved-at and event lines, the print
// modes and the edit-list times.
#include "FakeServices.h"

#include "kestrum/ChannelDetector.h"
#include "kestrum/KestrumLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrum_test
{

using namespace Vorq;

namespace
{

// Every event added without its own time carries this one, and the fake clock starts at the same
// value, so event lines print 05-Mar:2024 14:07:09.250 and the saved-at line prints the same
// moment without milliseconds.
const SystemTime kEventTime{2024, 3, 2, 5, 14, 7, 9, 250};
const std::string kStereoHeader = "\n\nHalvex Stereo Kestrum checker VST Version 1.0.0\n\n"
                                  "\n\nKestrum information saved at 05-Mar:2024 14:07:09\n\n";

class KestrumLogTest : public ::testing::Test
{
protected:
    // The length defaults to 0 and the rate to 44100, so most tests give only type, position and
    // channel; the fields go in as type, position, time, rate, channel, length.
    void Add(KestrumEventType type, uint64_t position, int32_t channel, int32_t length = 0,
             uint32_t rate = 44100, SystemTime time = kEventTime)
    {
        events->AddEvent(KestrumEvent{type, position, time, rate, channel, length});
    }

    // Each call writes the whole list through the capturing file. A successful Open clears the
    // text first, so the result is this write alone. A failed Open leaves whatever text was there
    // before.
    std::string Save(CheckerKind kind, ModuleFormat format = ModuleFormat::Vst2, uint32_t totalErrors = 0)
    {
        WriteKestrumLog("logs/Kestrum.log", KestrumLogContent{kind, format, events->Events(), totalErrors},
                        clock, file);
        return file.text;
    }

    // The lines after the header of a stereo VST 2 log.
    std::string StereoLines()
    {
        const std::string text = Save(CheckerKind::Stereo);
        // EXPECT rather than ASSERT: a wrong header is reported, but the rest is still returned so
        // the line checks also run.
        EXPECT_EQ(kStereoHeader, text.substr(0, kStereoHeader.size()));
        return text.substr(kStereoHeader.size());
    }

    std::unique_ptr<KestrumEventList> events = std::make_unique<KestrumEventList>();
    FakeClock clock;
    CapturingLogFile file;
};

TEST_F(KestrumLogTest, EmptyListWritesTheHeaderAndTheSaveTimeOnly)
{
    // The 999 milliseconds do not show and do not round the seconds up: the saved-at line prints
    // 23:59:58.
    clock.now = SystemTime{2023, 12, 0, 31, 23, 59, 58, 999};
    struct Case
    {
        CheckerKind kind;
        ModuleFormat format;
        uint32_t totalErrors;
        std::string text;
    };
    // Only the mono checker prints a count line. Stereo omits it even with 5 errors, and mono
    // prints "No errors" for a count of 0.
    const Case cases[] = {
        {CheckerKind::Stereo, ModuleFormat::Vst2, 5,
         "\n\nHalvex Stereo Kestrum checker VST Version 1.0.0\n\n"
         "\n\nKestrum information saved at 31-Dec:2023 23:59:58\n\n"},
        {CheckerKind::Stereo, ModuleFormat::Vst3, 0,
         "\n\nHalvex Stereo Kestrum checker VST3 Version 1.0.0\n\n"
         "\n\nKestrum information saved at 31-Dec:2023 23:59:58\n\n"},
        {CheckerKind::Mono, ModuleFormat::Vst2, 0,
         "\n\nHalvex Mono Kestrum checker VST Version 1.0.0\n\n"
         "\n\nKestrum information saved at 31-Dec:2023 23:59:58\n\n"
         "No errors were detected\n\n"},
        {CheckerKind::Mono, ModuleFormat::Vst3, 3,
         "\n\nHalvex Mono Kestrum checker VST3 Version 1.0.0\n\n"
         "\n\nKestrum information saved at 31-Dec:2023 23:59:58\n\n"
         "3 errors were detected\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Save(c.kind, c.format, c.totalErrors));
    EXPECT_EQ("logs/Kestrum.log", file.openedPath);
    // Four saves are four open and close pairs, all on the same path.
    EXPECT_EQ(4, file.opens);
    EXPECT_EQ(4, file.closes);
}

// The mono count line prints the count as the window's counter does: "%d" of the same int.
TEST_F(KestrumLogTest, MonoCountLinePrintsTheCountAsTheWindowsInt)
{
    struct Case
    {
        uint32_t totalErrors;
        int printed;
        const char* line;
    };
    // The count is printed as a signed 32-bit int. 2147483648u wraps to -2147483648 and
    // 4294967295u to -1.
    const Case cases[] = {
        {1, 1, "1 errors were detected\n\n"},
        {12345, 12345, "12345 errors were detected\n\n"},
        {2147483647, 2147483647, "2147483647 errors were detected\n\n"},
        {2147483648u, -2147483647 - 1, "-2147483648 errors were detected\n\n"},
        {4294967295u, -1, "-1 errors were detected\n\n"},
    };
    const std::string head = "\n\nHalvex Mono Kestrum checker VST3 Version 1.0.0\n\n"
                             "\n\nKestrum information saved at 05-Mar:2024 14:07:09\n\n";
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.printed, PrintedCount(c.totalErrors));
        EXPECT_EQ(head + c.line, Save(CheckerKind::Mono, ModuleFormat::Vst3, c.totalErrors));
    }
}

TEST_F(KestrumLogTest, StereoLinesFollowThePrintModesPerChannel)
{
    // Start and Stop carry no channel and print nothing, and neither does ErrorStart. They only
    // set the per-channel print modes.
    Add(EventStart, 0, kNoChannel);
    Add(EventMarkingFound, 0, 0);
    Add(EventMarkingFound, 4000000, 1);
    // Trace for the left channel: the Error line is printed, and the marking found at 5001266 is
    // swallowed. The marking at 7000000 prints "Kestrum on" again, at 7000000/44100 = 158.730 s.
    Add(EventErrorStart, 5000000, 0);
    Add(EventError, 5000000, 0, 1234);
    Add(EventMarkingFound, 5001266, 0);
    Add(EventGapFound, 6000000, 1);
    // The length of 98968 samples at 44100 Hz gives 2.244 s, truncated, in the Gap ended line that
    // closes the right channel's gap.
    Add(EventMarkingFound, 6100000, 1, 98968);
    Add(EventMarkingFound, 7000000, 0);
    Add(EventGapFound, 7100000, 0);
    // Stop clears the left gap opened at 7100000. The last marking therefore prints "Kestrum on",
    // not "Gap ended".
    Add(EventStop, 7200000, kNoChannel);
    Add(EventMarkingFound, 7300000, 0, 5);
    EXPECT_EQ("Kestrum on    Left  channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:00:00.000\n"
              "Kestrum on    Right channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:01:30.702\n"
              "    Error on   Left  channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:01:53.378 -- Length "
              "1234 samples\n"
              "  Gap found on Right channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:02:16.054\n"
              "  Gap ended on Right channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:02:18.321 -- Length "
              "00:00:02.244\n"
              "Kestrum on    Left  channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:02:38.730\n"
              "  Gap found on Left  channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:02:40.997\n"
              "Kestrum on    Left  channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:02:45.532\n",
              StereoLines());
}

TEST_F(KestrumLogTest, MonoLinesNameNoChannel)
{
    // Positions in whole multiples of 44100 make the EDL times whole seconds. The marking at 88239
    // is the one swallowed after the error.
    Add(EventMarkingFound, 44100, 0);
    Add(EventError, 88200, 0, 7);
    Add(EventMarkingFound, 88239, 0);
    Add(EventGapFound, 132300, 0);
    Add(EventMarkingFound, 176400, 0, 44100);
    const std::string text = Save(CheckerKind::Mono, ModuleFormat::Vst2, 1);
    EXPECT_EQ("\n\nHalvex Mono Kestrum checker VST Version 1.0.0\n\n"
              "\n\nKestrum information saved at 05-Mar:2024 14:07:09\n\n"
              "1 errors were detected\n\n"
              "Kestrum on    05-Mar:2024 14:07:09.250 - EDL time 00:00:01.000\n"
              "    Error at   05-Mar:2024 14:07:09.250 - EDL time 00:00:02.000 -- Length 7 samples\n"
              "  Gap found at 05-Mar:2024 14:07:09.250 - EDL time 00:00:03.000\n"
              "  Gap ended at 05-Mar:2024 14:07:09.250 - EDL time 00:00:04.000 -- Length 00:00:01.000\n",
              text);
}

TEST_F(KestrumLogTest, MonoLogTakesEveryEventAsItsOneChannel)
{
    // The gap comes from channel 1 and the marking from channel 0, yet the gap is still closed,
    // because mono keeps one mode for every event.
    Add(EventGapFound, 0, 1);
    Add(EventMarkingFound, 44100, 0, 0);
    const std::string text = Save(CheckerKind::Mono);
    EXPECT_NE(std::string::npos, text.find("  Gap ended at")) << text;
}

TEST_F(KestrumLogTest, EdlTimes)
{
    struct Case
    {
        uint64_t position;
        uint32_t rate;
        const char* edl;
    };
    // EDL times truncate: 4000000/44100 = 90.7029 s prints .702. Hours do not wrap at 24, so 25
    // hours print as 25. At rate 1, 2^40 samples make 305419896 h 36 m 16 s. A rate above 2^31
    // still divides correctly, and a rate of 0 prints dashes.
    const Case cases[] = {
        {4000000, 44100, "00:01:30.702"},
        {0, 48000, "00:00:00.000"},
        {44100ull * 3600 * 25 + 22050, 44100, "25:00:00.500"},
        {1ull << 40, 1, "305419896:36:16.000"},
        // Beyond 2^32 seconds, and a remainder whose thousandfold passes 2^32: no wrapping.
        {4294967296999, 1000, "1193046:28:16.999"},
        {2900000000, 3000000000, "00:00:00.966"},
        {5, 0, "--:--:--.---"},
    };
    for (const Case& c : cases)
    {
        events->ClearEvents();
        Add(EventGapFound, c.position, 0, 0, c.rate);
        EXPECT_EQ(std::string("  Gap found on Left  channel  at 05-Mar:2024 14:07:09.250 - EDL time ") +
                      c.edl + "\n",
                  StereoLines());
    }
}

TEST_F(KestrumLogTest, GapEndedLengthIsTakenAsUnsigned)
{
    struct Case
    {
        int32_t length;
        uint32_t rate;
        const char* text;
    };
    const Case cases[] = {
        {44100, 44100, "00:00:01.000"}, {-1, 44100, "27:03:11.548"}, {100, 0, "--:--:--.---"}};
    for (const Case& c : cases)
    {
        events->ClearEvents();
        Add(EventGapFound, 0, 1, 0, c.rate);
        Add(EventMarkingFound, 0, 1, c.length, c.rate);
        const std::string lines = StereoLines();
        // The last 24 characters are " -- Length " (11), the 12-character time and the newline.
        EXPECT_EQ(std::string(" -- Length ") + c.text + "\n", lines.substr(lines.size() - 24)) << lines;
    }
}

TEST_F(KestrumLogTest, ErrorLineIsNeverFollowedByItsMarkingFound)
{
    // Only the first marking after each error is swallowed. The marking at 400 is the second after
    // the error at 300, so it prints "Kestrum on", at 400/44100 = 0.00907 s, shown as .009.
    Add(EventError, 100, 1, 1);
    Add(EventMarkingFound, 133, 1);
    Add(EventError, 300, 1, 2);
    Add(EventMarkingFound, 334, 1);
    Add(EventMarkingFound, 400, 1);
    EXPECT_EQ("    Error on   Right channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:00:00.002 -- Length 1 "
              "samples\n"
              "    Error on   Right channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:00:00.006 -- Length 2 "
              "samples\n"
              "Kestrum on    Right channel  at 05-Mar:2024 14:07:09.250 - EDL time 00:00:00.009\n",
              StereoLines());
}

TEST_F(KestrumLogTest, StartAndStopReturnEveryChannelToNormal)
{
    // Both reset events return the left channel from error mode and the right one from gap mode.
    // Both later markings then print "Kestrum on", and neither prints "Gap ended".
    for (const KestrumEventType reset : {EventStart, EventStop})
    {
        events->ClearEvents();
        Add(EventError, 0, 0, 1);
        Add(EventGapFound, 0, 1);
        Add(reset, 0, kNoChannel);
        Add(EventMarkingFound, 0, 0);
        Add(EventMarkingFound, 0, 1);
        const std::string lines = StereoLines();
        EXPECT_NE(std::string::npos, lines.find("Kestrum on    Left ")) << lines;
        EXPECT_NE(std::string::npos, lines.find("Kestrum on    Right")) << lines;
        EXPECT_EQ(std::string::npos, lines.find("Gap ended")) << lines;
    }
}

TEST_F(KestrumLogTest, TimesThatWereNeverSetPrintWithoutAMonthName)
{
    Add(EventGapFound, 0, 0, 0, 44100, SystemTime{});
    Add(EventGapFound, 0, 1, 0, 44100, SystemTime{2024, 13, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ("  Gap found on Left  channel  at 00-???:0000 00:00:00.000 - EDL time 00:00:00.000\n"
              "  Gap found on Right channel  at 01-???:2024 00:00:00.000 - EDL time 00:00:00.000\n",
              StereoLines());
    clock.now = SystemTime{};
    events->ClearEvents();
    EXPECT_EQ("\n\nHalvex Stereo Kestrum checker VST Version 1.0.0\n\n"
              "\n\nKestrum information saved at 00-???:0000 00:00:00\n\n",
              Save(CheckerKind::Stereo));
}

TEST_F(KestrumLogTest, EventsOfNoKnownTypeOrChannelPrintNothing)
{
    // Types 6 and 0xFFFFFFFF are unknown, channels 2 and 0x7FFFFFFF are outside stereo, and
    // kNoChannel on a gap is not printed. The list therefore produces no lines after the header.
    Add(static_cast<KestrumEventType>(6), 0, 0);
    Add(static_cast<KestrumEventType>(0xFFFFFFFF), 0, 0);
    Add(EventMarkingFound, 0, 2);
    Add(EventGapFound, 0, kNoChannel);
    Add(EventError, 0, 0x7FFFFFFF, 1);
    EXPECT_EQ("", StereoLines());
}

TEST_F(KestrumLogTest, FileThatCannotBeOpenedGetsNothing)
{
    Add(EventMarkingFound, 0, 0);
    // When Open fails, nothing is written and Close is not called, so the text kept from before is
    // still there.
    file.failOpen = true;
    file.text = "untouched";
    Save(CheckerKind::Stereo);
    EXPECT_EQ(1, file.opens);
    EXPECT_EQ(0, file.closes);
    EXPECT_EQ("untouched", file.text);
    EXPECT_EQ("logs/Kestrum.log", file.openedPath);
}

TEST_F(KestrumLogTest, FullListIsWrittenWhole)
{
    // Position i*44100 is i seconds, so each event prints its own line, and the event at 9999 s
    // shows as 02:46:39.
    for (uint32_t i = 0; i < KestrumEventList::kCapacity; ++i)
        Add(EventGapFound, i * 44100ull, static_cast<int32_t>(i % 2));
    const std::string lines = StereoLines();
    size_t count = 0;
    for (const char c : lines)
        count += c == '\n' ? 1 : 0;
    // Counting newlines confirms that one line is printed per event and none are dropped at
    // capacity.
    EXPECT_EQ(KestrumEventList::kCapacity, count);
    EXPECT_NE(std::string::npos, lines.find("EDL time 02:46:39.000\n")); // event 9999
}

} // namespace
} // namespace kestrum_test
