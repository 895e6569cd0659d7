/*
 * A drop-down chooser built from two windows: a Button child (FaceId) that shows the current item,
 * and ComboList, a modal dialog that lists every item. Items live in the parallel vectors
 * itemTexts and itemData, which share indexes. Setup must run first to load the bitmaps and create
 * the face. A face click then opens the list, which sizes itself under the combo and captures the
 * mouse. A release over a row calls SetCurSel with notify set, which updates the face and posts
 * CBN_SELCHANGE to the parent.
 */
#include "panels/Combo.h"

#include "panels/PanelTemplates.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(ComboList, CDialog)

BEGIN_MESSAGE_MAP(ComboList, CDialog)
ON_WM_ERASEBKGND()
ON_WM_SHOWWINDOW()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

ComboList::ComboList(Combo& owner) : CDialog(IDD_COMBO_LIST, &owner), owner(owner) {}

bool ComboList::SetBitmap(uint32_t id)
{
    bitmap = BitmapCache::Get(id);
    if (bitmap == nullptr)
    {
        return false;
    }
    BITMAP info{};
    bitmap->GetBitmap(&info);
    // The strip holds two frames side by side, the right one for the selected row, and each row is
    // one strip high. For example, a 240 by 20 bitmap gives rows of 20 pixels and an offset of
    // 120.
    highlightOffset = info.bmWidth / 2;
    itemHeight = info.bmHeight;
    return true;
}

BOOL ComboList::OnInitDialog()
{
    CDialog::OnInitDialog();
    hover = -1;
    CRect face;
    owner.GetWindowRect(&face);
    // Five items of 20 pixels give a 100 pixel list that sits flush under the combo and is as wide
    // as it.
    MoveWindow(face.left, face.bottom, face.Width(), owner.GetCount() * itemHeight, TRUE);
    return TRUE;
}

void ComboList::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    // Taken once the list is shown: displaying a dialog box sends WM_CANCELMODE to the active
    // window, which is the list itself by then, and that releases a capture taken earlier.
    if (show)
    {
        SetCapture();
    }
}

BOOL ComboList::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    FontSlot* font = owner.GetFontSlot();
    CFont* previousFont = font != nullptr && *font ? dc->SelectObject(font->get()) : nullptr;
    if (bitmap != nullptr)
    {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* previousBitmap = memory.SelectObject(bitmap);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->SetBkMode(TRANSPARENT);
        for (int32_t i = 0; i < owner.GetCount(); ++i)
        {
            const int top = client.top + i * itemHeight;
            // Only the current selection, not the hovered row, gets the right-hand frame.
            const int sourceX = i == owner.GetCurSel() ? highlightOffset : 0;
            dc->BitBlt(client.left, top, client.Width(), itemHeight, &memory, sourceX, 0, SRCCOPY);
            CRect row(client.left + 4, top, client.right - 4, top + itemHeight);
            dc->DrawText(owner.GetItemText(i), &row, DT_SINGLELINE | DT_VCENTER);
        }
        memory.SelectObject(previousBitmap);
    }
    if (previousFont != nullptr)
    {
        dc->SelectObject(previousFont);
    }
    CBrush black(RGB(0, 0, 0));
    dc->FrameRect(&client, &black);
    return TRUE;
}

void ComboList::OnMouseMove(UINT, CPoint point)
{
    // RowAt ignores x, so under capture a move beside the list still yields a row.
    hover = RowAt(point);
}

void ComboList::OnLButtonUp(UINT, CPoint point)
{
    ::ReleaseCapture();
    CRect client;
    GetClientRect(&client);
    // The row under the release decides; a release on no row changes nothing, since a choice of
    // no item would reach the parent as a selection of index -1.
    hover = client.PtInRect(point) ? RowAt(point) : -1;
    if (hover < 0)
    {
        EndDialog(IDCANCEL);
        return;
    }
    owner.SetCurSel(hover, true);
    EndDialog(IDOK);
}

