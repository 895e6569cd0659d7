/*
 * Binds Windows windows to CWnd objects and routes their messages. A process-wide map guarded by a
 * mutex holds every permanent handle-to-object pair. CreateEx arms a per-thread creation hook
 * through BeginCreate, so the new window is mapped and subclassed to LibraryWindowProc before its
 * first message, and EndCreate reports whether that happened. LibraryWindowProc finds the object,
 * pushes the message on a per-thread stack that Default and IsHandlingMessage read, calls
 * WindowProc, and after WM_NCDESTROY unsubclasses and unmaps the window and calls PostNcDestroy.
 * WindowProc sends commands and notifications to the source child first and then to the command
 * route, uses message-map entries for other messages, and otherwise falls back to the saved
 * procedure or DefWindowProcW.
 */
#include <afxwin.h>

#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <vq/mfc/MessageState.h>
#include <vq/mfc/detail/Rules.h>

#include "TemporaryObjects.h"
#include "WindowMap.h"

using vq::mfc::detail::Fail;

namespace vq::mfc::detail
{

namespace
{

// One mutex guards the window map for all threads; the message stack and the creation state are
// thread_local and need no lock.
std::mutex& MapLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<HWND, CWnd*>& Windows()
{
    static std::unordered_map<HWND, CWnd*> windows;
    return windows;
}

// The messages this thread is inside, innermost last.
std::vector<MSG>& ActiveMessages()
{
    // Nested sent messages push deeper entries, and each entry is popped when its handler returns,
    // so the back is always the innermost message.
    thread_local std::vector<MSG> active;
    return active;
}

// The object waiting for this thread's next window; BeginCreate sets it, and the hook or EndCreate
// clears it.
thread_local CWnd* pendingCreate = nullptr;
// Installed on the first BeginCreate of each thread and kept for later creations.
thread_local HHOOK createHook = nullptr;

} // namespace

CWnd* WindowMap::Find(HWND window)
{
    std::lock_guard guard(MapLock());
    const auto found = Windows().find(window);
    return found != Windows().end() ? found->second : nullptr;
}

void WindowMap::Add(HWND window, CWnd* object)
{
    std::lock_guard guard(MapLock());
    // The object is checked before the map, and m_hWnd is set only after both checks pass; either
    // failure ends the process.
    if (object->m_hWnd != nullptr)
        Fail("a CWnd that already has window %p is given window %p", static_cast<void*>(object->m_hWnd),
             static_cast<void*>(window));
    // emplace never overwrites, so a handle that is already mapped keeps its first object.
    const auto [place, added] = Windows().emplace(window, object);
    if (!added)
        Fail("window %p already belongs to another CWnd", static_cast<void*>(window));
    object->m_hWnd = window;
}

void WindowMap::Remove(HWND window)
{
    std::lock_guard guard(MapLock());
    // Erasing a handle that is not mapped has no effect, so both the destructor and
    // FinishDestruction may call this.
    Windows().erase(window);
}

const MSG* CurrentMessage()
{
    auto& active = ActiveMessages();
    return active.empty() ? nullptr : &active.back();
}

} // namespace vq::mfc::detail

using vq::mfc::detail::WindowMap;

// What the library's window procedure needs of CWnd's private parts.
struct WndAccess
{
    // The previous procedure is saved unless it is LibraryWindowProc itself, so subclassing twice
    // never makes DefWindowProc call back into LibraryWindowProc; for a class from
    // AfxRegisterWndClass the saved procedure is DefWindowProcW.
    static void Subclass(CWnd& object, HWND window)
    {
        const auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&vq::mfc::detail::LibraryWindowProc)));
        if (previous != &vq::mfc::detail::LibraryWindowProc)
            object.m_pfnSuper = previous;
    }

    static void Unsubclass(CWnd& object, HWND window)
    {
        const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
        // The old procedure goes back only while LibraryWindowProc is still installed; a procedure
        // set over it later stays, but m_pfnSuper is cleared in both cases.
        if (object.m_pfnSuper != nullptr && current == &vq::mfc::detail::LibraryWindowProc)
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(object.m_pfnSuper));
        object.m_pfnSuper = nullptr;
    }

    // After WM_NCDESTROY: the object lets go of its window; the main window's end ends the loop.
    static void FinishDestruction(CWnd& object, HWND window)
    {
        // The object gives up the handle before PostNcDestroy runs, so no later lookup of this
        // handle reaches the object.
        Unsubclass(object, window);
        WindowMap::Remove(window);
        object.m_hWnd = nullptr;
        CWinThread* thread = AfxGetThread();
        // Ending the main window posts WM_QUIT with code 0, so Run returns 0.
        if (thread != nullptr && thread->m_pMainWnd == &object)
        {
            thread->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        object.PostNcDestroy();
    }
};

