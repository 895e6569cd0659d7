/*
 * Implements the base control and the panel, bitmap, text and file-selector controls that
 * IGraphics draws. Values arrive from the plug-in through SetValueFromPlug, which records the
 * first value as the default and marks the control dirty only on a real change; SetDirty(true)
 * sends the control's own value back to the plug-in. Text controls keep their text and style under
 * a lock, so the plug-in can change them while a draw copies them. The file selector runs its
 * dialog on the clicking thread and hands the result out at most once through TakeSelectedFile.
 */
#include "iplug/IControl.h"

#include "iplug/IGraphics.h"
#include "iplug/IPlugBase.h"

#include <cmath>

IControl::IControl(IPlugBase* pPlug, const IRECT& rect, int paramIdx)
    : mPlug(pPlug), mRECT(rect), mParamIdx(paramIdx)
{
}

void IControl::SetValueFromPlug(double value)
{
    // -1 marks a default that is still unset, so the compare-exchange succeeds only for the first
    // value.
    double unset = -1.0;
    mDefaultValue.compare_exchange_strong(unset, value);
    // Dirty is set only when the stored value changes, so repeating a value causes no redraw.
    if (mValue.exchange(value) != value)
        mDirty = true;
}

void IControl::SetDirty(bool pushParamToPlug)
{
    mDirty = true;
    // The value goes to the plug-in only when asked for and only for controls bound to a
    // parameter; a negative index just redraws.
    if (pushParamToPlug && mParamIdx >= 0)
        mPlug->SetParameterFromGUI(mParamIdx, mValue.load());
}

IPanelControl::IPanelControl(IPlugBase* pPlug, const IRECT& rect, const IColor& color)
    : IControl(pPlug, rect), mColor(color)
{
}

void IPanelControl::Draw(IGraphics* pGraphics)
{
    pGraphics->FillIRect(mColor, mRECT);
}

IBitmapControl::IBitmapControl(IPlugBase* pPlug, int x, int y, int paramIdx, const IBitmap& bitmap)
    : IControl(pPlug, IRECT(x, y, x + bitmap.FrameWidth(), y + bitmap.FrameHeight()), paramIdx),
      mBitmap(bitmap)
{
}

// Maps the value, clamped to 0..1, to the nearest of N frames: with N = 5 and value 0.6, 0.6 * 4 +
// 0.5 = 2.9 floors to frame 2. A bitmap with one frame or none always shows frame 0.
int IBitmapControl::CurrentFrame() const
{
    if (mBitmap.N <= 1)
        return 0;
    const double value = std::fmin(std::fmax(GetValue(), 0.0), 1.0);
    return static_cast<int>(std::floor(value * (mBitmap.N - 1) + 0.5));
}

void IBitmapControl::Draw(IGraphics* pGraphics)
{
    const int frame = CurrentFrame();
    // Frames lie side by side or stacked, and the source offset advances one frame width or height
    // per frame index.
    if (mBitmap.mFramesAreHorizontal)
        pGraphics->DrawBitmap(mBitmap, mRECT, frame * mBitmap.FrameWidth(), 0);
    else
        pGraphics->DrawBitmap(mBitmap, mRECT, 0, frame * mBitmap.FrameHeight());
}

void IBitmapControl::OnMouseDblClick(int, int, const IMouseMod&)
{
    const double first = GetDefaultValue();
    // A negative default means none was ever set, so the control falls back to 0 before it pushes
    // the value to the plug-in.
    mValue = first < 0.0 ? 0.0 : first;
    SetDirty(true);
}

ITextControl::ITextControl(IPlugBase* pPlug, const IRECT& rect, const IText& text, const char* str)
    : IControl(pPlug, rect), mText(text), mStr(str)
{
}

void ITextControl::Draw(IGraphics* pGraphics)
{
    IText text;
    std::string str;
    {
        // Text and style are copied under the lock and drawn after it is released, so the lock is
        // not held during drawing.
        std::lock_guard lock(mLock);
        text = mText;
        str = mStr;
    }
    pGraphics->DrawIText(text, str.c_str(), mRECT);
}

void ITextControl::SetTextFromPlug(const char* str)
{
    {
        std::lock_guard lock(mLock);
        // Unchanged text returns without a redraw; a change only redraws and pushes no parameter.
        if (mStr == str)
            return;
        mStr = str;
    }
    SetDirty(false);
}

void ITextControl::SetTextColor(const IColor& color)
{
    {
        std::lock_guard lock(mLock);
        if (mText.mColor == color)
            return;
        mText.mColor = color;
    }
    SetDirty(false);
}

std::string ITextControl::GetText() const
{
    std::lock_guard lock(mLock);
    return mStr;
}

IColor ITextControl::GetTextColor() const
{
    std::lock_guard lock(mLock);
    return mText.mColor;
}

IText ITextControl::GetIText() const
{
    std::lock_guard lock(mLock);
    return mText;
}

IFileSelectorControl::IFileSelectorControl(IPlugBase* pPlug, const IRECT& rect, int paramIdx,
                                           const IBitmap& bitmap, EFileAction action, const char* dir,
                                           const char* extensions)
    : IControl(pPlug, rect, paramIdx), mBitmap(bitmap), mFileAction(action), mDir(dir),
      mExtensions(extensions)
{
}

void IFileSelectorControl::Draw(IGraphics* pGraphics)
{
    pGraphics->DrawBitmap(mBitmap, mRECT, 0, 0);
}

void IFileSelectorControl::OnMouseDown(int, int, const IMouseMod&)
{
    IGraphics* graphics = mPlug->GetGUI();
    // Ignored when there is no window or while a dialog is already open.
    if (graphics == nullptr || mState.load() == kFSSelecting)
        return;
    // The clicking thread is recorded so that TakeSelectedFile answers only on it; the dialog then
    // starts from the last selected file.
    mDialogThread = std::this_thread::get_id();
    mState = kFSSelecting;
    std::string file;
    GetLastSelectedFileForPlug(&file);
    const bool chosen = graphics->PromptForFile(&file, mFileAction, mDir, mExtensions);
    {
        std::lock_guard lock(mLock);
        // A cancel chooses no other file: the next dialog offers the current one again.
        if (chosen)
            mFile = file;
        mDialogResult = chosen ? file : std::string();
    }
    // kFSDone lasts only through SetDirty(true), so the plug-in's reaction to that parameter push,
    // on this thread, is the one moment TakeSelectedFile can return this result.
    mState = kFSDone;
    SetDirty(true);
    // A report that did not take the file leaves nothing pending for later, host-made reports.
    mState = kFSNone;
}

void IFileSelectorControl::GetLastSelectedFileForPlug(std::string* pFile) const
{
    std::lock_guard lock(mLock);
    *pFile = mFile;
}

void IFileSelectorControl::SetLastSelectedFileFromPlug(const char* file)
{
    std::lock_guard lock(mLock);
    mFile = file;
}

// Succeeds at most once per dialog, only on the dialog's thread and only while the state is
// kFSDone; the compare-exchange makes a second take fail. A cancelled dialog yields an empty
// string.
bool IFileSelectorControl::TakeSelectedFile(std::string* pFile)
{
    if (mState.load() != kFSDone || std::this_thread::get_id() != mDialogThread)
        return false;
    EFileSelectorState done = kFSDone;
    if (!mState.compare_exchange_strong(done, kFSNone))
        return false;
    std::lock_guard lock(mLock);
    *pFile = mDialogResult;
    return true;
}
