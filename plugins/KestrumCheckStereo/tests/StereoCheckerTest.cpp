// The stereo checker's VST 2 and VST 3 modules, loaded by the test hosts: what a user sees and
// saves when marked audio plays through them (the cases it shares with the mono checker are in
// plugins/common/win/tests/BothCheckersTest.cpp).
#include "CheckerRig.h"

#include <gtest/gtest.h>

using namespace kestrum_test;
using TestHost::HostWindow;
using TestHost::Image;

namespace
{
constexpr int kLeftLed = 10;
constexpr int kRightLed = 60;
constexpr int kSaveX = 370;
constexpr int kSaveY = 30;
// Digits of the counters: row 1 and row 2, left and right channel.
struct Cell
{
    int rectLeft, rectTop, rectRight;
    int left, top, right, bottom;
};
constexpr Cell kErrorsLeft{150, 22, 255, 230, 22, 256, 38};
constexpr Cell kErrorsRight{200, 22, 305, 280, 22, 306, 38};
constexpr Cell kTotalLeft{150, 38, 255, 230, 38, 256, 57};
constexpr Cell kTotalRight{200, 38, 305, 280, 38, 306, 57};

std::string Shown(const Image& image, const Cell& cell)
{
    return Mask(image, cell.left, cell.top, cell.right, cell.bottom);
}

std::string Expected(const char* text, const Cell& cell)
{
    return TextMask(text, cell.rectLeft, cell.rectTop, cell.rectRight, 400, 60, cell.left, cell.top,
                    cell.right, cell.bottom);
}

bool CellIs(const Image& image, const Cell& cell, uint32_t colour)
{
    return image.Contains(cell.left, cell.top, cell.right, cell.bottom, colour);
}

std::vector<std::string> Header(Format format)
{
    return LogHeader("Stereo", format);
}

// The window's texts, between the LEDs and the save button.
constexpr int kTextsLeft = 110;
constexpr int kTextsRight = 343;

std::vector<DrawnText> Title()
{
    return {{"Halvex Kestrum Check", 120, 2, 343, false}};
}

std::vector<DrawnText> ErrorCountsRow(const char* left, const char* right)
{
    return {{"Error Counts:", 120, 22, 343, false}, {left, 150, 22, 255, true}, {right, 200, 22, 305, true}};
}

std::vector<DrawnText> TotalErrorsRow(const char* left, const char* right)
{
    return {{"Total Errors:", 120, 38, 343, false}, {left, 150, 38, 255, true}, {right, 200, 38, 305, true}};
}

// Both counter rows with every count at 0, as the first update after a clear writes them.
std::vector<DrawnText> ZeroRows()
{
    return Join({ErrorCountsRow("       0", "       0"), TotalErrorsRow("       0", "       0")});
}

std::string Drawn(const std::vector<DrawnText>& texts)
{
    return TextsMask(texts, 400, 60, kTextsLeft, 0, kTextsRight, 60);
}

// The pixels of the text area that have exactly the colour.
std::string InColour(const Image& image, uint32_t colour)
{
    return ColourMask(image, kTextsLeft, 0, kTextsRight, 60, colour);
}

class StereoChecker : public testing::WithParamInterface<Format>, public CheckerFixture
{
protected:
    StereoChecker() : CheckerFixture(GetParam(), L"KestrumCheckStereo", 2, kSaveX, kSaveY) {}
};

TEST_P(StereoChecker, AfterLoadingShowsGreyLedsAndZeroCountsWithTooltips)
{
    const Image image = Editor().Capture();
    ASSERT_EQ(400, image.width);
    ASSERT_EQ(60, image.height);
    EXPECT_EQ(kLedGrey, LedColour(image, kLeftLed));
    EXPECT_EQ(kLedGrey, LedColour(image, kRightLed));
    for (const Cell& cell : {kErrorsLeft, kErrorsRight, kTotalLeft, kTotalRight})
    {
        EXPECT_EQ(Expected("        0", cell), Shown(image, cell));
        EXPECT_TRUE(CellIs(image, cell, kTextGreen));
    }
    EXPECT_EQ(0x000000u, image.At(2, 2)) << "black panel";
    EXPECT_EQ((std::vector<std::wstring>{L"Double-click to clear error counts",
                                         L"Double-click to clear error counts", L"Save the Kestrum Log"}),
              Editor().TooltipTexts());
}

TEST_P(StereoChecker, MarkedAudioShowsLampsCountersAndTheSavedLog)
{
    stream.Encoder(0).FlipAt(10000);
    stream.Encoder(1).DropMarking(20000, 50000);
    PlayFromZero(5120);
    Image image = Editor().Capture();
    EXPECT_EQ(kLedGreen, LedColour(image, kLeftLed));
    EXPECT_EQ(kLedGreen, LedColour(image, kRightLed));

    // The error began and closed within this stretch; the hold-off keeps the lamp red.
    Feed(*checker, stream, 12288 - 5120);
    image = Editor().Capture();
    EXPECT_EQ(kLedRed, LedColour(image, kLeftLed));
    EXPECT_EQ(kLedGreen, LedColour(image, kRightLed));
    EXPECT_EQ(Expected("       1", kErrorsLeft), Shown(image, kErrorsLeft));
    EXPECT_EQ(Expected("       0", kErrorsRight), Shown(image, kErrorsRight));
    EXPECT_EQ(Expected("       1", kTotalLeft), Shown(image, kTotalLeft));
    for (const Cell& cell : {kErrorsLeft, kErrorsRight, kTotalLeft, kTotalRight})
        EXPECT_TRUE(CellIs(image, cell, kTextRed));

    // A second after the error began: ok after errors. The right channel lost its marking at 20000.
    Feed(*checker, stream, 55296 - 12288);
    image = Editor().Capture();
    EXPECT_EQ(kLedYellow, LedColour(image, kLeftLed));
    EXPECT_EQ(kLedRed, LedColour(image, kRightLed));

    // A second without lock ends as a gap (no marking), then the marking returns at 70000.
    Feed(*checker, stream, 66560 - 55296);
    EXPECT_EQ(kLedGrey, LedColour(Editor().Capture(), kRightLed));
    Feed(*checker, stream, 80384 - 66560);
    image = Editor().Capture();
    EXPECT_EQ(kLedGreen, LedColour(image, kRightLed));
    EXPECT_EQ(Expected("       0", kTotalRight), Shown(image, kTotalRight)) << "a gap is not an error";

    ExpectLogLines(
        SavedLogLines(L"stereo"),
        Lines(Header(GetParam()),
              {"Kestrum on    Left  channel  at {T}.{MS} - EDL time 00:00:00.000",
               "Kestrum on    Right channel  at {T}.{MS} - EDL time 00:00:00.000",
               "    Error on   Left  channel  at {T}.{MS} - EDL time 00:00:00.226 -- Length 1 samples",
               "  Gap found on Right channel  at {T}.{MS} - EDL time 00:00:00.453",
               "  Gap ended on Right channel  at {T}.{MS} - EDL time 00:00:01.588 -- Length 00:00:01.133"}));
}

TEST_P(StereoChecker, ThirtyTwoBitHostsGetTheSameResultsAndAudioPassesUnchanged)
{
    stream.Encoder(1).FlipAt(3000);
    checker->Start(false);
    checker->SetTimeInfo(441000);
    for (int64_t done = 0; done < 8192; done += 1024)
    {
        const auto block = stream.Next(1024);
        std::vector<std::vector<float>> samples;
        for (const auto& channel : block)
            samples.emplace_back(channel.begin(), channel.end());
        const auto original = samples;
        checker->Process(samples);
        ASSERT_EQ(original, samples);
    }
    const Image image = Editor().Capture();
    EXPECT_EQ(kLedGreen, LedColour(image, kLeftLed));
    EXPECT_EQ(kLedRed, LedColour(image, kRightLed));
    EXPECT_EQ(Expected("       1", kErrorsRight), Shown(image, kErrorsRight));

    // Positions follow the host's time: 441000 + 32 and 441000 + 3000.
    ExpectLogLines(
        SavedLogLines(L"stereo32"),
        Lines(Header(GetParam()),
              {"Kestrum on    Left  channel  at {T}.{MS} - EDL time 00:00:10.000",
               "Kestrum on    Right channel  at {T}.{MS} - EDL time 00:00:10.000",
               "    Error on   Right channel  at {T}.{MS} - EDL time 00:00:10.068 -- Length 1 samples"}));
}

TEST_P(StereoChecker, DoubleClickOnEitherLedClearsBothChannelsAndTheEvents)
{
    stream.Encoder(0).FlipAt(1000);
    stream.Encoder(1).FlipAt(1500);
    PlayFromZero(4096);
    Image image = Editor().Capture();
    ASSERT_EQ(kLedRed, LedColour(image, kLeftLed));

    Editor().DoubleClick(kRightLed + 20, 30);
    image = Editor().Capture();
    EXPECT_EQ(kLedGrey, LedColour(image, kLeftLed));
    EXPECT_EQ(kLedGrey, LedColour(image, kRightLed));
    for (const Cell& cell : {kErrorsLeft, kErrorsRight, kTotalLeft, kTotalRight})
    {
        EXPECT_EQ(Expected("       0", cell), Shown(image, cell));
        EXPECT_TRUE(CellIs(image, cell, kTextGreen));
        EXPECT_FALSE(CellIs(image, cell, kTextRed));
    }
    EXPECT_EQ((std::vector<std::pair<int, double>>{{1, 0.0}}), checker->ReportedChanges());

    ExpectLogLines(SavedLogLines(L"cleared"), Header(GetParam()));
}

TEST_P(StereoChecker, HostSettingValidityClearsTheCounters)
{
    stream.Encoder(0).FlipAt(1000);
    PlayFromZero(2048);
    checker->SetParameter(0, 1.0);
    const Image image = Editor().Capture();
    EXPECT_EQ(kLedGrey, LedColour(image, kLeftLed));
    EXPECT_EQ(Expected("       0", kTotalLeft), Shown(image, kTotalLeft));
    EXPECT_TRUE(CellIs(image, kTotalLeft, kTextGreen));
}

// Automation, a restored project and a changed program all report the save parameter; none of them
// is the user choosing a file, so none may write one.
TEST_P(StereoChecker, HostReportsOfTheSaveParameterWriteNoFile)
{
    const CurrentTempFolder here(L"kestrum-host-reports");
    ASSERT_TRUE(here.IsCurrent());

    checker->Start(true);
    Feed(*checker, stream, 2048);
    checker->SetParameter(2, 0.0);
    checker->SetParameter(2, 1.0);
    ASSERT_TRUE(checker->SetState(checker->GetState()));
    Editor();
    checker->SetParameter(2, 1.0);

    EXPECT_FALSE(FileExists(here.File(L"StereoKestrum.log")));
}

TEST_P(StereoChecker, TheDialogOffersTheLogNameAndACancelWritesNothing)
{
    const CurrentTempFolder here(L"kestrum-cancel");
    ASSERT_TRUE(here.IsCurrent());

    checker->Start(true);
    Feed(*checker, stream, 1024);
    EXPECT_EQ(L"StereoKestrum.log", SaveLog(L""));
    EXPECT_FALSE(FileExists(here.File(L"StereoKestrum.log")));
    EXPECT_EQ((std::vector<std::pair<int, double>>{{2, 1.0}}), checker->ReportedChanges())
        << "the closing dialog reports the save parameter";
}

TEST_P(StereoChecker, SavesToAPathOutsideTheAnsiCodePage)
{
    PlayFromZero(1024);
    const TempLogFile logFile(L"Kestrum-\u03bb\u03cc\u03b3\u03bf\u03c2-\u30ed\u30b0");
    const std::wstring& log = logFile.Path();
    SaveLog(log);
    ASSERT_TRUE(FileExists(log));
    const auto lines = ReadLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Header(GetParam())[2], lines[2]);
}

