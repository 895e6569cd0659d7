// Message maps over the handle map: every entry kind reaches its handler with the message's values,
// reflection lets a control keep its own notification, unhandled messages reach the previous window
// procedure, and a window's end lets go of its object.
#include <afxcmn.h>

#include <gtest/gtest.h>
#include <vector>

#include <vq/mfc/MessageState.h>

#include "TestApp.h"

namespace
{

// Registered when the test module loads, so the id is known before any window of the test exists;
// the system gives it a value from its registered-message range, so it can only be matched through
// ON_REGISTERED_MESSAGE and never through a constant.
const UINT RegisteredProbe =
    RegisterWindowMessageW(L"Vorq stand-in test {6C0E0F1A-3B6E-4E58-9C2B-2D0E5E1D7A11}");
// An id in the application range, so no system class gives it a meaning of its own; only the
// ON_MESSAGE entry handles it.
constexpr UINT WM_PROBE = WM_APP + 7;

// Records what each mapped handler receives, so the tests can check that the map passed on the
// message's own values: the creation name, the size triple, the press point, the timer id and the
// paint count.
class Probe : public CWnd
{
public:
    std::vector<std::wstring> calls;
    // WM_SIZE values in arrival order: type, width, height.
    UINT size[3] = {};
    CPoint press;
    UINT_PTR timer = 0;
    int paints = 0;
    // The fill colour of OnPaint; the paint test reads pixels back and compares them with this
    // value.
    COLORREF paintedColour = RGB(10, 200, 30);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        // lpszName is the window name given to Create, so the first entry of calls reads "create
        // probe".
        calls.push_back(L"create " + std::wstring(cs->lpszName));
        // The base result lets creation go on; a result of -1 here would make Create fail.
        return CWnd::OnCreate(cs);
    }
    afx_msg void OnPaint()
    {
        // CPaintDC brackets the fill with BeginPaint and EndPaint, which validates the update
        // region so the window is not sent WM_PAINT again for it.
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, paintedColour);
        ++paints;
    }
    // Returning TRUE reports the background as erased, so nothing is drawn before the fill and
    // only paintedColour covers the client area.
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnSize(UINT type, int cx, int cy)
    {
        size[0] = type;
        // Stored unsigned so the tests can compare with 90u and 40u.
        size[1] = static_cast<UINT>(cx);
        size[2] = static_cast<UINT>(cy);
        CWnd::OnSize(type, cx, cy);
    }
    afx_msg void OnLButtonDown(UINT, CPoint point)
    {
        // The map unpacks lParam into a signed point before this call: MAKELPARAM(-3, 17) arrives
        // as (-3, 17).
        press = point;
        calls.push_back(L"down");
    }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { calls.push_back(L"double"); }
    afx_msg void OnTimer(UINT_PTR id)
    {
        timer = id;
        // Killing the timer at its first tick keeps it from firing again after the test has seen
        // the id.
        KillTimer(id);
    }
    afx_msg void OnCaptureChanged(CWnd* taker)
    {
        // A null taker means no window holds the capture any more, as after ReleaseCapture.
        calls.push_back(taker == nullptr ? L"capture lost" : L"capture moved");
    }
    // Folds both parameters into one result so the test sees each in its place: w = 4, l = 2 gives
    // 42.
    afx_msg LRESULT OnProbe(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w * 10 + l); }
    // The added 1000 tells this handler's result apart from OnProbe's: w = 5 gives 1005.
    afx_msg LRESULT OnRegisteredProbe(WPARAM w, LPARAM) { return static_cast<LRESULT>(w + 1000); }
    // Adds DLGC_WANTALLKEYS to whatever the base handler answers.
    afx_msg UINT OnGetDlgCode() { return CWnd::OnGetDlgCode() | DLGC_WANTALLKEYS; }
};

