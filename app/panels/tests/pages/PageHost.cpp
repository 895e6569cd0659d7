#include "PageHost.h"

#include "PanelsTestApp.h"

BEGIN_MESSAGE_MAP(PageHost, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

PageHost::PageHost(Vorq::Device& owner, int width) : device(owner)
{
    CreateEx(0, AfxRegisterWndClass(0), L"Page host", WS_POPUP | WS_VISIBLE, 0, 0, width, PageHeight, nullptr,
             nullptr);
    Vorq::CreatePanelFont(font);
    tooltip.Create(this);
}

PageHost::~PageHost()
{
    KillTimer(PollTimer);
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
    refresh = [this] { outputs->Refresh(); };
    Tick();
    PumpFor(10);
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
    PumpFor(10);
    return *mixer;
}

void PageHost::Tick()
{
    device.ReadState();
    if (refresh)
        refresh();
    ++ticks;
}

void PageHost::StartTimer()
{
    SetTimer(PollTimer, 40);
}

bool PageHost::WaitTicks(int count)
{
    const int target = ticks + count;
    return PumpUntil([&] { return ticks >= target; }, 2000);
}

void PageHost::OnTimer(UINT_PTR id)
{
    if (id == PollTimer)
        Tick();
}
