/*
 * Wraps GDI handles in MFC-style objects. Each CGdiObject subclass owns the handle in m_hObject:
 * its Create and Load methods hand it to Attach, and the destructor frees it through DeleteObject.
 * FromHandle returns temporary wrappers from TemporaryObjects for handles the caller does not own.
 * CDC does the same for a device context kept in both m_hDC and m_hAttribDC, and its SelectObject
 * overloads return the previous selection as such a temporary. CPaintDC, CClientDC and CWindowDC
 * take a window's context in their constructor and give it back in their destructor.
 */
#include <afxwin.h>

#include <cstdlib>

#include <vq/mfc/detail/Rules.h>

#include "TemporaryObjects.h"

using vq::mfc::detail::Fail;
using vq::mfc::detail::TemporaryObjects;

namespace
{

// A null handle gives null and no table entry. Otherwise the first lambda puts the handle into a
// wrapper and the second clears it to null. A cleared wrapper's destructor then reaches
// DeleteObject with no handle and frees nothing.
template <class T, class Handle> T* TemporaryGdi(Handle handle)
{
    if (handle == nullptr)
        return nullptr;
    return TemporaryObjects::Get<T, Handle>(
        handle, [](T& object, Handle h) { object.m_hObject = h; },
        [](T& object) { object.m_hObject = nullptr; });
}

} // namespace

IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

CGdiObject::~CGdiObject()
{
    // Any handle still held is freed here; call Detach first to keep a handle alive past the
    // wrapper.
    DeleteObject();
}

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ handle)
{
    return TemporaryGdi<CGdiObject>(handle);
}

BOOL CGdiObject::Attach(HGDIOBJ handle)
{
    // Attaching over a held handle is reported through Fail. A null handle returns FALSE, and this
    // is how every Create and Load method below reports a failed system call.
    if (m_hObject != nullptr)
        Fail("CGdiObject::Attach on an object that already holds handle %p", m_hObject);
    if (handle == nullptr)
        return FALSE;
    m_hObject = handle;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    const HGDIOBJ handle = m_hObject;
    m_hObject = nullptr;
    return handle;
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == nullptr)
        return FALSE;
    // Detach empties the wrapper before the system call, so the wrapper is empty even if
    // ::DeleteObject fails.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index)
{
    return Attach(::GetStockObject(index));
}

CBitmap* PASCAL CBitmap::FromHandle(HBITMAP handle)
{
    return TemporaryGdi<CBitmap>(static_cast<HGDIOBJ>(handle));
}

BOOL CBitmap::LoadBitmap(UINT id)
{
    // The bitmap comes from the module that AfxGetResourceHandle returns; MAKEINTRESOURCEW turns
    // the numeric id into a resource name.
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)));
}

BOOL CBitmap::LoadBitmap(LPCTSTR name)
{
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), name));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    // dc is dereferenced, so it must not be null.
    return Attach(::CreateCompatibleBitmap(dc->GetSafeHdc(), width, height));
}

CSize CBitmap::GetBitmapDimension() const
{
    // This is the dimension recorded by SetBitmapDimensionEx, not the pixel size, so it stays (0,
    // 0) when none was set or the call fails.
    SIZE size{};
    ::GetBitmapDimensionEx(static_cast<HBITMAP>(m_hObject), &size);
    return CSize(size);
}

CFont* PASCAL CFont::FromHandle(HFONT handle)
{
    return TemporaryGdi<CFont>(static_cast<HGDIOBJ>(handle));
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font)
{
    return Attach(::CreateFontIndirectW(font));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName)
{
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName));
}

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC* dc)
{
    // Without a dc the screen context is borrowed, and it is released again before the font is
    // created.
    const HDC context = dc != nullptr ? dc->GetSafeHdc() : ::GetDC(nullptr);
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    // pointSize is in tenths of a point, and 720 is 72 points per inch times 10. For example, 120
    // at 96 dpi gives MulDiv(120, 96, 720) = 16, so the height is -16. The negative sign asks for
    // character height rather than cell height.
    font.lfHeight = -::MulDiv(pointSize, ::GetDeviceCaps(context, LOGPIXELSY), 720);
    // A null face name leaves lfFaceName empty, so the system chooses the face; a long one is cut
    // to LF_FACESIZE.
    if (faceName != nullptr)
        lstrcpynW(font.lfFaceName, faceName, LF_FACESIZE);
    if (dc == nullptr)
        ::ReleaseDC(nullptr, context);
    return CreateFontIndirect(&font);
}

CBrush::CBrush(COLORREF colour)
{
    // The result is ignored, so a failed creation leaves a brush whose handle is null.
    CreateSolidBrush(colour);
}

CBrush* PASCAL CBrush::FromHandle(HBRUSH handle)
{
    return TemporaryGdi<CBrush>(static_cast<HGDIOBJ>(handle));
}

BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
    return Attach(::CreateSolidBrush(colour));
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap)
{
    // bitmap is dereferenced and must not be null; the brush does not take ownership of it.
    return Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->GetSafeHandle())));
}

CPen::CPen(int style, int width, COLORREF colour)
{
    // As with CBrush, a failed creation leaves the pen with a null handle.
    CreatePen(style, width, colour);
}

CPen* PASCAL CPen::FromHandle(HPEN handle)
{
    return TemporaryGdi<CPen>(static_cast<HGDIOBJ>(handle));
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour)
{
    return Attach(::CreatePen(style, width, colour));
}