TEST_P(StereoChecker, TwoInstancesAreIndependent)
{
    auto other = Checker::Load(GetParam(), L"KestrumCheckStereo");
    ASSERT_NE(nullptr, other);
    MarkedStream clean(2);
    stream.Encoder(0).FlipAt(500);
    checker->Start(true);
    other->Start(true);
    Feed(*checker, stream, 2048);
    Feed(*other, clean, 2048);
    HostWindow* otherWindow = other->OpenEditor();
    ASSERT_NE(nullptr, otherWindow);
    EXPECT_EQ(kLedRed, LedColour(Editor().Capture(), kLeftLed));
    const Image image = otherWindow->Capture();
    EXPECT_EQ(kLedGreen, LedColour(image, kLeftLed));
    EXPECT_TRUE(CellIs(image, kTotalLeft, kTextGreen));
}

TEST_P(StereoChecker, TitleLabelsAndCountsHaveTheirTextsColoursAndAlignment)
{
    Image image = Editor().Capture();
    const std::vector<DrawnText> initialRows =
        Join({ErrorCountsRow("        0", "        0"), TotalErrorsRow("        0", "        0")});
    EXPECT_EQ(Drawn(Title()), InColour(image, kTitleGrey));
    EXPECT_EQ(Drawn(initialRows), InColour(image, kTextGreen));
    EXPECT_EQ(Drawn({}), InColour(image, kTextRed));
    EXPECT_EQ(Drawn(Join({Title(), initialRows})), Mask(image, kTextsLeft, 0, kTextsRight, 60))
        << "nothing else but the black panel";

    // One error on the left channel turns both rows red, labels included; the title stays grey.
    stream.Encoder(0).FlipAt(1000);
    PlayFromZero(2048);
    image = Editor().Capture();
    EXPECT_EQ(Drawn(Title()), InColour(image, kTitleGrey));
    EXPECT_EQ(Drawn(Join({ErrorCountsRow("       1", "       0"), TotalErrorsRow("       1", "       0")})),
              InColour(image, kTextRed));
    EXPECT_EQ(Drawn({}), InColour(image, kTextGreen));

    Editor().DoubleClick(kLeftLed + 20, 30);
    image = Editor().Capture();
    EXPECT_EQ(Drawn(ZeroRows()), InColour(image, kTextGreen));
    EXPECT_EQ(Drawn({}), InColour(image, kTextRed));
    EXPECT_EQ(Drawn(Title()), InColour(image, kTitleGrey));
}

