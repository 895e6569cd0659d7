// The status-to-Win32-error table, checked against the system's own where the build has one.
#include <gtest/gtest.h>

#include <vq/kmdf/NtStatus.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{

// Checks vq::nt::Win32ErrorFromStatus against fixed pairs of status and Win32 error, including two
// status values outside the driver's named ones. On Windows it also compares the function with
// ntdll's RtlNtStatusToDosError over a list of statuses.
TEST(StatusMapTest, TheStatusesOfTheDriverMapAsWindowsMapsThem)
{
    struct Case
    {
        uint32_t status;
        uint32_t error;
    };
    for (Case c :
         {Case{vq::nt::Success, 0}, Case{vq::nt::BufferOverflow, 234}, Case{vq::nt::Unsuccessful, 31},
          Case{vq::nt::NotImplemented, 1}, Case{vq::nt::InvalidParameter, 87}, Case{vq::nt::EndOfFile, 38},
          Case{vq::nt::BufferTooSmall, 122}, Case{vq::nt::Cancelled, 995},
          Case{vq::nt::InsufficientResources, 1450}, Case{vq::nt::InvalidDeviceState, 22},
          Case{0xC0070057, 87}, Case{0xC0001234, 317}})
        EXPECT_EQ(vq::nt::Win32ErrorFromStatus(c.status), c.error) << std::hex << c.status;
}

#if defined(_WIN32)
// Statuses compared against the system's own mapping, built only on Windows.
constexpr uint32_t Statuses[] = {0x00000000, 0x00000102, 0x00000103, 0x80000005, 0x80000011, 0xC0000001,
                                 0xC0000002, 0xC0000005, 0xC0000008, 0xC000000D, 0xC000000E, 0xC0000010,
                                 0xC0000011, 0xC0000017, 0xC0000022, 0xC0000023, 0xC0000024, 0xC0000034,
                                 0xC0000056, 0xC000009A, 0xC000009D, 0xC00000A3, 0xC00000B0, 0xC00000B5,
                                 0xC00000BB, 0xC00000C0, 0xC00000E5, 0xC0000120, 0xC0000184, 0xC0000206,
                                 0xC0000225, 0xC00002B6, 0xC0070057, 0xC0001234};

TEST(StatusMapTest, TheTableAgreesWithTheSystem)
{
    using Function = ULONG(WINAPI*)(LONG);
    // Looked up by name in ntdll at run time; the test stops if the export is not found.
    auto map = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    ASSERT_NE(map, nullptr);
    for (uint32_t status : Statuses)
        EXPECT_EQ(vq::nt::Win32ErrorFromStatus(status), map(static_cast<LONG>(status))) << std::hex << status;
}
#endif

} // namespace
