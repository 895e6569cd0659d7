// Combos under Wine: the popup list opened and closed by synthetic clicks, what a choice notifies,
// the list's and the face's pictures, the picture combos and the route-source combos.
#include <gtest/gtest.h>

#include <devicelib/Device.h>
#include <vq/mfc/MessageState.h>

#include "BlockBuilder.h"
#include "FakeDeviceAccess.h"
#include "PanelBitmaps.h"
#include "panels/MixTypeCombo.h"
#include "panels/PictureCombo.h"
#include "support/Frames.h"
#include "support/Harness.h"
#include "support/PanelsTestApp.h"
#include "support/PanelsTestIds.h"
#include "support/Robot.h"

using namespace Vorq;

namespace panels_test
{

namespace
{

// Control id the combos are placed under; every expected CBN_SELCHANGE carries it, and a second
// combo in the same test takes ComboId + 1 so their ids differ.
constexpr UINT ComboId = 106;
// Height in pixels of one row of the popup list; Item() and the expected list rectangle are built
// on it, so three items give a list 3 × 16 = 48 pixels tall.
constexpr int ItemHeight = 16;

// The open popup list: the one visible dialog window of this process other than the harness.
HWND FindList(HWND harness)
{
    // Carries the window to skip in and the match out through EnumWindows' LPARAM, because the
    // callback lambda captures nothing and so converts to a plain function pointer.
    struct Search
    {
        HWND harness;
        HWND found;
    } search{harness, nullptr};
    // Returning FALSE stops the walk at the first match, so with several candidates the first in
    // enumeration order wins; found stays nullptr when none matches.
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[16] = {};
            // Sixteen characters hold "#32770", the dialog class, and its terminator; longer class
            // names are cut short and so never compare equal.
            GetClassNameW(window, name, 16);
            // A list that has closed or been hidden fails IsWindowVisible, which is how the tests
            // check that a click closed the list.
            if (process == GetCurrentProcessId() && window != s->harness && IsWindowVisible(window) &&
                wcscmp(name, L"#32770") == 0)
            {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The list, once it has opened: a loaded machine may take longer than the script's pause to show it.
HWND AwaitList(HWND harness)
{
    HWND list = nullptr;
    // Polls up to 200 times, 10 ms apart, so about two seconds at most, and returns nullptr if no
    // list shows by then.
    for (int tries = 0; tries < 200 && (list = FindList(harness)) == nullptr; ++tries)
        Sleep(10);
    return list;
}

// Each test gets a fresh harness window, a panel font and one combo; Make must place the combo
// before Face(), Item() or SelChange() read its window handle.
struct ComboFixture : testing::Test
{
    Harness harness;
    FontSlot font;
    Combo combo;

    // The font is created before any Setup call because Setup is handed its address.
    ComboFixture() { CreatePanelFont(font); }

    void Make(Combo& target, std::initializer_list<std::pair<const wchar_t*, int>> items)
    {
        // The combo is 80 pixels wide and 16 tall, which is why the tests expect an 80-pixel-wide
        // list and aim at y = 8 for the face.
        harness.Place(target, {20, 20, 100, 36}, ComboId);
        // An ASSERT in a void helper only returns from Make; the test body still runs after a
        // failed Setup.
        ASSERT_TRUE(target.Setup(&font, IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE));
        for (const auto& [text, data] : items)
        {
            target.AddString(text, data);
        }
    }
    // The middle of the 80 × 16 face, in combo client coordinates turned to screen coordinates.
    POINT Face() const { return ScreenPoint(combo.m_hWnd, 40, 8); }
    // A point of item i of the list that opens below the combo.
    POINT Item(int i) const { return ScreenPoint(combo.m_hWnd, 30, 16 + i * ItemHeight + 8); }
    // The single notification a user's choice is expected to log, sent from the combo's own
    // window.
    Notification SelChange() const
    {
        return {WM_COMMAND, CBN_SELCHANGE, static_cast<int>(ComboId), 0, combo.m_hWnd};
    }
    // The face is a child window whose text is what the closed combo shows.
    CString FaceText()
    {
        CString text;
        combo.Face().GetWindowText(text);
        return text;
    }
};

} // namespace

TEST_F(ComboFixture, TheListOpensBelowTheFaceAndAChoiceNotifies)
{
    // Item data differ from indexes, so the index check and the data check below can tell them
    // apart.
    Make(combo, {{L"Local", 0}, {L"Digital Input", 2}, {L"Wordclock", 1}});
    CRect listRect;
    Picture list;
    // Set false if any notification arrives while the combo is still inside a message handler, so
    // it stays true only when the notification is delivered after the handler returns.
    bool posted = true;
    harness.onNotification = [&](const Notification&) { posted = !vq::mfc::IsHandlingMessage(combo.m_hWnd); };
    // The list is captured between the two clicks, while it is still open; after the second click
    // it has closed.
    Robot()
        .Click(Face())
        .Wait(100)
        .Do([&] {
            HWND window = FindList(harness.m_hWnd);
            GetWindowRect(window, &listRect);
            list = CaptureClient(window);
        })
        .Click(Item(1))
        .Play();
    CRect face;
    combo.GetWindowRect(&face);
    // The list sits directly under the face, exactly as wide, and three rows tall: 3 × 16 = 48
    // pixels.
    EXPECT_EQ(CRect(face.left, face.bottom, face.right, face.bottom + 3 * ItemHeight), listRect);
    EXPECT_EQ((std::vector<Notification>{SelChange()}), harness.log);
    EXPECT_TRUE(posted);
    EXPECT_EQ(1, combo.GetCurSel());
    EXPECT_EQ(2, combo.GetItemData(combo.GetCurSel()));
    EXPECT_EQ(CString(L"Digital Input"), FaceText());

    // No item was chosen when the list opened: every row shows the item background; the frame is
    // black.
    ASSERT_EQ(80, list.Width());
    // Pixel (2, 2) of the row strip is the unchosen-row background; each row r is sampled at y = r
    // × 16 + 2.
    const Picture strip = Strip(IDB_LIST_ROW_WIDE);
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ(strip.At(2, 2), list.At(2, row * ItemHeight + 2)) << "row " << row;
    }
    // Samples of the border: the left edge at y = 20 and the bottom-right pixel (79, 47) of the 80
    // × 48 list.
    EXPECT_EQ(Colour(RGB(0, 0, 0)), list.At(0, 20));
    EXPECT_EQ(Colour(RGB(0, 0, 0)), list.At(79, 47));
}

TEST_F(ComboFixture, TheListMarksTheChosenItem)
{
    Make(combo, {{L"A", 0}, {L"B", 1}, {L"C", 2}});
    // Passing false sets the selection without a notification, so the log starts empty.
    combo.SetCurSel(2, false);
    Picture list;
    Robot()
        .Click(Face())
        .Wait(100)
        .Do([&] { list = CaptureClient(AwaitList(harness.m_hWnd)); })
        .Click(Item(2))
        .Play();
    ASSERT_FALSE(list.Empty()) << "no list opened";
    const Picture strip = Strip(IDB_LIST_ROW_WIDE);
    // Unchosen rows match the strip's first 80-pixel cell; the chosen row 2 matches the cell that
    // starts at x = 80.
    EXPECT_EQ(strip.At(2, 2), list.At(2, 2));
    EXPECT_EQ(strip.At(80 + 2, 2), list.At(2, 2 * ItemHeight + 2));
    // Choosing the item already chosen closes the list and notifies nothing.
    EXPECT_TRUE(harness.log.empty());
    // The list must have closed even though nothing was notified.
    EXPECT_EQ(nullptr, FindList(harness.m_hWnd));
}

TEST_F(ComboFixture, AReleaseOutsideTheListChangesNothing)
{
    Make(combo, {{L"A", 0}, {L"B", 1}});
    combo.SetCurSel(0, false);
    // Client point (200, 150) lies outside both the face and the list, which spans x 0 to 80 and y
    // 16 to 48 below the combo.
    Robot().Click(Face()).Wait(50).Click(ScreenPoint(combo.m_hWnd, 200, 150)).Play();
    EXPECT_EQ(0, combo.GetCurSel());
    EXPECT_TRUE(harness.log.empty());
    EXPECT_EQ(nullptr, FindList(harness.m_hWnd));
}

TEST_F(ComboFixture, AReleaseOnNoItemNeverChoosesIndexMinusOne)
{
    Make(combo, {{L"Off", 0}, {L"DI", 1}});
    // Selecting item 1 first means a choice of -1 would show as a change of selection and face
    // text.
    combo.SetCurSel(1, false);
    // The list grows below its rows while it is open; a release there lies on no item.
    Robot()
        .Click(Face())
        .Wait(50)
        .Do([&] {
            // Grows the open list to six rows (96 pixels) in place, so Item(4) at combo y = 16 +
            // 64 + 8 = 88 lands inside the list but below its two items.
            SetWindowPos(FindList(harness.m_hWnd), nullptr, 0, 0, 80, 6 * ItemHeight,
                         SWP_NOMOVE | SWP_NOZORDER);
        })
        .Wait(50)
        .Click(Item(4))
        .Play();
    EXPECT_EQ(1, combo.GetCurSel());
    EXPECT_EQ(CString(L"DI"), FaceText());
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(ComboFixture, AReleaseWithoutAMoveChoosesTheItemUnderIt)
{
    Make(combo, {{L"A", 0}, {L"B", 1}, {L"C", 2}});
    Robot()
        .Click(Face())
        .Wait(50)
        .Do([&] {
            // The release alone, with no pointer move over the list before it.
            PostMessageW(FindList(harness.m_hWnd), WM_LBUTTONUP, 0, MAKELPARAM(10, 2 * ItemHeight + 3));
        })
        .Play();
    EXPECT_EQ(2, combo.GetCurSel());
    EXPECT_EQ((std::vector<Notification>{SelChange()}), harness.log);
}

TEST_F(ComboFixture, AnEmptyComboOpensAnEmptyListThatClosesOnTheNextClick)
{
    Make(combo, {});
    // Starts with a height of 1, so a height of 0 afterwards comes from GetWindowRect on the open
    // list.
    CRect listRect(0, 0, 1, 1);
    bool opened = false;
    Robot()
        .Click(Face())
        .Wait(50)
        .Do([&] {
            const HWND list = AwaitList(harness.m_hWnd);
            opened = list != nullptr;
            GetWindowRect(list, &listRect);
        })
        .Click(Item(0))
        .Play();
    EXPECT_TRUE(opened);
    EXPECT_EQ(0, listRect.Height());
    // With no items the selection stays -1 after the click and nothing is notified.
    EXPECT_EQ(-1, combo.GetCurSel());
    EXPECT_TRUE(harness.log.empty());
    EXPECT_EQ(nullptr, FindList(harness.m_hWnd));
}

TEST_F(ComboFixture, ProgramSelectionsNeverNotify)
{
    // Data 8 appears at indexes 1 and 3, so the duplicate case is checked.
    Make(combo, {{L"Max", 15}, {L"Bright", 8}, {L"Mid", 6}, {L"Again", 8}});
    EXPECT_TRUE(combo.SelectByData(8));
    EXPECT_EQ(1, combo.GetCurSel()); // the first of two items with that data
    // Data that no item carries returns false and leaves the selection as it was.
    EXPECT_FALSE(combo.SelectByData(3));
    EXPECT_EQ(1, combo.GetCurSel());
    // SetCurSel returns the selection after the call: 3 is set, 7 is past the four items and
    // leaves 3, and -1 clears it and empties the face.
    EXPECT_EQ(3, combo.SetCurSel(3, false));
    EXPECT_EQ(3, combo.SetCurSel(7, false)); // out of range: ignored
    EXPECT_EQ(-1, combo.SetCurSel(-1, false));
    EXPECT_EQ(CString(), FaceText());
    // Notifications are posted rather than sent, so the queue is pumped before the log is checked;
    // without it a stray notification could go unseen.
    PumpFor(20);
    EXPECT_TRUE(harness.log.empty());
    // true asks for a notification even though the program made the choice.
    combo.SetCurSel(0, true);
    PumpFor(20);
    EXPECT_EQ((std::vector<Notification>{SelChange()}), harness.log);
}

TEST_F(ComboFixture, ItemsFromTheStringTableAndResetKeepingTheFace)
{
    Make(combo, {});
    // A MAKEINTRESOURCEW pointer makes AddString load the text from the string table; the return
    // value is the new index.
    EXPECT_EQ(0, combo.AddString(MAKEINTRESOURCEW(IDS_ITEM_FROM_TABLE), 5));
    // An id this test expects to load no text still adds an item, here at index 1, with empty
    // text.
    EXPECT_EQ(1, combo.AddString(MAKEINTRESOURCEW(4444), 6));
    EXPECT_EQ(CString(L"From the table"), combo.GetItemText(0));
    EXPECT_EQ(CString(), combo.GetItemText(1));
    combo.SetCurSel(0, false);
    // ResetContent removes the items, yet GetCurSel still reports 0 and the face keeps the text it
    // showed.
    combo.ResetContent();
    EXPECT_EQ(0, combo.GetCount());
    EXPECT_EQ(0, combo.GetCurSel());
    EXPECT_EQ(CString(L"From the table"), FaceText());
}

TEST_F(ComboFixture, SetupFailsWithoutFontOrBitmaps)
{
    // Three ways Setup is expected to fail: a null font, a list bitmap id that loads nothing, and
    // a face bitmap id that loads nothing.
    harness.Place(combo, {20, 20, 100, 36}, ComboId);
    EXPECT_FALSE(combo.Setup(nullptr, IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE));
    EXPECT_FALSE(combo.Setup(&font, IDB_FACE_ROW_WIDE, 9999));
    EXPECT_FALSE(combo.Setup(&font, 9999, IDB_LIST_ROW_WIDE));
}

TEST_F(ComboFixture, DisablingKeepsOrSwapsTheFacePicture)
{
    Make(combo, {{L"No ADAT", 0}});
    combo.SetCurSel(0, false);
    // The disabled colour and the text colour differ, so counting each colour shows which one drew
    // the text.
    combo.Face().SetDisabledColour(RGB(0x90, 0x90, 0x90));
    combo.Face().SetTextColour(RGB(255, 255, 255));
    combo.EnableWindow(FALSE);
    harness.Redraw();
    Picture picture = CaptureClient(harness.m_hWnd);
    const CRect corner(0, 0, 4, 4);
    // With no disabled face bitmap set, the disabled combo still shows frame 0 of the wide face
    // bitmap.
    EXPECT_EQ(0, FrameMismatches(picture, combo, IDB_FACE_ROW_WIDE, 0, &corner));
    // More than five pixels of the disabled colour and none of white show that the text took the
    // disabled colour.
    EXPECT_GT(CountColour(picture, combo, RGB(0x90, 0x90, 0x90)), 5);
    EXPECT_EQ(0, CountColour(picture, combo, RGB(255, 255, 255)));
    // Plays only a click; a disabled combo is expected to open no list.
    Robot().Click(Face()).Play(); // a disabled combo does not open
    EXPECT_EQ(nullptr, FindList(harness.m_hWnd));

    // After the disabled bitmap is set, the combo is enabled and disabled again, and the face is
    // then expected to show IDB_FACE_ROW.
    combo.SetDisabledFaceBitmap(IDB_FACE_ROW);
    combo.EnableWindow(TRUE);
    combo.EnableWindow(FALSE);
    harness.Redraw();
    EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), combo, IDB_FACE_ROW, 0, &corner, 50));
    combo.EnableWindow(TRUE);
    harness.Redraw();
    picture = CaptureClient(harness.m_hWnd);
    // Enabled again, the combo shows the wide face with white text.
    EXPECT_EQ(0, FrameMismatches(picture, combo, IDB_FACE_ROW_WIDE, 0, &corner));
    EXPECT_GT(CountColour(picture, combo, RGB(255, 255, 255)), 5);
}

