// Number displays: a value shown as text on frame 0 of a bitmap, edited in place. A click opens an
// edit field over the display, a filter corrects the typing keystroke by keystroke, and leaving the
// field (Enter, a press outside it, or another window taking the focus) commits the value and posts
// WM_VALUE_CHANGED to the parent when the value changed. Values the owner sets never notify.
#pragma once

#include <afxwin.h>

#include <optional>
#include <string>

#include "panels/Button.h"
#include "panels/NumericControl.h"
#include "panels/PanelMessages.h"

namespace Vorq
{

class NumberDisplay : public Button, public NumericControl
{
    DECLARE_DYNAMIC(NumberDisplay)
public:
    static constexpr UINT EditId = 42;

    // The in-place edit field: Enter and every other key reach it inside a dialog; Enter or a press
    // outside it hides it, which takes its focus and so commits.
    class Edit : public CEdit
    {
        DECLARE_DYNAMIC(Edit)
    protected:
        DECLARE_MESSAGE_MAP()
        afx_msg UINT OnGetDlgCode();
        afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
        afx_msg void OnLButtonDown(UINT flags, CPoint point);
    };

    NumberDisplay() = default;

    // Called by the owner once the display's window exists: the hidden edit field (id 42) inside the
    // display, the slot's font for both, and the bitmap in Push mode. Specialisations then set their
    // range.
    virtual bool CreateEdit(FontSlot* font, uint32_t bitmapId);
    // Shows the value in the class's notation; repaints only when the text changes.
    virtual void UpdateText();

    bool SetValue(int32_t v) override;
    bool SetRange(int32_t min, int32_t max) override;

    // The edit field is open.
    bool IsEditing() const { return edit.GetSafeHwnd() != nullptr && edit.IsWindowVisible(); }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnClicked();
    afx_msg void OnEditUpdate();
    afx_msg void OnEditKillFocus();

    // The base's CreateEdit, then the class's range.
    bool CreateEditInRange(FontSlot* font, uint32_t bitmapId, int32_t min, int32_t max);
    // Puts the text on the display (window text) when it differs.
    void ShowText(const std::wstring& text);
    // Replaces the field's text when the filter gives a replacement, all of it selected.
    void ApplyFilter(const std::optional<std::wstring>& replacement);
    // Ends the edit and applies the value; posts WM_VALUE_CHANGED when the value changed.
    void Commit(int32_t newValue);
    std::wstring FieldText() const;
    // The edit field's text limit: the longer "%d" text of the two limits.
    void LimitToRange(int32_t min, int32_t max);

    Edit edit;

private:
    // The value and range whose text the display shows (none before its first text): a value set again
    // with both unchanged returns before formatting the text or reading the window's.
    struct Shown
    {
        int32_t value;
        int32_t minimum;
        int32_t maximum;
    };
    std::optional<Shown> shown;
};

// Microphone gain, 10 to 65 dB, shown "%d.00".
class MicNumber : public NumberDisplay
{
    DECLARE_DYNAMIC(MicNumber)
public:
    bool CreateEdit(FontSlot* font, uint32_t bitmapId) override;
    void UpdateText() override;

private:
    DECLARE_MESSAGE_MAP()
};

// Mixer gain, -32768 to 0 in 1/256 dB, "-INF" at the minimum, quarters of a dB.
class MixNumber : public NumberDisplay
{
    DECLARE_DYNAMIC(MixNumber)
public:
    bool CreateEdit(FontSlot* font, uint32_t bitmapId) override;
    void UpdateText() override;
    bool SetRange(int32_t min, int32_t max) override;

private:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnEditUpdate();
    afx_msg void OnEditKillFocus();
};

// Pan or balance, 0 to 40 about the centre 20: ">0<", "<n" and "n>".
class PanNumber : public NumberDisplay
{
    DECLARE_DYNAMIC(PanNumber)
public:
    bool CreateEdit(FontSlot* font, uint32_t bitmapId) override;
    void UpdateText() override;
    bool SetRange(int32_t min, int32_t max) override;

private:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnEditUpdate();
    afx_msg void OnEditKillFocus();
};

// Volume, -128 to 0 dB, "-INF" at the minimum, else "%d.0".
class VolNumber : public NumberDisplay
{
    DECLARE_DYNAMIC(VolNumber)
public:
    bool CreateEdit(FontSlot* font, uint32_t bitmapId) override;
    void UpdateText() override;

private:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnEditUpdate();
    afx_msg void OnEditKillFocus();
};

} // namespace Vorq
