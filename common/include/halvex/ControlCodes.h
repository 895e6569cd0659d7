/*
 * Builds the kernel driver's I/O control codes in the Windows CTL_CODE layout (device type in bits
 * 16-31, access in bits 14-15, function in bits 2-13, transfer method in bits 0-1), and maps each
 * code back to its identifier for logs and tools. MakeControlCode puts a code together, while
 * ControlCodeFunction and ControlCodeMethod take one apart. ControlCodeNames holds one row for
 * each defined code, and ControlCodeNameOf searches those rows.
 */
#pragma once
// The kernel driver's device I/O control codes: device type 0xAC02, read and write access.
// Functions 0x815 and 0x816 are reserved and have no code here.
#include <array>
#include <cstdint>
#include <string_view>

namespace Halvex
{

// The values are the two low bits of a code, matching METHOD_BUFFERED, METHOD_IN_DIRECT,
// METHOD_OUT_DIRECT and METHOD_NEITHER.
enum class TransferMethod : uint32_t
{
    Buffered = 0,
    InDirect = 1,
    OutDirect = 2,
    Neither = 3,
};

// Windows leaves device types from 0x8000 up to vendors, and 0xAC02 lies in that range.
inline constexpr uint32_t ControlDeviceType = 0xAC02;
// 3 is read access (1) and write access (2) together.
inline constexpr uint32_t ReadWriteAccess = 3;

// The function has to fit in 12 bits, or its upper bits run into the access field. For example,
// 0x800 with Buffered gives 0xAC020000 | 0xC000 | 0x2000 | 0 = 0xAC02E000.
constexpr uint32_t MakeControlCode(uint32_t function, TransferMethod method)
{
    return (ControlDeviceType << 16) | (ReadWriteAccess << 14) | (function << 2) |
           static_cast<uint32_t>(method);
}

// Masking to 12 bits drops the access and device-type fields, so 0xAC02E000 gives back 0x800.
constexpr uint32_t ControlCodeFunction(uint32_t code)
{
    return (code >> 2) & 0xFFF;
}

// The cast is always in range because the enum covers all four values of two bits.
constexpr TransferMethod ControlCodeMethod(uint32_t code)
{
    return static_cast<TransferMethod>(code & 3);
}

} // namespace Halvex

// clang-format off
inline constexpr uint32_t IOCTL_GET_PRODUCT_STRING      = Halvex::MakeControlCode(0x800, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_PRODUCT_ID          = Halvex::MakeControlCode(0x801, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_SERIAL_STRING       = Halvex::MakeControlCode(0x802, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_SAMPLE_RATE_RANGES  = Halvex::MakeControlCode(0x803, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_SAMPLE_RATE         = Halvex::MakeControlCode(0x804, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_SET_SAMPLE_RATE         = Halvex::MakeControlCode(0x805, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_SET_SAMPLES_PER_BUFFER  = Halvex::MakeControlCode(0x806, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_CHANNEL_MASKS       = Halvex::MakeControlCode(0x807, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_REGISTER_CLIENT         = Halvex::MakeControlCode(0x808, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_UNREGISTER_CLIENT       = Halvex::MakeControlCode(0x809, Halvex::TransferMethod::Buffered);
// OutDirect has the I/O manager lock the caller's output buffer for direct access, which is how
// the kernel driver reaches the client's double buffer here and the lent log buffer in the
// event-log codes. For example, 0x80A gives 0xAC02E028 | 2 = 0xAC02E02A.
inline constexpr uint32_t IOCTL_ATTACH_BUFFER           = Halvex::MakeControlCode(0x80A, Halvex::TransferMethod::OutDirect);
inline constexpr uint32_t IOCTL_READ_STATE_BLOCK        = Halvex::MakeControlCode(0x80B, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_VENDOR_WRITE            = Halvex::MakeControlCode(0x80C, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_VENDOR_READ             = Halvex::MakeControlCode(0x80D, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_CHANNEL_NAME        = Halvex::MakeControlCode(0x80E, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_WAIT_BUFFER_HALF        = Halvex::MakeControlCode(0x80F, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_SAMPLES_PER_BUFFER  = Halvex::MakeControlCode(0x810, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_GET_URB_SETTINGS        = Halvex::MakeControlCode(0x811, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_SET_FRAMES_PER_URB      = Halvex::MakeControlCode(0x812, Halvex::TransferMethod::Buffered);
inline constexpr uint32_t IOCTL_START_EVENT_LOG         = Halvex::MakeControlCode(0x813, Halvex::TransferMethod::OutDirect);
inline constexpr uint32_t IOCTL_STOP_EVENT_LOG          = Halvex::MakeControlCode(0x814, Halvex::TransferMethod::OutDirect);
inline constexpr uint32_t IOCTL_GET_CLIENT_COUNT        = Halvex::MakeControlCode(0x817, Halvex::TransferMethod::Buffered);
// clang-format on

namespace Halvex
{

struct ControlCodeName
{
    uint32_t code;
    std::string_view name;
};

// Stringizing the argument makes each row's name the constant's own identifier, such as
// "IOCTL_GET_PRODUCT_ID".
#define HALVEX_CONTROL_CODE_ROW(code)                                                                        \
    ControlCodeName                                                                                          \
    {                                                                                                        \
        code, #code                                                                                          \
    }
// The count has to change with the rows. A row beyond 22 won't compile, and a missing row would
// leave an entry with code 0 and an empty name.
inline constexpr std::array<ControlCodeName, 22> ControlCodeNames = {
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_PRODUCT_STRING),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_PRODUCT_ID),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_SERIAL_STRING),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_SAMPLE_RATE_RANGES),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_SAMPLE_RATE),
    HALVEX_CONTROL_CODE_ROW(IOCTL_SET_SAMPLE_RATE),
    HALVEX_CONTROL_CODE_ROW(IOCTL_SET_SAMPLES_PER_BUFFER),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_CHANNEL_MASKS),
    HALVEX_CONTROL_CODE_ROW(IOCTL_REGISTER_CLIENT),
    HALVEX_CONTROL_CODE_ROW(IOCTL_UNREGISTER_CLIENT),
    HALVEX_CONTROL_CODE_ROW(IOCTL_ATTACH_BUFFER),
    HALVEX_CONTROL_CODE_ROW(IOCTL_READ_STATE_BLOCK),
    HALVEX_CONTROL_CODE_ROW(IOCTL_VENDOR_WRITE),
    HALVEX_CONTROL_CODE_ROW(IOCTL_VENDOR_READ),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_CHANNEL_NAME),
    HALVEX_CONTROL_CODE_ROW(IOCTL_WAIT_BUFFER_HALF),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_SAMPLES_PER_BUFFER),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_URB_SETTINGS),
    HALVEX_CONTROL_CODE_ROW(IOCTL_SET_FRAMES_PER_URB),
    HALVEX_CONTROL_CODE_ROW(IOCTL_START_EVENT_LOG),
    HALVEX_CONTROL_CODE_ROW(IOCTL_STOP_EVENT_LOG),
    HALVEX_CONTROL_CODE_ROW(IOCTL_GET_CLIENT_COUNT),
};
#undef HALVEX_CONTROL_CODE_ROW

// The name of a control code, or an empty view for a code the driver does not know.
constexpr std::string_view ControlCodeNameOf(uint32_t code)
{
    // The search is linear over the 22 rows and is constexpr, so a known code's name can be looked
    // up at compile time.
    for (const auto& row : ControlCodeNames)
        if (row.code == code)
            return row.name;
    return {};
}

} // namespace Halvex
