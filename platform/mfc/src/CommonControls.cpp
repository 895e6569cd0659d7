/*
 * Wraps image lists, list views, progress bars and tooltips in thin members, most of which forward
 * to SendMessageW on m_hWnd or to ImageList_* calls. A CImageList owns its handle: Attach takes
 * it, Detach gives it up, and DeleteImageList and the destructor destroy it. FromHandle hands out
 * temporary wrappers whose clearing lambda empties m_hImageList, leaving DeleteImageList nothing
 * to destroy. The tooltip members all address a tool through FillToolInfo, so adding, deleting,
 * updating and reading use the same key.
 */
#include <afxcmn.h>

#include <iterator>
#include <vector>

#include <vq/mfc/detail/Rules.h>

#include "TemporaryObjects.h"

IMPLEMENT_DYNCREATE(CImageList, CObject)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

CImageList::~CImageList()
{
    // The destructor destroys any list still attached; call Detach first to keep the handle alive
    // beyond the object.
    DeleteImageList();
}

// A null handle yields null without creating a temporary. The first lambda binds the handle to the
// wrapper and the second clears it.
CImageList* PASCAL CImageList::FromHandle(HIMAGELIST handle)
{
    if (handle == nullptr)
        return nullptr;
    return vq::mfc::detail::TemporaryObjects::Get<CImageList, HIMAGELIST>(
        handle, [](CImageList& list, HIMAGELIST h) { list.m_hImageList = h; },
        [](CImageList& list) { list.m_hImageList = nullptr; });
}

// If ImageList_Create fails it returns null, and Attach then returns FALSE and leaves the object
// empty.
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Attach(HIMAGELIST handle)
{
    // Attaching over a held list ends the process through Fail instead of replacing or leaking the
    // old handle.
    if (m_hImageList != nullptr)
        vq::mfc::detail::Fail("CImageList::Attach on a list object that already holds %p",
                              static_cast<void*>(m_hImageList));
    // This check comes after the held-handle check, so a failed creation on an empty object simply
    // returns FALSE.
    if (handle == nullptr)
        return FALSE;
    m_hImageList = handle;
    return TRUE;
}

HIMAGELIST CImageList::Detach()
{
    const HIMAGELIST handle = m_hImageList;
    m_hImageList = nullptr;
    return handle;
}

// Detach runs before destruction, so m_hImageList is null afterwards even if ImageList_Destroy
// fails. Returns FALSE when nothing was attached.
BOOL CImageList::DeleteImageList()
{
    if (m_hImageList == nullptr)
        return FALSE;
    return ImageList_Destroy(Detach());
}

// Returns the index of the first new image, or -1 if ImageList_Add fails.
int CImageList::Add(CBitmap* bitmap, CBitmap* mask)
{
    return ImageList_Add(m_hImageList, static_cast<HBITMAP>(bitmap->GetSafeHandle()),
                         static_cast<HBITMAP>(mask->GetSafeHandle()));
}

// Pixels of the given mask colour become transparent when the image list builds the mask.
int CImageList::Add(CBitmap* bitmap, COLORREF mask)
{
    return ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(bitmap->GetSafeHandle()), mask);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle)
{
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle));
}

// Returns the list that was set before, as a temporary wrapper, or null if there was none.
CImageList* CListCtrl::SetImageList(CImageList* list, int which)
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        ::SendMessageW(m_hWnd, LVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(list->GetSafeHandle()))));
}

CImageList* CListCtrl::GetImageList(int which) const
{
    return CImageList::FromHandle(
        reinterpret_cast<HIMAGELIST>(::SendMessageW(m_hWnd, LVM_GETIMAGELIST, which, 0)));
}

int CListCtrl::GetItemCount() const
{
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

// Only the text is set, so the item gets sub-item 0 and no image. The result is the new item's
// index, or -1 on failure.
int CListCtrl::InsertItem(int item, LPCTSTR text)
{
    LVITEMW record{};
    record.mask = LVIF_TEXT;
    record.iItem = item;
    record.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&record);
}

int CListCtrl::InsertItem(int item, LPCTSTR text, int image)
{
    LVITEMW record{};
    record.mask = LVIF_TEXT | LVIF_IMAGE;
    record.iItem = item;
    record.pszText = const_cast<LPWSTR>(text);
    record.iImage = image;
    return InsertItem(&record);
}

int CListCtrl::InsertItem(const LVITEM* item)
{
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::DeleteItem(int item)
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEITEM, item, 0));
}

BOOL CListCtrl::DeleteAllItems()
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0));
}

