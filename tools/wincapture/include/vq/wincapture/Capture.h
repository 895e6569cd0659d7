#pragma once
// Pictures of real windows, of this process or of another: BitBlt from the window's own DC into a 32-bit
// image (PrintWindow under Wine draws only the erased background).
#include <windows.h>

#include <string>
#include <vector>

#include <vq/wincapture/Image.h>

namespace vq::wincapture
{

enum class Area
{
    Client, // the client area, (0, 0) at its top-left corner
    Window, // the whole window with its frame and caption
};

// The first top-level window whose title and class equal the given ones (an empty text matches any) and,
// when `processId` is not 0, that belongs to that process; waits up to `timeoutMs` for one to appear.
// nullptr when none did.
HWND FindTopLevelWindow(const std::wstring& title, const std::wstring& className = {}, DWORD processId = 0,
                        DWORD timeoutMs = 0);
// Every top-level window of a process, visible or not, from the top of the Z order down.
std::vector<HWND> TopLevelWindows(DWORD processId);

// Paints what the window has left to paint (UpdateWindow: nothing is invalidated, so a control that
// failed to repaint shows as it is) and copies the area from its DC. A window of this process is read
// from its own surface, whatever covers it. A window of another process is read from the screen: it is
// first raised to the top (not activated), and a window of a third process that still covers it, or a
// part of it off the screen, makes the capture fail with a text that says so. On failure the image is
// empty and `error` holds the reason.
Image CaptureWindow(HWND window, Area area = Area::Client, std::string* error = nullptr);

} // namespace vq::wincapture
