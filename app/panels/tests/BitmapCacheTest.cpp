// The bitmap cache, the resource bitmap loader, the font helpers and the background band.
#include <gtest/gtest.h>

#include "PanelBitmaps.h"
#include "panels/BackgroundBand.h"
#include "panels/BitmapCache.h"
#include "support/Frames.h"
#include "support/Harness.h"

using namespace Vorq;

namespace panels_test
{

TEST(BitmapCache, SharesOneBitmapPerIdAndRetriesAMissingOne)
{
    CBitmap* first = BitmapCache::Get(IDB_METER);
    ASSERT_NE(nullptr, first);
    // A second Get of the same id returns the same pointer.
    EXPECT_EQ(first, BitmapCache::Get(IDB_METER));
    BITMAP info{};
    first->GetBitmap(&info);
    // IDB_METER is 34 by 159 pixels, and an unknown id such as 9999 gives null.
    EXPECT_EQ(34, info.bmWidth);
    EXPECT_EQ(159, info.bmHeight);
    EXPECT_EQ(nullptr, BitmapCache::Get(9999));

    // While the resources cannot be found the id fails; afterwards it loads (an id no other test of
    // this program asks for).
    const HINSTANCE resources = AfxGetResourceHandle();
    // kernel32.dll is always loaded and holds none of this program's bitmaps, so it serves as a
    // resource module that lacks them.
    AfxSetResourceHandle(GetModuleHandleW(L"kernel32.dll"));
    EXPECT_EQ(nullptr, BitmapCache::Get(IDB_LOGO_OMBREL));
    // After the handle is restored the same id loads, so the failed lookup was not kept.
    AfxSetResourceHandle(resources);
    EXPECT_NE(nullptr, BitmapCache::Get(IDB_LOGO_OMBREL));
}

TEST(LoadResourceBitmap, AttachesTheResourceOrReportsItMissing)
{
    CBitmap page;
    ASSERT_TRUE(LoadResourceBitmap(page, IDB_INPUTS_M12));
    BITMAP info{};
    page.GetBitmap(&info);
    EXPECT_EQ(194, info.bmWidth);
    EXPECT_EQ(376, info.bmHeight);
    // A failed load returns false and leaves the earlier bitmap attached.
    EXPECT_FALSE(LoadResourceBitmap(page, 9999));
    EXPECT_NE(nullptr, page.GetSafeHandle());
}

TEST(Fonts, PanelFontAndCloneReplaceTheSlotsFont)
{
    FontSlot slot;
    CreatePanelFont(slot);
    ASSERT_TRUE(slot);
    LOGFONTW font{};
    slot->GetLogFont(&font);
    // The panel font is Arial at a character height of 11 pixels with normal weight.
    EXPECT_EQ(-11, font.lfHeight);
    EXPECT_EQ(400, font.lfWeight);
    EXPECT_STREQ(L"Arial", font.lfFaceName);

    const HGDIOBJ before = slot->GetSafeHandle();
    CFont source;
    source.CreateFont(-14, 0, 0, 0, 600, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, L"Verdana");
    ASSERT_TRUE(CloneFont(slot, source));
    EXPECT_EQ(0u, GetObjectType(before)) << "the slot's previous font is deleted";
    slot->GetLogFont(&font);
    EXPECT_EQ(-14, font.lfHeight);
    EXPECT_EQ(600, font.lfWeight);
    EXPECT_STREQ(L"Verdana", font.lfFaceName);
    // The slot gets a new font with the source's attributes, not the source's own handle.
    EXPECT_NE(source.GetSafeHandle(), slot->GetSafeHandle());
}

namespace
{

// A window wider than its band bitmap, painting it the way the panel and the pages do.
class Banded : public CWnd
{
public:
    // The field is public so the test can load the bitmap straight into it.
    CBitmap band;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc)
    {
        CRect client;
        GetClientRect(&client);
        PaintBackgroundBand(*dc, band, client);
        return TRUE;
    }
};

BEGIN_MESSAGE_MAP(Banded, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

} // namespace

TEST(PaintBackgroundBand, AWindowWiderThanItsBandIsPaintedOverItsWholeWidth)
{
    Harness harness(1100, 300);
    Banded panel;
    ASSERT_TRUE(LoadResourceBitmap(panel.band, IDB_PANEL_BAND));
    // The panel is 1000 pixels wide, while the band bitmap is only 442.
    harness.Place(panel, {0, 0, 1000, 121}, 44);
    harness.Redraw();
    const Picture picture = CaptureClient(harness.m_hWnd);
    const Picture band = Strip(IDB_PANEL_BAND);
    // The first 442 columns are the bitmap itself.
    EXPECT_EQ(0, Mismatches(picture, {0, 0}, band, {0, 0}, {442, 121}));
    for (int y : {0, 50, 102, 120})
    {
        for (int x : {442, 700, 999})
        {
            // Past the bitmap, each column repeats the bitmap's first column at the same row.
            EXPECT_EQ(band.At(0, y), picture.At(x, y)) << x << ", " << y;
        }
    }
}

} // namespace panels_test
