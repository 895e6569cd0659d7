// The kit's drop-down list: a face (a Push button covering the whole combo) that shows the chosen
// item, and a borderless popup list that opens below the face when it is clicked and closes on the
// next click. Tells its parent about the user's choice with WM_COMMAND CBN_SELCHANGE, posted.
#pragma once

#include <afxwin.h>

#include <cstdint>
#include <vector>

#include "panels/BitmapCache.h"
#include "panels/Button.h"

namespace Vorq
{

class Combo;

// The popup list (dialog template 144), run modally while it is open. Its bitmap holds two frames
// side by side, each one item high: an item's background and the chosen item's background.
class ComboList : public CDialog
{
    DECLARE_DYNAMIC(ComboList)
public:
    explicit ComboList(Combo& owner);

    bool SetBitmap(uint32_t id);
    BOOL OnInitDialog() override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);

private:
    // The item whose row holds the point, -1 for none.
    int32_t RowAt(CPoint point) const;

    Combo& owner;
    CBitmap* bitmap = nullptr;
    int32_t highlightOffset = 0;
    int32_t itemHeight = 0;
    int32_t hover = -1;
};

class Combo : public CWnd
{
    DECLARE_DYNAMIC(Combo)
public:
    static constexpr UINT FaceId = 77;

    Combo();

    // Shows the item (-1: none) when the index is in range and differs from the current one, and
    // posts CBN_SELCHANGE when notify is true. Returns the current index.
    virtual int32_t SetCurSel(int32_t index, bool notify);

    // The list's bitmap, the face as a child over the whole combo, and the font of both. False when
    // the font slot is null or a bitmap is missing.
    bool Setup(FontSlot* font, uint32_t faceBitmap, uint32_t listBitmap);
    // Appends an item: a text, or a string resource id below 0x10000. Returns its index.
    int32_t AddString(LPCTSTR text, int32_t data);
    // Removes every item; the current index and the face stay as they are.
    void ResetContent();
    // Selects, without notification, the first item with that data; false when none has it.
    bool SelectByData(int32_t data);

    int32_t GetCurSel() const { return current; }
    int32_t GetCount() const { return static_cast<int32_t>(itemData.size()); }
    // The data of an item; -1 for an index without item.
    int32_t GetItemData(int32_t index) const;
    CString GetItemText(int32_t index) const;
    // The face's caption colours are the owner's to set.
    Button& Face() { return face; }
    FontSlot* GetFontSlot() const { return font; }
    // The picture shown while the combo is disabled; 0 keeps the face's picture.
    void SetDisabledFaceBitmap(uint32_t id) { disabledFaceBitmap = id; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnFaceClicked();
    afx_msg void OnEnable(BOOL enable);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);

    bool IsSelectable(int32_t index) const { return index >= -1 && index < GetCount() && index != current; }
    void PostSelChange();
    // The first item with that data, -1 for none.
    int32_t FindData(int32_t data) const;

    ComboList list;
    std::vector<CString> itemTexts;
    std::vector<int32_t> itemData;
    Button face;
    FontSlot* font = nullptr;
    int32_t current = -1;
    UINT faceTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    uint32_t faceBitmap = 0;
    uint32_t disabledFaceBitmap = 0;
};

} // namespace Vorq