TEST_F(ComboFixture, FilterComboShowsPicturesAndMayMarkNoItem)
{
    FilterCombo filter;
    harness.Place(filter, {20, 20, 60, 36}, ComboId);
    // Without RIAA, Fill gives two items; with true, it gives three.
    ASSERT_TRUE(filter.Fill(&font, false));
    ASSERT_EQ(2, filter.GetCount());
    // Index 2 lies past the two items, yet GetCurSel reports 2, GetItemData gives -1, and the face
    // shows the RIAA picture.
    filter.Select(2);
    harness.Redraw();
    EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), filter, IDB_FILTER_RIAA, 0));
    EXPECT_EQ(2, filter.GetCurSel());
    EXPECT_EQ(-1, filter.GetItemData(filter.GetCurSel()));
    filter.Select(1);
    harness.Redraw();
    EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), filter, IDB_FILTER_80HZ, 0));
    // Index 9 has no picture, so the face keeps the last one shown while the selection still
    // reports 9.
    filter.Select(9); // no picture for it: the face keeps 80 Hz
    EXPECT_EQ(9, filter.GetCurSel());
    EXPECT_EQ(static_cast<uint32_t>(IDB_FILTER_80HZ), filter.GetShownFace());

    FilterCombo withRiaa;
    harness.Place(withRiaa, {70, 20, 110, 36}, ComboId + 1);
    ASSERT_TRUE(withRiaa.Fill(&font, true));
    EXPECT_EQ(3, withRiaa.GetCount());
    EXPECT_EQ(CString(L"RIAA"), withRiaa.GetItemText(2));
    // Filling is expected to notify nothing.
    PumpFor(10);
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(ComboFixture, ChoosingOnAPictureComboChangesThePictureNotTheText)
{
    AiTypeCombo type;
    harness.Place(type, {20, 20, 60, 36}, ComboId);
    ASSERT_TRUE(type.Setup(&font, IDB_TYPE_LINE, IDB_LIST_SMALL));
    // AddItem takes text, bitmap and data; "Mic" and "Pad" share one bitmap but carry different
    // data.
    type.AddItem(L"Line", IDB_TYPE_LINE, 0);
    type.AddItem(L"Mic", IDB_TYPE_MIC, 1);
    type.AddItem(L"Pad", IDB_TYPE_MIC, 4);
    Robot()
        .Click(ScreenPoint(type.m_hWnd, 20, 8))
        .Wait(50)
        .Click(ScreenPoint(type.m_hWnd, 20, 16 + 8 + 16))
        .Play();
    EXPECT_EQ(1, type.GetCurSel());
    harness.Redraw();
    EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), type, IDB_TYPE_MIC, 0));
    CString text;
    type.Face().GetWindowText(text);
    // A picture combo's face text stays empty; only its picture changes with the choice.
    EXPECT_EQ(CString(), text);
    EXPECT_EQ(
        (std::vector<Notification>{{WM_COMMAND, CBN_SELCHANGE, static_cast<int>(ComboId), 0, type.m_hWnd}}),
        harness.log);

    // What the interface reports is shown without notification.
    type.ShowType(IDB_TYPE_MIC_PAD, 4);
    // ShowType finds the item by data: data 4 selects index 2, and data 3 matches no item, giving
    // -1, while the face still shows the bitmap passed in.
    EXPECT_EQ(2, type.GetCurSel());
    type.ShowType(IDB_TYPE_LINE, 3);
    EXPECT_EQ(-1, type.GetCurSel());
    harness.Redraw();
    EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), type, IDB_TYPE_LINE, 0));
    // Still only the one notification from the click.
    EXPECT_EQ(1u, harness.log.size());
}

