// The skinned dialog under Wine: each draw mode by pixel, fitting the window to its skin, moving it
// by dragging its background, the colour key, and the skin setters' failures.
#include <gtest/gtest.h>

#include "PanelBitmaps.h"
#include "panels/SkinnedDialog.h"
#include "support/PanelsTestApp.h"
#include "support/PanelsTestIds.h"
#include "support/Robot.h"
#include "support/Screen.h"

using namespace Vorq;

namespace panels_test
{

namespace
{

class SkinTest : public CDialogSK
{
public:
    // A modeless dialog from the test template, shown at the screen's top left at 300 × 200 and at
    // the top of the z-order, and destroyed with the object.
    SkinTest() : CDialogSK(IDD_SKIN_TEST, nullptr)
    {
        Create(IDD_SKIN_TEST, nullptr);
        SetWindowPos(&wndTop, 0, 0, 300, 200, SWP_SHOWWINDOW);
        // Messages are pumped so that the window is shown and painted before a test reads it.
        PumpFor(10);
    }
    ~SkinTest() override { DestroyWindow(); }

    // Invalidates and erases the whole window, paints it at once, then captures the client area as
    // drawn.
    Picture Drawn()
    {
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        PumpFor(10);
        return CaptureClient(m_hWnd);
    }
};

// A small skin made here, so that every mode's geometry is easy to check: 40 x 30, a different
// colour in each quadrant.
HBITMAP Quadrants()
{
    // The caller owns the returned bitmap. Selecting the previous object back before the DC is
    // deleted leaves the bitmap selected into no DC, which GDI requires before it can be selected
    // elsewhere.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 30);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const std::pair<RECT, COLORREF> parts[] = {{{0, 0, 20, 15}, RGB(200, 0, 0)},
                                               {{20, 0, 40, 15}, RGB(0, 0, 200)},
                                               {{0, 15, 20, 30}, RGB(200, 200, 0)},
                                               {{20, 15, 40, 30}, RGB(0, 200, 200)}};
    for (const auto& [rect, colour] : parts)
    {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(memory, &rect, brush);
        DeleteObject(brush);
    }
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// The bottom-left quadrant's colour is used only once, written inline.
constexpr Rgb TopLeftColour = Colour(RGB(200, 0, 0));
constexpr Rgb TopRightColour = Colour(RGB(0, 0, 200));
constexpr Rgb BottomRightColour = Colour(RGB(0, 200, 200));

// COLOR_3DFACE is the fill a dialog gets wherever the skin draws nothing.
Rgb DialogBackground()
{
    return Colour(GetSysColor(COLOR_3DFACE));
}

} // namespace

TEST(CDialogSK, TopLeftDrawsOnceAndLeavesTheDefaultBackgroundBeyond)
{
    SkinTest dialog;
    ASSERT_TRUE(dialog.SetBitmap(Quadrants()));
    dialog.SetDrawMode(TopLeft);
    const Picture picture = dialog.Drawn();
    // The skin covers (0, 0) to (39, 29) only; one pixel beyond it in either direction, the
    // default background shows.
    EXPECT_EQ(TopLeftColour, picture.At(0, 0));
    EXPECT_EQ(BottomRightColour, picture.At(39, 29));
    EXPECT_EQ(DialogBackground(), picture.At(40, 0));
    EXPECT_EQ(DialogBackground(), picture.At(0, 30));
    EXPECT_EQ(DialogBackground(), picture.At(299, 199));
}

TEST(CDialogSK, TileCoversTheClientArea)
{
    SkinTest dialog;
    dialog.SetBitmap(Quadrants());
    dialog.SetDrawMode(Tile);
    const Picture picture = dialog.Drawn();
    // Tiles repeat every 40 × 30: (260, 195) is 20 and 15 into a tile, its bottom-right quadrant,
    // and (280, 180) starts a tile exactly.
    EXPECT_EQ(TopLeftColour, picture.At(40, 30));
    EXPECT_EQ(TopRightColour, picture.At(260, 0));
    EXPECT_EQ(BottomRightColour, picture.At(260, 195));
    EXPECT_EQ(TopLeftColour, picture.At(280, 180));
    EXPECT_EQ(Colour(RGB(200, 200, 0)), picture.At(299, 199)); // the last tile, cut: its bottom-left quadrant
}

TEST(CDialogSK, CentreCentresAndCutsALargerSkinOnEverySide)
{
    SkinTest dialog;
    dialog.SetBitmap(Quadrants());
    dialog.SetDrawMode(Centre);
    Picture picture = dialog.Drawn();
    EXPECT_EQ(DialogBackground(), picture.At(129, 84));
    EXPECT_EQ(TopLeftColour, picture.At(130, 85)); // (300 - 40) / 2, (200 - 30) / 2
    EXPECT_EQ(BottomRightColour, picture.At(169, 114));
    EXPECT_EQ(DialogBackground(), picture.At(170, 115));

    // Shrunk to 20 × 10, smaller than the 40 × 30 skin, so the centred skin overhangs every side.
    dialog.SetWindowPos(nullptr, 0, 0, 20, 10, SWP_NOMOVE | SWP_NOZORDER);
    picture = dialog.Drawn();
    // x = (20 - 40) / 2 = -10, y = (10 - 30) / 2 = -10: the skin's middle, around (20, 15).
    EXPECT_EQ(TopLeftColour, picture.At(9, 4));
    EXPECT_EQ(TopRightColour, picture.At(10, 4));
    EXPECT_EQ(BottomRightColour, picture.At(10, 5));
}

TEST(CDialogSK, StretchFillsTheClientArea)
{
    SkinTest dialog;
    dialog.SetBitmap(Quadrants());
    dialog.SetDrawMode(Stretch);
    const Picture picture = dialog.Drawn();
    EXPECT_EQ(TopLeftColour, picture.At(0, 0));
    // Stretched by 7.5 across and about 6.7 down, client (148, 98) maps to skin (19.7, 14.7) in
    // the top-left quadrant, and (151, 101) maps to (20.1, 15.1) in the bottom-right.
    EXPECT_EQ(TopLeftColour, picture.At(148, 98));
    EXPECT_EQ(BottomRightColour, picture.At(151, 101));
    EXPECT_EQ(BottomRightColour, picture.At(299, 199));
}

TEST(CDialogSK, AnUnknownModeDrawsNothing)
{
    SkinTest dialog;
    dialog.SetBitmap(Quadrants());
    // 7 matches no draw mode, so nothing is painted over the background.
    dialog.SetDrawMode(7);
    EXPECT_EQ(DialogBackground(), dialog.Drawn().At(0, 0));
}

TEST(CDialogSK, FitWindowTakesTheSkinsSizeWithoutMoving)
{
    SkinTest dialog;
    dialog.SetWindowPos(nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog.SetDrawMode(FitWindow); // no skin yet: the size stays
    CRect rect;
    dialog.GetWindowRect(&rect);
    EXPECT_EQ(CRect(30, 20, 330, 220), rect);

    // With the skin loaded, FitWindow resizes the window to the bitmap's 541 × 694 while its top
    // left stays at (30, 20).
    ASSERT_TRUE(dialog.SetBitmap(IDB_SKIN_M12));
    dialog.SetDrawMode(FitWindow);
    dialog.GetWindowRect(&rect);
    EXPECT_EQ(CRect(30, 20, 30 + 541, 20 + 694), rect);
    const Picture picture = dialog.Drawn();
    EXPECT_EQ(Colour(RGB(0, 255, 0)), picture.At(0, 0)); // the skin's transparent corner, drawn as it is
    EXPECT_EQ(Colour(RGB(0x3C, 0x44, 0x50)), picture.At(270, 300));
}

TEST(CDialogSK, SetBitmapFailures)
{
    SkinTest dialog;
    // Quadrants' bitmap is set first, so the failing call must clear it, which the background at
    // (0, 0) then shows.
    ASSERT_TRUE(dialog.SetBitmap(Quadrants()));
    // A missing resource leaves no skin and still reports true.
    EXPECT_TRUE(dialog.SetBitmap(UINT{4321}));
    EXPECT_EQ(DialogBackground(), dialog.Drawn().At(0, 0));
    dialog.SetDrawMode(FitWindow);
    CRect rect;
    dialog.GetWindowRect(&rect);
    EXPECT_EQ(300, rect.Width());
    // A handle whose size cannot be read is refused, and the dialog keeps no skin.
    HBITMAP gone = Quadrants();
    DeleteObject(gone);
    // The deleted handle is refused. The following TopLeft draw, showing only background, proves
    // no skin is left.
    EXPECT_FALSE(dialog.SetBitmap(gone));
    dialog.SetDrawMode(TopLeft);
    EXPECT_EQ(DialogBackground(), dialog.Drawn().At(0, 0));
}

TEST(CDialogSK, ColourKeyMakesTheWindowLayered)
{
    SkinTest dialog;
    // Setting a colour key turns on WS_EX_LAYERED with LWA_COLORKEY and that key, and no alpha
    // flag.
    dialog.SetColourKey(RGB(0, 255, 0));
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_LAYERED);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(dialog.m_hWnd, &key, &alpha, &flags));
    EXPECT_EQ(RGB(0, 255, 0), key);
    EXPECT_EQ(static_cast<DWORD>(LWA_COLORKEY), flags);
}

