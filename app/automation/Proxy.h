#pragma once
// The automation object behind "Brevant.Application": the dispinterface IBrevant, whose 46 members
// read and change the settings of the first interface in the device manager's list, select pages of
// its front panel, show the application's windows, load a configuration file and make the interface
// store its settings. One object per process: COM starts the program for each client.
#include <afxdisp.h>

#include <devicelib/Device.h>
#include <devicelib/VendorRequest.h>

namespace Vorq
{

class Box;
class Manager;

class Proxy : public CCmdTarget
{
    DECLARE_DYNCREATE(Proxy)
public:
    // Enables automation, locks the application and attaches itself to the device manager when that
    // is the main window.
    Proxy();
    ~Proxy() override;

    void OnFinalRelease() override;

    // Null when the main window is not a device manager.
    Manager* manager = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    DECLARE_DISPATCH_MAP()
    DECLARE_INTERFACE_MAP()

    BOOL GetIsConnected();
    BSTR GetName();
    long GetSerialNumber();
    long GetSampleRate();
    void SetSampleRate(long rate);
    BOOL IsSampleRateSupported(long rate);
    void ShowInputs();
    void ShowOutputs();
    void ShowMix(long mix);
    long GetNumMixes();
    long GetSRC();
    void SetSRC(long value);
    long GetFpMeters();
    void SetFpMeters(long value);
    long GetLedBrightness();
    void SetLedBrightness(long value);
    long GetClockOut();
    void SetClockOut(long value);
    long GetSyncSource();
    void SetSyncSource(long value);
    long GetMode();
    void SetMode(long value);
    long GetTop();
    void SetTop(long value);
    long GetLeft();
    void SetLeft(long value);
    long GetIsIdentified();
    void SetIsIdentified(long value);
    long GetAI_NumChannels();
    long GetAI_Type(long channel);
    void SetAI_Type(long channel, long value);
    long GetAI_PhantomPower(long channel);
    void SetAI_PhantomPower(long channel, long value);
    long GetAI_Clipshield(long channel);
    void SetAI_Clipshield(long channel, long value);
    long GetAI_PhaseReversed(long channel);
    void SetAI_PhaseReversed(long channel, long value);
    long GetAI_Filter(long channel);
    void SetAI_Filter(long channel, long value);
    long GetAI_MicGain(long channel);
    void SetAI_MicGain(long channel, long value);
    long GetAI_InstGain(long channel);
    void SetAI_InstGain(long channel, long value);
    long GetAI_MidPlusSide(long pair);
    void SetAI_MidPlusSide(long pair, long value);
    long GetAI_LineLevel(long channel);
    void SetAI_LineLevel(long channel, long value);
    long GetDI_Type();
    void SetDI_Type(long value);
    long GetAO_NumChannels();
    long GetAO_LineLevel(long channel);
    void SetAO_LineLevel(long channel, long value);
    long GetAO_VolSelect(long channel);
    void SetAO_VolSelect(long channel, long value);
    long GetDO_VolSelect();
    void SetDO_VolSelect(long value);
    long GetDO_Type();
    void SetDO_Type(long value);
    long GetDO_BitDepth();
    void SetDO_BitDepth(long value);
    long GetDO_SampleRate();
    void SetDO_SampleRate(long value);
    long GetDO_SyncSource();
    void SetDO_SyncSource(long value);
    long GetVol_Lock();
    void SetVol_Lock(long value);
    long GetVol_Mute();
    void SetVol_Mute(long value);
    long GetVol_EncoderPosition();
    void SetVol_EncoderPosition(long value);
    long GetAI_Pad(long channel);
    void SetAI_Pad(long channel, long value);
    void Show();
    BOOL Load(LPCTSTR path);
    long GetBufferSize();
    void SetBufferSize(long value);
    BSTR GetFirmwareVersion();
    void Save();

private:
    // The first entry of the device manager's list; null when there is none.
    Device* FirstInterface() const;
    // Its front panel; null when there is none or the first entry is no front panel.
    Box* FirstPanel() const;
    // The first panel's window rectangle on the screen; empty when there is no panel.
    CRect PanelRect() const;
    // Moves the first panel's window to a new top-left corner, keeping its size; nothing without one.
    void MovePanel(long left, long top);
    // One vendor request {request, value, index, data} to the first interface; nothing without one.
    void Send(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, uint8_t data);
};

} // namespace Vorq
