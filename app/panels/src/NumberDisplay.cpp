/*
 * A button that shows a NumericControl value as text and, when clicked, lays a child edit field
 * over itself for typing a new value. A click copies the shown text into the field, selects it,
 * shows it, gives it focus and gives it mouse capture. Every EN_UPDATE passes the field text
 * through a notation's Filter and writes back any replacement. Loss of focus commits the text
 * through the notation's Commit, hides the field, and posts WM_VALUE_CHANGED to the parent when
 * the value changed. The subclasses pick the notation, the default range and the field's length
 * limit. The Shown record holds what was last rendered, so redundant redraws are skipped.
 */
#include "panels/NumberDisplay.h"

#include <algorithm>

#include "panels/Notation.h"

namespace Vorq
{

// IMPLEMENT_DYNAMIC spelled out: the macro pastes the class name into the member's name, which a
// nested class's qualified name cannot form.
const CRuntimeClass NumberDisplay::Edit::classEdit = {"NumberDisplay::Edit", sizeof(NumberDisplay::Edit),
                                                      0xFFFF, nullptr, RUNTIME_CLASS(CEdit)};
// Returns the hand-built record above, so IsKindOf and dynamic downcasts see the field as a CEdit
// subclass.
CRuntimeClass* NumberDisplay::Edit::GetRuntimeClass() const
{
    return RUNTIME_CLASS(Edit);
}

BEGIN_MESSAGE_MAP(NumberDisplay::Edit, CEdit)
ON_WM_GETDLGCODE()
ON_WM_CHAR()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

UINT NumberDisplay::Edit::OnGetDlgCode()
{
    // Asking for all keys makes Enter reach OnChar instead of being taken by the dialog manager.
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS;
}

void NumberDisplay::Edit::OnChar(UINT ch, UINT, UINT)
{
    // Enter hides the field instead of going to the edit control; the value is committed by the
    // focus-loss handler.
    if (ch == VK_RETURN)
    {
        ShowWindow(SW_HIDE);
        return;
    }
    Default();
}

void NumberDisplay::Edit::OnLButtonDown(UINT, CPoint point)
{
    // While the field holds the capture every press reaches it; one outside ends the edit, one
    // inside is taken without moving the caret.
    CRect client;
    // The point is in client coordinates; under capture, presses outside the field arrive here
    // too.
    GetClientRect(&client);
    if (!client.PtInRect(point))
    {
        ShowWindow(SW_HIDE);
    }
}

IMPLEMENT_DYNAMIC(NumberDisplay, Button)

BEGIN_MESSAGE_MAP(NumberDisplay, Button)
ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
ON_EN_UPDATE(NumberDisplay::EditId, OnEditUpdate)
ON_EN_KILLFOCUS(NumberDisplay::EditId, OnEditKillFocus)
END_MESSAGE_MAP()

bool NumberDisplay::CreateEdit(FontSlot* slot, uint32_t bitmapId)
{
    // A null slot fails before any window is created.
    if (slot == nullptr)
    {
        return false;
    }
    CRect area;
    GetClientRect(&area);
    // The field sits one pixel inside the button, leaving its border visible.
    area.DeflateRect(1, 1);
    if (!edit.Create(WS_CHILD | ES_CENTER, area, this, EditId))
    {
        return false;
    }
    // An empty slot sends a null font handle, which makes the edit control use the system font.
    edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(*slot ? slot->get()->GetSafeHandle() : nullptr),
                     TRUE);
    SetFontSlot(slot);
    // Success of the whole setup is the success of loading the face bitmap.
    return SetBitmap(bitmapId, Push);
}

bool NumberDisplay::CreateEditInRange(FontSlot* slot, uint32_t bitmapId, int32_t min, int32_t max)
{
    // The qualified call runs this class's version even if a subclass overrides CreateEdit. The
    // subclass versions call CreateEditInRange themselves, so dispatching to them here would
    // recurse.
    if (!NumberDisplay::CreateEdit(slot, bitmapId))
    {
        return false;
    }
    SetRange(min, max);
    return true;
}

void NumberDisplay::UpdateText()
{
    ShowText(PlainNotation::Text(value));
}

