// Where the output and mixer pages plug into the settings panel. Until they are built, each is an
// empty page window in the page area (the page buttons still switch to it, and it shows the panel's
// background); each hook below is the one call the page needs from the settings panel.
#include "panels/MainView.h"

namespace Vorq
{

void MainView::CreateOutputPage(const CRect& area)
{
    outputPage = std::make_unique<CWnd>();
    outputPage->Create(nullptr, L"", WS_CHILD, area, this, OutputViewId);
}

void MainView::CreateMixPage(const CRect& area)
{
    mixPage = std::make_unique<CWnd>();
    mixPage->Create(nullptr, L"", WS_CHILD, area, this, MixViewId);
}

void MainView::RefreshOutputPage()
{
}

void MainView::RefreshMixPage()
{
}

void MainView::SelectMixOutput(uint32_t)
{
}

} // namespace Vorq
