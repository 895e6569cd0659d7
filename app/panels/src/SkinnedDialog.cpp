/*
 * Draws a bitmap skin behind a dialog's controls during background erase, placed at top left,
 * tiled, centred or stretched according to the draw mode. It can also make one colour of the
 * window transparent and let a press in the client area drag the window. The dialog owns the
 * bitmap given to SetBitmap and deletes it when it is replaced and in the destructor. The
 * transparency entry point is resolved at run time into a file-scope pointer that every instance
 * shares.
 */
#include "panels/SkinnedDialog.h"

#include <algorithm>

namespace Vorq
{
namespace
{

using LayeredAttributes = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

// Looked up by name so that the program still starts on a system without layered windows.
LayeredAttributes layeredAttributes = nullptr;

// Uses GetModuleHandleW rather than loading the library, so the entry point is found only if
// USER32 is already mapped. If the lookup fails, the pointer stays null and SetColourKey does
// nothing. Each constructor repeats the lookup.
void LookUpLayeredAttributes()
{
    const HMODULE user32 = ::GetModuleHandleW(L"USER32.DLL");
    if (user32 == nullptr)
    {
        return;
    }
    const FARPROC proc = ::GetProcAddress(user32, "SetLayeredWindowAttributes");
    layeredAttributes = reinterpret_cast<LayeredAttributes>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

IMPLEMENT_DYNAMIC(CDialogSK, CDialog)

BEGIN_MESSAGE_MAP(CDialogSK, CDialog)
ON_WM_LBUTTONDOWN()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

CDialogSK::CDialogSK(UINT templateId, CWnd* parent) : CDialog(templateId, parent)
{
    LookUpLayeredAttributes();
}

CDialogSK::~CDialogSK()
{
    if (background != nullptr)
    {
        ::DeleteObject(background);
    }
}

BOOL CDialogSK::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

bool CDialogSK::SetBitmap(UINT resourceId)
{
    const auto bitmap = static_cast<HBITMAP>(::LoadImageW(
        AfxGetResourceHandle(), MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    return SetBitmap(bitmap);
}

// Takes ownership of the handle. The old skin is deleted first. A handle whose size cannot be read
// is deleted and false is returned. A null handle, such as a failed load in the resource overload,
// clears the skin and still returns true.
bool CDialogSK::SetBitmap(HBITMAP bitmap)
{
    if (background != nullptr)
    {
        ::DeleteObject(background);
        background = nullptr;
    }
    backgroundWidth = 0;
    backgroundHeight = 0;
    if (bitmap != nullptr)
    {
        BITMAP info{};
        if (::GetObjectW(bitmap, sizeof(info), &info) == 0)
        {
            ::DeleteObject(bitmap);
            return false;
        }
        background = bitmap;
        backgroundWidth = info.bmWidth;
        backgroundHeight = info.bmHeight;
    }
    // This can be called before the window exists, so a repaint is requested only once there is a
    // window.
    if (GetSafeHwnd() != nullptr)
    {
        Invalidate(TRUE);
    }
    return true;
}

void CDialogSK::SetDrawMode(int32_t mode)
{
    drawMode = mode;
    // Works only when a skin is already set, so SetBitmap must come first. It sizes the whole
    // window, frame included, to the bitmap and keeps its position.
    if (mode == FitWindow && background != nullptr)
    {
        SetWindowPos(nullptr, 0, 0, backgroundWidth, backgroundHeight, SWP_NOMOVE | SWP_NOOWNERZORDER);
    }
}

void CDialogSK::EnableMoveByDrag(bool on)
{
    moveByDrag = on ? TRUE : FALSE;
}

void CDialogSK::SetColourKey(COLORREF colour)
{
    if (layeredAttributes == nullptr)
    {
        return;
    }
    // Needs the window to exist. With LWA_COLORKEY the alpha argument is ignored, and every pixel
    // of this colour becomes transparent.
    ModifyStyleEx(0, WS_EX_LAYERED);
    layeredAttributes(m_hWnd, colour, 0, LWA_COLORKEY);
}

void CDialogSK::OnLButtonDown(UINT flags, CPoint point)
{
    if (moveByDrag)
    {
        // The system moves the window as if its caption had been pressed.
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

BOOL CDialogSK::OnEraseBkgnd(CDC* dc)
{
    // The default erase runs first, so the part of the client area the skin does not cover is
    // still filled.
    const BOOL result = CDialog::OnEraseBkgnd(dc);
    if (background != nullptr)
    {
        DrawSkin(*dc);
    }
    return result;
}

void CDialogSK::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    if (background != nullptr)
    {
        // Centre, Tile and Stretch depend on the client size, so a resize repaints the whole
        // background.
        Invalidate(TRUE);
    }
}

void CDialogSK::DrawSkin(CDC& dc)
{
    CRect client;
    GetClientRect(&client);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    // The previous object is restored at the end, so the skin is not left selected into the
    // temporary DC when it is destroyed.
    const HGDIOBJ previous = ::SelectObject(memory.GetSafeHdc(), background);
    // Each copy is limited to the skin's own size, so that the client area beyond it keeps the
    // default background.
    const int width = std::min<int>(client.Width(), backgroundWidth);
    const int height = std::min<int>(client.Height(), backgroundHeight);
    // Example with a 300x200 client and a 256x256 skin. TopLeft copies 256x200. Tile draws columns
    // at x 0 and 256, and the DC clips the second. Centre starts at (22, -28), so 28 rows are cut
    // at the top and bottom. Stretch scales the skin to 300x200.
    switch (drawMode)
    {
    case TopLeft:
    case FitWindow:
        dc.BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
        break;
    case Tile:
        for (int y = 0; y < client.Height(); y += backgroundHeight)
        {
            for (int x = 0; x < client.Width(); x += backgroundWidth)
            {
                dc.BitBlt(x, y, backgroundWidth, backgroundHeight, &memory, 0, 0, SRCCOPY);
            }
        }
        break;
    case Centre:
        dc.BitBlt((client.Width() - backgroundWidth) / 2, (client.Height() - backgroundHeight) / 2,
                  backgroundWidth, backgroundHeight, &memory, 0, 0, SRCCOPY);
        break;
    case Stretch:
        dc.StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, backgroundWidth, backgroundHeight,
                      SRCCOPY);
        break;
    default:
        break;
    }
    ::SelectObject(memory.GetSafeHdc(), previous);
}

} // namespace Vorq
