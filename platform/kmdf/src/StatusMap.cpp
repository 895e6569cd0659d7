#include <vq/kmdf/NtStatus.h>

namespace vq::nt
{
namespace
{
struct Mapping
{
    uint32_t status;
    uint32_t error;
};

// The kernel's own table for the statuses this system meets.
constexpr Mapping Table[] = {
    {Success, 0},
    {Timeout, 1460},               // ERROR_TIMEOUT
    {Pending, 997},                // ERROR_IO_PENDING
    {BufferOverflow, 234},         // ERROR_MORE_DATA
    {DeviceBusy, 170},             // ERROR_BUSY
    {Unsuccessful, 31},            // ERROR_GEN_FAILURE
    {NotImplemented, 1},           // ERROR_INVALID_FUNCTION
    {0xC0000005, 998},             // STATUS_ACCESS_VIOLATION: ERROR_NOACCESS
    {InvalidHandle, 6},            // ERROR_INVALID_HANDLE
    {InvalidParameter, 87},        // ERROR_INVALID_PARAMETER
    {NoSuchDevice, 433},           // ERROR_NO_SUCH_DEVICE
    {InvalidDeviceRequest, 1},     // ERROR_INVALID_FUNCTION
    {EndOfFile, 38},               // ERROR_HANDLE_EOF
    {NoMemory, 8},                 // ERROR_NOT_ENOUGH_MEMORY
    {AccessDenied, 5},             // ERROR_ACCESS_DENIED
    {BufferTooSmall, 122},         // ERROR_INSUFFICIENT_BUFFER
    {ObjectTypeMismatch, 6},       // ERROR_INVALID_HANDLE
    {ObjectNameNotFound, 2},       // ERROR_FILE_NOT_FOUND
    {DeletePending, 5},            // ERROR_ACCESS_DENIED
    {InsufficientResources, 1450}, // ERROR_NO_SYSTEM_RESOURCES
    {DeviceNotConnected, 1167},    // ERROR_DEVICE_NOT_CONNECTED
    {DeviceNotReady, 21},          // ERROR_NOT_READY
    {PipeDisconnected, 233},       // ERROR_PIPE_NOT_CONNECTED
    {IoTimeout, 121},              // ERROR_SEM_TIMEOUT
    {NotSupported, 50},            // ERROR_NOT_SUPPORTED
    {DeviceDoesNotExist, 55},      // ERROR_DEV_NOT_EXIST
    {InternalError, 1359},         // ERROR_INTERNAL_ERROR
    {Cancelled, 995},              // ERROR_OPERATION_ABORTED
    {InvalidDeviceState, 22},      // ERROR_BAD_COMMAND
    {InvalidBufferSize, 1784},     // ERROR_INVALID_USER_BUFFER
    {NotFound, 1168},              // ERROR_NOT_FOUND
    {DeviceRemoved, 1617},         // ERROR_DEVICE_REMOVED
};
} // namespace

uint32_t Win32ErrorFromStatus(uint32_t status)
{
    // Statuses that carry a Win32 error in their low word.
    if ((status & 0xFFFF0000u) == 0x80070000u || (status & 0xFFFF0000u) == 0xC0070000u)
        return status & 0xFFFFu;
    for (const Mapping& mapping : Table)
        if (mapping.status == status)
            return mapping.error;
    return 317; // ERROR_MR_MID_NOT_FOUND
}

} // namespace vq::nt
