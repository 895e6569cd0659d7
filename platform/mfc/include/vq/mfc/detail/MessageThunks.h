/*
 * Adapts raw window messages to typed member-function handlers and supplies the macros that build
 * message-map entries pointing at those adapters. Each thunk is a template instantiated with a
 * member pointer, so Self<H> recovers the handler's class from the pointer type and downcasts the
 * CCmdTarget that the dispatcher passes in. Every macro expands to a six-field brace initializer
 * (message, control code, first id, last id, pointer to a registered-message variable, thunk)
 * followed by a comma, so entries can be listed one after another. The ON_WM_* macros need a
 * ThisClass name in scope where they expand. FindMessageEntry and OnCmdMsg later call the stored
 * thunk with the message, wParam and lParam.
 */
#pragma once
// One thunk per handler signature: it turns (message, wParam, lParam) into the handler's arguments,
// calls the member through its pointer (bound at compile time as a template argument) and makes the
// handler's result the message's result.
#include <vq/mfc/Controls.h>

namespace vq::mfc::detail
{

// The primary template is only declared; the partial specialization below matches pointers to
// members only, so passing anything else to Self fails to compile.
template <class T> struct MemberClass;
template <class C, class F> struct MemberClass<F C::*>
{
    using type = C;
};

// The cast is a static_cast with no runtime check, so the object handed to a thunk must really be
// of the handler's class or a class derived from it.
template <auto Handler> auto* Self(CCmdTarget* target)
{
    return static_cast<typename MemberClass<decltype(Handler)>::type*>(target);
}

// A device context that the handler borrows for the length of the call.
class BorrowedDC : public CDC
{
public:
    // The handle is stored straight into m_hDC without any attach step, so the wrapper is never
    // registered as the owner of the message's device context.
    explicit BorrowedDC(WPARAM handle) { m_hDC = reinterpret_cast<HDC>(handle); }
    // Clearing m_hDC before the CDC destructor runs leaves the base class no handle to act on, so
    // the caller's device context outlives the wrapper.
    ~BorrowedDC() override { m_hDC = nullptr; }
};

// Thunks whose message carries a window handle in lParam widen it to WPARAM before calling this
// helper.
inline CWnd* WindowOf(WPARAM handle)
{
    return CWnd::FromHandle(reinterpret_cast<HWND>(handle));
}

// Serves messages and commands whose parameters the handler ignores; the handler's own return
// value, if any, is discarded and the result is 0.
template <auto H> LRESULT NoArguments(CCmdTarget* t, UINT, WPARAM, LPARAM)
{
    (Self<H>(t)->*H)();
    return 0;
}
// Passes wParam and lParam through untouched and returns the handler's LRESULT; ON_MESSAGE and
// ON_REGISTERED_MESSAGE use it.
template <auto H> LRESULT Message(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    return (Self<H>(t)->*H)(w, l);
}
// lParam carries the CREATESTRUCT pointer, and the handler's int becomes the result, so a handler
// returning -1 makes the creation fail.
template <auto H> LRESULT Create(CCmdTarget* t, UINT, WPARAM, LPARAM l)
{
    return (Self<H>(t)->*H)(reinterpret_cast<LPCREATESTRUCT>(l));
}
// wParam holds the HDC. The wrapper lives only for the call, so the handler must not keep the CDC
// pointer past its return.
template <auto H> LRESULT EraseBackground(CCmdTarget* t, UINT, WPARAM w, LPARAM)
{
    BorrowedDC dc(w);
    return (Self<H>(t)->*H)(&dc);
}
// The third argument is the message's offset from WM_CTLCOLORMSGBOX: WM_CTLCOLORMSGBOX gives 0,
// and WM_CTLCOLORSTATIC, six messages later, gives 6, which matches CTLCOLOR_STATIC. The handler's
// brush handle is returned as the message result.
template <auto H> LRESULT CtlColor(CCmdTarget* t, UINT message, WPARAM w, LPARAM l)
{
    BorrowedDC dc(w);
    return reinterpret_cast<LRESULT>(
        (Self<H>(t)->*H)(&dc, WindowOf(static_cast<WPARAM>(l)), message - WM_CTLCOLORMSGBOX));
}
// wParam is the sizing type; the low and high words of lParam are the new client width and height,
// passed unsigned.
template <auto H> LRESULT Size(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    (Self<H>(t)->*H)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
    return 0;
}
// Casting to short keeps negative coordinates: a low word of 0xFFF6 reaches the handler as -10,
// not 65526.
template <auto H> LRESULT Move(CCmdTarget* t, UINT, WPARAM, LPARAM l)
{
    (Self<H>(t)->*H)(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
    return 0;
}
// wParam is the id that was given when the timer was set.
template <auto H> LRESULT Timer(CCmdTarget* t, UINT, WPARAM w, LPARAM)
{
    (Self<H>(t)->*H)(static_cast<UINT_PTR>(w));
    return 0;
}
// wParam carries the key flags and CPoint(l) splits lParam into x and y. ON_WM_NCLBUTTONDOWN
// reuses this thunk, so that handler receives the hit-test code as its first argument.
template <auto H> LRESULT Mouse(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    (Self<H>(t)->*H)(static_cast<UINT>(w), CPoint(l));
    return 0;
}
// GET_KEYSTATE_WPARAM takes the low word and GET_WHEEL_DELTA_WPARAM the signed high word, so a
// downward notch arrives as -120. The handler's BOOL becomes the result.
template <auto H> LRESULT MouseWheel(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    return (Self<H>(t)->*H)(GET_KEYSTATE_WPARAM(w), GET_WHEEL_DELTA_WPARAM(w), CPoint(l));
}
// The handler's hit-test code is returned unchanged as the message result.
template <auto H> LRESULT HitTest(CCmdTarget* t, UINT, WPARAM, LPARAM l)
{
    return (Self<H>(t)->*H)(CPoint(l));
}
// wParam is the window under the cursor; lParam packs the hit-test code in its low word and the
// triggering mouse message in its high word.
template <auto H> LRESULT SetCursor(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    return (Self<H>(t)->*H)(WindowOf(w), LOWORD(l), HIWORD(l));
}
// wParam is the command code; lParam is passed whole, without splitting it into coordinates.
template <auto H> LRESULT SysCommand(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    (Self<H>(t)->*H)(static_cast<UINT>(w), l);
    return 0;
}
// The handler returns a handle (for WM_QUERYDRAGICON, an icon), reinterpreted as the LRESULT.
template <auto H> LRESULT Handle(CCmdTarget* t, UINT, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>((Self<H>(t)->*H)());
}
template <auto H> LRESULT Flag(CCmdTarget* t, UINT, WPARAM w, LPARAM)
{
    (Self<H>(t)->*H)(static_cast<BOOL>(w));
    return 0;
}
// wParam says whether the window is being shown; lParam is the status code given by the system.
template <auto H> LRESULT ShowWindow(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    (Self<H>(t)->*H)(static_cast<BOOL>(w), static_cast<UINT>(l));
    return 0;
}
// wParam packs the activation state in its low word and the minimized flag in its high word; the
// handler receives them around the other window taken from lParam.
template <auto H> LRESULT Activate(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    (Self<H>(t)->*H)(LOWORD(w), WindowOf(static_cast<WPARAM>(l)), HIWORD(w));
    return 0;
}
// wParam is the key or character code; the low word of lParam is the repeat count and the high
// word is the flag bits.
template <auto H> LRESULT Key(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    (Self<H>(t)->*H)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
    return 0;
}
// Returns the handler's number as the result (for WM_GETDLGCODE, the dialog code bits).
template <auto H> LRESULT Value(CCmdTarget* t, UINT, WPARAM, LPARAM)
{
    return static_cast<LRESULT>((Self<H>(t)->*H)());
}
// The low word of wParam is the scroll code and the high word is a 16-bit thumb position.
template <auto H> LRESULT Scroll(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    // The sender may be any window (the library's own practice); callers treat it as a CWnd.
    auto* sender = reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(l)));
    (Self<H>(t)->*H)(LOWORD(w), HIWORD(w), sender);
    return 0;
}
// wParam is the other window in the focus change.
template <auto H> LRESULT Focus(CCmdTarget* t, UINT, WPARAM w, LPARAM)
{
    (Self<H>(t)->*H)(WindowOf(w));
    return 0;
}
// lParam is the window that is gaining the mouse capture.
template <auto H> LRESULT CaptureChanged(CCmdTarget* t, UINT, WPARAM, LPARAM l)
{
    (Self<H>(t)->*H)(WindowOf(static_cast<WPARAM>(l)));
    return 0;
}
// The handler's return value becomes the message result.
template <auto H> LRESULT DeviceChange(CCmdTarget* t, UINT, WPARAM w, LPARAM l)
{
    return (Self<H>(t)->*H)(static_cast<UINT>(w), static_cast<DWORD_PTR>(l));
}
// Command ranges get the control id in wParam; notifications get the NMHDR in lParam.
template <auto H> LRESULT CommandRange(CCmdTarget* t, UINT, WPARAM id, LPARAM)
{
    (Self<H>(t)->*H)(static_cast<UINT>(id));
    return 0;
}
// result starts at 0, so a handler that never writes through its pointer yields 0. OnCmdMsg copies
// the return value into the caller's AFX_NOTIFY result slot.
template <auto H> LRESULT Notify(CCmdTarget* t, UINT, WPARAM, LPARAM l)
{
    LRESULT result = 0;
    (Self<H>(t)->*H)(reinterpret_cast<NMHDR*>(l), &result);
    return result;
}

} // namespace vq::mfc::detail