CRgn* PASCAL CRgn::FromHandle(HRGN handle)
{
    return TemporaryGdi<CRgn>(static_cast<HGDIOBJ>(handle));
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    return Attach(::CreateRectRgn(left, top, right, bottom));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect)
{
    return Attach(::CreateRectRgnIndirect(rect));
}

BOOL CRgn::CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return Attach(::CreateEllipticRgn(left, top, right, bottom));
}

BOOL CRgn::CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    return Attach(::CreateRoundRectRgn(left, top, right, bottom, width, height));
}

int CRgn::CombineRgn(CRgn* a, CRgn* b, int mode)
{
    // The result goes into this region, so it must already hold one, for example from
    // CreateRectRgn(0, 0, 0, 0). The return value is the region type or ERROR.
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->GetSafeHandle()),
                        static_cast<HRGN>(b->GetSafeHandle()), mode);
}

CDC::~CDC()
{
    // Only a context this object still holds is deleted; the window-context classes detach theirs
    // first.
    DeleteDC();
}

CDC* PASCAL CDC::FromHandle(HDC handle)
{
    if (handle == nullptr)
        return nullptr;
    // A temporary CDC uses the same handle for drawing and for attributes, and the second lambda
    // clears both.
    return TemporaryObjects::Get<CDC, HDC>(
        handle,
        [](CDC& dc, HDC h) {
            dc.m_hDC = h;
            dc.m_hAttribDC = h;
        },
        [](CDC& dc) {
            dc.m_hDC = nullptr;
            dc.m_hAttribDC = nullptr;
        });
}

BOOL CDC::Attach(HDC handle)
{
    // This follows the same rules as CGdiObject::Attach: a held context goes to Fail, and a null
    // one returns FALSE.
    if (m_hDC != nullptr)
        Fail("CDC::Attach on a context that already holds %p", static_cast<void*>(m_hDC));
    if (handle == nullptr)
        return FALSE;
    m_hDC = handle;
    m_hAttribDC = handle;
    return TRUE;
}

HDC CDC::Detach()
{
    const HDC handle = m_hDC;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return handle;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    return Attach(::CreateCompatibleDC(dc->GetSafeHdc()));
}

BOOL CDC::DeleteDC()
{
    if (m_hDC == nullptr)
        return FALSE;
    // The wrapper is emptied before ::DeleteDC, whatever that call returns.
    return ::DeleteDC(Detach());
}

CGdiObject* CDC::SelectStockObject(int index)
{
    // The returned wrapper is a temporary for whatever was selected before; it is not owned, and
    // passing it back restores the old selection.
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    // object is dereferenced and must not be null.
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object->GetSafeHandle()));
}

CPen* CDC::SelectObject(CPen* pen)
{
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen->GetSafeHandle())));
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->GetSafeHandle())));
}

CFont* CDC::SelectObject(CFont* font)
{
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->GetSafeHandle())));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->GetSafeHandle())));
}

int CDC::SelectObject(CRgn* region)
{
    // For regions, ::SelectObject returns a region type (SIMPLEREGION, COMPLEXREGION, NULLREGION)
    // or HGDI_ERROR rather than a handle, so the value is passed on as an int.
    return static_cast<int>(reinterpret_cast<INT_PTR>(::SelectObject(m_hDC, region->GetSafeHandle())));
}

CFont* CDC::GetCurrentFont() const
{
    // GetCurrentObject only reads the selection; the font stays selected, and the wrapper is a
    // temporary.
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

CBitmap* CDC::GetCurrentBitmap() const
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD rop)
{
    return ::BitBlt(m_hDC, x, y, width, height, source->GetSafeHdc(), xSource, ySource, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource,
                     int sourceWidth, int sourceHeight, DWORD rop)
{
    return ::StretchBlt(m_hDC, x, y, width, height, source->GetSafeHdc(), xSource, ySource, sourceWidth,
                        sourceHeight, rop);
}

CSize CDC::GetTextExtent(LPCTSTR text, int count) const
{
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, text, count, &size);
    return CSize(size);
}

// This sets the background colour and draws an opaque, empty text run clipped to rect, which fills
// it. The context's background colour stays changed afterwards.
void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    ::SetBkColor(m_hDC, colour);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour)
{
    // The width becomes an exclusive right edge: x = 10 with width 5 gives right = 15.
    const RECT rect{x, y, x + width, y + height};
    FillSolidRect(&rect, colour);
}

CPoint CDC::MoveTo(int x, int y)
{
    // The return value is the position that was current before the move.
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->GetSafeHwnd())
{
    // BeginPaint fills m_ps for EndPaint, and a null context is reported through Fail.
    if (!Attach(::BeginPaint(m_hWnd, &m_ps)))
        Fail("BeginPaint failed for window %p", static_cast<void*>(m_hWnd));
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // The paint context is detached after EndPaint, so ~CDC does not pass it to DeleteDC.
    Detach();
}

CClientDC::CClientDC(CWnd* window) : m_hWnd(window->GetSafeHwnd())
{
    // GetDC gives the client area; the destructor hands the context back with ReleaseDC.
    if (!Attach(::GetDC(m_hWnd)))
        Fail("GetDC failed for window %p", static_cast<void*>(m_hWnd));
}

// Detach returns the handle and empties the wrapper in one step, so ~CDC then skips DeleteDC.
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window->GetSafeHwnd())
{
    // GetWindowDC covers the whole window, including the non-client area.
    if (!Attach(::GetWindowDC(m_hWnd)))
        Fail("GetWindowDC failed for window %p", static_cast<void*>(m_hWnd));
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
