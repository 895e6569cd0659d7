/*
 * Wraps the standard control windows and a menu handle as thin layers over Win32. Each control
 * accessor sends one message to m_hWnd and casts the LRESULT to the method's own type. CMenu keeps
 * an HMENU and passes each menu call to the matching API function on it.
 */
#pragma once
// The standard controls and the menu wrapper: CButton, CEdit, CStatic, CScrollBar and CMenu.
#include <vq/mfc/Wnd.h>

class CButton : public CWnd
{
    DECLARE_DYNAMIC(CButton)
public:
    CButton() = default;
    virtual BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The result is the button's check state, for example BST_CHECKED (1) or BST_UNCHECKED (0).
    int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE)
    {
        ::SendMessageW(m_hWnd, BM_SETSTYLE, style, redraw);
    }
};

class CEdit : public CWnd
{
    DECLARE_DYNAMIC(CEdit)
public:
    CEdit() = default;
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    // Packs the start in the low word and the end in the high word; a selection from 3 to 7 gives
    // 0x00070003.
    DWORD GetSel() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, EM_GETSEL, 0, 0)); }
    void GetSel(int& start, int& end) const;
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE)
    {
        ::SendMessageW(m_hWnd, EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    // Zero, the default, sets the control's limit to its default maximum instead of allowing no
    // text.
    void LimitText(int maxChars = 0) { ::SendMessageW(m_hWnd, EM_LIMITTEXT, maxChars, 0); }
    void SetLimitText(UINT maxChars) { ::SendMessageW(m_hWnd, EM_SETLIMITTEXT, maxChars, 0); }
    BOOL SetReadOnly(BOOL readOnly = TRUE)
    {
        return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_SETREADONLY, readOnly, 0));
    }
};

class CStatic : public CWnd
{
    DECLARE_DYNAMIC(CStatic)
public:
    CStatic() = default;
    virtual BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    HICON SetIcon(HICON icon)
    {
        // Returns the icon the control showed before, so the caller can still free it.
        return reinterpret_cast<HICON>(
            ::SendMessageW(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
    }
};

class CScrollBar : public CWnd
{
    DECLARE_DYNAMIC(CScrollBar)
public:
    CScrollBar() = default;
};

// A menu handle. Menus created with CreateMenu/CreatePopupMenu or given with Attach are destroyed with
// the object; FromHandle (and CWnd::GetSystemMenu) give temporary objects that own nothing.
class CMenu : public CObject
{
    DECLARE_DYNCREATE(CMenu)
public:
    HMENU m_hMenu = nullptr;

    CMenu() = default;
    ~CMenu() override;

    // The implicit conversion lets a CMenu be passed wherever an HMENU is expected.
    operator HMENU() const { return m_hMenu; }
    // Gives null, without reading m_hMenu, when IsNullObject reports this object.
    HMENU GetSafeHmenu() const { return vq::mfc::detail::IsNullObject(this) ? nullptr : m_hMenu; }
    static CMenu* PASCAL FromHandle(HMENU handle);

    BOOL Attach(HMENU handle);
    HMENU Detach();
    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR item = nullptr)
    {
        return ::AppendMenuW(m_hMenu, flags, id, item);
    }
    BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
    // Returns the item's previous state, or -1 when the menu has no such item.
    UINT EnableMenuItem(UINT id, UINT enable) { return ::EnableMenuItem(m_hMenu, id, enable); }
    DWORD CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    // Gives -1 when the item at that position opens a submenu.
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    int GetMenuString(UINT id, CString& text, UINT flags) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* window, LPCRECT rect = nullptr);
};
