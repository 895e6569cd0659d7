/*
 * Wraps GDI handles and device contexts in objects that MFC-style code can pass around. CGdiObject
 * holds the handle in m_hObject, and each subclass only casts it to its own handle type and adds
 * the matching Create calls. CDC forwards its drawing and state calls to m_hDC; the SelectObject
 * overloads take these wrappers, so an object must stay alive while it is selected into a context.
 * The three context classes tie getting and releasing a context to the object's lifetime, so they
 * belong on the stack of the handler that draws.
 */
#pragma once
// The GDI wrappers: CGdiObject with CBitmap, CFont, CBrush, CPen and CRgn, and the device contexts
// CDC, CPaintDC, CClientDC and CWindowDC. A wrapper owns the handle it created or was given with
// Attach and deletes it when it is destroyed; FromHandle gives a temporary wrapper that owns nothing
// and lives until the thread's message loop next goes idle.
#include <afx.h>

#include <vq/mfc/Geometry.h>

class CWnd;
class CDC;

class CGdiObject : public CObject
{
    DECLARE_DYNCREATE(CGdiObject)
public:
    // The wrapped handle, null until a Create call or Attach sets it; every conversion operator
    // and inline query below passes it to Win32 as it is, with no check.
    HGDIOBJ m_hObject = nullptr;

    CGdiObject() = default;
    ~CGdiObject() override;

    operator HGDIOBJ() const { return m_hObject; }
    // Unlike the conversion operator, this also answers on an object that
    // vq::mfc::detail::IsNullObject flags, and then returns null instead of reading m_hObject.
    HGDIOBJ GetSafeHandle() const { return vq::mfc::detail::IsNullObject(this) ? nullptr : m_hObject; }
    // A temporary result must not be stored beyond the current message, because it is freed when
    // the loop goes idle.
    static CGdiObject* PASCAL FromHandle(HGDIOBJ handle);

    BOOL Attach(HGDIOBJ handle);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // Forwards to GetObjectW, so the return is the number of bytes written to the buffer, and 0
    // when the handle is null or invalid.
    int GetObject(int size, LPVOID buffer) const { return ::GetObjectW(m_hObject, size, buffer); }
    BOOL CreateStockObject(int index);
};

class CBitmap : public CGdiObject
{
    DECLARE_DYNAMIC(CBitmap)
public:
    CBitmap() = default;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* PASCAL FromHandle(HBITMAP handle);

    // From the resource module (AfxGetResourceHandle).
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCTSTR name);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    // Asks for exactly sizeof(BITMAP), so bmWidth, bmHeight and bmBitsPixel are filled for a
    // bitmap handle.
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
    CSize GetBitmapDimension() const;
};

class CFont : public CGdiObject
{
    DECLARE_DYNAMIC(CFont)
public:
    CFont() = default;
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* PASCAL FromHandle(HFONT handle);

    BOOL CreateFontIndirect(const LOGFONT* font);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName);
    // pointSize in tenths of a point, for the given context (the screen when null).
    BOOL CreatePointFont(int pointSize, LPCTSTR faceName, CDC* dc = nullptr);
    // The build uses the wide calls throughout, so LOGFONT here is LOGFONTW and matches what
    // GetObjectW writes.
    int GetLogFont(LOGFONT* font) const { return GetObject(sizeof(LOGFONT), font); }
};

class CBrush : public CGdiObject
{
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* PASCAL FromHandle(HBRUSH handle);

    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreatePatternBrush(CBitmap* bitmap);
};

class CPen : public CGdiObject
{
    DECLARE_DYNAMIC(CPen)
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* PASCAL FromHandle(HPEN handle);

    BOOL CreatePen(int style, int width, COLORREF colour);
};

class CRgn : public CGdiObject
{
    DECLARE_DYNAMIC(CRgn)
public:
    CRgn() = default;
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* PASCAL FromHandle(HRGN handle);

    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(LPCRECT rect);
    BOOL CreateEllipticRgn(int left, int top, int right, int bottom);
    BOOL CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
    int CombineRgn(CRgn* a, CRgn* b, int mode);
    // Nonzero when the point lies inside the region; the coordinates are in the region's own
    // logical units.
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
    BOOL PtInRegion(POINT point) const { return PtInRegion(point.x, point.y); }
    // Returns NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR, and fills rect with the smallest
    // rectangle around the region.
    int GetRgnBox(LPRECT rect) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), rect); }
};

