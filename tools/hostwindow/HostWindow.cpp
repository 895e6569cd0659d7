/*
 * Creates popup windows for plug-in editors, placing each new one in the next of eight screen
 * places. It acts on the editor through the window's first child: posted mouse messages followed
 * by a message pump, painting into a memory bitmap for pixel checks, and reading tooltip windows.
 * Image holds captured pixels as 0x00RRGGBB in top-down rows, checks rectangles of them and writes
 * them out as a BMP. Each method that reaches the editor looks the child up anew, so the editor
 * has to be created as a child of Handle().
 */
#include "HostWindow.h"

#include <commctrl.h>

#include <cstdio>

#include <vq/wincapture/Input.h>

namespace TestHost
{
namespace
{
constexpr wchar_t ClassName[] = L"TestHostWindow";
// Counts every window ever created; its value modulo 8 picks the place.
int gNextSlot = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterHostClass()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = ClassName;
    RegisterClassW(&windowClass); // fails harmlessly when it is already registered
}

LPARAM Point(int x, int y)
{
    return MAKELPARAM(x, y);
}
} // namespace

bool Image::Contains(int left, int top, int right, int bottom, uint32_t colour) const
{
    // Scans rows top to bottom and stops at the first match; an empty rectangle gives false.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (At(x, y) == colour)
                return true;
    return false;
}

int Image::CountOther(int left, int top, int right, int bottom, uint32_t colour) const
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (At(x, y) != colour)
                ++count;
    return count;
}

bool Image::SaveBmp(const std::wstring& path) const
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return false;
    // Rows of 24-bit pixels are padded to a multiple of four bytes: a width of 5 takes 15 bytes,
    // stored as 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER fileHeader = {};
    BITMAPINFOHEADER info = {};
    fileHeader.bfType = 0x4D42;
    fileHeader.bfOffBits = sizeof fileHeader + sizeof info;
    fileHeader.bfSize = fileHeader.bfOffBits + static_cast<DWORD>(rowBytes * height);
    info.biSize = sizeof info;
    info.biWidth = width;
    // A negative height marks the rows as top-down, matching the order of pixels, so rows are
    // written in the order they are held.
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    fwrite(&fileHeader, sizeof fileHeader, 1, file);
    fwrite(&info, sizeof info, 1, file);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = At(x, y);
            // Bytes go out blue, green, red, taken from 0x00RRGGBB.
            row[static_cast<size_t>(x) * 3] = pixel & 0xFF;
            row[static_cast<size_t>(x) * 3 + 1] = (pixel >> 8) & 0xFF;
            row[static_cast<size_t>(x) * 3 + 2] = (pixel >> 16) & 0xFF;
        }
        fwrite(row.data(), row.size(), 1, file);
    }
    fclose(file);
    return true;
}

HostWindow::HostWindow(int width, int height)
{
    RegisterHostClass();
    // Eight places in two columns of four: slot 5 lands at x 610, y 250, and the ninth window
    // reuses slot 0's place.
    const int slot = gNextSlot++ % 8;
    const int x = 10 + (slot % 2) * 600;
    const int y = 10 + (slot / 2) * 120;
    // Shown without taking the activation: tests that drive windows by synthetic input share the desktop.
    mWindow = CreateWindowExW(WS_EX_NOACTIVATE, ClassName, L"test host", WS_POPUP, x, y, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (mWindow != nullptr)
        SetWindowPos(mWindow, HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Processes the creation messages before the test goes on.
    vq::wincapture::Pump();
}

HostWindow::~HostWindow()
{
    if (mWindow != nullptr)
        DestroyWindow(mWindow);
    vq::wincapture::Pump();
}

HWND HostWindow::PluginWindow() const
{
    return GetWindow(mWindow, GW_CHILD);
}

void HostWindow::Click(int x, int y)
{
    HWND plugin = PluginWindow();
    // Coordinates are in the editor's client area; the messages are posted, so they pass through
    // the editor thread's queue and are handled during Pump.
    PostMessageW(plugin, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    PostMessageW(plugin, WM_LBUTTONUP, 0, Point(x, y));
    vq::wincapture::Pump();
}

void HostWindow::DoubleClick(int x, int y)
{
    HWND plugin = PluginWindow();
    PostMessageW(plugin, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    PostMessageW(plugin, WM_LBUTTONUP, 0, Point(x, y));
    // The second press arrives as WM_LBUTTONDBLCLK in place of a second WM_LBUTTONDOWN, the way
    // Windows reports a double click.
    PostMessageW(plugin, WM_LBUTTONDBLCLK, MK_LBUTTON, Point(x, y));
    PostMessageW(plugin, WM_LBUTTONUP, 0, Point(x, y));
    vq::wincapture::Pump();
}

Image HostWindow::Capture() const
{
    Image image;
    HWND plugin = PluginWindow();
    if (plugin == nullptr)
        return image;
    // Pending messages, paints among them, are handled before the size is read and the editor
    // paints.
    vq::wincapture::Pump();
    RECT client;
    GetClientRect(plugin, &client);
    image.width = client.right;
    image.height = client.bottom;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    // A negative height makes a top-down DIB, the same row order as Image.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC memoryDC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memoryDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memoryDC, bitmap);
    // The editor paints its client area into our DC as it paints the screen; other test processes
    // share the virtual screen, so reading the screen back could see their windows.
    SendMessageW(plugin, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memoryDC), PRF_CLIENT);
    // Finishes queued GDI drawing before the bits are read.
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = pixels[i] & 0x00FFFFFF;
    SelectObject(memoryDC, old);
    DeleteObject(bitmap);
    DeleteDC(memoryDC);
    return image;
}

std::vector<std::wstring> HostWindow::TooltipTexts() const
{
    std::vector<std::wstring> texts;
    for (const Tooltip& tooltip : Tooltips())
        texts.push_back(tooltip.text);
    return texts;
}

std::vector<HostWindow::Tooltip> HostWindow::Tooltips() const
{
    std::vector<Tooltip> tooltips;
    HWND plugin = PluginWindow();
    DWORD process = GetCurrentProcessId();
    // The tooltip window is a top-level window owned by the editor's top-level window.
    HWND root = GetAncestor(plugin, GA_ROOT);
    for (HWND window = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, TOOLTIPS_CLASSW, nullptr))
    {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Skips tooltip windows of other processes and those owned by other top-level windows.
        if (owner != process || GetWindow(window, GW_OWNER) != root)
            continue;
        const int count = static_cast<int>(SendMessageW(window, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            wchar_t text[256] = {};
            TOOLINFOW tool = {};
            tool.cbSize = TTTOOLINFOW_V2_SIZE;
            // Each tool's text is copied into the 256-character buffer.
            tool.lpszText = text;
            if (SendMessageW(window, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&tool)) &&
                tool.hwnd == plugin)
                tooltips.push_back({text, tool.rect});
        }
    }
    return tooltips;
}

} // namespace TestHost
