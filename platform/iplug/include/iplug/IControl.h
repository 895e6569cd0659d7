// Controls of the plug-in window. A control's value and looks may be set from the audio thread
// (the plug-in updates its status there) while the GUI thread draws, so that state is atomic or
// copied under a small per-control lock; drawing never holds that lock while it calls GDI.
#pragma once

#include "iplug/IGraphicsStructs.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class IGraphics;
class IPlugBase;

enum EFileAction
{
    kFileOpen,
    kFileSave
};

class IControl
{
public:
    // paramIdx -1: the control is bound to no parameter.
    IControl(IPlugBase* pPlug, const IRECT& rect, int paramIdx = -1);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    virtual void Draw(IGraphics* pGraphics) = 0;
    virtual void OnMouseDown(int /*x*/, int /*y*/, const IMouseMod& /*mod*/) {}
    virtual void OnMouseUp(int /*x*/, int /*y*/, const IMouseMod& /*mod*/) {}
    virtual void OnMouseDblClick(int /*x*/, int /*y*/, const IMouseMod& /*mod*/) {}

    // The plug-in's value (normalised 0..1); the first value given becomes the control's default.
    void SetValueFromPlug(double value);
    double GetValue() const { return mValue.load(); }
    double GetDefaultValue() const { return mDefaultValue.load(); }
    int ParamIdx() const { return mParamIdx; }
    const IRECT& GetRECT() const { return mRECT; }

    void SetTooltip(const char* tooltip) { mTooltip = tooltip; }
    const std::string& GetTooltip() const { return mTooltip; }

    // Marks the control for redrawing; with pushParamToPlug a bound parameter takes the control's
    // value and the plug-in and its host hear of the change.
    void SetDirty(bool pushParamToPlug = true);
    bool IsDirty() const { return mDirty.load(); }
    // Returns whether the control was dirty and marks it clean.
    bool TakeDirty() { return mDirty.exchange(false); }

protected:
    IPlugBase* mPlug;
    IRECT mRECT;
    int mParamIdx;
    std::atomic<double> mValue{0.0};

private:
    std::atomic<double> mDefaultValue{-1.0};
    std::atomic<bool> mDirty{true};
    std::string mTooltip;
};

class IPanelControl : public IControl
{
public:
    IPanelControl(IPlugBase* pPlug, const IRECT& rect, const IColor& color);
    void Draw(IGraphics* pGraphics) override;

private:
    IColor mColor;
};

// Shows the frame of its strip that its value selects: round(value * (frames - 1)).
class IBitmapControl : public IControl
{
public:
    // One frame large at (x, y).
    IBitmapControl(IPlugBase* pPlug, int x, int y, int paramIdx, const IBitmap& bitmap);
    void Draw(IGraphics* pGraphics) override;
    // Back to the first value, reported as a change of the parameter.
    void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;
    int CurrentFrame() const;

private:
    IBitmap mBitmap;
};

class ITextControl : public IControl
{
public:
    ITextControl(IPlugBase* pPlug, const IRECT& rect, const IText& text, const char* str);
    void Draw(IGraphics* pGraphics) override;

    // Both mark the control only when what it shows changes.
    void SetTextFromPlug(const char* str);
    void SetTextColor(const IColor& color);
    std::string GetText() const;
    IColor GetTextColor() const;
    IText GetIText() const;

private:
    mutable std::mutex mLock;
    IText mText;
    std::string mStr;
};

// A button that opens the file dialog and reports a change of its parameter when the dialog
// closes. The report carries the chosen file, or an empty one after a cancel; the current file, which
// the next dialog offers, becomes the chosen file and stays as it was after a cancel.
class IFileSelectorControl : public IControl
{
public:
    enum EFileSelectorState
    {
        kFSNone,
        kFSSelecting,
        kFSDone
    };

    IFileSelectorControl(IPlugBase* pPlug, const IRECT& rect, int paramIdx, const IBitmap& bitmap,
                         EFileAction action, const char* dir = "", const char* extensions = "");
    void Draw(IGraphics* pGraphics) override;
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;

    // The current file. Paths are UTF-8.
    void GetLastSelectedFileForPlug(std::string* pFile) const;
    void SetLastSelectedFileFromPlug(const char* file);
    EFileSelectorState GetState() const { return mState.load(); }
    // Hands out the file of a dialog that has just closed, once: true (and the file, empty after a
    // cancel) only inside the change report that the dialog's closing makes, on its thread.
    bool TakeSelectedFile(std::string* pFile);

private:
    IBitmap mBitmap;
    EFileAction mFileAction;
    std::string mDir;
    std::string mExtensions;
    mutable std::mutex mLock;
    std::string mFile;
    std::string mDialogResult;
    std::atomic<EFileSelectorState> mState{kFSNone};
    std::atomic<std::thread::id> mDialogThread;
};
