// Where the output and mixer pages plug into the settings panel: each page is created hidden in the
// page area and built for the interface, refreshed on every tick (it refreshes only while visible)
// and, for the mixer, told which route to show.
#include "panels/MainView.h"

namespace Vorq
{

void MainView::CreateOutputPage(const CRect& area)
{
    outputPage = std::make_unique<OutputView>();
    outputPage->Create(nullptr, L"", WS_CHILD, area, this, OutputViewId);
    outputPage->Initialise(device, &panelFont, tooltip);
}

void MainView::CreateMixPage(const CRect& area)
{
    mixPage = std::make_unique<MixView>();
    mixPage->Create(nullptr, L"", WS_CHILD, area, this, MixViewId);
    mixPage->Initialise(device, &panelFont, tooltip);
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
