// The front-panel window of each model and ADAT mode: its size and child rectangles, and its pixels
// against the bitmaps it is drawn from.
#include <vq/wincapture/Capture.h>
#include <vq/wincapture/Image.h>

#include "FrontPanelFixture.h"
#include "PanelBitmaps.h"
#include "panels/BitmapCache.h"
#include "panels/InputView.h"
#include "panels/MainView.h"

namespace frontpanel_test
{

namespace
{

using Vorq::InputView;
using Vorq::MainView;
using vq::wincapture::Image;

// The pixels of a resource bitmap.
Image BitmapImage(uint32_t id)
{
    CBitmap* bitmap = Vorq::BitmapCache::Get(id);
    if (bitmap == nullptr)
        return {};
    BITMAP info{};
    bitmap->GetBitmap(&info);
    std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
    BITMAPINFO format{};
    // A negative height asks GetDIBits for a top-down image, so row 0 of `pixels` is the bitmap's
    // top row and index y * width + x matches the Image's own coordinates. At 32 bits per pixel
    // each row is exactly bmWidth values, with no padding between rows.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // GetDIBits needs a device context for the format conversion; the screen's is borrowed only
    // for this call and released at once.
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, static_cast<HBITMAP>(bitmap->GetSafeHandle()), 0, static_cast<UINT>(info.bmHeight),
              pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    Image image(info.bmWidth, info.bmHeight);
    // Each pixel is masked with 0xFFFFFF, keeping only the three colour bytes, so the unused high
    // byte of a 32-bit BI_RGB pixel never counts as a difference.
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            image.Set(x, y,
                      pixels[static_cast<size_t>(y) * static_cast<size_t>(info.bmWidth) + x] & 0xFFFFFF);
    return image;
}

// Pixels of the capture in `area` that differ from the source image at `source`; columns of the source
// beyond its width repeat its first column, as the page backgrounds are drawn.
int Mismatches(const Image& capture, const CRect& area, const Image& source, POINT origin,
               bool extendFirstColumn)
{
    int mismatches = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
        {
            // Capture coordinates map onto the source by shifting `area`'s corner to `origin`:
            // with area.left 300 and origin.x 270, capture column 310 reads source column 280.
            int sx = origin.x + x - area.left;
            const int sy = origin.y + y - area.top;
            // Only columns wrap, and only to column 0. For example, with a source 400 wide, source
            // column 450 reads column 0, so a page wider than its skin must match the skin's first
            // column there.
            if (sx >= source.Width() && extendFirstColumn)
                sx = 0;
            // Every differing pixel is counted, so a result of 0 means the area matches the source
            // exactly.
            if (capture.At(x, y) != source.At(sx, sy))
                ++mismatches;
        }
    return mismatches;
}

// The panel of each model is shared through ModelPanelTest, so these cases read the panel as the
// fixture leaves it, with the input page shown.
class LayoutTest : public ModelPanelTest
{
};

TEST_P(LayoutTest, WindowAndChildRectangles)
{
    const PanelModel& model = GetParam();
    Vorq::Box& box = Box();
    CRect client;
    box.GetClientRect(&client);
    // The client height is 694 for every model; only the width varies by model.
    EXPECT_EQ(client.Size(), CSize(model.frontWidth, 694));
    const int w = model.frontWidth;
    // The close and minimise buttons are placed from the right edge: with a width of 704, close
    // spans 654..683 and minimise 620..649.
    EXPECT_EQ(ChildRect(*box.GetDlgItem(Vorq::Box::CloseId)), CRect(w - 50, 109, w - 21, 119));
    EXPECT_EQ(ChildRect(*box.GetDlgItem(Vorq::Box::MinimiseId)), CRect(w - 84, 109, w - 55, 119));
    EXPECT_EQ(ChildRect(box.Settings()), CRect(30, 145, 30 + model.pageWidth, 642));
    CWnd* logo = box.GetDlgItem(Vorq::Box::LogoId);
    // Only Morvane and Ombrel have a logo child, and it must be disabled; on any other model
    // GetDlgItem must find none.
    if (model.code == Halvex::Model::Morvane || model.code == Halvex::Model::Ombrel)
    {
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(ChildRect(*logo),
                  model.code == Halvex::Model::Morvane ? CRect(43, 21, 248, 71) : CRect(39, 15, 280, 87));
        EXPECT_FALSE(logo->IsWindowEnabled());
    }
    else
    {
        EXPECT_EQ(logo, nullptr);
    }
    CString text;
    box.GetWindowText(text);
    EXPECT_EQ(std::wstring(text), box.DisplayName());
    EXPECT_NE(box.GetExStyle() & WS_EX_APPWINDOW, 0u);
    EXPECT_NE(box.GetStyle() & WS_MINIMIZEBOX, 0u);

    // The settings row: combos by model, fixed cells.
    struct Cell
    {
        UINT id;
        CRect rect;
        bool exists;
    };
    // Quorvel has no front-meter or LED-level combo, and Nimbra1 has no clock-out combo; every
    // other cell exists on every model.
    const bool quorvel = model.code == Halvex::Model::Quorvel;
    const Cell cells[] = {
        {MainView::SampleRateId, CRect(70, 16, 120, 32), true},
        {MainView::SrcId, CRect(70, 34, 120, 50), true},
        {MainView::FpMetersId, CRect(70, 52, 120, 68), !quorvel},
        {MainView::LedLevelId, CRect(70, 70, 120, 86), !quorvel},
        {MainView::SyncSourceId, CRect(190, 16, 270, 32), true},
        {MainView::AdatModeId, CRect(190, 34, 270, 50), true},
        {MainView::ClockOutId, CRect(190, 52, 270, 68), model.code != Halvex::Model::Nimbra1},
        {MainView::KestrumId, CRect(122, 70, 192, 86), true},
        {MainView::IdentifyId, CRect(195, 70, 265, 86), true},
        {MainView::BufferSizeId, CRect(310, 16, 360, 32), true},
        {MainView::BaseResolutionId, CRect(310, 34, 360, 50), true},
        {MainView::OpenId, CRect(368, 0, 404, 36), true},
        {MainView::SaveId, CRect(406, 0, 442, 36), true},
        {MainView::CheckerId, CRect(368, 38, 404, 74), true},
        {MainView::HelpId, CRect(406, 38, 442, 74), true},
        {MainView::InputsPageId, CRect(1, 104, 61, 121), true},
        {MainView::OutputsPageId, CRect(62, 104, 122, 121), true},
    };
    // For each cell, whether the control exists must match `exists`, and a control that exists
    // must sit at the cell's rectangle. The id is streamed so a failure names the cell.
    for (const Cell& cell : cells)
    {
        CWnd* control = box.Settings().GetDlgItem(static_cast<int>(cell.id));
        EXPECT_EQ(control != nullptr, cell.exists) << cell.id;
        if (control != nullptr)
        {
            EXPECT_EQ(ChildRect(*control), cell.rect) << cell.id;
        }
    }
    // The ADAT mode combo exists on every model, but it is enabled only on Nimbra2, Morvane and
    // Ombrel.
    EXPECT_EQ(box.Settings().GetDlgItem(static_cast<int>(MainView::AdatModeId))->IsWindowEnabled(),
              model.code == Halvex::Model::Nimbra2 || model.code == Halvex::Model::Morvane ||
                  model.code == Halvex::Model::Ombrel);
    // There is one mix-page button per route, 61 px apart from x 123: route 2 spans 245..305, and
    // no button may exist at or beyond model.routes.
    for (int i = 0; i < MainView::MaxRoutes; ++i)
    {
        CWnd* button = box.Settings().GetDlgItem(static_cast<int>(MainView::FirstMixPageId) + i);
        EXPECT_EQ(button != nullptr, i < model.routes) << i;
        if (button != nullptr)
        {
            EXPECT_EQ(ChildRect(*button), CRect(123 + 61 * i, 104, 183 + 61 * i, 121));
        }
    }
    // The input, output and mix views share one rectangle, directly below the row of page buttons,
    // which ends at 121.
    for (UINT page : {MainView::InputViewId, MainView::OutputViewId, MainView::MixViewId})
        EXPECT_EQ(ChildRect(*box.Settings().GetDlgItem(static_cast<int>(page))),
                  CRect(0, 121, model.pageWidth, 497));

    // The input page: one strip per input, the digital block, the ADAT block while ADAT runs.
    InputView& inputs = box.Settings().Inputs();
    EXPECT_TRUE(inputs.IsWindowVisible());
    EXPECT_EQ(inputs.GetStripCount(), model.inputs);
    // Strips are 46 px apart from x 8, so input 3 starts at 146. The ASSERT ends the case if the
    // number of strips differs from model.inputs.
    for (int a = 0; a < InputView::MaxInputs; ++a)
    {
        const int x = 8 + 46 * a;
        CWnd* type = inputs.GetDlgItem(static_cast<int>(InputView::TypeId) + a);
        ASSERT_EQ(type != nullptr, a < model.inputs) << a;
        if (type == nullptr)
            continue;
        EXPECT_EQ(ChildRect(*type), CRect(x, 18, x + 40, 34));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::ClipshieldId + a)), CRect(x, 36, x + 40, 52));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::PhantomId + a)), CRect(x, 54, x + 40, 70));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::FilterId + a)), CRect(x, 72, x + 40, 88));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::PhaseId + a)), CRect(x, 90, x + 40, 106));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::MicFaderId + a)), CRect(x, 110, x + 20, 309));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::ProLevelId + a)), CRect(x, 194, x + 20, 210));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::ConsumerLevelId + a)), CRect(x, 212, x + 20, 228));
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::GainId + a)), CRect(x, 331, x + 40, 347));
        // There is one mid-side control per pair of inputs, indexed a / 2, and 86 px wide, so it
        // spans both strips (46 + 40).
        if (a % 2 == 0)
        {
            EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::MidSideId + a / 2)),
                      CRect(x, 349, x + 86, 365));
        }
    }
    // Only AI 1 and AI 2 have an instrument fader, over the microphone fader.
    for (int a = 0; a < InputView::InstInputs; ++a)
        EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::InstFaderId + a)),
                  CRect(8 + 46 * a, 110, 28 + 46 * a, 309));
    // This comparison relies on the order of Halvex::Model: models up to Nimbra2 put the digital
    // block at x 123, later ones at 399.
    const int digitalX = model.code <= Halvex::Model::Nimbra2 ? 123 : 399;
    EXPECT_EQ(ChildRect(*inputs.GetDlgItem(InputView::DigitalTypeId)),
              CRect(digitalX, 18, digitalX + 40, 34));
    // Nimbra1 shows no ADAT block whatever adatChannels its model holds.
    EXPECT_EQ(inputs.GetAdatChannelCount(), model.code == Halvex::Model::Nimbra1 ? 0 : model.adatChannels);
    if (inputs.GetAdatChannelCount() != 0)
    {
        // The last ADAT meter is found by hit-testing a point 8 px inside it. For x0 276 with 8
        // channels, last is 7: the meter spans 629..646 and the point is (637, 200). dynamic_cast
        // checks that the child found there is a Meter.
        const int x0 = model.code == Halvex::Model::Nimbra2 ? 0 : 276;
        const int last = model.adatChannels - 1;
        POINT meter{x0 + 192 + 23 * last + 8, 200};
        CWnd* found = CWnd::FromHandlePermanent(::ChildWindowFromPoint(inputs.m_hWnd, meter));
        ASSERT_NE(dynamic_cast<Vorq::Meter*>(found), nullptr);
        EXPECT_EQ(ChildRect(*found), CRect(x0 + 192 + 23 * last, 131, x0 + 209 + 23 * last, 290));
    }
}

