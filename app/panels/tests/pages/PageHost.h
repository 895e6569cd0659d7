#pragma once
// A stand-in for the settings panel around one page: a visible popup at the screen's top-left corner
// as wide as the front panel's page area and 376 pixels high, the panel's font, a tooltip control,
// and the tick of its PollTimer (the state block read, then the page refreshed), which the tests run
// directly: the settings panel's own timer is the front panel's tests' business.
#include <afxcmn.h>

#include <functional>
#include <memory>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/MixView.h"
#include "panels/OutputView.h"

namespace panels_test
{

class PageHost : public CWnd
{
public:
    static constexpr int PageHeight = 376;

    PageHost(Vorq::Device& device, int width);
    ~PageHost() override;

    // Creates the page hidden, initialises it and shows it, as the settings panel does; the mixer
    // page shows the route at this position of the table.
    Vorq::OutputView& ShowOutputs();
    Vorq::MixView& ShowMixer(uint8_t position = 0);

    // One PollTimer tick run now: the state block read, then the page's refresh.
    void Tick();

    Vorq::Device& device;
    Vorq::FontSlot font;
    CToolTipCtrl tooltip;
    std::unique_ptr<Vorq::OutputView> outputs;
    std::unique_ptr<Vorq::MixView> mixer;

private:
    CRect PageArea() const;

    std::function<void()> refresh;
};

} // namespace panels_test
