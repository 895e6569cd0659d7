/*
 * Wraps the standard BUTTON, EDIT and STATIC window classes through CWnd::Create, the edit
 * control's selection messages, and a CMenu that owns its HMENU. Like CImageList, CMenu ends the
 * process on Attach when it already holds a menu, gives up ownership on Detach, and destroys the
 * menu in DestroyMenu and its destructor. FromHandle returns temporary wrappers whose clearing
 * lambda empties m_hMenu.
 */
#include <afxwin.h>

#include <vq/mfc/detail/Rules.h>

#include "TemporaryObjects.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNCREATE(CMenu, CObject)

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"BUTTON", caption, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"EDIT", nullptr, style, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    ::SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll)
        ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD first = 0;
    DWORD last = 0;
    ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    start = static_cast<int>(first);
    end = static_cast<int>(last);
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"STATIC", text, style, rect, parent, id);
}

// The destructor destroys any menu still attached; call Detach first to keep it.
CMenu::~CMenu()
{
    DestroyMenu();
}

CMenu* PASCAL CMenu::FromHandle(HMENU handle)
{
    if (handle == nullptr)
        return nullptr;
    return vq::mfc::detail::TemporaryObjects::Get<CMenu, HMENU>(
        handle, [](CMenu& menu, HMENU h) { menu.m_hMenu = h; }, [](CMenu& menu) { menu.m_hMenu = nullptr; });
}

BOOL CMenu::Attach(HMENU handle)
{
    if (m_hMenu != nullptr)
        vq::mfc::detail::Fail("CMenu::Attach on a menu object that already holds %p",
                              static_cast<void*>(m_hMenu));
    if (handle == nullptr)
        return FALSE;
    m_hMenu = handle;
    return TRUE;
}

HMENU CMenu::Detach()
{
    const HMENU handle = m_hMenu;
    m_hMenu = nullptr;
    return handle;
}

BOOL CMenu::CreateMenu()
{
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::DestroyMenu()
{
    if (m_hMenu == nullptr)
        return FALSE;
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const
{
    // A first call with no buffer returns the length without the terminator. For a "Open" item
    // that is 4, so the second call fills a buffer of 5, and ReleaseBuffer sets the length from
    // the terminator it finds.
    const int length = ::GetMenuStringW(m_hMenu, id, nullptr, 0, flags);
    // A missing item also gives 0, so the text is cleared in both cases.
    if (length <= 0)
    {
        text.Empty();
        return 0;
    }
    ::GetMenuStringW(m_hMenu, id, text.GetBuffer(length + 1), length + 1, flags);
    text.ReleaseBuffer();
    return text.GetLength();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* window, LPCRECT rect)
{
    // The window passed in receives the WM_COMMAND messages from the chosen item; the reserved
    // argument must be 0.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, window->GetSafeHwnd(), rect);
}
