#pragma once
// What the page tests look at: the page's children by id or by place, and pixels of a captured page
// against the bitmaps its skin and controls draw from.
#include <afxwin.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Screen.h"

namespace panels_test
{

// The child of the page with this id, as the object that created it.
template <typename Control> Control* ChildById(CWnd& page, UINT id)
{
    return dynamic_cast<Control*>(CWnd::FromHandlePermanent(::GetDlgItem(page.GetSafeHwnd(), id)));
}

// The first child of the page at exactly this rectangle; null when none.
template <typename Control> Control* ChildAt(CWnd& page, const CRect& rect)
{
    for (HWND child = ::GetWindow(page.GetSafeHwnd(), GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
    {
        CWnd* object = CWnd::FromHandlePermanent(child);
        if (object != nullptr && ChildRect(*object) == rect)
            if (auto* control = dynamic_cast<Control*>(object))
                return control;
    }
    return nullptr;
}

struct ChildInfo
{
    UINT id;
    CRect rect;
    bool visible;
};
// Every child of the page, in creation order.
std::vector<ChildInfo> Children(CWnd& page);

// The page as it stands once every control has painted what it has left to paint.
Picture CapturePage(CWnd& page);

// Pixels of the page that no visible child covers and that differ from the skin drawn as the pages
// draw it (its first column stretched over the rest of the width).
int BackgroundMismatches(CWnd& page, const Picture& capture, uint32_t skinId);

// Pixels of a meter that differ from the strip's unlit rows above its lit top and lit rows from it.
int MeterMismatches(const Picture& capture, const CWnd& meter, int step);

// "(l, t, r, b)"
std::string RectText(const CRect& rect);

} // namespace panels_test