#ifndef WM_CTLCOLOR
// The definition applies only when the headers do not provide one, so ON_WM_CTLCOLOR always has a
// message number.
#define WM_CTLCOLOR 0x0019
#endif

// The zero code and ids and the null registered pointer make this a plain message entry, which
// FindMessageEntry matches on nMessage alone.
#define VQ_MFC_WM(message, thunk, member)                                                                    \
    {message, 0, 0, 0, nullptr, &::vq::mfc::detail::thunk<&ThisClass::member>},

// Each of these macros fixes the handler's name, so the class must declare a member with exactly
// that name and a signature its thunk can call. Any mismatch is a compile error, not a runtime
// failure.
#define ON_WM_CREATE() VQ_MFC_WM(WM_CREATE, Create, OnCreate)
#define ON_WM_DESTROY() VQ_MFC_WM(WM_DESTROY, NoArguments, OnDestroy)
#define ON_WM_CLOSE() VQ_MFC_WM(WM_CLOSE, NoArguments, OnClose)
#define ON_WM_PAINT() VQ_MFC_WM(WM_PAINT, NoArguments, OnPaint)
#define ON_WM_ERASEBKGND() VQ_MFC_WM(WM_ERASEBKGND, EraseBackground, OnEraseBkgnd)
#define ON_WM_CTLCOLOR() VQ_MFC_WM(WM_CTLCOLOR, CtlColor, OnCtlColor)
#define ON_WM_SIZE() VQ_MFC_WM(WM_SIZE, Size, OnSize)
#define ON_WM_MOVE() VQ_MFC_WM(WM_MOVE, Move, OnMove)
#define ON_WM_TIMER() VQ_MFC_WM(WM_TIMER, Timer, OnTimer)
#define ON_WM_LBUTTONDOWN() VQ_MFC_WM(WM_LBUTTONDOWN, Mouse, OnLButtonDown)
#define ON_WM_LBUTTONUP() VQ_MFC_WM(WM_LBUTTONUP, Mouse, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() VQ_MFC_WM(WM_LBUTTONDBLCLK, Mouse, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() VQ_MFC_WM(WM_RBUTTONDOWN, Mouse, OnRButtonDown)
#define ON_WM_RBUTTONUP() VQ_MFC_WM(WM_RBUTTONUP, Mouse, OnRButtonUp)
#define ON_WM_MOUSEMOVE() VQ_MFC_WM(WM_MOUSEMOVE, Mouse, OnMouseMove)
#define ON_WM_MOUSEWHEEL() VQ_MFC_WM(WM_MOUSEWHEEL, MouseWheel, OnMouseWheel)
#define ON_WM_NCLBUTTONDOWN() VQ_MFC_WM(WM_NCLBUTTONDOWN, Mouse, OnNcLButtonDown)
#define ON_WM_NCHITTEST() VQ_MFC_WM(WM_NCHITTEST, HitTest, OnNcHitTest)
#define ON_WM_SETCURSOR() VQ_MFC_WM(WM_SETCURSOR, SetCursor, OnSetCursor)
#define ON_WM_SYSCOMMAND() VQ_MFC_WM(WM_SYSCOMMAND, SysCommand, OnSysCommand)
#define ON_WM_QUERYDRAGICON() VQ_MFC_WM(WM_QUERYDRAGICON, Handle, OnQueryDragIcon)
#define ON_WM_ENABLE() VQ_MFC_WM(WM_ENABLE, Flag, OnEnable)
#define ON_WM_SHOWWINDOW() VQ_MFC_WM(WM_SHOWWINDOW, ShowWindow, OnShowWindow)
#define ON_WM_ACTIVATE() VQ_MFC_WM(WM_ACTIVATE, Activate, OnActivate)
#define ON_WM_CHAR() VQ_MFC_WM(WM_CHAR, Key, OnChar)
#define ON_WM_KEYDOWN() VQ_MFC_WM(WM_KEYDOWN, Key, OnKeyDown)
#define ON_WM_KEYUP() VQ_MFC_WM(WM_KEYUP, Key, OnKeyUp)
#define ON_WM_GETDLGCODE() VQ_MFC_WM(WM_GETDLGCODE, Value, OnGetDlgCode)
#define ON_WM_HSCROLL() VQ_MFC_WM(WM_HSCROLL, Scroll, OnHScroll)
#define ON_WM_VSCROLL() VQ_MFC_WM(WM_VSCROLL, Scroll, OnVScroll)
#define ON_WM_SETFOCUS() VQ_MFC_WM(WM_SETFOCUS, Focus, OnSetFocus)
#define ON_WM_KILLFOCUS() VQ_MFC_WM(WM_KILLFOCUS, Focus, OnKillFocus)
#define ON_WM_CAPTURECHANGED() VQ_MFC_WM(WM_CAPTURECHANGED, CaptureChanged, OnCaptureChanged)
#define ON_WM_DEVICECHANGE() VQ_MFC_WM(WM_DEVICECHANGE, DeviceChange, OnDeviceChange)