class CDC : public CObject
{
    DECLARE_DYNCREATE(CDC)
public:
    // The context that every inline call in this class draws to and queries, text colours and
    // pixels included.
    HDC m_hDC = nullptr;
    // No inline method here reads this field; the attribute queries above use m_hDC.
    HDC m_hAttribDC = nullptr;

    CDC() = default;
    // A context made by CreateCompatibleDC (or given with Attach) is deleted with its object.
    ~CDC() override;

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return vq::mfc::detail::IsNullObject(this) ? nullptr : m_hDC; }
    static CDC* PASCAL FromHandle(HDC handle);

    BOOL Attach(HDC handle);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CGdiObject* SelectStockObject(int index);
    CGdiObject* SelectObject(CGdiObject* object);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    // Unlike the other overloads, this returns the region type code that Win32 reports, not the
    // previously selected object.
    int SelectObject(CRgn* region);
    int SelectClipRgn(CRgn* region)
    {
        // A null region passes a null handle, which removes the clipping region from the context.
        return ::SelectClipRgn(m_hDC, region != nullptr ? static_cast<HRGN>(region->m_hObject) : nullptr);
    }
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;

    // Returns the saved level; RestoreDC(-1) goes back to the most recent save, and a positive
    // level undoes every save made after it.
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource,
                    int sourceWidth, int sourceHeight, DWORD rop);
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop)
    {
        return ::PatBlt(m_hDC, x, y, width, height, rop);
    }

    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    UINT SetTextAlign(UINT flags) { return ::SetTextAlign(m_hDC, flags); }
    // A count of -1 tells DrawTextW that the text ends at its terminator; with DT_CALCRECT the
    // rectangle is measured and nothing is drawn.
    int DrawText(LPCTSTR text, int count, LPRECT rect, UINT format)
    {
        return ::DrawTextW(m_hDC, text, count, rect, format);
    }
    int DrawText(const CString& text, LPRECT rect, UINT format)
    {
        // Passing GetLength means a CString containing embedded nulls is drawn in full rather than
        // cut at the first one.
        return ::DrawTextW(m_hDC, text, text.GetLength(), rect, format);
    }
    BOOL TextOut(int x, int y, LPCTSTR text, int count) { return ::TextOutW(m_hDC, x, y, text, count); }
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.GetLength()); }
    CSize GetTextExtent(LPCTSTR text, int count) const;
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
    BOOL GetTextMetrics(LPTEXTMETRIC metrics) const { return ::GetTextMetricsW(m_hDC, metrics); }

    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FillSolidRect(int x, int y, int width, int height, COLORREF colour);
    // The brush is dereferenced without a check, so it must not be null; FillRect leaves out the
    // right and bottom edges of the rectangle.
    void FillRect(LPCRECT rect, CBrush* brush)
    {
        ::FillRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject));
    }
    void FrameRect(LPCRECT rect, CBrush* brush)
    {
        ::FrameRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject));
    }
    // Outlines with the selected pen and fills with the selected brush; for example, (0,0,10,10)
    // covers pixels 0 through 9.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rect) { return Ellipse(rect->left, rect->top, rect->right, rect->bottom); }
    CPoint MoveTo(int x, int y);
    // Draws from the current position, which MoveTo or an earlier LineTo set, and leaves the end
    // point as the new position.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
    // Returns CLR_INVALID for a point outside the clipping region.
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF colour) { return ::SetPixel(m_hDC, x, y, colour); }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
};

// BeginPaint in the constructor, EndPaint in the destructor.
class CPaintDC : public CDC
{
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;

    // BeginPaint fills this structure: hdc is the painting context and rcPaint the part of the
    // window that needs repainting.
    PAINTSTRUCT m_ps{};

protected:
    // The window whose paint cycle this object opened; the destructor passes it back to EndPaint.
    HWND m_hWnd;
};

// GetDC in the constructor, ReleaseDC in the destructor.
class CClientDC : public CDC
{
    DECLARE_DYNAMIC(CClientDC)
public:
    explicit CClientDC(CWnd* window);
    ~CClientDC() override;

protected:
    // The window whose client-area context is held; the destructor gives it to ReleaseDC together
    // with m_hDC.
    HWND m_hWnd;
};

// GetWindowDC in the constructor, ReleaseDC in the destructor.
class CWindowDC : public CDC
{
    DECLARE_DYNAMIC(CWindowDC)
public:
    explicit CWindowDC(CWnd* window);
    ~CWindowDC() override;

protected:
    // The window whose whole-window context, non-client area included, is held until the
    // destructor releases it.
    HWND m_hWnd;
};
