/*
 * Wraps the system common controls as library classes. CImageList owns an HIMAGELIST and passes
 * its inline calls to the ImageList_ functions. CListCtrl, CProgressCtrl and CToolTipCtrl derive
 * from CWnd, and their inline members send one control message to m_hWnd each. For those senders,
 * the window must already exist.
 */
#pragma once
// The common controls: CImageList, CListCtrl (with check boxes), CProgressCtrl and CToolTipCtrl.
#include <afxwin.h>
#include <commctrl.h>

// DECLARE_DYNCREATE gives the class a static CreateObject, so CRuntimeClass::CreateObject on
// RUNTIME_CLASS(CImageList) can build one.
class CImageList : public CObject
{
    DECLARE_DYNCREATE(CImageList)
public:
    HIMAGELIST m_hImageList = nullptr;

    CImageList() = default;
    // A list made by Create (or given with Attach) is destroyed with its object.
    ~CImageList() override;

    // The conversion lets the object be passed wherever an HIMAGELIST is expected, including a
    // null handle before Create or Attach.
    operator HIMAGELIST() const { return m_hImageList; }
    // IsNullObject keeps the null test on this, so a call through a null CImageList pointer yields
    // a null handle instead of reading m_hImageList.
    HIMAGELIST GetSafeHandle() const { return vq::mfc::detail::IsNullObject(this) ? nullptr : m_hImageList; }
    static CImageList* PASCAL FromHandle(HIMAGELIST handle);

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL Attach(HIMAGELIST handle);
    HIMAGELIST Detach();
    BOOL DeleteImageList();
    // ImageList_AddIcon returns the index of the new image, or -1 when it fails.
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    int Add(CBitmap* bitmap, CBitmap* mask);
    int Add(CBitmap* bitmap, COLORREF mask);
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL Draw(CDC* dc, int image, POINT point, UINT style)
    {
        // The image's top-left corner goes at point, in the device context's logical coordinates;
        // style takes the ILD_ drawing flags.
        return ImageList_Draw(m_hImageList, image, dc->GetSafeHdc(), point.x, point.y, style);
    }
};

class CListCtrl : public CWnd
{
    // Only DECLARE_DYNAMIC, so its runtime class has no creation function and CreateObject on it
    // yields null.
    DECLARE_DYNAMIC(CListCtrl)
public:
    CListCtrl() = default;
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    DWORD GetExtendedStyle() const;
    // Sets exactly these extended styles (a mask of 0); returns the previous ones.
    DWORD SetExtendedStyle(DWORD exStyle);
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;

    int GetItemCount() const;
    int InsertItem(int item, LPCTSTR text);
    int InsertItem(int item, LPCTSTR text, int image);
    int InsertItem(const LVITEM* item);
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemText(int item, int subItem, LPCTSTR text);
    UINT GetItemState(int item, UINT mask) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    BOOL GetCheck(int item) const;
    BOOL SetCheck(int item, BOOL check = TRUE);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    BOOL GetItemRect(int item, LPRECT rect, UINT code) const;
    int GetNextItem(int item, int flags) const;
};

class CProgressCtrl : public CWnd
{
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    CProgressCtrl() = default;
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // PBM_SETRANGE: both limits as 16-bit values in lParam.
    void SetRange(short lower, short upper)
    {
        ::SendMessageW(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
    }
    // PBM_SETRANGE32 takes full ints in wParam and lParam, so use it for limits outside 16 bits,
    // for example 0 to 100000.
    void SetRange32(int lower, int upper) { ::SendMessageW(m_hWnd, PBM_SETRANGE32, lower, upper); }
    void GetRange(int& lower, int& upper) const;
    // PBM_SETPOS returns the previous position, not the new one.
    int SetPos(int position) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETPOS, position, 0)); }
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }
    // PBM_DELTAPOS adds delta to the position and returns the position from before the change.
    int OffsetPos(int delta) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_DELTAPOS, delta, 0)); }
    int SetStep(int step) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETSTEP, step, 0)); }
    // Advances by the increment from SetStep and returns the previous position.
    int StepIt() { return static_cast<int>(::SendMessageW(m_hWnd, PBM_STEPIT, 0, 0)); }
};

// Tools registered with AddTool are windows (TTF_IDISHWND, no subclassing): the owner passes the mouse
// messages on with RelayEvent.
class CToolTipCtrl : public CWnd
{
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    CToolTipCtrl() = default;
    virtual BOOL Create(CWnd* parent, DWORD style = 0);

    BOOL AddTool(CWnd* window, LPCTSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr,
                 UINT_PTR toolId = 0);
    BOOL AddTool(CWnd* window, UINT textId, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* window, UINT_PTR toolId = 0);
    void UpdateTipText(LPCTSTR text, CWnd* window, UINT_PTR toolId = 0);
    // The tool's text; empty when the window is no tool.
    CString GetToolText(CWnd* window, UINT_PTR toolId = 0) const;
    // Counts the tools registered with AddTool and not yet removed with DelTool.
    int GetToolCount() const { return static_cast<int>(::SendMessageW(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)); }
    // SendMessageW is synchronous, so a MSG on the caller's stack stays valid for the whole call.
    void RelayEvent(LPMSG msg) { ::SendMessageW(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL activate) { ::SendMessageW(m_hWnd, TTM_ACTIVATE, activate, 0); }
    int SetMaxTipWidth(int width)
    {
        // The width goes in lParam and the previous maximum width comes back; with a maximum set,
        // longer tips wrap onto several lines.
        return static_cast<int>(::SendMessageW(m_hWnd, TTM_SETMAXTIPWIDTH, 0, width));
    }
    // which is a TTDT_ value; MAKELPARAM puts the delay in milliseconds into the low 16 bits only,
    // so values above 65535 do not fit.
    void SetDelayTime(DWORD which, int time)
    {
        ::SendMessageW(m_hWnd, TTM_SETDELAYTIME, which, MAKELPARAM(time, 0));
    }

private:
    static void FillToolInfo(TOOLINFOW& info, CWnd* window, UINT_PTR toolId);
};
