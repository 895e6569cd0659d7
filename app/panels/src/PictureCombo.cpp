/*
 * Combo boxes whose closed face shows a bitmap for the chosen item. AddItem stores a face bitmap
 * for each item in step with the item indexes, and SetCurSel swaps the face to that bitmap.
 * ShowFace reloads only when the bitmap changes. AiTypeCombo and FilterCombo set the face and
 * current index directly, without notifying anyone.
 */
#include "panels/PictureCombo.h"

#include "PanelBitmaps.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(PictureCombo, Combo)
BEGIN_MESSAGE_MAP(PictureCombo, Combo)
END_MESSAGE_MAP()

int32_t PictureCombo::SetCurSel(int32_t index, bool notify)
{
    if (!IsSelectable(index))
    {
        // An unselectable index changes nothing and returns the old selection.
        return current;
    }
    // An item added by AddString has no picture: the face keeps the one it shows.
    if (index != -1 && static_cast<size_t>(index) < itemFaces.size())
    {
        ShowFace(itemFaces[index]);
    }
    face.Invalidate(TRUE);
    current = index;
    if (notify)
    {
        PostSelChange();
    }
    return current;
}

int32_t PictureCombo::AddItem(LPCTSTR text, uint32_t faceBitmap, int32_t data)
{
    const int32_t index = AddString(text, data);
    // Face bitmaps are stored in insertion order, matching the item index returned by AddString.
    itemFaces.push_back(faceBitmap);
    return index;
}

void PictureCombo::ShowFace(uint32_t faceBitmap)
{
    if (faceBitmap != shownFace)
    {
        shownFace = faceBitmap;
        face.SetBitmap(faceBitmap, Push);
    }
}

IMPLEMENT_DYNAMIC(AiTypeCombo, PictureCombo)
BEGIN_MESSAGE_MAP(AiTypeCombo, PictureCombo)
END_MESSAGE_MAP()

void AiTypeCombo::ShowType(uint32_t faceBitmap, int32_t data)
{
    ShowFace(faceBitmap);
    // The current index is found by item data; nothing is invalidated and no change is posted.
    current = FindData(data);
}

IMPLEMENT_DYNAMIC(FilterCombo, PictureCombo)
BEGIN_MESSAGE_MAP(FilterCombo, PictureCombo)
END_MESSAGE_MAP()

bool FilterCombo::Fill(FontSlot* slot, bool withRiaa)
{
    if (!Setup(slot, IDB_FILTER_FLAT, IDB_LIST_SMALL))
    {
        return false;
    }
    AddItem(L"Flat", IDB_FILTER_FLAT, 0);
    AddItem(L"80Hz", IDB_FILTER_80HZ, 1);
    if (withRiaa)
    {
        AddItem(L"RIAA", IDB_FILTER_RIAA, 2);
    }
    return true;
}

void FilterCombo::Select(uint8_t filter)
{
    // The order matches Fill's item data 0, 1 and 2.
    static constexpr uint32_t Faces[] = {IDB_FILTER_FLAT, IDB_FILTER_80HZ, IDB_FILTER_RIAA};
    if (filter < std::size(Faces))
    {
        ShowFace(Faces[filter]);
    }
    current = filter;
}

} // namespace Vorq
