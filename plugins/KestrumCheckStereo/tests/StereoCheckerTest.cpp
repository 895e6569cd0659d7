// The stereo checker's VST 2 and VST 3 modules, loaded by the test hosts: what a user sees and
// saves when marked audio plays through them.
#include "CheckerRig.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace CheckerTest;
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

class StereoChecker : public CheckerFixture
{
protected:
    StereoChecker() : CheckerFixture(L"KestrumCheckStereo", 2) {}
};

TEST_P(StereoChecker, AfterLoadingShowsGreyLedsAndZeroCountsWithTooltips)
{
    const Image image = Editor().Capture();
    ASSERT_EQ(400, image.width);
    ASSERT_EQ(60, image.height);
    EXPECT_EQ(kLedGrey, LedCentre(image, kLeftLed));
    EXPECT_EQ(kLedGrey, LedCentre(image, kRightLed));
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
    checker->Start(true);
    checker->SetTimeInfo(0);

    Feed(*checker, stream, 5120);
    Image image = Editor().Capture();
    EXPECT_EQ(kLedGreen, LedCentre(image, kLeftLed));
    EXPECT_EQ(kLedGreen, LedCentre(image, kRightLed));

    // The error began and closed within this stretch; the hold-off keeps the lamp red.
    Feed(*checker, stream, 12288 - 5120);
    image = Editor().Capture();
    EXPECT_EQ(kLedRed, LedCentre(image, kLeftLed));
    EXPECT_EQ(kLedGreen, LedCentre(image, kRightLed));
    EXPECT_EQ(Expected("       1", kErrorsLeft), Shown(image, kErrorsLeft));
    EXPECT_EQ(Expected("       0", kErrorsRight), Shown(image, kErrorsRight));
    EXPECT_EQ(Expected("       1", kTotalLeft), Shown(image, kTotalLeft));
    for (const Cell& cell : {kErrorsLeft, kErrorsRight, kTotalLeft, kTotalRight})
        EXPECT_TRUE(CellIs(image, cell, kTextRed));

    // A second after the error began: ok after errors. The right channel lost its marking at 20000.
    Feed(*checker, stream, 55296 - 12288);
    image = Editor().Capture();
    EXPECT_EQ(kLedYellow, LedCentre(image, kLeftLed));
    EXPECT_EQ(kLedRed, LedCentre(image, kRightLed));

    // A second without lock ends as a gap (no marking), then the marking returns at 70000.
    Feed(*checker, stream, 66560 - 55296);
    EXPECT_EQ(kLedGrey, LedCentre(Editor().Capture(), kRightLed));
    Feed(*checker, stream, 80384 - 66560);
    image = Editor().Capture();
    EXPECT_EQ(kLedGreen, LedCentre(image, kRightLed));
    EXPECT_EQ(Expected("       0", kTotalRight), Shown(image, kTotalRight)) << "a gap is not an error";

    const std::wstring log = TempFile(L"stereo");
    SaveThroughDialog(Editor(), kSaveX, kSaveY, log);
    ExpectLogLines(
        ReadLines(log),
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
    EXPECT_EQ(kLedGreen, LedCentre(image, kLeftLed));
    EXPECT_EQ(kLedRed, LedCentre(image, kRightLed));
    EXPECT_EQ(Expected("       1", kErrorsRight), Shown(image, kErrorsRight));

    const std::wstring log = TempFile(L"stereo32");
    SaveThroughDialog(Editor(), kSaveX, kSaveY, log);
    // Positions follow the host's time: 441000 + 32 and 441000 + 3000.
    ExpectLogLines(
        ReadLines(log),
        Lines(Header(GetParam()),
              {"Kestrum on    Left  channel  at {T}.{MS} - EDL time 00:00:10.000",
               "Kestrum on    Right channel  at {T}.{MS} - EDL time 00:00:10.000",
               "    Error on   Right channel  at {T}.{MS} - EDL time 00:00:10.068 -- Length 1 samples"}));
}

TEST_P(StereoChecker, DoubleClickOnEitherLedClearsBothChannelsAndTheEvents)
{
    stream.Encoder(0).FlipAt(1000);
    stream.Encoder(1).FlipAt(1500);
    checker->Start(true);
    checker->SetTimeInfo(0);
    Feed(*checker, stream, 4096);
    Image image = Editor().Capture();
    ASSERT_EQ(kLedRed, LedCentre(image, kLeftLed));

    Editor().DoubleClick(kRightLed + 20, 30);
    image = Editor().Capture();
    EXPECT_EQ(kLedGrey, LedCentre(image, kLeftLed));
    EXPECT_EQ(kLedGrey, LedCentre(image, kRightLed));
    for (const Cell& cell : {kErrorsLeft, kErrorsRight, kTotalLeft, kTotalRight})
    {
        EXPECT_EQ(Expected("       0", cell), Shown(image, cell));
        EXPECT_TRUE(CellIs(image, cell, kTextGreen));
        EXPECT_FALSE(CellIs(image, cell, kTextRed));
    }
    EXPECT_EQ((std::vector<std::pair<int, double>>{{1, 0.0}}), checker->ReportedChanges());

    const std::wstring log = TempFile(L"cleared");
    SaveThroughDialog(Editor(), kSaveX, kSaveY, log);
    ExpectLogLines(ReadLines(log), Header(GetParam()));
}

TEST_P(StereoChecker, HostSettingValidityClearsTheCounters)
{
    stream.Encoder(0).FlipAt(1000);
    checker->Start(true);
    checker->SetTimeInfo(0);
    Feed(*checker, stream, 2048);
    checker->SetParameter(0, 1.0);
    const Image image = Editor().Capture();
    EXPECT_EQ(kLedGrey, LedCentre(image, kLeftLed));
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
    EXPECT_EQ(L"StereoKestrum.log", SaveThroughDialog(Editor(), kSaveX, kSaveY, L""));
    EXPECT_FALSE(FileExists(here.File(L"StereoKestrum.log")));
    EXPECT_EQ((std::vector<std::pair<int, double>>{{2, 1.0}}), checker->ReportedChanges())
        << "the closing dialog reports the save parameter";
}

TEST_P(StereoChecker, SavesToAPathOutsideTheAnsiCodePage)
{
    checker->Start(true);
    checker->SetTimeInfo(0);
    Feed(*checker, stream, 1024);
    const std::wstring log = TempFile(L"Kestrum-\u03bb\u03cc\u03b3\u03bf\u03c2-\u30ed\u30b0");
    SaveThroughDialog(Editor(), kSaveX, kSaveY, log);
    ASSERT_TRUE(FileExists(log));
    const auto lines = ReadLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Header(GetParam())[2], lines[2]);
    DeleteFileW(log.c_str());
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
    EXPECT_EQ(kLedRed, LedCentre(Editor().Capture(), kLeftLed));
    const Image image = otherWindow->Capture();
    EXPECT_EQ(kLedGreen, LedCentre(image, kLeftLed));
    EXPECT_TRUE(CellIs(image, kTotalLeft, kTextGreen));
}

INSTANTIATE_TEST_SUITE_P(Modules, StereoChecker, testing::Values(Format::Vst2, Format::Vst3),
                         [](const testing::TestParamInfo<Format>& info) { return FormatName(info.param); });

} // namespace