// The buffer doubles until the text fits. For a 300-character text, the first call copies 255
// characters, and 256 < 256 fails, so the buffer grows to 512. The second call returns 300, and
// 301 < 512 returns the string.
CString CListCtrl::GetItemText(int item, int subItem) const
{
    std::vector<wchar_t> buffer(256);
    for (;;)
    {
        LVITEMW record{};
        record.iSubItem = subItem;
        record.pszText = buffer.data();
        record.cchTextMax = static_cast<int>(buffer.size());
        const auto length = static_cast<size_t>(
            ::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&record)));
        // The test is strict, so a length of size - 1 counts as possibly cut off and costs one
        // more doubling rather than risking a truncated result.
        if (length + 1 < buffer.size())
            return CString(record.pszText, static_cast<int>(length));
        buffer.resize(buffer.size() * 2);
    }
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text)
{
    LVITEMW record{};
    record.iSubItem = subItem;
    record.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&record)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, item, mask));
}

// LVM_SETITEMSTATE applies the change to every item when item is -1.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMW record{};
    record.state = state;
    record.stateMask = mask;
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&record)));
}

// The state image: 1 unchecked, 2 checked (0: no check box).
BOOL CListCtrl::GetCheck(int item) const
{
    // The state image index sits in bits 12 to 15. Shifting by 12 and subtracting 1 maps unchecked
    // (1) to 0 and checked (2) to 1, and an item with no state image gives -1.
    return static_cast<BOOL>((GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) - 1);
}

BOOL CListCtrl::SetCheck(int item, BOOL check)
{
    // INDEXTOSTATEIMAGEMASK shifts the index into bits 12 to 15; the mask limits the change to
    // those bits.
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// The send's result is ignored; because record is zero-initialized, a failed lookup yields 0.
DWORD_PTR CListCtrl::GetItemData(int item) const
{
    LVITEMW record{};
    record.mask = LVIF_PARAM;
    record.iItem = item;
    ::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record));
    return static_cast<DWORD_PTR>(record.lParam);
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    LVITEMW record{};
    record.mask = LVIF_PARAM;
    record.iItem = item;
    record.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record)));
}

// LVM_GETITEMRECT reads the requested portion (bounds, icon, label and so on) from rect->left on
// input and overwrites the whole rectangle on output.
BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const
{
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(rect)));
}

int CListCtrl::GetNextItem(int item, int flags) const
{
    // The search flags travel in the low word of lParam; item -1 starts the search before the
    // first item.
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETNEXTITEM, item, MAKELPARAM(flags, 0)));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    // With wParam FALSE the return value is the upper limit, but the PBRANGE structure receives
    // both limits either way, and only the structure is read.
    PBRANGE range{};
    ::SendMessageW(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    // The tooltip is a top-level popup owned by the parent, with default position and size and no
    // menu or id.
    return CWnd::CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, parent->GetSafeHwnd(), nullptr);
}

// A tool id of 0 names the window itself (TTF_IDISHWND, its parent receives the notifications);
// another id names an area of the window.
void CToolTipCtrl::FillToolInfo(TOOLINFOW& info, CWnd* window, UINT_PTR toolId)
{
    // Zeroing the structure leaves rect, hinst and lpszText empty unless a caller sets them. The
    // V2 size is what the tooltip expects from this structure.
    info = TOOLINFOW{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    if (toolId == 0)
    {
        // For a whole-window tool, hwnd names the parent and uId carries the window's own handle,
        // as TTF_IDISHWND requires.
        info.hwnd = ::GetParent(window->GetSafeHwnd());
        info.uFlags = TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(window->GetSafeHwnd());
    }
    else
    {
        info.hwnd = window->GetSafeHwnd();
        info.uId = toolId;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* window, LPCTSTR text, LPCRECT rect, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillToolInfo(info, window, toolId);
    // The rectangle only matters for an area tool; a whole-window tool tracks its window instead.
    if (rect != nullptr)
        info.rect = *rect;
    info.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CToolTipCtrl::AddTool(CWnd* window, UINT textId, LPCRECT rect, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillToolInfo(info, window, toolId);
    if (rect != nullptr)
        info.rect = *rect;
    // With hinst set, MAKEINTRESOURCEW(textId) makes the tooltip load the text from the resource
    // module instead of treating it as a string.
    info.hinst = AfxGetResourceHandle();
    info.lpszText = MAKEINTRESOURCEW(textId);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillToolInfo(info, window, toolId);
    ::SendMessageW(m_hWnd, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* window, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillToolInfo(info, window, toolId);
    info.lpszText = const_cast<LPWSTR>(text);
    ::SendMessageW(m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

CString CToolTipCtrl::GetToolText(CWnd* window, UINT_PTR toolId) const
{
    // Text longer than the 1024-character buffer is cut off.
    wchar_t text[1024] = {};
    TOOLINFOW info;
    FillToolInfo(info, window, toolId);
    info.lpszText = text;
    ::SendMessageW(m_hWnd, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
    // The last character is forced to a terminator, so CString never reads past the buffer,
    // whatever the control wrote.
    text[std::size(text) - 1] = L'\0';
    return CString(text);
}