// Messages without an entry here go on to CWnd's handling and from there to the window's previous
// procedure.
BEGIN_MESSAGE_MAP(Probe, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_TIMER()
ON_WM_CAPTURECHANGED()
ON_WM_GETDLGCODE()
ON_MESSAGE(WM_PROBE, &Probe::OnProbe)
ON_REGISTERED_MESSAGE(RegisteredProbe, &Probe::OnRegisteredProbe)
END_MESSAGE_MAP()

TEST(MessageMapTest, WindowMessagesReachTheirHandlersWithTheirValues)
{
    // Frame makes its window in its constructor; locals end in reverse order, so the probe is
    // destroyed before its parent.
    Frame frame;
    Probe probe;
    // No class name is given, so the library's default class is used; WS_CHILD is not passed, yet
    // the checks below expect it, since a parent is given.
    ASSERT_TRUE(probe.Create(nullptr, L"probe", WS_VISIBLE, CRect(10, 10, 110, 60), &frame, 77));
    EXPECT_EQ(probe.calls.front(), L"create probe");
    // The permanent map holds the object only if Create attached it to the new handle.
    EXPECT_EQ(CWnd::FromHandlePermanent(probe.m_hWnd), &probe);
    EXPECT_EQ(probe.GetDlgCtrlID(), 77);
    EXPECT_EQ(probe.GetStyle() & WS_CHILD, static_cast<DWORD>(WS_CHILD));

    // SendMessage runs the handler at once and returns its result: 4 * 10 + 2 = 42.
    EXPECT_EQ(probe.SendMessage(WM_PROBE, 4, 2), 42);
    EXPECT_EQ(probe.SendMessage(RegisteredProbe, 5), 1005);
    // The low word of lParam holds -3 as an unsigned 16-bit value; the point reaches OnLButtonDown
    // as -3 only if the map sign-extends it.
    probe.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 17));
    EXPECT_EQ(probe.press, CPoint(-3, 17));
    // MoveWindow sends WM_SIZE before it returns; the probe has no border, so its client area is
    // the full 90 by 40.
    probe.MoveWindow(0, 0, 90, 40);
    EXPECT_EQ(probe.size[1], 90u);
    EXPECT_EQ(probe.size[2], 40u);
    // The base handler runs the control's previous procedure: the default window procedure's code is 0.
    EXPECT_EQ(probe.SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(DLGC_WANTALLKEYS));

    // A timer only fires through the message loop, so PumpUntil dispatches messages until OnTimer
    // has stored id 5 or the wait ends.
    probe.SetTimer(5, 1);
    EXPECT_TRUE(PumpUntil([&] { return probe.timer == 5; }));
}

TEST(MessageMapTest, DefaultClassTakesDoubleClicks)
{
    Frame frame;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, L"probe", WS_VISIBLE, CRect(0, 0, 50, 50), &frame, 1));
    // Without CS_DBLCLKS in the class style, the system never turns a second quick press into
    // WM_LBUTTONDBLCLK.
    EXPECT_NE(GetClassLongPtrW(probe.m_hWnd, GCL_STYLE) & CS_DBLCLKS, 0);

    // Two real presses in quick succession, through the input queue, away from where other tests' windows
    // open and above them.
    frame.SetWindowPos(&CWnd::wndTopMost, 1000, 780, 200, 150, SWP_SHOWWINDOW);
    // Synthesised input goes to the foreground window's thread, so the frame must be in front
    // before the clicks are sent.
    frame.SetForegroundWindow();
    PumpPending();
    // The centre of the 50 by 50 client area, turned into screen coordinates for the cursor.
    CPoint centre(25, 25);
    probe.ClientToScreen(&centre);
    SetCursorPos(centre.x, centre.y);
    // If another window covers the probe, the test stops here rather than failing later on the
    // call list.
    ASSERT_EQ(WindowFromPoint(centre), probe.m_hWnd);
    // The four events alternate down, up, down, up and carry no movement, so all act at the cursor
    // position, making one click followed by a double click.
    INPUT clicks[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
    // SendInput returns the number of events it queued; fewer than four means the input was
    // blocked.
    ASSERT_EQ(SendInput(4, clicks, sizeof(INPUT)), 4u);
    // The second press arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so the list holds
    // one "down" and then "double".
    EXPECT_TRUE(PumpUntil([&] { return probe.calls.size() >= 3; }));
    EXPECT_EQ(probe.calls, (std::vector<std::wstring>{L"create probe", L"down", L"double"}));
}

