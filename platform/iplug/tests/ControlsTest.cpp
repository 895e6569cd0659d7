// Controls of the plug-in window without a real window: the frames a bitmap strip shows, the
// double-click that resets a control, texts, and the file selector's report.
#include "iplug/IGraphics.h"
#include "iplug/IPlugBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Graphics with no window: DrawIText records each string it is asked to draw, and PromptForFile
// plays the file dialog by saving the offered name in proposed and answering with answer, an empty
// answer meaning a cancel.
class FakeGraphics : public IGraphics
{
public:
    // The window is 100 by 50 pixels, which sets the hit-test bounds used further down.
    FakeGraphics(IPlugBase* plug) : IGraphics(plug, 100, 50) {}
    void DrawIText(const IText&, const char* str, const IRECT&) override { drawn.emplace_back(str); }
    void* OpenWindow(void*) override { return nullptr; }
    void CloseWindow() override {}
    bool WindowIsOpen() const override { return false; }
    bool PromptForFile(std::string* pFilename, EFileAction, const std::string&, const std::string&) override
    {
        proposed = *pFilename;
        *pFilename = answer;
        // An empty answer returns false, which is how the selector learns that the dialog was
        // cancelled.
        return !answer.empty();
    }

    std::string proposed;
    std::string answer;
    std::vector<std::string> drawn;

protected:
    // Resource images load as null, so the bitmaps in these tests carry only their sizes.
    std::unique_ptr<LICE_IBitmap> LoadPNGResource(int) override { return nullptr; }
};

class ReportingPlug : public IPlugBase
{
public:
    ReportingPlug() : IPlugBase(2, "1-1", 1, "Test", "", "Maker", 0x00010000, 1, 2, 0)
    {
        // Parameter 0 is an integer from 0 to 2 with default 1, driven by the bitmap control;
        // parameter 1 belongs to the file selector.
        GetParam(0)->InitInt("Led", 1, 0, 2);
        graphics = new FakeGraphics(this);
        AttachGraphics(graphics);
    }
    void OnParamChange(int paramIdx) override
    {
        reported.push_back(paramIdx);
        if (paramIdx == 1 && selector != nullptr)
        {
            std::string file;
            taken.push_back(selector->TakeSelectedFile(&file) ? file : "<none>");
        }
    }

    FakeGraphics* graphics;
    IFileSelectorControl* selector = nullptr;
    std::vector<int> reported;
    std::vector<std::string> taken;
};

// Horizontal frames of 45 by 48 pixels each, so Strip(4) is 180 pixels wide.
IBitmap Strip(int frames)
{
    IBitmap bitmap;
    bitmap.W = 45 * frames;
    bitmap.H = 48;
    bitmap.N = frames;
    bitmap.mFramesAreHorizontal = true;
    return bitmap;
}

TEST(IBitmapControl, ShowsTheNearestFrameAndIsOneFrameLarge)
{
    ReportingPlug plug;
    IBitmapControl led(&plug, 10, 7, 0, Strip(4));
    // Placed at (10,7) and sized to one 45 by 48 frame, the control reaches (55,55).
    EXPECT_EQ(IRECT(10, 7, 55, 55), led.GetRECT());
    // With 4 frames, a value of 1/3 gives frame 1 and 0.5 times 3 is 1.5, which goes to frame 2. A
    // value of 7.0 is clamped to the last frame.
    const std::pair<double, int> cases[] = {{0.0, 0},       {1.0 / 3.0, 1}, {0.5, 2},
                                            {2.0 / 3.0, 2}, {1.0, 3},       {7.0, 3}};
    for (const auto& [value, frame] : cases)
    {
        led.SetValueFromPlug(value);
        EXPECT_EQ(frame, led.CurrentFrame()) << value;
    }
}

