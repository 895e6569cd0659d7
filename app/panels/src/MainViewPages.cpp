// Where the input, output and mixer pages plug into the settings panel: each page is created hidden in
// the page area and built for the interface; the output and mixer pages are refreshed on every tick
// (they refresh only while visible) and the mixer is told which route to show.
#include "panels/MainView.h"

namespace Vorq
{

template <class Page> void MainView::CreatePage(Page& page, const CRect& area, UINT id)
{
    page.Create(nullptr, L"", WS_CHILD, area, this, id);
    page.Initialise(device, &panelFont, tooltip);
}

void MainView::CreatePages(const CRect& area)
{
    CreatePage(inputView, area, InputViewId);
    outputPage = std::make_unique<OutputView>();
    CreatePage(*outputPage, area, OutputViewId);
    mixPage = std::make_unique<MixView>();
    CreatePage(*mixPage, area, MixViewId);
}

void MainView::RefreshOutputPage()
{
    outputPage->Refresh();
}

void MainView::RefreshMixPage()
{
    mixPage->Refresh();
}

void MainView::SelectMixOutput(uint32_t position)
{
    mixPage->SelectOutput(static_cast<uint8_t>(position));
}

} // namespace Vorq
