// The automation object's life, its maps, and the members that act on the application: connection,
// names, sample rate and buffer size, the front panel's pages and position, the windows, the files.
#include "Proxy.h"

#include <cstdio>

#include <files/ConfigFile.h>
#include <halvex/Guids.h>
#include <panels/Box.h>

#include "Manager.h"

namespace Vorq
{

namespace
{

// Reads of the current rate after a change, 1 ms apart, before a put of SampleRate returns.
constexpr int RateReads = 1000;
// The time the interface takes to store its settings.
constexpr DWORD SaveWaitMs = 50;

// Builds a BSTR of exactly the string's length for return through the dispatch interface, where
// the caller owns it.
BSTR Text(const std::wstring& text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

// Lets the class factory create a Proxy at run time for each client request.
IMPLEMENT_DYNCREATE(Proxy, CCmdTarget)

BEGIN_MESSAGE_MAP(Proxy, CCmdTarget)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(Proxy, CCmdTarget)
DISP_PROPERTY_EX_ID(Proxy, "IsConnected", 1, GetIsConnected, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(Proxy, "Name", 2, GetName, SetNotSupported, VT_BSTR)
DISP_PROPERTY_EX_ID(Proxy, "SerialNumber", 3, GetSerialNumber, SetNotSupported, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "SampleRate", 4, GetSampleRate, SetSampleRate, VT_I4)
DISP_FUNCTION_ID(Proxy, "IsSampleRateSupported", 5, IsSampleRateSupported, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(Proxy, "ShowInputs", 6, ShowInputs, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(Proxy, "ShowOutputs", 7, ShowOutputs, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(Proxy, "ShowMix", 8, ShowMix, VT_EMPTY, VTS_I4)
DISP_PROPERTY_EX_ID(Proxy, "NumMixes", 9, GetNumMixes, SetNotSupported, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "SRC", 10, GetSRC, SetSRC, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "FpMeters", 11, GetFpMeters, SetFpMeters, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "LedBrightness", 12, GetLedBrightness, SetLedBrightness, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "ClockOut", 13, GetClockOut, SetClockOut, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "SyncSource", 14, GetSyncSource, SetSyncSource, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "Mode", 15, GetMode, SetMode, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "Top", 16, GetTop, SetTop, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "Left", 17, GetLeft, SetLeft, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "IsIdentified", 18, GetIsIdentified, SetIsIdentified, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "AI_NumChannels", 19, GetAI_NumChannels, SetNotSupported, VT_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_Type", 20, GetAI_Type, SetAI_Type, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_PhantomPower", 21, GetAI_PhantomPower, SetAI_PhantomPower, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_Clipshield", 22, GetAI_Clipshield, SetAI_Clipshield, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_PhaseReversed", 23, GetAI_PhaseReversed, SetAI_PhaseReversed, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_Filter", 24, GetAI_Filter, SetAI_Filter, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_MicGain", 25, GetAI_MicGain, SetAI_MicGain, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_InstGain", 26, GetAI_InstGain, SetAI_InstGain, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_MidPlusSide", 27, GetAI_MidPlusSide, SetAI_MidPlusSide, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_LineLevel", 28, GetAI_LineLevel, SetAI_LineLevel, VT_I4, VTS_I4)
DISP_PROPERTY_EX_ID(Proxy, "DI_Type", 29, GetDI_Type, SetDI_Type, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "AO_NumChannels", 30, GetAO_NumChannels, SetNotSupported, VT_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AO_LineLevel", 31, GetAO_LineLevel, SetAO_LineLevel, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AO_VolSelect", 32, GetAO_VolSelect, SetAO_VolSelect, VT_I4, VTS_I4)
DISP_PROPERTY_EX_ID(Proxy, "DO_VolSelect", 33, GetDO_VolSelect, SetDO_VolSelect, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "DO_Type", 34, GetDO_Type, SetDO_Type, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "DO_BitDepth", 35, GetDO_BitDepth, SetDO_BitDepth, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "DO_SampleRate", 36, GetDO_SampleRate, SetDO_SampleRate, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "DO_SyncSource", 37, GetDO_SyncSource, SetDO_SyncSource, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "Vol_Lock", 38, GetVol_Lock, SetVol_Lock, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "Vol_Mute", 39, GetVol_Mute, SetVol_Mute, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "Vol_EncoderPosition", 40, GetVol_EncoderPosition, SetVol_EncoderPosition, VT_I4)
DISP_PROPERTY_PARAM_ID(Proxy, "AI_Pad", 41, GetAI_Pad, SetAI_Pad, VT_I4, VTS_I4)
DISP_FUNCTION_ID(Proxy, "Show", 42, Show, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(Proxy, "Load", 43, Load, VT_BOOL, VTS_BSTR)
DISP_PROPERTY_EX_ID(Proxy, "BufferSize", 44, GetBufferSize, SetBufferSize, VT_I4)
DISP_PROPERTY_EX_ID(Proxy, "FirmwareVersion", 45, GetFirmwareVersion, SetNotSupported, VT_BSTR)
DISP_FUNCTION_ID(Proxy, "Save", 46, Save, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(Proxy, CCmdTarget)
INTERFACE_PART(Proxy, Halvex::AutomationDispInterface, Dispatch)
END_INTERFACE_MAP()

Proxy::Proxy()
{
    EnableAutomation();
    // Keeps the application running while this object exists; the destructor releases this lock.
    AfxOleLockApp();
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->IsKindOf(RUNTIME_CLASS(Manager)))
    {
        // Registers itself with the manager so the manager can reach the automation object; the
        // destructor clears this pointer.
        manager = static_cast<Manager*>(main);
        manager->automation = this;
    }
}

Proxy::~Proxy()
{
    if (manager != nullptr)
        manager->automation = nullptr;
    AfxOleUnlockApp();
}

// The base implementation deletes the object once the last reference is released.
void Proxy::OnFinalRelease()
{
    CCmdTarget::OnFinalRelease();
}

// The front entry of the list, whether or not it is a front panel.
Device* Proxy::FirstInterface() const
{
    if (manager == nullptr || manager->DeviceWindows().empty())
        return nullptr;
    return manager->DeviceWindows().front();
}

Box* Proxy::FirstPanel() const
{
    // The cast gives null when the first entry is not a Box, so page, position and panel members
    // then do nothing.
    return dynamic_cast<Box*>(FirstInterface());
}

CRect Proxy::PanelRect() const
{
    // Stays empty without a panel, so Top and Left then read 0.
    CRect rect;
    if (Box* panel = FirstPanel())
        panel->GetWindowRect(&rect);
    return rect;
}

void Proxy::MovePanel(long left, long top)
{
    if (Box* panel = FirstPanel())
    {
        // Takes the current size first so the move changes only the corner; TRUE repaints the
        // window.
        const CRect rect = PanelRect();
        panel->MoveWindow(left, top, rect.Width(), rect.Height(), TRUE);
    }
}

BOOL Proxy::GetIsConnected()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    // True whenever the list has an entry, even one that is not a front panel.
    return FirstInterface() != nullptr;
}

BSTR Proxy::GetName()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    // Without an interface the name is fixed text, not an empty string.
    return Text(device != nullptr ? device->ReadProductName() : L"Device not connected");
}

long Proxy::GetSerialNumber()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    return device != nullptr ? device->GetSerialNumber() : 0;
}

long Proxy::GetSampleRate()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    return device != nullptr ? static_cast<long>(device->ReadSampleRate()) : 0;
}

void Proxy::SetSampleRate(long rate)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    if (device == nullptr)
        return;
    const auto wanted = static_cast<uint32_t>(rate);
    device->SetSampleRate(wanted);
    // Polls up to 1000 times, 1 ms apart (about one second), until the interface reports the new
    // rate; past that it returns anyway, and the caller cannot tell whether the rate took effect.
    for (int read = 0; read < RateReads; ++read)
    {
        if (device->ReadSampleRate() == wanted)
            break;
        Sleep(1);
    }
}

BOOL Proxy::IsSampleRateSupported(long rate)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    // A negative rate becomes a large unsigned value before the check.
    return device != nullptr && device->IsRateSupported(static_cast<uint32_t>(rate));
}

void Proxy::ShowInputs()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    if (Box* panel = FirstPanel())
        panel->Settings().SelectPage(114);
}

void Proxy::ShowOutputs()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    if (Box* panel = FirstPanel())
        panel->Settings().SelectPage(115);
}

void Proxy::ShowMix(long mix)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Box* panel = FirstPanel();
    // The unsigned cast sends a negative mix to a huge value, so one comparison rejects both
    // negative and too-large mixes; mix 2 with three routes selects page 118.
    if (panel != nullptr && static_cast<unsigned long>(mix) < panel->GetRouteCount())
        panel->Settings().SelectPage(116 + static_cast<int>(mix));
}