TEST(IBitmapControl, DoubleClickGoesBackToTheFirstValueAndReportsTheParameter)
{
    ReportingPlug plug;
    auto* led = new IBitmapControl(&plug, 0, 0, 0, Strip(4));
    plug.graphics->AttachControl(led);
    led->SetValueFromPlug(0.0);
    led->SetValueFromPlug(2.0 / 3.0);
    // The click at (5,5) falls inside the control at the origin, sends it back to its first value,
    // 0, and reports parameter 0 exactly once.
    plug.graphics->OnMouseDblClick(5, 5, IMouseMod());
    EXPECT_DOUBLE_EQ(0.0, led->GetValue());
    EXPECT_EQ((std::vector<int>{0}), plug.reported);
    EXPECT_EQ(0, plug.GetParam(0)->Int());
}

TEST(ITextControl, MarksItselfOnlyWhenWhatItShowsChanges)
{
    ReportingPlug plug;
    ITextControl text(&plug, IRECT(0, 0, 10, 10), IText(15, IColor(255, 0, 255, 0)), "0");
    // The initial dirty mark is cleared first so that only the changes that follow count.
    text.TakeDirty();
    // Setting the same text and the same colour again must leave the control clean.
    text.SetTextFromPlug("0");
    text.SetTextColor(IColor(255, 0, 255, 0));
    EXPECT_FALSE(text.IsDirty());
    text.SetTextFromPlug("1");
    EXPECT_TRUE(text.TakeDirty());
    text.SetTextColor(IColor(255, 255, 0, 0));
    EXPECT_TRUE(text.TakeDirty());
    EXPECT_EQ("1", text.GetText());
}

// The audio thread rewrites counter texts while the GUI thread draws them: every drawn text must be
// one that was set, never a mixture.
TEST(ITextControl, TextsSetOnAnotherThreadAreDrawnWhole)
{
    ReportingPlug plug;
    ITextControl text(&plug, IRECT(0, 0, 10, 10), IText(15, IColor(255, 0, 255, 0)), "       0");
    // The second text is much longer than the first, so a torn read would show up as a string
    // matching neither.
    const char* values[] = {"       1", "   12345678901234567890"};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 20000; ++i)
            text.SetTextFromPlug(values[i % 2]);
        done = true;
    });
    // The GUI side keeps drawing for as long as the writer runs, which gives many chances to
    // overlap a write.
    while (!done)
        text.Draw(plug.graphics);
    audio.join();
    for (const std::string& drawn : plug.graphics->drawn)
        ASSERT_TRUE(drawn == "       0" || drawn == values[0] || drawn == values[1]) << drawn;
}

TEST(IFileSelectorControl, TheDialogsReportCarriesItsFileOnceAndOtherReportsNone)
{
    ReportingPlug plug;
    plug.selector =
        new IFileSelectorControl(&plug, IRECT(50, 0, 100, 50), 1, IBitmap(), kFileSave, "", "log");
    plug.graphics->AttachControl(plug.selector);
    // The plug-in's file is the name the first dialog offers.
    plug.selector->SetLastSelectedFileFromPlug("Default.log");

    plug.graphics->answer = "C:\\logs\\chosen.log";
    plug.graphics->OnMouseDown(60, 10, IMouseMod());
    EXPECT_EQ("Default.log", plug.graphics->proposed);
    plug.OnParamChange(1); // a host's later report of the same parameter
    plug.graphics->answer.clear();
    // A cancel still makes a report, and that report's take succeeds with an empty file, recorded
    // as "".
    plug.graphics->OnMouseDown(60, 10, IMouseMod()); // cancelled
    // The chosen file became current, so even the cancelled dialog offers it.
    EXPECT_EQ("C:\\logs\\chosen.log", plug.graphics->proposed);
    EXPECT_EQ((std::vector<std::string>{"C:\\logs\\chosen.log", "<none>", ""}), plug.taken);
    // After all the dialogs the selector is back in its idle state.
    EXPECT_EQ(IFileSelectorControl::kFSNone, plug.selector->GetState());
}

