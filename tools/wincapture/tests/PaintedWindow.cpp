// A plain window of known colours in a process of its own, for the tests that capture and click windows
// of another process: client area 200 x 120 at the screen position given as arguments, left half
// 0xc80a14, right half 0x1020f0 (0xf0d020 once clicked), a 10 x 10 square of 0x00ff00 at the top left.
// Ends on WM_CLOSE.
#include <windows.h>

#include <cstdlib>

namespace
{
bool clicked = false;

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    const RECT rect = {left, top, right, bottom};
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        Fill(dc, 0, 0, 100, 120, RGB(0xC8, 0x0A, 0x14));
        Fill(dc, 100, 0, 200, 120, clicked ? RGB(0xF0, 0xD0, 0x20) : RGB(0x10, 0x20, 0xF0));
        Fill(dc, 0, 0, 10, 10, RGB(0, 0xFF, 0));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONUP:
        if (LOWORD(lParam) >= 100)
        {
            clicked = true;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const int x = argc > 2 ? std::atoi(argv[1]) : 400;
    const int y = argc > 2 ? std::atoi(argv[2]) : 400;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"VqPaintedWindow";
    RegisterClassW(&windowClass);
    RECT frame = {0, 0, 200, 120};
    AdjustWindowRect(&frame, WS_OVERLAPPED | WS_CAPTION, FALSE);
    CreateWindowExW(0, windowClass.lpszClassName, L"wincapture painted window",
                    WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, x, y, frame.right - frame.left,
                    frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