// Switching off and on appends a stop and a start event, after which every channel prints as after a
// start: a marking found after a gap that was printed before the stop is a new "Kestrum on", not the
// end of that gap.
TEST_P(StereoChecker, StopAndStartReturnEveryChannelsPrintModeToNormal)
{
    stream.Encoder(0).FlipAt(3000);
    stream.Encoder(0).DropMarking(50000, 20000);
    stream.Encoder(1).DropMarking(8192, 60000);
    checker->Start(true);
    checker->SetTimeInfo(0);
    // The right channel's error at 8192 has become a gap at 8192 + 1 + 44100; the left is in an error.
    Feed(*checker, stream, 53248);
    Image image = Editor().Capture();
    ASSERT_EQ(kLedRed, LedColour(image, kLeftLed));
    ASSERT_EQ(kLedGrey, LedColour(image, kRightLed));
    checker->Stop();
    EXPECT_EQ(kLedGrey, LedColour(Editor().Capture(), kLeftLed));
    checker->Start(true);
    // The marking returns at 68192 (right) and 70000 (left); 31 consistent samples lock again.
    Feed(*checker, stream, 71680 - 53248);
    image = Editor().Capture();
    EXPECT_EQ(kLedGreen, LedColour(image, kRightLed));
    // The hold-off of the left error that began at 50000 runs on across the restart, until 94100.
    EXPECT_EQ(kLedRed, LedColour(image, kLeftLed));

    ExpectLogLines(
        SavedLogLines(L"stop-start"),
        Lines(Header(GetParam()),
              {"Kestrum on    Left  channel  at {T}.{MS} - EDL time 00:00:00.000",
               "Kestrum on    Right channel  at {T}.{MS} - EDL time 00:00:00.000",
               "    Error on   Left  channel  at {T}.{MS} - EDL time 00:00:00.068 -- Length 1 samples",
               "  Gap found on Right channel  at {T}.{MS} - EDL time 00:00:00.185",
               "Kestrum on    Right channel  at {T}.{MS} - EDL time 00:00:01.547",
               "Kestrum on    Left  channel  at {T}.{MS} - EDL time 00:00:01.588"}));
}

