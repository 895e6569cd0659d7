/*
 * Implements the TestWindow fixture. Three window classes are registered that share one procedure,
 * Record, and a popup parent is built with five children whose rectangles the header documents.
 * Two file-level containers hold the state for every live TestWindow: the log of received mouse
 * messages and a map from window handle to fill colour. Record logs each mouse message of these
 * classes and paints a window in its mapped colour, or, for the unmapped parent, split into Left
 * and Right at x 120. The constructor clears the log after the first paint so that only later
 * input shows, and the destructor clears both containers.
 */
#include "TestWindow.h"

#include <map>

namespace wincapture_test
{
namespace
{
constexpr wchar_t ParentClass[] = L"VqCaptureParent";
constexpr wchar_t DoubleClass[] = L"VqCaptureDoubleRecorder";
constexpr wchar_t PlainClass[] = L"VqCapturePlainRecorder";

std::vector<Received> received;
std::map<HWND, COLORREF> colours;

bool IsMouseMessage(UINT message)
{
    // This range includes WM_MOUSEWHEEL, so a wheel message is logged by the child and again by
    // the parent it is passed on to.
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before default handling, so a message that DefWindowProcW forwards to the parent is
    // logged after the child's copy.
    if (IsMouseMessage(message))
        received.push_back({window, message, wParam, lParam});
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        const auto fill = [&](const RECT& rect, COLORREF colour) {
            const HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &rect, brush);
            DeleteObject(brush);
        };
        // count() is checked first because operator[] would insert a default black entry for the
        // parent.
        if (colours.count(window) != 0)
            fill(client, colours[window]);
        else
        {
            // The split is fixed at x 120, which matches the Left and Right constants for a
            // 240-wide client area.
            fill({0, 0, 120, client.bottom}, TestWindow::Left);
            fill({120, 0, client.right, client.bottom}, TestWindow::Right);
        }
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Called on every construction. A second RegisterClassW of the same name fails and is ignored, so
// the first registration stays in use.
void Register(const wchar_t* name, UINT style)
{
    WNDCLASSW windowClass = {};
    windowClass.style = style;
    windowClass.lpfnWndProc = &Record;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass);
}

// The rectangle is in parent client coordinates and is turned into position and size.
HWND Child(HWND parent, const wchar_t* className, DWORD style, const RECT& rect, const wchar_t* text = L"")
{
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}
} // namespace

TestWindow::TestWindow(int x, int y, bool border)
{
    Register(ParentClass, 0);
    Register(DoubleClass, CS_DBLCLKS);
    Register(PlainClass, 0);
    // WS_POPUP has no caption. AdjustWindowRect grows the frame so that the client area stays 240
    // × 160 with or without the border.
    const DWORD style = WS_POPUP | WS_VISIBLE | (border ? WS_BORDER : 0);
    RECT frame = {0, 0, 240, 160};
    AdjustWindowRect(&frame, style, FALSE);
    parent_ =
        CreateWindowExW(0, ParentClass, L"wincapture test window", style, x, y, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    double_ = Child(parent_, DoubleClass, 0, {10, 10, 60, 40});
    plain_ = Child(parent_, PlainClass, 0, {70, 10, 110, 40});
    // The disabled child uses the CS_DBLCLKS class and paints in the Double colour.
    disabled_ = Child(parent_, DoubleClass, WS_DISABLED, {10, 50, 60, 80});
    label_ = Child(parent_, L"STATIC", 0, {70, 50, 110, 80}, L"label");
    edit_ = Child(parent_, L"EDIT", ES_AUTOHSCROLL, {130, 100, 230, 124});
    colours[double_] = Double;
    colours[plain_] = Plain;
    colours[disabled_] = Double;
    // Paints at once, so that a capture right after construction sees the colours. The log is
    // cleared afterwards so that nothing from creation is left in it.
    UpdateWindow(parent_);
    received.clear();
}

TestWindow::~TestWindow()
{
    DestroyWindow(parent_);
    colours.clear();
    received.clear();
}

std::vector<Received> TestWindow::Take()
{
    std::vector<Received> taken;
    // Swapping hands back the collected messages and leaves the shared log empty.
    taken.swap(received);
    return taken;
}

void TestWindow::RecolourDouble(COLORREF colour)
{
    colours[double_] = colour;
}

} // namespace wincapture_test
