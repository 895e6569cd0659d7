/*
 * Reads a page's child windows and compares captured page pixels with the bitmaps they should come
 * from. Children walks the child list for ids, rectangles and visibility, and CapturePage forces
 * pending painting before grabbing the client area. BackgroundMismatches uses Children to mask out
 * visible controls, then compares the remaining pixels with the skin strip. MeterMismatches splits
 * a meter into unlit and lit row ranges and sums two frame comparisons.
 */
#include "PageChecks.h"

#include "Frames.h"

namespace panels_test
{

std::vector<ChildInfo> Children(CWnd& page)
{
    std::vector<ChildInfo> children;
    for (HWND child = ::GetWindow(page.GetSafeHwnd(), GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
    {
        // FromHandle gives a temporary wrapper when no MFC object owns the window, so every child
        // is listed, not only those ChildById or ChildAt could find.
        CWnd* object = CWnd::FromHandle(child);
        // Visibility is the child's own WS_VISIBLE bit, so a child counts as visible even while
        // the page itself is hidden.
        children.push_back({static_cast<UINT>(::GetDlgCtrlID(child)), ChildRect(*object),
                            (::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0});
    }
    return children;
}

Picture CapturePage(CWnd& page)
{
    // Without RDW_INVALIDATE this paints only what is already invalid, in the page and its
    // children, so the capture shows finished painting and nothing is repainted from scratch.
    page.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return CaptureClient(page.GetSafeHwnd());
}

int BackgroundMismatches(CWnd& page, const Picture& capture, uint32_t skinId)
{
    const Picture skin = Strip(skinId);
    // One flag per captured pixel, row-major at the capture's width.
    std::vector<bool> covered(capture.Pixels().size(), false);
    for (const ChildInfo& child : Children(page))
    {
        if (!child.visible)
            continue;
        // Child rectangles are clipped to the capture: a child from left -5 to right 20 marks
        // columns 0 to 19.
        for (int y = std::max(0L, child.rect.top); y < std::min<long>(capture.Height(), child.rect.bottom);
             ++y)
            for (int x = std::max(0L, child.rect.left); x < std::min<long>(capture.Width(), child.rect.right);
                 ++x)
                covered[static_cast<size_t>(y) * capture.Width() + x] = true;
    }
    int mismatches = 0;
    // Rows past the shorter height are skipped, and columns past the skin's width compare with
    // skin column 0, which is the stretched first column.
    for (int y = 0; y < std::min(capture.Height(), skin.Height()); ++y)
        for (int x = 0; x < capture.Width(); ++x)
            if (!covered[static_cast<size_t>(y) * capture.Width() + x] &&
                capture.At(x, y) != skin.At(x < skin.Width() ? x : 0, y))
                ++mismatches;
    return mismatches;
}

int MeterMismatches(const Picture& capture, const CWnd& meter, int step)
{
    // For step 10, litTop is 148: rows 0 to 147 are compared with the unlit frame and rows 148 to
    // 158 with the lit one.
    const int litTop = 158 - step;
    const CRect unlit(0, 0, 17, litTop);
    const CRect lit(0, litTop, 17, 159);
    return FrameMismatches(capture, meter, 169, 0, &unlit, 17) +
           FrameMismatches(capture, meter, 169, 1, &lit, 17);
}

std::string RectText(const CRect& rect)
{
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
           std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

} // namespace panels_test