namespace vq::mfc::detail
{

namespace
{

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    // The pending object is cleared before binding, so windows created while this one is being
    // created are not bound to the same object.
    if (code == HCBT_CREATEWND && pendingCreate != nullptr)
    {
        CWnd* object = pendingCreate;
        pendingCreate = nullptr;
        const auto window = reinterpret_cast<HWND>(wParam);
        WindowMap::Add(window, object);
        WndAccess::Subclass(*object, window);
    }
    // Every hook code is passed on, including the ones this hook does not handle.
    return CallNextHookEx(createHook, code, wParam, lParam);
}

class ActiveMessage
{
public:
    // The message stays on the thread's stack for exactly as long as this object lives; its time
    // and point fields stay zero.
    ActiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        MSG msg{};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        ActiveMessages().push_back(msg);
    }
    ~ActiveMessage() { ActiveMessages().pop_back(); }
    ActiveMessage(const ActiveMessage&) = delete;
    ActiveMessage& operator=(const ActiveMessage&) = delete;
};

} // namespace

void BeginCreate(CWnd* object)
{
    // A thread that cannot set the hook ends the process, since its windows could not be bound.
    if (createHook == nullptr)
        createHook = SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, GetCurrentThreadId());
    if (createHook == nullptr)
        Fail("the window-creation hook cannot be set (error %lu)", GetLastError());
    // Only one creation per thread may wait at a time; a second BeginCreate before the hook fires
    // ends the process.
    if (pendingCreate != nullptr)
        Fail("a window creation began while another one waits for its window");
    pendingCreate = object;
}

bool EndCreate()
{
    // True means the hook took the object; clearing it in any case keeps a creation that failed
    // early from binding the thread's next window.
    const bool bound = pendingCreate == nullptr;
    pendingCreate = nullptr;
    return bound;
}

LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window running this procedure without a map entry ends the process.
    CWnd* object = WindowMap::Find(window);
    if (object == nullptr)
        Fail("message 0x%04X reached window %p, which has no CWnd", message, static_cast<void*>(window));
    LRESULT result;
    {
        // The inner scope pops the message only after FinishDestruction, so Default still works
        // inside PostNcDestroy.
        ActiveMessage active(window, message, wParam, lParam);
        result = object->WindowProc(message, wParam, lParam);
        // Cleanup follows WindowProc, so the WM_NCDESTROY handler still sees m_hWnd and the map
        // entry.
        if (message == WM_NCDESTROY)
            WndAccess::FinishDestruction(*object, window);
    }
    return result;
}

// Returning FALSE for every message leaves each one to the dialog manager's default handling.
INT_PTR CALLBACK LibraryDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    // Every message reaches the dialog's object through its window procedure first.
    return FALSE;
}

} // namespace vq::mfc::detail

namespace vq::mfc
{

bool IsHandlingMessage(HWND window)
{
    if (window == nullptr)
        return false;
    // A window counts as busy when it, or any window IsChild reports as its descendant, is the
    // target of any message this thread is handling.
    for (const MSG& active : detail::ActiveMessages())
        if (active.hwnd == window || IsChild(window, active.hwnd))
            return true;
    return false;
}

} // namespace vq::mfc

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd()
{
    // Only the object that owns the map entry destroys the window; temporary wrappers and detached
    // objects leave their windows alone.
    if (m_hWnd != nullptr && WindowMap::Find(m_hWnd) == this)
    {
        // The handle is copied first because WM_NCDESTROY, passing through LibraryWindowProc,
        // clears m_hWnd during DestroyWindow.
        const HWND window = m_hWnd;
        ::DestroyWindow(window);
        // A window attached without subclassing never told us of its end.
        if (WindowMap::Find(window) == this)
            WindowMap::Remove(window);
        m_hWnd = nullptr;
    }
}

