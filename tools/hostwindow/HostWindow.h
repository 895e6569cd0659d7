// The test hosts' editor window: a real top-level window that a plug-in opens its editor in, with
// the mouse actions a user makes on the editor and a pixel capture of what it shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestHost
{

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top-down

    uint32_t At(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    }
    // Whether any pixel of the rectangle [left, right) x [top, bottom) has the colour.
    bool Contains(int left, int top, int right, int bottom, uint32_t colour) const;
    // Pixels of the rectangle that are not the colour.
    int CountOther(int left, int top, int right, int bottom, uint32_t colour) const;
    // A 24-bit BMP, for looking at a failure.
    bool SaveBmp(const std::wstring& path) const;
};

class HostWindow
{
public:
    // Client area of width x height; each new window takes its own place on the screen so that
    // windows of one test never cover each other.
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return mWindow; }
    // The plug-in's editor: the first child window, or nullptr.
    HWND PluginWindow() const;

    // Mouse actions in editor coordinates, posted as Windows posts them, then pumped.
    void Click(int x, int y);
    void DoubleClick(int x, int y);

    // Has the editor paint its client area into a bitmap now and returns the pixels.
    Image Capture() const;

    // The editor's tooltips in the order its tooltip window holds them: text and the rectangle of
    // the editor's client area that shows it.
    struct Tooltip
    {
        std::wstring text;
        RECT rect;
    };
    std::vector<Tooltip> Tooltips() const;
    // Texts of the editor's tooltips, from its tooltip window.
    std::vector<std::wstring> TooltipTexts() const;

private:
    HWND mWindow = nullptr;
};

} // namespace TestHost