long Proxy::GetNumMixes()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    // Read from the device, so it works even when the first entry is no front panel.
    return device != nullptr ? static_cast<long>(device->GetRouteCount()) : 0;
}

long Proxy::GetTop()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    return PanelRect().top;
}

void Proxy::SetTop(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    // Keeps the current left edge; without a panel nothing moves.
    MovePanel(PanelRect().left, value);
}

long Proxy::GetLeft()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    return PanelRect().left;
}

void Proxy::SetLeft(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    // Keeps the current top edge.
    MovePanel(value, PanelRect().top);
}

void Proxy::Show()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    // Without a manager main window this does nothing.
    if (manager != nullptr)
        manager->ShowAllDeviceWindows();
}

BOOL Proxy::Load(LPCTSTR path)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    // A null or empty path fails before any file object is made.
    if (device == nullptr || path == nullptr || path[0] == L'\0')
        return FALSE;
    ConfigFile file(*device, std::filesystem::path(path));
    return file.Load();
}

long Proxy::GetBufferSize()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    return device != nullptr ? static_cast<long>(device->ReadBufferSize()) : 0;
}

void Proxy::SetBufferSize(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    if (Device* device = FirstInterface())
        device->SetBufferSize(value > 65535 ? 65535 : static_cast<uint16_t>(value & 0xFFFF));
}

BSTR Proxy::GetFirmwareVersion()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    if (device == nullptr)
        return Text(L"");
    const VersionTriple version = device->GetFirmwareVersion();
    wchar_t text[32] = {};
    // Minor is zero-padded to two digits: major 1, minor 5, revision 3 gives "1.05.3".
    swprintf(text, 32, L"%u.%02u.%u", static_cast<unsigned>(version.major),
             static_cast<unsigned>(version.minor), static_cast<unsigned>(version.revision));
    return Text(text);
}

void Proxy::Save()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    if (Device* device = FirstInterface())
    {
        const VendorRequest message =
            VendorRequest::Header(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::SaveSettings, 0);
        device->SendVendorRequest(message.Data(), message.Size());
    }
    // The wait happens even without an interface.
    Sleep(SaveWaitMs);
}

} // namespace Vorq