CWnd* PASCAL CWnd::FromHandle(HWND handle)
{
    if (handle == nullptr)
        return nullptr;
    // Without a permanent object, a per-thread temporary wrapper is returned; its unbind clears
    // m_hWnd before deletion, so the wrapper's destructor never destroys the window.
    if (CWnd* permanent = WindowMap::Find(handle))
        return permanent;
    return vq::mfc::detail::TemporaryObjects::Get<CWnd, HWND>(
        handle, [](CWnd& object, HWND h) { object.m_hWnd = h; },
        [](CWnd& object) { object.m_hWnd = nullptr; });
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND handle)
{
    // Unlike FromHandle, this never makes a temporary object.
    return handle != nullptr ? WindowMap::Find(handle) : nullptr;
}

BOOL CWnd::Attach(HWND handle)
{
    if (handle == nullptr)
        return FALSE;
    // Attach only maps the window; its messages still go to its own procedure. An object or window
    // that is already bound ends the process.
    WindowMap::Add(handle, this);
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND window = m_hWnd;
    if (window != nullptr)
        WindowMap::Remove(window);
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND handle)
{
    if (!Attach(handle))
        return FALSE;
    // PreSubclassWindow runs with m_hWnd already set but before the window procedure is replaced.
    PreSubclassWindow();
    WndAccess::Subclass(*this, handle);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    const HWND control = ::GetDlgItem(parent->GetSafeHwnd(), static_cast<int>(id));
    // No control with that id gives FALSE, and nothing is bound.
    return control != nullptr ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    if (m_hWnd == nullptr)
        return nullptr;
    // The window gets its old procedure back before the map entry goes, so no later message
    // reaches LibraryWindowProc without an object.
    WndAccess::Unsubclass(*this, m_hWnd);
    return Detach();
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext* context)
{
    // Create always adds WS_CHILD to the style.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param)
{
    // The rectangle becomes position and size, e.g. (10,20,110,70) gives x 10, y 20, width 100,
    // height 50.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent->GetSafeHwnd(),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    // Only an object without a window may create one; otherwise the process ends.
    if (m_hWnd != nullptr)
        Fail("Create on a CWnd that already has window %p", static_cast<void*>(m_hWnd));
    CREATESTRUCTW cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = style;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = param;
    // A refusal from PreCreateWindow gets the same cleanup as a creation that fails before
    // binding.
    if (!PreCreateWindow(cs))
    {
        PostNcDestroy();
        return FALSE;
    }
    // The hook is armed just before the call, so the first window this thread creates, which is
    // this one, is bound.
    vq::mfc::detail::BeginCreate(this);
    const HWND window =
        ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                          cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // A window that failed before its first message was never bound, so no WM_NCDESTROY will tell
    // the object that it is done with: the object's cleanup runs here instead.
    if (!vq::mfc::detail::EndCreate())
        PostNcDestroy();
    // A window that was bound and then failed creation has already gone through WM_NCDESTROY and
    // FinishDestruction, and the result is FALSE.
    return window != nullptr ? TRUE : FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    // Without a class name a default class is used: double-clicks, redraw on resize, arrow cursor.
    if (cs.lpszClass == nullptr)
        cs.lpszClass =
            AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr)
        return FALSE;
    const HWND window = m_hWnd;
    // After DestroyWindow, a subclassed window has already left the map through WM_NCDESTROY; only
    // an object that was attached without subclassing still owns the entry and must detach here.
    const bool permanent = WindowMap::Find(window) == this;
    const BOOL destroyed = ::DestroyWindow(window);
    if (permanent && WindowMap::Find(window) == this)
        Detach();
    return destroyed;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    // Always TRUE; DoDataExchange overrides do all the work.
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND)
    {
        // A command that nothing handled goes on to the default procedure.
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY)
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A null header is not routed and goes to the default procedure.
        return header != nullptr && OnNotify(wParam, lParam, result);
    }
    // All WM_CTLCOLOR* messages share one map key, e.g. WM_CTLCOLORSTATIC finds the WM_CTLCOLOR
    // entry, while the handler still receives the real message.
    const UINT key = message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC ? WM_CTLCOLOR : message;
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(key);
    if (entry == nullptr)
        return FALSE;
    *result = entry->pfn(this, message, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_pfnSuper holds the procedure that was replaced by subclassing; without one, the system
    // default is used.
    if (m_pfnSuper != nullptr)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    const MSG* current = vq::mfc::detail::CurrentMessage();
    if (current == nullptr)
        Fail("Default called outside every message handler");
    // Replays the innermost message this thread is handling, through this object's default
    // procedure.
    return DefWindowProc(current->message, current->wParam, current->lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const auto control = reinterpret_cast<HWND>(lParam);
    int code = HIWORD(wParam);
    // A null control handle means a menu or an accelerator, so the code becomes CN_COMMAND.
    if (control == nullptr)
    {
        // Menus and accelerators.
        code = CN_COMMAND;
    }
    else if (CWnd* child = FromHandlePermanent(control); child != nullptr && child != this)
    {
        LRESULT reflected = 0;
        if (child->OnChildNotify(WM_COMMAND, wParam, lParam, &reflected))
            return TRUE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (CWnd* child = FromHandlePermanent(header->hwndFrom); child != nullptr && child != this)
        if (child->OnChildNotify(WM_NOTIFY, header->idFrom, lParam, result))
            return TRUE;
    AFX_NOTIFY notify{result, header};
    // The routed code packs the notification code in the low word and WM_NOTIFY in the high word,
    // so notify entries never match plain commands.
    return OnCmdMsg(static_cast<UINT>(header->idFrom), static_cast<int>(MAKELONG(header->code, WM_NOTIFY)),
                    &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Reflected messages use id 0 and WM_REFLECT_BASE plus the message in the high word, so only
    // the child's reflection entries match.
    if (message == WM_COMMAND)
        return OnCmdMsg(0, static_cast<int>(MAKELONG(HIWORD(wParam), WM_REFLECT_BASE + WM_COMMAND)), nullptr,
                        nullptr);
    if (message == WM_NOTIFY)
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        AFX_NOTIFY notify{result, header};
        return OnCmdMsg(0, static_cast<int>(MAKELONG(header->code, WM_REFLECT_BASE + WM_NOTIFY)), &notify,
                        nullptr);
    }
    return FALSE;
}

BOOL PASCAL CWnd::WalkPreTranslateTree(HWND stopAt, MSG* msg)
{
    // Climbs from the target through its parents and stops after stopAt or at a window without a
    // parent; windows without a permanent object are skipped.
    for (HWND window = msg->hwnd; window != nullptr; window = ::GetParent(window))
    {
        CWnd* object = FromHandlePermanent(window);
        if (object != nullptr && object->PreTranslateMessage(msg))
            return TRUE;
        if (window == stopAt)
            break;
    }
    return FALSE;
}

namespace
{

// Reads the style, clears the remove bits, sets the add bits, and writes it back only if it
// changed; e.g. removing a bit that is not set and adding none returns FALSE and leaves the window
// untouched.
BOOL ChangeStyle(HWND window, int which, DWORD remove, DWORD add, UINT flags)
{
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, which));
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtrW(window, which, static_cast<LONG_PTR>(changed));
    // Non-zero flags call SetWindowPos without moving, sizing, reordering or activating, with the
    // given flags added.
    if (flags != 0)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    return ChangeStyle(m_hWnd, GWL_STYLE, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    return ChangeStyle(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, rect, region != nullptr ? static_cast<HRGN>(region->m_hObject) : nullptr,
                          flags);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags)
{
    // A null insertAfter passes a null handle, which is the value of HWND_TOP.
    return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y, width, height,
                          flags);
}

// A RECT is two POINTs, so both corners are mapped.
void CWnd::ClientToScreen(LPRECT rect) const
{
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    // Centres over the alternate owner, else over the parent of a child or the owner of a
    // top-level window.
    HWND around = alternateOwner != nullptr
                      ? alternateOwner->m_hWnd
                      : ((GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER));
    CRect area;
    // A missing, hidden or minimised window to centre over falls back to the work area.
    if (around != nullptr && ::IsWindowVisible(around) && !::IsIconic(around))
        ::GetWindowRect(around, &area);
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    CRect window;
    GetWindowRect(&window);
    // e.g. an area 800 wide at left 0 and a window 200 wide give x = 0 + (800 - 200) / 2 = 300.
    int x = area.left + (area.Width() - window.Width()) / 2;
    int y = area.top + (area.Height() - window.Height()) / 2;
    // A child is placed in its parent's client coordinates, so the screen point is converted.
    if (GetStyle() & WS_CHILD)
    {
        POINT corner{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &corner);
        x = corner.x;
        y = corner.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& text) const
{
    // One more slot is reserved for the NUL; ReleaseBuffer then measures the text that was
    // actually copied.
    const int length = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, text.GetBuffer(length + 1), length + 1);
    text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    const HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing item gives empty text and 0.
    if (item == nullptr)
    {
        text.Empty();
        return 0;
    }
    const int length = ::GetWindowTextLengthW(item);
    ::GetWindowTextW(item, text.GetBuffer(length + 1), length + 1);
    text.ReleaseBuffer();
    return text.GetLength();
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), redraw);
}