TEST_P(LayoutTest, PixelsComeFromTheBitmaps)
{
    const PanelModel& model = GetParam();
    Vorq::Box& box = Box();
    // Wholly on the screen, whose pixels the window's surface holds.
    box.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // RDW_UPDATENOW paints the window and all its children before returning, so the capture below
    // sees the finished frame.
    box.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::string error;
    const Image capture = vq::wincapture::CaptureWindow(box.m_hWnd, vq::wincapture::Area::Client, &error);
    // Checking the width also catches a failed capture, and the capture's error text is streamed
    // with the failure.
    ASSERT_EQ(capture.Width(), model.frontWidth) << error;
    // The PNG is named by preset and ADAT channel count. CreateDirectoryW's result is ignored, so
    // a folder left by an earlier run is reused.
    CreateDirectoryW(L"screens", nullptr);
    const std::string file =
        std::string("screens/") + model.preset + "-adat" + std::to_string(model.adatChannels) + ".png";
    vq::wincapture::SavePng(capture, std::wstring(file.begin(), file.end()));

    // The skin left of the settings panel, the panel's band where no control lies, and the input page's
    // background between its faders and its gain displays, across the page's whole width.
    EXPECT_EQ(Mismatches(capture, CRect(0, 0, 30, 100), BitmapImage(model.frontSkin), {0, 0}, false), 0);
    // The band's area is given in settings-panel coordinates (270..366, 52..103) offset by the
    // panel's origin (30, 145), with the same corner as the source origin, so the bitmap lines up
    // with the panel.
    EXPECT_EQ(Mismatches(capture, CRect(30 + 270, 145 + 52, 30 + 366, 145 + 103), BitmapImage(IDB_PANEL_BAND),
                         {270, 52}, false),
              0);
    // The input page starts at y 266 (145 + 121); rows 312..330 of the page are compared across
    // the full page width, wrapping to the skin's first column beyond its width.
    EXPECT_EQ(Mismatches(capture, CRect(30, 266 + 312, 30 + model.pageWidth, 266 + 330),
                         BitmapImage(model.inputsSkin), {0, 312}, true),
              0);
    // The first input's meter at level 0: every row unlit but the bottom one.
    const Image meter = BitmapImage(IDB_METER);
    // The first input's meter sits at page x 30, plus the strip's 8, plus 23 within the strip, and
    // at y 131 within the page. Rows 0..157 are compared with the bitmap's columns 0..16, and row
    // 158 with its columns from 17.
    const int meterLeft = 30 + 8 + 23;
    const int meterTop = 266 + 131;
    EXPECT_EQ(
        Mismatches(capture, CRect(meterLeft, meterTop, meterLeft + 17, meterTop + 158), meter, {0, 0}, false),
        0);
    EXPECT_EQ(Mismatches(capture, CRect(meterLeft, meterTop + 158, meterLeft + 17, meterTop + 159), meter,
                         {17, 158}, false),
              0);
    // The close button's frame.
    EXPECT_EQ(Mismatches(capture, CRect(model.frontWidth - 50, 109, model.frontWidth - 21, 119),
                         BitmapImage(IDB_CLOSE), {0, 0}, false),
              0);
}

// Each model becomes a suite of its own, so all LayoutTest cases for a model run against one
// shared panel.
PANEL_MODEL_SUITES(LayoutTest);

} // namespace

} // namespace frontpanel_test