// A cancel is not a choice of another file: the next dialog offers the current file again, while
// the cancel's own report carries an empty file.
TEST(IFileSelectorControl, ADialogOffersTheCurrentFileWhichOnlyAChoiceReplaces)
{
    ReportingPlug plug;
    plug.selector =
        new IFileSelectorControl(&plug, IRECT(50, 0, 100, 50), 1, IBitmap(), kFileSave, "", "log");
    plug.graphics->AttachControl(plug.selector);
    plug.selector->SetLastSelectedFileFromPlug("Default.log");

    struct Step
    {
        const char* answer; // empty: cancel
        const char* offered;
        const char* current; // afterwards
    };
    // Each row gives the dialog's answer, the name it must offer and the current file afterwards;
    // the cancels in rows one, two and four leave the current file unchanged.
    const Step steps[] = {
        {"", "Default.log", "Default.log"},
        {"", "Default.log", "Default.log"},
        {"C:\\logs\\a.log", "Default.log", "C:\\logs\\a.log"},
        {"", "C:\\logs\\a.log", "C:\\logs\\a.log"},
        {"D:\\b.log", "C:\\logs\\a.log", "D:\\b.log"},
    };
    for (const Step& step : steps)
    {
        plug.taken.clear();
        plug.graphics->answer = step.answer;
        plug.graphics->OnMouseDown(60, 10, IMouseMod());
        EXPECT_EQ(step.offered, plug.graphics->proposed) << step.answer;
        // Each dialog, cancelled or not, makes exactly one report, and that report carries the
        // answer as its file.
        EXPECT_EQ((std::vector<std::string>{step.answer}), plug.taken);
        std::string current;
        plug.selector->GetLastSelectedFileForPlug(&current);
        EXPECT_EQ(step.current, current);
    }
}

// A host's report that another thread makes while the dialog's report runs must not save.
class ThreadedPlug : public ReportingPlug
{
public:
    void OnParamChange(int paramIdx) override
    {
        // Within the dialog's own report, a take on another thread is tried first and must fail,
        // then the take on this thread must succeed.
        if (paramIdx != 1)
            return;
        std::string file;
        // join keeps file alive for the lambda and makes the other thread's take finish before
        // this thread's take starts.
        std::thread([&] { otherTook = selector->TakeSelectedFile(&file); }).join();
        ownTook = selector->TakeSelectedFile(&file);
    }
    bool otherTook = true;
    bool ownTook = false;
};

TEST(IFileSelectorControl, OnlyTheDialogsOwnThreadTakesItsFile)
{
    ThreadedPlug plug;
    plug.selector = new IFileSelectorControl(&plug, IRECT(0, 0, 10, 10), 1, IBitmap(), kFileSave);
    plug.graphics->AttachControl(plug.selector);
    plug.graphics->answer = "x.log";
    plug.graphics->OnMouseDown(5, 5, IMouseMod());
    EXPECT_FALSE(plug.otherTook);
    EXPECT_TRUE(plug.ownTook);
}

TEST(IGraphics, MouseGoesToTheTopmostControlUnderIt)
{
    ReportingPlug plug;
    plug.graphics->AttachPanelBackground(IColor(255, 0, 0, 0));
    plug.graphics->AttachControl(new IBitmapControl(&plug, 10, 7, 0, Strip(4)));
    // The bitmap control was attached after the background, so at (20,20) it is index 1. At
    // (80,5), outside (10,7)-(55,55), only the background at index 0 is hit, and x=100 lies past
    // the 100-pixel window.
    EXPECT_EQ(1, plug.graphics->GetMouseControlIdx(20, 20));
    EXPECT_EQ(0, plug.graphics->GetMouseControlIdx(80, 5));
    EXPECT_EQ(-1, plug.graphics->GetMouseControlIdx(100, 5));
}

} // namespace
