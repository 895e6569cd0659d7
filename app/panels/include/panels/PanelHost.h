#pragma once
// What a front panel asks of the application that opens it, and all the panels know of it; the
// device manager answers. A panel finds it by a run-time cast: of its parent window to show and hide
// itself, of the application's main window to pass on the driver settings chosen on it.
#include <cstdint>

class CWnd;

namespace Vorq
{

class PanelHost
{
public:
    // Shows or hides a device window; false for a null window.
    virtual bool ShowDeviceWindow(CWnd* window, bool show) = 0;
    // Sets the ASIO buffer size, or the base resolution of USB transactions, chosen on one panel on
    // the interface of every front panel, once the panel's own message has returned.
    virtual void PassBufferSize(uint16_t size) = 0;
    virtual void PassBaseResolution(uint8_t frames) = 0;

protected:
    ~PanelHost() = default;
};

} // namespace Vorq