// A host that restores the state, or (VST 2) a program, reports every parameter as changed: the
// "Validity" reports clear both channels and the event list as a double-click does.
TEST_P(StereoChecker, RestoringStateOrAProgramClearsTheCountersAndTheEvents)
{
    checker->Start(true);
    checker->SetTimeInfo(0);
    for (const HostRestore& restore : Restores(checker->GetState()))
    {
        const int64_t next = stream.Encoder(0).NextIndex();
        stream.Encoder(0).FlipAt(next + 1000);
        stream.Encoder(1).FlipAt(next + 1500);
        Feed(*checker, stream, 4096);
        Image image = Editor().Capture();
        ASSERT_EQ(kLedRed, LedColour(image, kLeftLed)) << restore.name;
        ASSERT_EQ(kLedRed, LedColour(image, kRightLed)) << restore.name;
        ASSERT_EQ(
            Drawn(Join({ErrorCountsRow("       1", "       1"), TotalErrorsRow("       1", "       1")})),
            InColour(image, kTextRed))
            << restore.name;

        ASSERT_TRUE(restore.run()) << restore.name;
        image = Editor().Capture();
        EXPECT_EQ(kLedGrey, LedColour(image, kLeftLed)) << restore.name;
        EXPECT_EQ(kLedGrey, LedColour(image, kRightLed)) << restore.name;
        EXPECT_EQ(Drawn(ZeroRows()), InColour(image, kTextGreen)) << restore.name;
        EXPECT_EQ(Drawn({}), InColour(image, kTextRed)) << restore.name;
    }
    ExpectLogLines(SavedLogLines(L"restored"), Header(GetParam()));
}

