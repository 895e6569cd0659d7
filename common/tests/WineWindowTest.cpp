// Proves that the Windows tests get a working desktop: a real window is created, painted through
// GDI, and its pixels read back from its device context.
#include <windows.h>

#include <gtest/gtest.h>

namespace
{

constexpr COLORREF Fill = RGB(0x20, 0xA0, 0x60);

// Fills the whole client area with Fill on every WM_PAINT, so any pixel inside the window must
// read back as that colour.
LRESULT CALLBACK PaintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // The brush is created and deleted within the one message, so no GDI object outlives the
        // paint.
        HBRUSH brush = CreateSolidBrush(Fill);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WineDesktop, WindowIsDrawnAndReadBack)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = PaintingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"HarnessPaintWindow";
    ASSERT_NE(RegisterClassW(&windowClass), 0);

    // A popup has no frame, so its 64 by 48 client area is the whole window and (63, 47) is its
    // last pixel.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"harness", WS_POPUP | WS_VISIBLE, 10, 10, 64,
                                  48, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // UpdateWindow sends WM_PAINT straight to the procedure, so the fill is done before the pixels
    // are read.
    UpdateWindow(window);

    HDC dc = GetDC(window);
    const COLORREF inside = GetPixel(dc, 32, 24);
    const COLORREF corner = GetPixel(dc, 63, 47);
    // Everything is released before the comparisons, so the class name is free again for a later
    // run in the same process.
    ReleaseDC(window, dc);
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);

    EXPECT_EQ(inside, Fill);
    EXPECT_EQ(corner, Fill);
}

} // namespace
