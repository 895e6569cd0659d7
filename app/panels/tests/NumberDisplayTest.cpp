// Number displays under Wine: the click that opens the field, typing through the filters with
// synthetic keys, the commit and its WM_VALUE_CHANGED, and what the display draws.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "PanelBitmaps.h"
#include "panels/NumberDisplay.h"
#include "support/Frames.h"
#include "support/Harness.h"
#include "support/PanelsTestApp.h"
#include "support/Robot.h"

using namespace Vorq;

namespace panels_test
{

namespace
{

// The id each display is placed with, and so the id its WM_VALUE_CHANGED notifications must carry.
constexpr UINT DisplayId = 251;

// Each test gets a fresh harness window that logs the notifications its children send, and a panel
// font made once for the edit fields.
struct DisplayFixture : testing::Test
{
    Harness harness;
    FontSlot font;

    DisplayFixture() { CreatePanelFont(font); }

    // Places the display at the rectangle in the harness with DisplayId and creates its edit
    // field. The default rectangle is 40 × 16, so the click point (10, 8) used below falls inside
    // it.
    void Make(NumberDisplay& display, uint32_t bitmap = IDB_FACE_SMALL, const RECT& rect = {20, 20, 60, 36})
    {
        harness.Place(display, rect, DisplayId);
        ASSERT_TRUE(display.CreateEdit(&font, bitmap));
    }
    // The edit child is looked up by its fixed id under the display, so Field only makes sense
    // after Make has created it.
    static CWnd& Field(NumberDisplay& display) { return *display.GetDlgItem(NumberDisplay::EditId); }
    static CString Text(CWnd& window)
    {
        CString text;
        window.GetWindowText(text);
        return text;
    }
    // Opens the field with a click and types; the field stays open.
    void Type(NumberDisplay& display, const std::wstring& keys)
    {
        Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Type(keys).Play();
    }
    // Opens the field, types and presses Enter.
    void Enter(NumberDisplay& display, const std::wstring& keys)
    {
        Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Type(keys).Key(VK_RETURN).Play();
    }
    // The one notification a commit sends: WM_VALUE_CHANGED with the display's id and the new
    // value, and the other fields zero or null.
    static Notification Changed(int value)
    {
        return {WM_VALUE_CHANGED, 0, static_cast<int>(DisplayId), value, nullptr};
    }
};

// EM_GETSEL packs the selection's start in the low word and its end in the high word, so
// MAKELONG(0, 2) means the first two characters are selected.
DWORD Selection(CWnd& field)
{
    return static_cast<DWORD>(field.SendMessage(EM_GETSEL));
}

} // namespace

// Mic's range is 10 to 65. The field opens on the bare number with all of it selected, so typing
// replaces it, and the committed 70 is clamped to 65.
TEST_F(DisplayFixture, MicNumberOpensOnItsTextAndClampsACommit)
{
    MicNumber display;
    Make(display);
    EXPECT_EQ(10, display.GetMin());
    EXPECT_EQ(65, display.GetMax());
    EXPECT_FALSE(display.IsEditing());
    display.SetValue(40);
    EXPECT_EQ(CString(L"40.00"), Text(display));

    Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Play();
    ASSERT_TRUE(display.IsEditing());
    EXPECT_EQ(CString(L"40"), Text(Field(display)));
    EXPECT_EQ(MAKELONG(0, 2), Selection(Field(display)));
    EXPECT_EQ(Field(display).m_hWnd, ::GetFocus());

    Robot().Type(L"705").Play(); // a third character is refused
    EXPECT_EQ(CString(L"70"), Text(Field(display)));
    Robot().Key(VK_RETURN).Play();
    EXPECT_FALSE(display.IsEditing());
    EXPECT_EQ(65, display.GetValue());
    EXPECT_EQ(CString(L"65.00"), Text(display));
    // The display's own click never reaches the parent; the commit does, once.
    EXPECT_EQ((std::vector<Notification>{Changed(65)}), harness.log);
}

// Typing nothing and pressing Enter commits the "65" the field opened with. Neither commit changes
// the value, so the log stays empty.
TEST_F(DisplayFixture, ACommitOfTheValueShownPostsNothing)
{
    MicNumber display;
    Make(display);
    display.SetValue(65);
    Enter(display, L"70"); // clamped back to 65
    Enter(display, L"");
    EXPECT_EQ(65, display.GetValue());
    EXPECT_TRUE(harness.log.empty());
}

// Escape closes neither the field nor the harness. A click on the display is taken by it, and only
// the click far outside commits the typed 33.
TEST_F(DisplayFixture, EscapeKeepsTheFieldOpenAndAPressOutsideCommits)
{
    MicNumber display;
    Make(display);
    Type(display, L"33");
    Robot().Key(VK_ESCAPE).Play();
    EXPECT_TRUE(display.IsEditing());
    EXPECT_TRUE(::IsWindow(harness.m_hWnd) && harness.IsWindowVisible());
    Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Play(); // inside: taken, the edit goes on
    EXPECT_TRUE(display.IsEditing());
    Robot().Click(ScreenPoint(harness.m_hWnd, 300, 200)).Play();
    EXPECT_FALSE(display.IsEditing());
    EXPECT_EQ((std::vector<Notification>{Changed(33)}), harness.log);
}

// The owner's SetValue changes the display's text but not the open field, and the later commit of
// "20" is the only notification.
TEST_F(DisplayFixture, TheOwnersValuesNeverNotifyAndShowUnderAnOpenField)
{
    MicNumber display;
    Make(display);
    Type(display, L"2");
    display.SetValue(50); // a refresh while the user edits
    EXPECT_EQ(CString(L"50.00"), Text(display));
    EXPECT_EQ(CString(L"2"), Text(Field(display)));
    Robot().Type(L"0").Key(VK_RETURN).Play();
    EXPECT_EQ(20, display.GetValue());
    EXPECT_EQ((std::vector<Notification>{Changed(20)}), harness.log);
}

TEST_F(DisplayFixture, MixNumberCommits)
{
    MixNumber display;
    Make(display);
    EXPECT_EQ(-32768, display.GetMin());
    EXPECT_EQ(CString(L"0.00"), Text(display));
    struct Case
    {
        const wchar_t* typed;
        int value;
        const wchar_t* shown;
    };
    // Each commit opens the field, clears the selected text with Backspace, types and presses
    // Enter. "5" lands on the maximum 0, and "-3.3" commits -897, shown as -3.50.
    const Case cases[] = {{L"-3.25", -833, L"-3.25"}, {L"-3.3", -897, L"-3.50"}, {L"-200", -32768, L"-INF"},
                          {L"5", 0, L"0.00"},         {L"-in", -32768, L"-INF"}, {L"-0.5", -129, L"-0.50"},
                          {L"", -32768, L"-INF"}};
    std::vector<Notification> expected;
    // Starts at the display's initial 0, so a commit equal to the previous value is expected to
    // post nothing.
    int previous = 0;
    for (const Case& c : cases)
    {
        Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Key(VK_BACK).Type(c.typed).Key(VK_RETURN).Play();
        EXPECT_EQ(c.value, display.GetValue()) << testing::PrintToString(std::wstring(c.typed));
        EXPECT_EQ(CString(c.shown), Text(display)) << testing::PrintToString(std::wstring(c.typed));
        if (c.value != previous)
            expected.push_back(Changed(c.value));
        previous = c.value;
    }
    EXPECT_EQ(expected, harness.log);
}

TEST_F(DisplayFixture, MixNumberTypingEndsAsTheFilterWrites)
{
    MixNumber display;
    Make(display);
    // After the filter rewrites "-3.05" to "-3.5", the field selects all four characters, so the
    // next typing replaces them rather than appending.
    Type(display, L"-3.05");
    EXPECT_EQ(CString(L"-3.5"), Text(Field(display)));
    EXPECT_EQ(MAKELONG(0, 4), Selection(Field(display)));
    Robot().Type(L"-12.5x").Play(); // the selection is replaced; a sixth character is refused
    EXPECT_EQ(CString(L"-12.5"), Text(Field(display)));
}

TEST_F(DisplayFixture, PanNumberCommits)
{
    PanNumber display;
    Make(display);
    display.SetValue(20);
    EXPECT_EQ(CString(L">0<"), Text(display));
    struct Case
    {
        const wchar_t* typed;
        int value;
        const wchar_t* shown;
    };
    // "<30" commits -10 in the notation, which the display clamps to its minimum 0 and shows as
    // "<20". The empty text commits the centre, 20.
    const Case cases[] = {{L"<5", 15, L"<5"},   {L"5", 25, L"5>"},   {L"-5", 15, L"<5"},
                          {L">0<", 20, L">0<"}, {L"<30", 0, L"<20"}, {L"", 20, L">0<"}};
    for (const Case& c : cases)
    {
        Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Key(VK_BACK).Type(c.typed).Key(VK_RETURN).Play();
        EXPECT_EQ(c.value, display.GetValue()) << testing::PrintToString(std::wstring(c.typed));
        EXPECT_EQ(CString(c.shown), Text(display)) << testing::PrintToString(std::wstring(c.typed));
    }
    EXPECT_EQ((std::vector<Notification>{Changed(15), Changed(25), Changed(15), Changed(20), Changed(0),
                                         Changed(20)}),
              harness.log);
}

TEST_F(DisplayFixture, VolNumberCommits)
{
    VolNumber display;
    Make(display, IDB_FACE_OUTPUT);
    EXPECT_EQ(-128, display.GetMin());
    // The filter strips the trailing point while typing, and the display then shows the committed
    // -12 with one decimal.
    Type(display, L"-12.");
    EXPECT_EQ(CString(L"-12"), Text(Field(display)));
    Robot().Key(VK_RETURN).Play();
    EXPECT_EQ(-12, display.GetValue());
    EXPECT_EQ(CString(L"-12.0"), Text(display));
    Robot().Click(ScreenPoint(display.m_hWnd, 10, 8)).Key(VK_BACK).Type(L"-INF").Key(VK_RETURN).Play();
    EXPECT_EQ(-128, display.GetValue());
    EXPECT_EQ(CString(L"-INF"), Text(display));
    EXPECT_EQ((std::vector<Notification>{Changed(-12), Changed(-128)}), harness.log);
}

TEST_F(DisplayFixture, PlainDisplayTakesItsLimitFromTheRange)
{
    NumberDisplay display;
    // A plain display starts with the default maximum of 100. Widening the range to 99999 lets the
    // field take five characters.
    Make(display, IDB_FACE_ROW, {20, 20, 70, 36});
    EXPECT_EQ(100, display.GetMax());
    display.SetRange(0, 99999);
    display.SetValue(512);
    EXPECT_EQ(CString(L"512"), Text(display));
    Type(display, L"-");
    EXPECT_EQ(CString(L"-"), Text(Field(display)));
    Robot().Type(L"x7").Play(); // "-x" becomes 0, all selected; then 7
    EXPECT_EQ(CString(L"7"), Text(Field(display)));
    Robot().Type(L"0000000").Key(VK_RETURN).Play(); // five characters at most
    EXPECT_EQ(70000, display.GetValue());
    EXPECT_EQ((std::vector<Notification>{Changed(70000)}), harness.log);
}

// A value set again with the same value and range returns before it formats or reads the text (a text
// put on the window meanwhile stays); a changed value or range is shown.
TEST_F(DisplayFixture, OnlyAChangedValueOrRangeTouchesTheText)
{
    VolNumber vol;
    Make(vol);
    MixNumber mix;
    Make(mix, IDB_FACE_SMALL, {80, 20, 130, 36});
    struct Step
    {
        NumberDisplay* display;
        std::function<void()> action;
        const wchar_t* text;
    };
    // After SetRange(-12, 0), the held -12 is the minimum and shows "-INF". After SetRange(-40000,
    // 0), the held -32768 is no longer the minimum and shows its number, 128 × 256 below zero, as
    // "-128.00".
    const std::vector<Step> steps = {
        {&vol, [&] { vol.SetValue(-128); }, L"-INF"},
        {&vol, [&] { vol.SetWindowText(L"stale"); }, L"stale"},
        {&vol, [&] { vol.SetValue(-128); }, L"stale"},
        {&vol, [&] { vol.SetValue(-12); }, L"-12.0"},
        {&vol, [&] { vol.SetRange(-12, 0); }, L"-INF"}, // the value is now the minimum
        {&vol, [&] { vol.SetValue(-12); }, L"-INF"},
        {&vol, [&] { vol.SetValue(-5); }, L"-5.0"},
        {&mix, [&] { mix.SetValue(-32768); }, L"-INF"},
        {&mix, [&] { mix.SetRange(-40000, 0); }, L"-128.00"},
        {&mix, [&] { mix.SetWindowText(L"stale"); }, L"stale"},
        {&mix, [&] { mix.SetValue(-32768); }, L"stale"},
        {&mix, [&] { mix.SetValue(-833); }, L"-3.25"},
    };
    // Every step is an owner call and none of them notifies, so the log must stay empty
    // afterwards.
    for (size_t step = 0; step < steps.size(); ++step)
    {
        steps[step].action();
        EXPECT_EQ(CString(steps[step].text), Text(*steps[step].display)) << "step " << step;
    }
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(DisplayFixture, DrawsFrameZeroWithItsTextInTheCaptionColour)
{
    MixNumber display;
    Make(display);
    // The white text colour is set before the value, so the drawn text must appear in it; more
    // than ten white pixels counts as the text being there, while frame 0 of the small face must
    // match apart from what the edge rectangle covers.
    display.SetTextColour(RGB(255, 255, 255));
    display.SetValue(-833);
    harness.Redraw();
    const Picture picture = CaptureClient(harness.m_hWnd);
    const CRect edge(0, 0, 3, 16);
    EXPECT_EQ(0, FrameMismatches(picture, display, IDB_FACE_SMALL, 0, &edge));
    EXPECT_GT(CountColour(picture, display, RGB(255, 255, 255)), 10);
}

// A null font or a bitmap id the resources lack makes CreateEdit fail. The maximum left at the
// default 100 shows that Mic's range of 10 to 65 was never set, and an inverted range is refused
// as well.
TEST_F(DisplayFixture, CreateEditFailures)
{
    MicNumber noFont;
    harness.Place(noFont, {20, 20, 60, 36}, DisplayId);
    EXPECT_FALSE(noFont.CreateEdit(nullptr, IDB_FACE_SMALL));
    EXPECT_EQ(100, noFont.GetMax());
    MicNumber noBitmap;
    harness.Place(noBitmap, {70, 20, 110, 36}, DisplayId + 1);
    EXPECT_FALSE(noBitmap.CreateEdit(&font, 9999));
    EXPECT_EQ(100, noBitmap.GetMax());
    EXPECT_FALSE(noBitmap.SetRange(5, 4));
}

} // namespace panels_test
