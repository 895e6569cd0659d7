/*
 * Implements the test dialog. The constructor creates it from IDD_HARNESS, makes it topmost at (0,
 * 0) and pumps briefly so it is shown before a case starts. BN_CLICKED and CBN_SELCHANGE over the
 * whole id range, both scroll messages and WM_VALUE_CHANGED all end in Record, which appends to
 * log and then calls the hook. OnCommand runs before the range handlers, so those handlers can
 * copy the sending window into the record.
 */
#include "Harness.h"

#include <ostream>

#include "PanelsTestApp.h"
#include "PanelsTestIds.h"
#include "panels/PanelMessages.h"

namespace panels_test
{

void PrintTo(const Notification& n, std::ostream* os)
{
    *os << "{message 0x" << std::hex << n.message << std::dec << ", code " << n.code << ", id " << n.id
        << ", value " << n.value << ", from " << n.from << "}";
}

BEGIN_MESSAGE_MAP(Harness, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, 0, 0xFFFF, &Harness::OnClicked)
ON_CONTROL_RANGE(CBN_SELCHANGE, 0, 0xFFFF, &Harness::OnSelChange)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_MESSAGE(WM_VALUE_CHANGED, &Harness::OnValueChanged)
END_MESSAGE_MAP()

Harness::Harness(int width, int height)
{
    Create(IDD_HARNESS, nullptr);
    // Topmost: synthetic input goes to whatever window is under the pointer, and other test programs
    // open windows on the same desktop.
    SetWindowPos(&wndTopMost, 0, 0, width, height, SWP_SHOWWINDOW);
    SetForegroundWindow();
    PumpFor(20);
}

Harness::~Harness()
{
    DestroyWindow();
}

void Harness::Redraw()
{
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(10);
}

BOOL Harness::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Kept for OnClicked and OnSelChange, which CDialog::OnCommand reaches next and which get only
    // the id.
    sender = reinterpret_cast<HWND>(lParam);
    return CDialog::OnCommand(wParam, lParam);
}

void Harness::OnClicked(UINT id)
{
    Record({WM_COMMAND, BN_CLICKED, static_cast<int>(id), 0, sender});
}

void Harness::OnSelChange(UINT id)
{
    Record({WM_COMMAND, CBN_SELCHANGE, static_cast<int>(id), 0, sender});
}

void Harness::OnHScroll(UINT code, UINT position, CScrollBar* sender)
{
    // The short cast sign-extends the position, so 0xFFFF is logged as -1.
    Record({WM_HSCROLL, code, sender->GetDlgCtrlID(), static_cast<short>(position), sender->GetSafeHwnd()});
}

void Harness::OnVScroll(UINT code, UINT position, CScrollBar* sender)
{
    Record({WM_VSCROLL, code, sender->GetDlgCtrlID(), static_cast<short>(position), sender->GetSafeHwnd()});
}

LRESULT Harness::OnValueChanged(WPARAM value, LPARAM id)
{
    // The WPARAM goes through INT_PTR to int, keeping a negative committed value negative.
    Record(
        {WM_VALUE_CHANGED, 0, static_cast<int>(id), static_cast<int>(static_cast<INT_PTR>(value)), nullptr});
    return 0;
}

void Harness::Record(const Notification& n)
{
    log.push_back(n);
    // An empty std::function would throw if called, so the hook runs only when set.
    if (onNotification)
    {
        onNotification(n);
    }
}

} // namespace panels_test