// Unlike the ON_WM_* macros, memberFxn here is a full member-pointer expression such as
// &CDialog::HandleInitDialog.
#define ON_MESSAGE(message, memberFxn) {message, 0, 0, 0, nullptr, &::vq::mfc::detail::Message<memberFxn>},
// The entry stores the variable's address, not its value, and FindMessageEntry reads it at
// dispatch time. The variable can therefore be filled after the static map is built, and the entry
// matches nothing while it still holds 0.
#define ON_REGISTERED_MESSAGE(messageVariable, memberFxn)                                                    \
    {VQ_MFC_REGISTERED_MESSAGE, 0, 0, 0, &(messageVariable), &::vq::mfc::detail::Message<memberFxn>},

// The first and last ids are equal, so the inclusive range test in OnCmdMsg accepts only this id.
#define ON_COMMAND(id, memberFxn)                                                                            \
    {WM_COMMAND,                                                                                             \
     CN_COMMAND,                                                                                             \
     static_cast<UINT>(id),                                                                                  \
     static_cast<UINT>(id),                                                                                  \
     nullptr,                                                                                                \
     &::vq::mfc::detail::NoArguments<memberFxn>},
// The bounds are inclusive: for 100 to 104, id 102 matches, and the handler receives 102 so that
// one member can serve the whole range.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                              \
    {WM_COMMAND,                                                                                             \
     CN_COMMAND,                                                                                             \
     static_cast<UINT>(id),                                                                                  \
     static_cast<UINT>(idLast),                                                                              \
     nullptr,                                                                                                \
     &::vq::mfc::detail::CommandRange<memberFxn>},
