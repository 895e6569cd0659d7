#pragma once
// A visible dialog at the screen's top-left corner that holds the control under test and logs what
// its message-map handlers receive: BN_CLICKED and CBN_SELCHANGE commands, knob and fader scroll
// messages, and WM_VALUE_CHANGED.
#include <afxwin.h>

#include <functional>
#include <vector>

namespace panels_test
{

struct Notification
{
    UINT message; // WM_COMMAND, WM_HSCROLL, WM_VSCROLL or WM_VALUE_CHANGED
    UINT code;    // BN_CLICKED, CBN_SELCHANGE or the scroll code; 0 for WM_VALUE_CHANGED
    int id;       // the sender's control id
    int value;    // the scroll value (high word, sign-extended) or the committed value
    HWND from;    // the sender's window (0 for WM_VALUE_CHANGED)

    bool operator==(const Notification&) const = default;
};

void PrintTo(const Notification& n, std::ostream* os);

class Harness : public CDialog
{
public:
    // Shown at (0, 0) with this client size.
    Harness(int width = 400, int height = 300);
    ~Harness() override;

    std::vector<Notification> log;
    // Each handled message also goes through this hook, which a test may set to act inside it.
    std::function<void(const Notification&)> onNotification;

    // Creates a child of the given class at a rectangle, the way the pages do (no class name,
    // WS_CHILD | WS_VISIBLE unless other styles are given).
    template <typename Control>
    void Place(Control& control, const RECT& rect, UINT id, DWORD style = WS_CHILD | WS_VISIBLE)
    {
        control.Create(nullptr, L"", style, rect, this, id);
    }

    // Repaints everything now.
    void Redraw();

protected:
    DECLARE_MESSAGE_MAP()
    // Keeps the sending control's window for the command handlers, which see only its id.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnClicked(UINT id);
    afx_msg void OnSelChange(UINT id);
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* sender);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* sender);
    afx_msg LRESULT OnValueChanged(WPARAM value, LPARAM id);

private:
    void Record(const Notification& n);

    HWND sender = nullptr;
};

} // namespace panels_test
