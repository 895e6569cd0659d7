/*
 * Hosts the pages in a popup, each built as a child filling its client area. Tick re-reads the
 * device state and then runs the Refresh of the page shown last, so the page draws from the block
 * as it stands.
 */
#include "PageHost.h"

#include "Input.h"

namespace panels_test
{

PageHost::PageHost(Vorq::Device& owner, int width) : device(owner)
{
    CreateEx(0, AfxRegisterWndClass(0), L"Page host", WS_POPUP | WS_VISIBLE, 0, 0, width, PageHeight, nullptr,
             nullptr);
    Vorq::CreatePanelFont(font);
    tooltip.Create(this);
}

PageHost::~PageHost()
{
    // The pages go first, so each object's window is destroyed while its parent still exists.
    outputs.reset();
    mixer.reset();
    DestroyWindow();
}

CRect PageHost::PageArea() const
{
    CRect client;
    GetClientRect(&client);
    return client;
}

Vorq::OutputView& PageHost::ShowOutputs()
{
    outputs = std::make_unique<Vorq::OutputView>();
    outputs->Create(nullptr, L"", WS_CHILD, PageArea(), this, 127);
    outputs->Initialise(&device, &font, &tooltip);
    outputs->ShowWindow(SW_SHOW);
    // Replaced on each Show call, so after ShowMixer a tick refreshes only the mixer even if the
    // output page still exists.
    refresh = [this] { outputs->Refresh(); };
    Tick();
    Settle();
    return *outputs;
}

Vorq::MixView& PageHost::ShowMixer(uint8_t position)
{
    mixer = std::make_unique<Vorq::MixView>();
    mixer->Create(nullptr, L"", WS_CHILD, PageArea(), this, 128);
    mixer->Initialise(&device, &font, &tooltip);
    mixer->SelectOutput(position);
    mixer->ShowWindow(SW_SHOW);
    refresh = [this] { mixer->Refresh(); };
    Tick();
    Settle();
    return *mixer;
}

void PageHost::Tick()
{
    // The read comes before the refresh so the page sees bytes just written to the simulated
    // interface.
    device.ReadState();
    if (refresh)
        refresh();
}

} // namespace panels_test