namespace
{

using devicelib_test::BlockBuilder;
using devicelib_test::FakeDeviceAccess;

// Output codes: analogue pairs 0, 2, 4, 6; digital 8; ADAT pairs 10 to 16; headphones 18.
struct MixFixture : ComboFixture
{
    // The fake serves the device the block the test builds.
    FakeDeviceAccess access;
    std::unique_ptr<Device> device;

    // The block is assigned to the fake before the Device is built over it, so the device is made
    // from the block the test describes.
    void Open(const BlockBuilder& block)
    {
        access.block = block;
        device = std::make_unique<Device>(L"\\\\?\\fake#0", access);
    }
    // Text and data in index order, so a whole combo compares with one ItemList.
    std::vector<std::pair<std::wstring, int>> Items(const Combo& target) const
    {
        std::vector<std::pair<std::wstring, int>> items;
        for (int i = 0; i < target.GetCount(); ++i)
            items.emplace_back(target.GetItemText(i).GetString(), target.GetItemData(i));
        return items;
    }
};

using ItemList = std::vector<std::pair<std::wstring, int>>;

} // namespace

TEST_F(MixFixture, FillListsTheSourcesOfARoute)
{
    // Route takes a record index first and an output code second, here A 1/2, A 3/4, digital, an
    // ADAT pair and headphones.
    Open(BlockBuilder()
             .Route(0, 0, {0, 1})
             .Route(1, 2, {0, 1})
             .Route(4, 8, {0, 1})
             .Route(5, 12, {0, 1})
             .Route(9, 18, {0, 1}));
    MixTypeCombo headphones;
    Make(headphones, {});
    ASSERT_TRUE(headphones.Fill(device.get(), device->FindRoute(OutputKind::Headphones, 0)));
    EXPECT_EQ((ItemList{{L"DAW", 1},
                        {L"Mixer", 0},
                        {L"Bus", 2},
                        {L"A 1/2", 3},
                        {L"A 3/4", 4},
                        {L"D 1/2", 7},
                        {L"S 3/4", 8}}),
              Items(headphones));

    MixTypeCombo analogue;
    harness.Place(analogue, {120, 20, 200, 36}, ComboId + 1);
    // Setup's result is not checked here; Fill's result is.
    analogue.Setup(&font, IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE);
    ASSERT_TRUE(analogue.Fill(device.get(), device->GetRoute(0)));
    // For the route on output 0, the list has no "A 1/2" and no "Bus" and gains "HP" with data 12.
    EXPECT_EQ(
        (ItemList{{L"DAW", 1}, {L"Mixer", 0}, {L"A 3/4", 4}, {L"D 1/2", 7}, {L"S 3/4", 8}, {L"HP", 12}}),
        Items(analogue));

    // A null device or a null route makes Fill return false and leaves the six items in place.
    EXPECT_FALSE(analogue.Fill(nullptr, device->GetRoute(0)));
    EXPECT_FALSE(analogue.Fill(device.get(), nullptr));
    EXPECT_EQ(6, analogue.GetCount());
}