bool NumberDisplay::SetValue(int32_t v)
{
    const bool changed = NumericControl::SetValue(v);
    // A redraw is skipped only when the clamped value did not change and the last render used this
    // same value and range. A range change at the same value, or the first call, still renders.
    // The return value reports only the value change.
    if (!changed && shown && shown->value == value && shown->minimum == minimum && shown->maximum == maximum)
    {
        return false;
    }
    UpdateText();
    return changed;
}

bool NumberDisplay::SetRange(int32_t min, int32_t max)
{
    // An unchanged range succeeds without touching the field limit or the text.
    if (min == minimum && max == maximum)
    {
        return true;
    }
    if (!NumericControl::SetRange(min, max))
    {
        return false;
    }
    // The length limit is set from the new limits before the value is re-clamped into them.
    LimitToRange(min, max);
    // SetValue re-clamps the value and renders the text when needed. The extra full invalidate
    // happens only when clamping moved the value.
    if (SetValue(value))
    {
        Invalidate(TRUE);
    }
    return true;
}

void NumberDisplay::OnClicked()
{
    // Until CreateEdit has made the field, a click does nothing here.
    if (edit.GetSafeHwnd() == nullptr)
    {
        return;
    }
    CString text;
    GetWindowText(text);
    edit.SetWindowText(text);
    // Selecting everything lets the first keystroke replace the old text.
    edit.SetSel(0, -1);
    edit.SendMessage(EM_SCROLLCARET);
    edit.ShowWindow(SW_SHOW);
    edit.SetFocus();
    // Capture sends presses outside the field to Edit::OnLButtonDown, which then hides the field.
    edit.SetCapture();
}

void NumberDisplay::OnEditUpdate()
{
    ApplyFilter(PlainNotation::Filter(FieldText()));
}

void NumberDisplay::OnEditKillFocus()
{
    Commit(PlainNotation::Commit(FieldText()));
}

void NumberDisplay::ShowText(const std::wstring& text)
{
    CString windowText;
    GetWindowText(windowText);
    // The text is set and repainted only when it differs, avoiding flicker. The render record is
    // updated either way.
    if (text != windowText.GetString())
    {
        SetWindowText(text.c_str());
        Invalidate(TRUE);
    }
    shown = Shown{value, minimum, maximum};
}

void NumberDisplay::ApplyFilter(const std::optional<std::wstring>& replacement)
{
    if (!replacement)
    {
        return;
    }
    // Replacing the text starts this filter once more, which then keeps it.
    edit.SetWindowText(replacement->c_str());
    // The whole replacement is selected again, so further typing overwrites it.
    edit.SetSel(0, -1);
    edit.SendMessage(EM_SCROLLCARET);
}

void NumberDisplay::Commit(int32_t newValue)
{
    // Capture is released only if the field still holds it, so capture taken by another window is
    // left alone.
    if (::GetCapture() == edit.GetSafeHwnd())
    {
        ::ReleaseCapture();
    }
    edit.ShowWindow(SW_HIDE);
    // The parent gets the clamped value, sign-extended into WPARAM, and this control's ID in
    // LPARAM; MainView::OnValueChanged reads them that way. Nothing is posted when the typed value
    // equals the old one after clamping.
    if (SetValue(newValue))
    {
        ::PostMessageW(::GetParent(m_hWnd), WM_VALUE_CHANGED,
                       static_cast<WPARAM>(static_cast<INT_PTR>(value)), static_cast<LPARAM>(GetDlgCtrlID()));
    }
}

std::wstring NumberDisplay::FieldText() const
{
    CString text;
    edit.GetWindowText(text);
    return text.GetString();
}

void NumberDisplay::LimitToRange(int32_t min, int32_t max)
{
    if (edit.GetSafeHwnd() != nullptr)
    {
        // The limit is the longer decimal form of the two limits: -100..50 allows four characters,
        // "-100".
        const size_t longer = std::max(std::to_wstring(min).size(), std::to_wstring(max).size());
        edit.LimitText(static_cast<int>(longer));
    }
}

IMPLEMENT_DYNAMIC(MicNumber, NumberDisplay)
BEGIN_MESSAGE_MAP(MicNumber, NumberDisplay)
END_MESSAGE_MAP()

bool MicNumber::CreateEdit(FontSlot* slot, uint32_t bitmapId)
{
    // The range 10..65 is shown as "10.00" to "65.00". Editing uses the plain filter and commit,
    // since this class maps no edit handlers of its own.
    return CreateEditInRange(slot, bitmapId, 10, 65);
}