TEST(MessageMapTest, PaintGoesThroughThePaintContext)
{
    Frame frame;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, L"probe", WS_VISIBLE, CRect(20, 20, 80, 70), &frame, 1));
    // Lets the frame finish its own pending paint before the probe is painted.
    frame.UpdateWindow();
    probe.Invalidate();
    // UpdateWindow sends WM_PAINT directly when the update region is not empty, so paints rises
    // without pumping the queue.
    probe.UpdateWindow();
    EXPECT_GE(probe.paints, 1);
    CClientDC dc(&probe);
    // The probe is 60 by 50, so (5, 5) and (59, 49) lie near opposite corners of the client area;
    // both must hold the fill colour.
    EXPECT_EQ(dc.GetPixel(5, 5), probe.paintedColour);
    EXPECT_EQ(dc.GetPixel(59, 49), probe.paintedColour);
}

TEST(MessageMapTest, CaptureIsTakenAndLost)
{
    Frame frame;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, L"probe", WS_VISIBLE, CRect(0, 0, 50, 50), &frame, 1));
    probe.SetCapture();
    EXPECT_EQ(CWnd::GetCapture(), &probe);
    // The window losing the capture gets WM_CAPTURECHANGED with no new holder, which reaches
    // OnCaptureChanged as a null taker.
    ReleaseCapture();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(probe.calls.back(), L"capture lost");
}

// A button that keeps its own clicks: the parent never hears of them.
class SelfishButton : public CButton
{
public:
    // Counts clicks that came back to the button through reflection.
    int clicks = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnClicked() { ++clicks; }
};

// The reflected entry claims BN_CLICKED before the parent handles it; control 24 lies inside
// Panel's range 20 to 29, yet the test expects only 23 in the range list.
BEGIN_MESSAGE_MAP(SelfishButton, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, &SelfishButton::OnClicked)
END_MESSAGE_MAP()

class Panel : public CWnd
{
public:
    std::vector<std::wstring> heard;
    // Ids seen by the range handler; 24 would appear here if the keeper's click reached the
    // parent.
    std::vector<UINT> ranged;
    // Written to the notification's result slot, which the sender of the notification receives.
    LRESULT notifyResult = 7;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnGo() { heard.push_back(L"go"); }
    afx_msg void OnCommandMenu() { heard.push_back(L"menu"); }
    afx_msg void OnRange(UINT id) { ranged.push_back(id); }
    afx_msg void OnEditUpdate() { heard.push_back(L"update"); }
    afx_msg void OnEditKillFocus() { heard.push_back(L"kill focus"); }
    afx_msg void OnSelChange() { heard.push_back(L"selchange"); }
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result)
    {
        // For LVN_ITEMCHANGED the header is the first member of an NMLISTVIEW, so the cast reaches
        // the changed item's index.
        heard.push_back(L"item " + std::to_wstring(reinterpret_cast<NMLISTVIEW*>(header)->iItem));
        *result = notifyResult;
    }
};

// Entries are matched on control id and notification code; ON_COMMAND(500) matches code 0, and the
// range entry covers ids 20 to 29, passing the id to OnRange.
BEGIN_MESSAGE_MAP(Panel, CWnd)
ON_BN_CLICKED(10, &Panel::OnGo)
ON_COMMAND(500, &Panel::OnCommandMenu)
ON_CONTROL_RANGE(BN_CLICKED, 20, 29, &Panel::OnRange)
ON_EN_UPDATE(30, &Panel::OnEditUpdate)
ON_EN_KILLFOCUS(30, &Panel::OnEditKillFocus)
ON_CBN_SELCHANGE(31, &Panel::OnSelChange)
ON_NOTIFY(LVN_ITEMCHANGED, 40, &Panel::OnItemChanged)
END_MESSAGE_MAP()