TEST_F(MixFixture, SelectShowsWhatTheRoutePlays)
{
    // Bit 12 of the route's flags, passed to record 1 only.
    constexpr uint16_t Defeated = 1 << 12;
    Open(BlockBuilder()
             .Route(0, 0, {0, 1})
             .Route(1, 2, {0, 1}, Defeated)
             .RouteFollowing(2, 8, 1, {0, 1})
             .Route(9, 18, {0, 1}));
    MixTypeCombo source;
    Make(source, {});
    source.Fill(device.get(), device->FindRoute(OutputKind::Headphones, 0));
    // Select picks the item matching what each route plays: record 0 gives data 0, defeated record
    // 1 gives 1, record 2 following record 1 gives 4, and nullptr gives 2.
    source.Select(device->GetRoute(0));
    EXPECT_EQ(0, source.GetItemData(source.GetCurSel())); // "Mixer"
    source.Select(device->GetRoute(1));
    EXPECT_EQ(1, source.GetItemData(source.GetCurSel())); // "DAW"
    source.Select(device->GetRoute(2));
    EXPECT_EQ(4, source.GetItemData(source.GetCurSel())); // follows record 1
    source.Select(nullptr);
    EXPECT_EQ(2, source.GetItemData(source.GetCurSel())); // "Bus"
    // Select is expected to notify nothing.
    PumpFor(20);
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(MixFixture, DefeatComboShowsTheAlternateFaceForEverySourceButTheMixer)
{
    Open(BlockBuilder().Route(0, 0, {0, 1}).Route(9, 18, {0, 1}));
    MixDefeatCombo source;
    harness.Place(source, {20, 20, 60, 36}, ComboId);
    ASSERT_TRUE(source.Setup(&font, IDB_FACE_SMALL, IDB_LIST_SMALL));
    source.SetAlternateFace(IDB_FACE_DEFEAT);
    source.Fill(device.get(), device->GetRoute(0));
    const CRect corner(0, 0, 3, 3);
    // Index 1 is "Mixer" in the filled order (DAW, Mixer, Bus, …), so it keeps the normal face;
    // the other indexes show the alternate face.
    const std::pair<int, uint32_t> cases[] = {
        {1, IDB_FACE_SMALL}, {0, IDB_FACE_DEFEAT}, {2, IDB_FACE_DEFEAT}};
    for (const auto& [index, face] : cases)
    {
        source.SetCurSel(index, false);
        harness.Redraw();
        EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), source, face, 0, &corner))
            << "item " << index;
        CString text;
        source.Face().GetWindowText(text);
        // Under either face the text is the item's own text.
        EXPECT_EQ(source.GetItemText(index), text);
    }
    // Clearing the selection keeps the face of index 2, the alternate one.
    source.SetCurSel(-1, false); // the face stays
    harness.Redraw();
    EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), source, IDB_FACE_DEFEAT, 0, &corner));
}

} // namespace panels_test
