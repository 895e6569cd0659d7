#pragma once
// A stand-in for the settings panel around one page: a visible popup at the screen's top-left corner
// as wide as the front panel's page area and 376 pixels high, the panel's font, a tooltip control,
// and PollTimer, which every 40 ms reads the state block and refreshes the page, as the settings panel
// does.
#include <afxcmn.h>

#include <functional>
#include <memory>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/MixView.h"
#include "panels/OutputView.h"

class PageHost : public CWnd
{
public:
    static constexpr int PageHeight = 376;
    static constexpr UINT_PTR PollTimer = 101;

    PageHost(Vorq::Device& device, int width);
    ~PageHost() override;

    // Creates the page hidden, initialises it and shows it, as the settings panel does; the mixer
    // page shows the route at this position of the table.
    Vorq::OutputView& ShowOutputs();
    Vorq::MixView& ShowMixer(uint8_t position = 0);

    // One PollTimer tick run now: the state block read, then the page's refresh.
    void Tick();
    void StartTimer();
    // Lets the timer run until it has ticked `count` more times.
    bool WaitTicks(int count);
    int Ticks() const { return ticks; }

    Vorq::Device& device;
    Vorq::FontSlot font;
    CToolTipCtrl tooltip;
    std::unique_ptr<Vorq::OutputView> outputs;
    std::unique_ptr<Vorq::MixView> mixer;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnTimer(UINT_PTR id);

private:
    CRect PageArea() const;

    std::function<void()> refresh;
    int ticks = 0;
};