void MicNumber::UpdateText()
{
    ShowText(MicNotation::Text(value));
}

IMPLEMENT_DYNAMIC(MixNumber, NumberDisplay)
BEGIN_MESSAGE_MAP(MixNumber, NumberDisplay)
ON_EN_UPDATE(NumberDisplay::EditId, OnEditUpdate)
ON_EN_KILLFOCUS(NumberDisplay::EditId, OnEditKillFocus)
END_MESSAGE_MAP()

bool MixNumber::CreateEdit(FontSlot* slot, uint32_t bitmapId)
{
    // INT16_MIN..0 covers whole parts -128..0 in the mixer's 1/256 format; the minimum itself
    // shows as "-INF".
    return CreateEditInRange(slot, bitmapId, INT16_MIN, 0);
}

void MixNumber::UpdateText()
{
    ShowText(MixNotation::Text(value, minimum));
}

bool MixNumber::SetRange(int32_t min, int32_t max)
{
    // Unlike the base version, this does not skip an unchanged range and does not re-clamp the
    // value.
    if (!NumericControl::SetRange(min, max))
    {
        return false;
    }
    if (edit.GetSafeHwnd() != nullptr)
    {
        // Six characters fit a gain such as "-12.25".
        edit.LimitText(6);
    }
    // The text is rendered again because the "-INF" test depends on the new minimum.
    UpdateText();
    return true;
}

void MixNumber::OnEditUpdate()
{
    ApplyFilter(MixNotation::Filter(FieldText()));
}

void MixNumber::OnEditKillFocus()
{
    Commit(MixNotation::Commit(FieldText(), minimum));
}

IMPLEMENT_DYNAMIC(PanNumber, NumberDisplay)
BEGIN_MESSAGE_MAP(PanNumber, NumberDisplay)
ON_EN_UPDATE(NumberDisplay::EditId, OnEditUpdate)
ON_EN_KILLFOCUS(NumberDisplay::EditId, OnEditKillFocus)
END_MESSAGE_MAP()

bool PanNumber::CreateEdit(FontSlot* slot, uint32_t bitmapId)
{
    // The range 0..2*Centre puts the centre value in the middle.
    return CreateEditInRange(slot, bitmapId, 0, 2 * PanNotation::Centre);
}

void PanNumber::UpdateText()
{
    ShowText(PanNotation::Text(value));
}

bool PanNumber::SetRange(int32_t min, int32_t max)
{
    if (!NumericControl::SetRange(min, max))
    {
        return false;
    }
    if (edit.GetSafeHwnd() != nullptr)
    {
        // The limit is the length of min - Centre in decimal. For the default minimum of 0, that
        // is the negative Centre, whose minus sign leaves room for a "<" or "-" before Centre's
        // digits.
        edit.LimitText(static_cast<int>(std::to_wstring(int64_t{min} - PanNotation::Centre).size()));
    }
    if (SetValue(value))
    {
        Invalidate(TRUE);
    }
    return true;
}

void PanNumber::OnEditUpdate()
{
    ApplyFilter(PanNotation::Filter(FieldText()));
}

void PanNumber::OnEditKillFocus()
{
    Commit(PanNotation::Commit(FieldText()));
}

IMPLEMENT_DYNAMIC(VolNumber, NumberDisplay)
BEGIN_MESSAGE_MAP(VolNumber, NumberDisplay)
ON_EN_UPDATE(NumberDisplay::EditId, OnEditUpdate)
ON_EN_KILLFOCUS(NumberDisplay::EditId, OnEditKillFocus)
END_MESSAGE_MAP()

bool VolNumber::CreateEdit(FontSlot* slot, uint32_t bitmapId)
{
    // The lowest value, VolNotation::Silence, is shown as "-INF".
    return CreateEditInRange(slot, bitmapId, VolNotation::Silence, 0);
}

void VolNumber::UpdateText()
{
    ShowText(VolNotation::Text(value, minimum));
}

void VolNumber::OnEditUpdate()
{
    ApplyFilter(VolNotation::Filter(FieldText()));
}

void VolNumber::OnEditKillFocus()
{
    Commit(VolNotation::Commit(FieldText()));
}

} // namespace Vorq
