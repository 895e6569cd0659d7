/*
 * Finds top-level windows and copies a window's client area or whole window into an Image.
 * FindTopLevelWindow runs EnumWindows through Collect, which keeps the windows matching a process,
 * title and class, and polls every 10 ms until its deadline. For a window of another process,
 * CaptureWindow first raises its root without activating it and waits for that process to handle a
 * WM_NULL, so the exposed parts get repainted. It then forces pending painting, works out the area
 * in screen coordinates, and rejects an area that is empty, off the screen or covered by a third
 * process's window. Finally it copies the DC into a top-down 32-bit DIB section; every failure
 * goes through Fail, which sets the optional error text and returns an empty image.
 */
#include <vq/wincapture/Capture.h>

#include <memory>

namespace vq::wincapture
{
namespace
{
// A window of another process that does not answer within this time is taken as it stands.
constexpr UINT AnswerTimeoutMs = 2000;

// Per-enumeration state passed to Collect through EnumWindows' LPARAM; the two pointers refer to
// the caller's strings, which stay alive because EnumWindows returns only after the last callback.
struct Search
{
    const std::wstring* title;
    const std::wstring* className;
    DWORD processId;
    std::vector<HWND> found;
};

// Reads at most 255 characters plus the terminator, so a longer title is cut and cannot equal a
// wanted title longer than that; ClassText below has the same limit.
std::wstring WindowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, ARRAYSIZE(text));
    return text;
}

std::wstring ClassText(HWND window)
{
    wchar_t text[256] = {};
    GetClassNameW(window, text, ARRAYSIZE(text));
    return text;
}

DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// Always returns TRUE, so enumeration goes on over every top-level window; a process id of 0 and
// an empty title or class each match any window.
BOOL CALLBACK Collect(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    if ((search->processId == 0 || ProcessOf(window) == search->processId) &&
        (search->title->empty() || WindowText(window) == *search->title) &&
        (search->className->empty() || ClassText(window) == *search->className))
        search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> Windows(const std::wstring& title, const std::wstring& className, DWORD processId)
{
    Search search{&title, &className, processId, {}};
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::string RectText(const RECT& rect)
{
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ")-(" +
           std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

Image Fail(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
    return {};
}

// Why the screen cannot show `area` (screen coordinates) of a window of another process whole: a part
// off the screen, or a visible window of a third process above it. Empty when it can.
std::string Obstruction(HWND root, const RECT& area)
{
    // The virtual screen spans all monitors, so its left and top can be negative.
    const RECT screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                         GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                         GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT inside;
    // The area lies whole on the screen only when its intersection equals itself: area (-5,
    // 0)-(100, 50) on a screen starting at (0, 0) intersects to (0, 0)-(100, 50), which differs,
    // so the off-screen text is returned.
    if (!IntersectRect(&inside, &area, &screen) || !EqualRect(&inside, &area))
        return "the area " + RectText(area) + " lies partly off the screen " + RectText(screen);
    const DWORD owner = ProcessOf(root);
    // Walks upward in Z order from the root, skipping hidden windows and windows of the captured
    // window's own process, and reports only the first other-process window whose rectangle
    // overlaps the area.
    for (HWND above = GetWindow(root, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV))
    {
        RECT rect;
        RECT overlap;
        if (!IsWindowVisible(above) || ProcessOf(above) == owner || !GetWindowRect(above, &rect) ||
            !IntersectRect(&overlap, &rect, &area))
            continue;
        return "the window is covered by the window \"" + Narrow(WindowText(above)) + "\" (" +
               Narrow(ClassText(above)) + ") of process " + std::to_string(ProcessOf(above));
    }
    return {};
}

// Deleter for the unique_ptr below; ReleaseDC must get the same window that GetDC or GetWindowDC
// was called with, so that window is kept here.
struct DcRelease
{
    HWND window;
    void operator()(HDC dc) const { ReleaseDC(window, dc); }
};
} // namespace

HWND FindTopLevelWindow(const std::wstring& title, const std::wstring& className, DWORD processId,
                        DWORD timeoutMs)
{
    // With a timeout of 0 the window list is searched once; front() is the first window
    // EnumWindows reported.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        const std::vector<HWND> found = Windows(title, className, processId);
        if (!found.empty())
            return found.front();
        if (GetTickCount64() >= deadline)
            return nullptr;
        Sleep(10);
    }
}

std::vector<HWND> TopLevelWindows(DWORD processId)
{
    return Windows({}, {}, processId);
}

Image CaptureWindow(HWND window, Area area, std::string* error)
{
    if (!IsWindow(window))
        return Fail(error, "no such window");
    // Raising and the obstruction check use the root, because a child window has no place in the
    // top-level Z order.
    const HWND root = GetAncestor(window, GA_ROOT);
    const bool foreign = ProcessOf(window) != GetCurrentProcessId();
    if (foreign)
    {
        SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The program handles what the raise exposed the next time it runs its messages; this returns
        // once it has run them.
        DWORD_PTR result = 0;
        // The result is not used; SMTO_ABORTIFHUNG and AnswerTimeoutMs keep a hung or slow program
        // from blocking the capture longer than 2 s.
        SendMessageTimeoutW(root, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AnswerTimeoutMs, &result);
    }
    // RDW_UPDATENOW paints only regions already invalid, for the window and all its children.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);

    RECT screenArea;
    if (area == Area::Client)
    {
        RECT client;
        GetClientRect(window, &client);
        POINT corner = {0, 0};
        ClientToScreen(window, &corner);
        // A client rectangle's left and top are 0, so right and bottom are the width and height
        // added to the client origin in screen coordinates.
        screenArea = {corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
    }
    else
    {
        GetWindowRect(window, &screenArea);
    }
    const int width = screenArea.right - screenArea.left;
    const int height = screenArea.bottom - screenArea.top;
    if (width <= 0 || height <= 0)
        return Fail(error, "the window's area is empty");
    if (foreign)
        if (std::string obstruction = Obstruction(root, screenArea); !obstruction.empty())
            return Fail(error, obstruction);

    // GetDC has its origin at the client corner and GetWindowDC at the window's top-left, matching
    // the two screen areas computed above, so BitBlt from (0, 0) copies exactly that area.
    const std::unique_ptr<HDC__, DcRelease> source(area == Area::Client ? GetDC(window) : GetWindowDC(window),
                                                   DcRelease{window});
    if (!source)
        return Fail(error, "the window has no DC");
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 of `bits` is the top row, as Image stores
    // it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC memory = CreateCompatibleDC(source.get());
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    Image image;
    if (bitmap != nullptr)
    {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, source.get(), 0, 0, SRCCOPY))
        {
            // GdiFlush makes GDI finish writing the DIB before its bits are read directly from
            // memory.
            GdiFlush();
            image = Image(width, height);
            const auto* pixels = static_cast<const uint32_t*>(bits);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.Set(x, y, pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
        }
        // The previous bitmap is selected back before DeleteObject, because a bitmap still
        // selected into a DC cannot be deleted.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    // The image stays empty when CreateDIBSection or BitBlt did not succeed; the message reports
    // the thread's last error code as read here.
    if (image.Empty())
        return Fail(error,
                    "BitBlt from the window's DC failed (error " + std::to_string(GetLastError()) + ")");
    return image;
}

} // namespace vq::wincapture