TEST(MessageMapTest, CommandsAndNotificationsReachTheParent)
{
    Frame frame;
    Panel panel;
    ASSERT_TRUE(panel.Create(nullptr, L"panel", WS_VISIBLE, CRect(0, 0, 300, 200), &frame, 1));
    CButton go, ranged, selfish;
    SelfishButton keeper;
    ASSERT_TRUE(go.Create(L"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 40, 20), &panel, 10));
    ASSERT_TRUE(ranged.Create(L"23", WS_VISIBLE | BS_PUSHBUTTON, CRect(40, 0, 80, 20), &panel, 23));
    ASSERT_TRUE(keeper.Create(L"Mine", WS_VISIBLE | BS_PUSHBUTTON, CRect(80, 0, 120, 20), &panel, 24));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, CRect(0, 30, 100, 50), &panel, 30));

    // BM_CLICK makes each button send BN_CLICKED to its parent in a WM_COMMAND before SendMessage
    // returns.
    go.SendMessage(BM_CLICK);
    ranged.SendMessage(BM_CLICK);
    keeper.SendMessage(BM_CLICK);
    EXPECT_EQ(keeper.clicks, 1);
    EXPECT_EQ(panel.ranged, std::vector<UINT>{23});
    // Notification code 0 with no control handle is how a menu command arrives, which is what
    // ON_COMMAND(500) matches.
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(500, 0), 0);
    // Sent by hand with a button's handle as the sender; the entry only looks at id 31 and the
    // code.
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(31, CBN_SELCHANGE), reinterpret_cast<LPARAM>(go.m_hWnd));

    // The order matters: setting the text sends EN_UPDATE while the edit has focus, and moving the
    // focus away then sends EN_KILLFOCUS, giving "update" before "kill focus".
    edit.SetFocus();
    edit.SetWindowText(L"12");
    go.SetFocus();
    EXPECT_EQ(panel.heard,
              (std::vector<std::wstring>{L"go", L"menu", L"selchange", L"update", L"kill focus"}));

    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_SMALLICON, CRect(0, 60, 200, 150), &panel, 40));
    // The check box is part of the item's state, so SetCheck changes item 1's state and the list
    // sends LVN_ITEMCHANGED to the panel.
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    // Inserting items sends notifications of its own; only the last heard entry is checked
    // afterwards.
    panel.heard.clear();
    ASSERT_EQ(list.InsertItem(0, L"first"), 0);
    ASSERT_EQ(list.InsertItem(1, L"second"), 1);
    EXPECT_FALSE(list.GetCheck(1));
    list.SetCheck(1);
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_EQ(list.GetItemText(1, 0), L"second");
    EXPECT_EQ(panel.heard.back(), L"item 1");
}