// code is the control's notification code, compared against the low word of nCode in OnCmdMsg; the
// handler takes no arguments.
#define ON_CONTROL(code, id, memberFxn)                                                                      \
    {WM_COMMAND,                                                                                             \
     static_cast<UINT>(code),                                                                                \
     static_cast<UINT>(id),                                                                                  \
     static_cast<UINT>(id),                                                                                  \
     nullptr,                                                                                                \
     &::vq::mfc::detail::NoArguments<memberFxn>},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                                        \
    {WM_COMMAND,                                                                                             \
     static_cast<UINT>(code),                                                                                \
     static_cast<UINT>(id),                                                                                  \
     static_cast<UINT>(idLast),                                                                              \
     nullptr,                                                                                                \
     &::vq::mfc::detail::CommandRange<memberFxn>},
// These shortcuts only fill in the notification code for ON_CONTROL.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
// The handler receives the NMHDR pointer and a pointer to its result slot, through the Notify
// thunk.
#define ON_NOTIFY(code, id, memberFxn)                                                                       \
    {WM_NOTIFY,                                                                                              \
     static_cast<UINT>(code),                                                                                \
     static_cast<UINT>(id),                                                                                  \
     static_cast<UINT>(id),                                                                                  \
     nullptr,                                                                                                \
     &::vq::mfc::detail::Notify<memberFxn>},

// Reflected to the control that sent them.
#define ON_CONTROL_REFLECT(code, memberFxn)                                                                  \
    {WM_REFLECT_BASE + WM_COMMAND,                                                                           \
     static_cast<UINT>(code),                                                                                \
     0,                                                                                                      \
     0,                                                                                                      \
     nullptr,                                                                                                \
     &::vq::mfc::detail::NoArguments<memberFxn>},
// The reflected entries here and in ON_CONTROL_REFLECT carry ids of 0 because OnCmdMsg skips the
// id check for reflected messages: the receiving object is the control itself.
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                                   \
    {WM_REFLECT_BASE + WM_NOTIFY,          static_cast<UINT>(code), 0, 0, nullptr,                           \
     &::vq::mfc::detail::Notify<memberFxn>},
