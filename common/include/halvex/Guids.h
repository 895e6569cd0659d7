#pragma once
// Every GUID of the system, fixed once and shared by each deliverable that uses it.
#include <halvex/GuidType.h>

namespace Halvex
{

// Device-interface class that the kernel driver registers for each interface.
inline constexpr GUID DeviceInterfaceClass = {
    0x7db3a8bb, 0xc4a9, 0x47c4, {0x83, 0x3f, 0x96, 0x46, 0x19, 0xc1, 0x60, 0xbe}};

// The ASIO driver's class id, which is also the interface id under which hosts ask for IASIO.
inline constexpr GUID AsioDriverClass = {
    0x877cb412, 0x747e, 0x44c7, {0xbc, 0x35, 0x3a, 0xc2, 0x2e, 0xe3, 0x56, 0x42}};

// Automation server of the control application: coclass, type library and dispinterface.
inline constexpr GUID AutomationClass = {
    0x22696feb, 0xa85e, 0x4041, {0x8d, 0xed, 0xd9, 0x83, 0xd1, 0xf1, 0xa5, 0x8c}};
inline constexpr GUID AutomationTypeLibrary = {
    0x1d814bf4, 0x7319, 0x463e, {0xbe, 0xdd, 0x81, 0x12, 0xa8, 0x8e, 0x02, 0xff}};
inline constexpr GUID AutomationDispInterface = {
    0x5e9394a1, 0x6bd6, 0x4f0a, {0x8c, 0x36, 0x31, 0x99, 0xb1, 0x0c, 0x4d, 0x29}};

// Registered window messages and the single-instance mutex: the word Brevant, a blank and a GUID.
inline constexpr wchar_t ShowInstanceMessageName[] = L"Brevant {71652295-9F06-40A6-9A56-B7581CD2E6E4}";
inline constexpr wchar_t BufferSizeMessageName[] = L"Brevant {4D257DEC-F7ED-4AB9-816F-49F4BE8CE84F}";
inline constexpr wchar_t BaseResolutionMessageName[] = L"Brevant {3417804C-664F-40B1-B60F-D6EC91387B3B}";
inline constexpr wchar_t SingleInstanceMutexName[] =
    L"Global\\Brevant {A3C1E7D2-5B64-4F0E-9D28-6E1F0B7C4A93}";

} // namespace Halvex

// The framework's name for the device-interface class, used by the driver and its callers alike.
inline constexpr GUID GUID_DEVINTERFACE_UAC2_DEVICE = Halvex::DeviceInterfaceClass;
