#pragma once
// A plain window of this thread painted with known colours, with child windows that record the mouse
// messages they receive: a recorder of a class with CS_DBLCLKS, one without, a disabled one, a static
// (transparent to clicks) and an edit control.
#include <windows.h>

#include <vector>

namespace wincapture_test
{

struct Received
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;

    int X() const { return static_cast<SHORT>(LOWORD(lParam)); }
    int Y() const { return static_cast<SHORT>(HIWORD(lParam)); }
};

class TestWindow
{
public:
    static constexpr COLORREF Left = RGB(0x20, 0x40, 0x80);   // client x 0-119
    static constexpr COLORREF Right = RGB(0xE0, 0xE0, 0xE0);  // client x 120-239
    static constexpr COLORREF Double = RGB(0x30, 0xC0, 0x30); // the CS_DBLCLKS recorder
    static constexpr COLORREF Plain = RGB(0xC0, 0x30, 0x30);  // the recorder without CS_DBLCLKS

    // Client area 240 x 160 at (x, y) of the screen, with a border when `border` is set.
    TestWindow(int x, int y, bool border = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Handle() const { return parent_; }
    HWND DoubleClicks() const { return double_; } // client (10, 10)-(60, 40)
    HWND Clicks() const { return plain_; }        // (70, 10)-(110, 40)
    HWND Disabled() const { return disabled_; }   // (10, 50)-(60, 80)
    HWND Label() const { return label_; }         // (70, 50)-(110, 80)
    HWND Edit() const { return edit_; }           // (130, 100)-(230, 124)

    // Mouse messages received by the parent and the recorders, in order; Take empties the list.
    std::vector<Received> Take();
    // Paints the CS_DBLCLKS recorder in another colour from its next WM_PAINT on.
    void RecolourDouble(COLORREF colour);

private:
    HWND parent_ = nullptr;
    HWND double_ = nullptr;
    HWND plain_ = nullptr;
    HWND disabled_ = nullptr;
    HWND label_ = nullptr;
    HWND edit_ = nullptr;
};

} // namespace wincapture_test