TEST_P(StereoChecker, AHostsValidityReportForEitherChannelClearsBothAndTheEvents)
{
    checker->Start(true);
    checker->SetTimeInfo(0);
    for (const int index : {0, 1})
    {
        const int64_t next = stream.Encoder(0).NextIndex();
        stream.Encoder(0).FlipAt(next + 1000);
        stream.Encoder(1).FlipAt(next + 1500);
        Feed(*checker, stream, 4096);
        Image image = Editor().Capture();
        ASSERT_EQ(kLedRed, LedColour(image, kLeftLed)) << index;
        ASSERT_EQ(kLedRed, LedColour(image, kRightLed)) << index;

        checker->SetParameter(index, 1.0);
        image = Editor().Capture();
        EXPECT_EQ(kLedGrey, LedColour(image, kLeftLed)) << index;
        EXPECT_EQ(kLedGrey, LedColour(image, kRightLed)) << index;
        EXPECT_EQ(Drawn(ZeroRows()), InColour(image, kTextGreen)) << index;
        EXPECT_EQ(Drawn({}), InColour(image, kTextRed)) << index;

        ExpectLogLines(SavedLogLines(L"validity"), Header(GetParam()));
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, StereoChecker, testing::Values(Format::Vst2, Format::Vst3),
                         [](const testing::TestParamInfo<Format>& info) { return FormatName(info.param); });

} // namespace
