// The plug-in window: a fixed-size list of controls drawn, in the order they were added, into a
// software bitmap that the platform window shows.
#pragma once

#include "iplug/IControl.h"
#include "iplug/IGraphicsStructs.h"
#include "iplug/LICE.h"

#include <memory>
#include <string>
#include <vector>

class IPlugBase;

class IGraphics
{
public:
    IGraphics(IPlugBase* pPlug, int w, int h);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    IPlugBase* GetPlug() { return mPlug; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    void AttachPanelBackground(const IColor& color);
    // Takes ownership; returns the control's index.
    int AttachControl(IControl* pControl);
    // nullptr for an index outside the list.
    IControl* GetControl(int idx);
    int NControls() const { return static_cast<int>(mControls.size()); }

    void EnableTooltips(bool enable) { mTooltipsEnabled = enable; }
    bool TooltipsEnabled() const { return mTooltipsEnabled; }

    // A strip from the module's PNG resource ID; the name tells which file it was made from. A
    // resource that cannot be decoded gives an empty bitmap, which draws nothing.
    IBitmap LoadIBitmap(int ID, const char* name, int nStates = 1, bool framesAreHorizontal = false);

    void SetAllControlsDirty();
    // Shows a parameter's value on every control bound to it.
    void SetParameterFromPlug(int paramIdx, double value, bool normalized);

    // Drawing, on the GUI thread.
    void FillIRect(const IColor& color, const IRECT& rect);
    // Draws the frame that starts at (srcX, srcY) of the strip at the rectangle's top-left corner.
    void DrawBitmap(const IBitmap& bitmap, const IRECT& rect, int srcX, int srcY);
    virtual void DrawIText(const IText& text, const char* str, const IRECT& rect) = 0;
    // Redraws every control when any is dirty; returns whether it drew.
    bool DrawDirtyControls();
    LICE_IBitmap* GetDrawBitmap() { return mDrawBitmap.get(); }

    // Mouse input in window coordinates, on the GUI thread.
    void OnMouseDown(int x, int y, const IMouseMod& mod);
    void OnMouseUp(int x, int y, const IMouseMod& mod);
    void OnMouseDblClick(int x, int y, const IMouseMod& mod);
    // The topmost control under the point, or -1.
    int GetMouseControlIdx(int x, int y) const;

    virtual void* OpenWindow(void* pParentWnd) = 0;
    virtual void CloseWindow() = 0;
    virtual bool WindowIsOpen() const = 0;
    // Shows the file dialog. pFilename holds the proposed file on entry and the chosen one (UTF-8)
    // on return, empty when the user cancelled. Returns whether a file was chosen.
    virtual bool PromptForFile(std::string* pFilename, EFileAction action, const std::string& dir,
                               const std::string& extensions) = 0;

protected:
    virtual std::unique_ptr<LICE_IBitmap> LoadPNGResource(int ID) = 0;
    void SetDrawBitmap(std::unique_ptr<LICE_IBitmap> bitmap) { mDrawBitmap = std::move(bitmap); }

private:
    IPlugBase* mPlug;
    int mWidth;
    int mHeight;
    bool mTooltipsEnabled = false;
    std::vector<std::unique_ptr<IControl>> mControls;
    std::vector<std::unique_ptr<LICE_IBitmap>> mBitmaps;
    std::unique_ptr<LICE_IBitmap> mDrawBitmap;
};

// The window of this platform (a Win32 child window).
IGraphics* MakeGraphics(IPlugBase* pPlug, int w, int h);
