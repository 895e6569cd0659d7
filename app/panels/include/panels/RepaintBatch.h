// The controls one refresh of a page changed, repainted through one invalidation of the page: every
// invalidation is a call into the window manager (under Wine a round trip to its server), and a tick
// with moving levels changes a meter on every strip.
#pragma once

#include <afxwin.h>

#include <vector>

namespace Vorq
{

class RepaintBatch
{
public:
    void Add(CWnd& control) { controls.push_back(&control); }
    // Invalidates the areas of the controls added since the last flush, and every child of the page
    // in them, in one call; nothing when none was added.
    void Flush(CWnd& page);

private:
    std::vector<CWnd*> controls;
};

} // namespace Vorq
