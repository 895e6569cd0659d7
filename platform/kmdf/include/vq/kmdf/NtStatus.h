#pragma once
// Status values as the user-mode side and tests see them, and the kernel's mapping of a status to
// the Win32 error that GetLastError reports. Free of kernel headers, so any code may include it.
#include <cstdint>

namespace vq::nt
{

inline constexpr uint32_t Success = 0x00000000;
inline constexpr uint32_t Timeout = 0x00000102;
inline constexpr uint32_t Pending = 0x00000103;
inline constexpr uint32_t BufferOverflow = 0x80000005;
inline constexpr uint32_t DeviceBusy = 0x80000011;
inline constexpr uint32_t Unsuccessful = 0xC0000001;
inline constexpr uint32_t NotImplemented = 0xC0000002;
inline constexpr uint32_t InvalidHandle = 0xC0000008;
inline constexpr uint32_t InvalidParameter = 0xC000000D;
inline constexpr uint32_t NoSuchDevice = 0xC000000E;
inline constexpr uint32_t InvalidDeviceRequest = 0xC0000010;
inline constexpr uint32_t EndOfFile = 0xC0000011;
inline constexpr uint32_t NoMemory = 0xC0000017;
inline constexpr uint32_t AccessDenied = 0xC0000022;
inline constexpr uint32_t BufferTooSmall = 0xC0000023;
inline constexpr uint32_t ObjectTypeMismatch = 0xC0000024;
inline constexpr uint32_t ObjectNameNotFound = 0xC0000034;
inline constexpr uint32_t DeletePending = 0xC0000056;
inline constexpr uint32_t InsufficientResources = 0xC000009A;
inline constexpr uint32_t DeviceNotConnected = 0xC000009D;
inline constexpr uint32_t DeviceNotReady = 0xC00000A3;
inline constexpr uint32_t PipeDisconnected = 0xC00000B0;
inline constexpr uint32_t IoTimeout = 0xC00000B5;
inline constexpr uint32_t NotSupported = 0xC00000BB;
inline constexpr uint32_t DeviceDoesNotExist = 0xC00000C0;
inline constexpr uint32_t InternalError = 0xC00000E5;
inline constexpr uint32_t Cancelled = 0xC0000120;
inline constexpr uint32_t InvalidDeviceState = 0xC0000184;
inline constexpr uint32_t InvalidBufferSize = 0xC0000206;
inline constexpr uint32_t NotFound = 0xC0000225;
inline constexpr uint32_t DeviceRemoved = 0xC00002B6;

// USBD status values a simulated function may report with a failed transfer.
inline constexpr uint32_t UsbdStallPid = 0xC0000004;
inline constexpr uint32_t UsbdBadStartFrame = 0xC0000A00;
inline constexpr uint32_t UsbdIsochRequestFailed = 0xC0000B00;
inline constexpr uint32_t UsbdDeviceGone = 0xC0007000;
inline constexpr uint32_t UsbdCanceled = 0xC0010000;
inline constexpr uint32_t UsbdIsoNotAccessedByHw = 0xC0020000;
inline constexpr uint32_t UsbdIsoTdError = 0xC0030000;
inline constexpr uint32_t UsbdIsoNaLateUsbport = 0xC0040000;
inline constexpr uint32_t UsbdIsoNotAccessedLate = 0xC0050000;
inline constexpr uint32_t UsbdInvalidParameter = 0x80000300;
inline constexpr uint32_t UsbdInvalidPipeHandle = 0x80000600;

constexpr bool IsSuccess(uint32_t status)
{
    return static_cast<int32_t>(status) >= 0;
}
constexpr bool IsWarning(uint32_t status)
{
    return (status >> 30) == 2;
}
constexpr bool IsError(uint32_t status)
{
    return (status >> 30) == 3;
}

// The Win32 error for a status, as the kernel's own table gives it (ERROR_MR_MID_NOT_FOUND, 317,
// for a status the table does not know).
uint32_t Win32ErrorFromStatus(uint32_t status);

} // namespace vq::nt