TEST(MessageMapTest, SubclassingAnExistingWindowAndLettingGo)
{
    Frame frame;
    const HWND raw = CreateWindowExW(0, L"STATIC", L"raw", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame.m_hWnd,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(raw, nullptr);
    // Kept to check that UnsubclassWindow puts back the static control's own procedure.
    const LONG_PTR original = GetWindowLongPtrW(raw, GWLP_WNDPROC);
    {
        Probe probe;
        // The object's procedure now takes the window's messages first, so WM_PROBE reaches
        // OnProbe: 1 * 10 + 1 = 11.
        ASSERT_TRUE(probe.SubclassWindow(raw));
        EXPECT_EQ(probe.SendMessage(WM_PROBE, 1, 1), 11);
        // Unhandled messages still reach the static control's own procedure.
        CString text;
        probe.GetWindowText(text);
        EXPECT_EQ(text, L"raw");
        // Detaching leaves the window alive when the probe is destroyed at the end of the block,
        // as IsWindow then confirms.
        EXPECT_EQ(probe.UnsubclassWindow(), raw);
        EXPECT_EQ(GetWindowLongPtrW(raw, GWLP_WNDPROC), original);
        EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    }
    EXPECT_TRUE(IsWindow(raw));

    Probe owner;
    ASSERT_TRUE(owner.SubclassWindow(raw));
    // Destroying the window while an object is attached clears the object's handle and drops it
    // from the permanent map, so the destructor finds no window.
    DestroyWindow(raw);
    EXPECT_EQ(owner.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
}

// PostNcDestroy is the last call an object gets for its window; counting it shows how often that
// end arrives.
class EndCounter : public CWnd
{
public:
    int ends = 0;

protected:
    void PostNcDestroy() override { ++ends; }
};

TEST(MessageMapTest, AnObjectHearsItsEndOnceWhetherOrNotItsWindowWasEverMade)
{
    EndCounter neverMade;
    // No class of that name exists, so creation fails; the object is still told of its end once
    // and keeps a null handle.
    EXPECT_FALSE(neverMade.CreateEx(0, L"Vorq stand-in test: no such class", L"", WS_POPUP, 0, 0, 10, 10,
                                    nullptr, nullptr, nullptr));
    EXPECT_EQ(neverMade.m_hWnd, nullptr);
    EXPECT_EQ(neverMade.ends, 1);

    EndCounter made;
    ASSERT_TRUE(made.CreateEx(0, nullptr, L"made", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr));
    EXPECT_EQ(made.ends, 0);
    // DestroyWindow leads to WM_NCDESTROY and so to PostNcDestroy, once.
    made.DestroyWindow();
    EXPECT_EQ(made.ends, 1);
}

TEST(MessageMapTest, TemporaryObjectsStandForForeignWindows)
{
    Frame frame;
    const HWND raw =
        CreateWindowExW(0, L"STATIC", L"raw", WS_CHILD, 0, 0, 5, 5, frame.m_hWnd, nullptr, nullptr, nullptr);
    // A handle without a permanent object gets a temporary one; a second lookup before idle
    // cleanup returns the same object.
    CWnd* first = CWnd::FromHandle(raw);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CWnd::FromHandle(raw), first);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    // The frame's handle is in the permanent map, so GetParent returns the frame object itself.
    EXPECT_EQ(first->GetParent(), &frame);
    // Idle processing frees the temporary objects; the window must outlive its temporary object,
    // as checked next.
    App().OnIdle(0);
    EXPECT_TRUE(IsWindow(raw));
    DestroyWindow(raw);
}

// A handler that runs a nested loop (as a message box would) while the test looks at the thread.
class Nester : public CWnd
{
public:
    bool busyInside = false;
    bool parentBusyInside = false;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnProbe(WPARAM, LPARAM)
    {
        MSG msg;
        // Drains the queue inside the handler, so any message dispatched here is handled while
        // WM_PROBE is still in progress.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // The test expects both the window and its parent to be reported while this handler runs.
        busyInside = vq::mfc::IsHandlingMessage(m_hWnd);
        parentBusyInside = vq::mfc::IsHandlingMessage(::GetParent(m_hWnd));
        return 0;
    }
};

BEGIN_MESSAGE_MAP(Nester, CWnd)
ON_MESSAGE(WM_PROBE, &Nester::OnProbe)
END_MESSAGE_MAP()

TEST(MessageMapTest, TheThreadKnowsWhichWindowsAreInsideAHandler)
{
    Frame frame;
    Frame other;
    Nester nester;
    ASSERT_TRUE(nester.Create(nullptr, L"nester", WS_VISIBLE, CRect(0, 0, 20, 20), &frame, 1));
    EXPECT_FALSE(vq::mfc::IsHandlingMessage(frame.m_hWnd));
    nester.SendMessage(WM_PROBE);
    EXPECT_TRUE(nester.busyInside);
    EXPECT_TRUE(nester.parentBusyInside);
    // Once SendMessage has returned, the frame is no longer inside a handler; the other frame
    // never was.
    EXPECT_FALSE(vq::mfc::IsHandlingMessage(frame.m_hWnd));
    EXPECT_FALSE(vq::mfc::IsHandlingMessage(other.m_hWnd));
}

} // namespace