CFont* CWnd::GetFont() const
{
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    return font != nullptr ? CFont::FromHandle(font) : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND window = m_hWnd;
    // Climbs while the window has WS_CHILD; the result goes through FromHandle, so it may be a
    // temporary object.
    while (window != nullptr && (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
        window = ::GetParent(window);
    return FromHandle(window);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const
{
    const HMENU menu = ::GetSystemMenu(m_hWnd, revert);
    return menu != nullptr ? CMenu::FromHandle(menu) : nullptr;
}

CDC* CWnd::GetDC()
{
    const HDC dc = ::GetDC(m_hWnd);
    return dc != nullptr ? CDC::FromHandle(dc) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc)
{
    return ::ReleaseDC(m_hWnd, dc->GetSafeHdc());
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type)
{
    // Without a caption the application name is used.
    if (caption == nullptr)
        caption = AfxGetAppName();
    return ::MessageBoxW(m_hWnd, text, caption, type);
}

LPCTSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    // The returned name lives in this thread's buffer and changes on the thread's next call.
    thread_local wchar_t name[96];
    const HINSTANCE instance = AfxGetInstanceHandle();
    // The name encodes the instance, the style and, when any is given, the cursor, background and
    // icon, so the same arguments give the same name and reuse one registered class.
    if (cursor == nullptr && background == nullptr && icon == nullptr)
        _snwprintf(name, std::size(name), L"Afx:%p:%x", static_cast<void*>(instance), classStyle);
    else
        _snwprintf(name, std::size(name), L"Afx:%p:%x:%p:%p:%p", static_cast<void*>(instance), classStyle,
                   static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
    // Sets the last slot to NUL, so a truncated name still ends.
    name[std::size(name) - 1] = L'\0';
    WNDCLASSW existing{};
    if (::GetClassInfoW(instance, name, &existing))
        return name;
    WNDCLASSW windowClass{};
    windowClass.style = classStyle;
    // The class procedure is DefWindowProcW; windows created through CreateEx are subclassed by
    // the hook, which saves DefWindowProcW as m_pfnSuper.
    windowClass.lpfnWndProc = &::DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.hIcon = icon;
    windowClass.lpszClassName = name;
    // A class that cannot be registered ends the process.
    if (!::RegisterClassW(&windowClass))
        Fail("window class %ls cannot be registered (error %lu)", name, GetLastError());
    return name;
}
