// Combos whose face shows a picture per item instead of the item's text: the input type
// (AiTypeCombo) and the input filter (FilterCombo). Both share PictureCombo's item pictures and
// selection.
#pragma once

#include "PanelBitmaps.h"
#include "panels/Combo.h"

namespace Vorq
{

class PictureCombo : public Combo
{
    DECLARE_DYNAMIC(PictureCombo)
public:
    // As Combo::SetCurSel, but the face takes the item's picture and keeps its text.
    int32_t SetCurSel(int32_t index, bool notify) override;
    // Appends an item with the picture its face shows; returns its index.
    int32_t AddItem(LPCTSTR text, uint32_t faceBitmap, int32_t data);
    uint32_t GetShownFace() const { return shownFace; }

protected:
    // Gives the face a picture when it differs from the one shown.
    void ShowFace(uint32_t faceBitmap);

    std::vector<uint32_t> itemFaces;
    uint32_t shownFace = IDB_TYPE_LINE;

private:
    DECLARE_MESSAGE_MAP()
};

class AiTypeCombo : public PictureCombo
{
    DECLARE_DYNAMIC(AiTypeCombo)
public:
    // Shows what the interface reports, without notification: the face picture of its input type
    // and the first item with that data as the current one (none when no item has it).
    void ShowType(uint32_t faceBitmap, int32_t data);

private:
    DECLARE_MESSAGE_MAP()
};

class FilterCombo : public PictureCombo
{
    DECLARE_DYNAMIC(FilterCombo)
public:
    // Set-up with face IDB_FILTER_FLAT and list IDB_LIST_SMALL, then "Flat" (0), "80Hz" (1) and, with RIAA,
    // "RIAA" (2).
    bool Fill(FontSlot* font, bool withRiaa);
    // Filters 0, 1 and 2 show their pictures; any value becomes the current index, without
    // notification (a value without item marks none in the list).
    void Select(uint8_t filter);

private:
    DECLARE_MESSAGE_MAP()
};

} // namespace Vorq