TEST(CDialogSK, DraggingTheBackgroundMovesTheWindowOnlyWithMoveByDrag)
{
    // A fresh dialog for each pass, so the first pass's move cannot carry into the second.
    for (const bool moveByDrag : {true, false})
    {
        SkinTest dialog;
        dialog.EnableMoveByDrag(moveByDrag);
        dialog.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PumpFor(20);
        // Dragging from (50, 50) to (90, 70) in eight steps moves the window by (40, 20) when
        // enabled, from (100, 100) to (140, 120).
        Robot()
            .Drag(ScreenPoint(dialog.m_hWnd, 50, 50), ScreenPoint(dialog.m_hWnd, 90, 70), 8)
            .Wait(50)
            .Play();
        CRect rect;
        dialog.GetWindowRect(&rect);
        EXPECT_EQ(moveByDrag ? CPoint(140, 120) : CPoint(100, 100), rect.TopLeft())
            << "move by drag " << moveByDrag;
    }
}

TEST(CDialogSK, KeyedPixelsShowTheWindowBehind)
{
    CWnd behind;
    // A black popup larger than the fitted skin sits at the screen origin behind the dialog, which
    // SkinTest places at the same origin at the top of the z-order.
    behind.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))),
                    L"", WS_POPUP | WS_VISIBLE, 0, 0, 700, 720, nullptr, nullptr);
    SkinTest dialog;
    dialog.SetBitmap(IDB_SKIN_M12);
    dialog.SetDrawMode(FitWindow);
    dialog.SetColourKey(RGB(0, 255, 0));
    dialog.Drawn();
    PumpFor(100);
    // What the screen shows: the skin's body, and black where the skin is pure green.
    HDC screen = GetDC(nullptr);
    // Read from the screen DC, so these pixels are what the screen composes, not what the dialog
    // painted; the skin's corners at (1, 1) and (540, 693) are keyed out.
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(screen, 1, 1));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(screen, 540, 693));
    EXPECT_EQ(RGB(0x3C, 0x44, 0x50), GetPixel(screen, 270, 300));
    ReleaseDC(nullptr, screen);
    behind.DestroyWindow();
}

} // namespace panels_test
