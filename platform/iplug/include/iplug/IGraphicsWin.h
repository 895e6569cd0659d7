// The plug-in window on Win32: a child window of the host's parent that shows the software
// bitmap, forwards the mouse, shows tooltips and opens the file dialog.
#pragma once

#include "iplug/IGraphics.h"

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

class IGraphicsWin : public IGraphics
{
public:
    IGraphicsWin(IPlugBase* pPlug, int w, int h);
    ~IGraphicsWin() override;

    void* OpenWindow(void* pParentWnd) override;
    void CloseWindow() override;
    bool WindowIsOpen() const override { return mPlugWnd != nullptr; }
    bool PromptForFile(std::string* pFilename, EFileAction action, const std::string& dir,
                       const std::string& extensions) override;
    void DrawIText(const IText& text, const char* str, const IRECT& rect) override;

    HWND GetWindow() const { return mPlugWnd; }

protected:
    std::unique_ptr<LICE_IBitmap> LoadPNGResource(int ID) override;

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void PaintInto(HDC dc);
    void AddTooltips();
    HFONT GetFont(const IText& text);

    HWND mPlugWnd = nullptr;
    HWND mTooltipWnd = nullptr;
    UINT_PTR mTimer = 0;
    std::map<std::tuple<std::string, int, int>, HFONT> mFonts;
};