int32_t ComboList::RowAt(CPoint point) const
{
    // Guards the division below while no bitmap has set itemHeight.
    if (itemHeight <= 0 || point.y < 0)
    {
        return -1;
    }
    // With 20 pixel rows, y 45 gives row 2, and a row past the last item gives -1.
    const int32_t row = point.y / itemHeight;
    return row < owner.GetCount() ? row : -1;
}

IMPLEMENT_DYNAMIC(Combo, CWnd)

BEGIN_MESSAGE_MAP(Combo, CWnd)
ON_BN_CLICKED(Combo::FaceId, OnFaceClicked)
ON_WM_ENABLE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

Combo::Combo() : list(*this) {}

int32_t Combo::SetCurSel(int32_t index, bool notify)
{
    // A rejected index returns the current one and changes nothing; an index of -1 clears the face
    // text.
    if (!IsSelectable(index))
    {
        return current;
    }
    face.SetWindowText(index == -1 ? L"" : itemTexts[index].GetString());
    face.Invalidate(TRUE);
    current = index;
    if (notify)
    {
        // Posted rather than sent, so the parent sees the change after this call has returned.
        PostSelChange();
    }
    return current;
}

bool Combo::Setup(FontSlot* slot, uint32_t newFaceBitmap, uint32_t listBitmap)
{
    // The list bitmap is loaded before the slot is checked, so a false return for a null slot
    // still leaves the new list bitmap in place.
    if (!list.SetBitmap(listBitmap) || slot == nullptr)
    {
        return false;
    }
    font = slot;
    faceBitmap = newFaceBitmap;
    disabledFaceBitmap = 0;
    // The face is created only once, and a later Setup reuses it.
    if (face.GetSafeHwnd() == nullptr)
    {
        CRect client;
        GetClientRect(&client);
        if (!face.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, client, this, FaceId))
        {
            return false;
        }
    }
    face.SetFontSlot(font);
    if (!face.SetBitmap(faceBitmap, Push))
    {
        return false;
    }
    face.SetTextFormat(faceTextFormat);
    return true;
}

int32_t Combo::AddString(LPCTSTR text, int32_t data)
{
    CString item;
    // A text pointer that IS_INTRESOURCE accepts is a string resource ID, and the string is loaded
    // from the resources.
    if (IS_INTRESOURCE(text))
    {
        item.LoadString(static_cast<UINT>(reinterpret_cast<UINT_PTR>(text)));
    }
    else
    {
        item = text;
    }
    itemTexts.push_back(item);
    itemData.push_back(data);
    return GetCount() - 1;
}

void Combo::ResetContent()
{
    // Only the item vectors are cleared; current and the face text stay until the next SetCurSel.
    itemTexts.clear();
    itemData.clear();
}

bool Combo::SelectByData(int32_t data)
{
    const int32_t index = FindData(data);
    if (index < 0)
    {
        return false;
    }
    // There is no notification here, so state mirrored from the device by PollDevice does not
    // raise CBN_SELCHANGE.
    SetCurSel(index, false);
    return true;
}

int32_t Combo::GetItemData(int32_t index) const
{
    return index >= 0 && index < GetCount() ? itemData[index] : -1;
}

CString Combo::GetItemText(int32_t index) const
{
    return index >= 0 && index < GetCount() ? itemTexts[index] : CString();
}

void Combo::OnFaceClicked()
{
    list.DoModal();
}

void Combo::OnEnable(BOOL enable)
{
    if (enable)
    {
        face.SetBitmap(faceBitmap, Push);
    }
    else if (disabledFaceBitmap != 0)
    {
        face.SetBitmap(disabledFaceBitmap, Push);
    }
    face.EnableWindow(enable);
    face.Invalidate(TRUE);
}

BOOL Combo::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void Combo::PostSelChange()
{
    ::PostMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(m_hWnd));
}

int32_t Combo::FindData(int32_t data) const
{
    // The first match wins when several items share the same data.
    for (int32_t i = 0; i < GetCount(); ++i)
    {
        if (itemData[i] == data)
        {
            return i;
        }
    }
    return -1;
}

} // namespace Vorq
