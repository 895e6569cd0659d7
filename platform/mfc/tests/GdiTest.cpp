// The GDI wrappers: memory contexts and bitmaps, selection and its undoing, fonts, regions, and the
// ownership rules (a wrapper deletes what it owns, a temporary one nothing).
#include <afxwin.h>

#include <gtest/gtest.h>

#include "TestApp.h"

namespace
{

TEST(GdiTest, MemoryContextsCopyBetweenBitmaps)
{
    // A null window gives a screen DC, and the contexts and bitmaps below take its format.
    CClientDC screen(nullptr);
    CDC source;
    CDC target;
    ASSERT_TRUE(source.CreateCompatibleDC(&screen));
    ASSERT_TRUE(target.CreateCompatibleDC(&screen));
    CBitmap strip;
    CBitmap frame;
    ASSERT_TRUE(strip.CreateCompatibleBitmap(&screen, 40, 10));
    ASSERT_TRUE(frame.CreateCompatibleBitmap(&screen, 20, 10));
    BITMAP info{};
    ASSERT_NE(strip.GetBitmap(&info), 0);
    EXPECT_EQ(info.bmWidth, 40);
    EXPECT_EQ(info.bmHeight, 10);

    // Non-null because a new memory DC already holds a default bitmap; it is selected back at the
    // end.
    CBitmap* oldSource = source.SelectObject(&strip);
    ASSERT_NE(oldSource, nullptr);
    source.FillSolidRect(0, 0, 20, 10, RGB(255, 0, 0));
    source.FillSolidRect(20, 0, 20, 10, RGB(0, 0, 255));
    CBitmap* oldTarget = target.SelectObject(&frame);
    // The second frame of the strip, as the kit's controls copy it.
    ASSERT_TRUE(target.BitBlt(0, 0, 20, 10, &source, 20, 0, SRCCOPY));
    EXPECT_EQ(target.GetPixel(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(target.GetPixel(19, 9), RGB(0, 0, 255));
    // Squeezing 40 columns into 20 maps target column x to source column 2x: column 2 comes from 4
    // (red), column 17 from 34 (blue).
    ASSERT_TRUE(target.StretchBlt(0, 0, 20, 10, &source, 0, 0, 40, 10, SRCCOPY));
    EXPECT_EQ(target.GetPixel(2, 5), RGB(255, 0, 0));
    EXPECT_EQ(target.GetPixel(17, 5), RGB(0, 0, 255));

    EXPECT_EQ(source.SelectObject(oldSource)->m_hObject, strip.m_hObject);
    target.SelectObject(oldTarget);
    EXPECT_EQ(source.GetCurrentBitmap()->m_hObject, oldSource->m_hObject);
}

TEST(GdiTest, FontsKeepTheirDescription)
{
    LOGFONTW wanted{};
    wanted.lfHeight = -11;
    wanted.lfWeight = FW_NORMAL;
    lstrcpyW(wanted.lfFaceName, L"Arial");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&wanted));
    LOGFONTW read{};
    // GetLogFont returns the number of bytes copied, the whole LOGFONTW here.
    ASSERT_EQ(font.GetLogFont(&read), static_cast<int>(sizeof(LOGFONTW)));
    EXPECT_EQ(read.lfHeight, -11);
    EXPECT_STREQ(read.lfFaceName, L"Arial");

    CFont verdana;
    ASSERT_TRUE(verdana.CreateFont(-14, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_NATURAL_QUALITY,
                                   FF_SWISS, L"Verdana"));
    // GetLogFont reports the requested description, so weight 600 and the quality come back as
    // given.
    verdana.GetLogFont(&read);
    EXPECT_EQ(read.lfWeight, 600);
    EXPECT_EQ(read.lfQuality, CLEARTYPE_NATURAL_QUALITY);

    CClientDC screen(nullptr);
    CFont* previous = screen.SelectObject(&font);
    EXPECT_EQ(screen.GetCurrentFont()->m_hObject, font.m_hObject);
    const CSize wide = screen.GetTextExtent(L"WWWW");
    const CSize narrow = screen.GetTextExtent(L"iiii");
    // Arial is proportional, so four W's are wider than four i's.
    EXPECT_GT(wide.cx, narrow.cx);
    screen.SelectObject(previous);
}

TEST(GdiTest, WrappersDeleteWhatTheyOwnAndNothingElse)
{
    HBRUSH raw = CreateSolidBrush(RGB(1, 2, 3));
    {
        // FromHandle returns a temporary wrapper, and the same one for repeated calls until idle
        // processing removes it.
        CBrush* temporary = CBrush::FromHandle(raw);
        EXPECT_EQ(temporary->m_hObject, raw);
        EXPECT_EQ(CBrush::FromHandle(raw), temporary);
        // OnIdle frees temporary wrappers but not their handles, as the GetObjectW check shows.
        App().OnIdle(0);
    }
    LOGBRUSH info{};
    EXPECT_NE(GetObjectW(raw, sizeof(info), &info), 0);
    {
        CBrush owner;
        // Attach hands the handle to owner, whose destructor deletes it, so the next GetObjectW
        // fails.
        owner.Attach(raw);
    }
    EXPECT_EQ(GetObjectW(raw, sizeof(info), &info), 0);

    CPen pen(PS_SOLID, 1, RGB(9, 9, 9));
    EXPECT_NE(pen.m_hObject, nullptr);
    // Detach gives back both the handle and the duty to delete it.
    HGDIOBJ kept = pen.Detach();
    EXPECT_EQ(pen.m_hObject, nullptr);
    EXPECT_TRUE(DeleteObject(kept));
}

TEST(GdiTest, RegionsAnswerHitTests)
{
    CRgn left;
    CRgn right;
    CRgn both;
    ASSERT_TRUE(left.CreateRectRgn(0, 0, 10, 10));
    ASSERT_TRUE(right.CreateEllipticRgn(20, 0, 30, 10));
    // CombineRgn needs an existing destination region; an empty rectangle serves.
    ASSERT_TRUE(both.CreateRectRgn(0, 0, 0, 0));
    // OR of a rectangle and a separate ellipse is not a single rectangle, hence COMPLEXREGION.
    EXPECT_EQ(both.CombineRgn(&left, &right, RGN_OR), COMPLEXREGION);
    EXPECT_TRUE(both.PtInRegion(5, 5));
    EXPECT_TRUE(both.PtInRegion(CPoint(25, 5)));
    // x = 15 lies in the gap between the rectangle's right edge at 10 and the ellipse's left edge
    // at 20.
    EXPECT_FALSE(both.PtInRegion(15, 5));
    CRect box;
    both.GetRgnBox(&box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    // Only a lower bound is checked on the ellipse's right edge.
    EXPECT_GE(box.right, 29);
}

TEST(GdiTest, GeometryHelpers)
{
    CRect rect(10, 20, 110, 70);
    EXPECT_EQ(rect.Width(), 100);
    EXPECT_EQ(rect.Height(), 50);
    // Deflating by 10 on every side gives (20, 30, 100, 60), whose centre is ((20 + 100) / 2, (30
    // + 60) / 2) = (60, 45).
    rect.DeflateRect(10, 10);
    EXPECT_EQ(rect, CRect(20, 30, 100, 60));
    EXPECT_EQ(rect.CenterPoint(), CPoint(60, 45));
    EXPECT_TRUE(rect.PtInRect(CPoint(20, 30)));
    // The right edge is excluded, so x = 100 is outside.
    EXPECT_FALSE(rect.PtInRect(CPoint(100, 30)));
    // CPoint from an LPARAM reads each word as signed, so -5 packed by MAKELPARAM comes back as
    // -5.
    EXPECT_EQ(CPoint(MAKELPARAM(-5, 7)), CPoint(-5, 7));
    EXPECT_EQ(CPoint(3, 4) - CPoint(1, 1), CSize(2, 3));
}

} // namespace
