// The production seam against the system: with no interface of the class installed, enumeration
// finds nothing, a path does not open, and a device object built on it reports model 0.
#include <devicelib/Device.h>

#include <gtest/gtest.h>
#include <halvex/Guids.h>

namespace
{

TEST(Win32DeviceAccess, EnumerationOfAnEmptyClassSucceedsWithNoPaths)
{
    std::vector<std::wstring> paths;
    EXPECT_TRUE(Vorq::DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths));
    EXPECT_TRUE(paths.empty());
}

TEST(Win32DeviceAccess, MissingPathDoesNotOpen)
{
    const HANDLE handle =
        Vorq::DeviceAccess::System().OpenDevice(L"\\\\?\\usb#vid_2b0e&pid_0102#missing", false);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
}

TEST(Win32DeviceAccess, DeviceOnAMissingPathReportsModelZero)
{
    Vorq::Device device(L"\\\\?\\usb#vid_2b0e&pid_0102#missing");
    EXPECT_EQ(device.GetModel(), 0);
    EXPECT_EQ(device.GetSerialNumber(), 0);
    EXPECT_EQ(device.GetRouteCount(), 0u);
    EXPECT_FALSE(device.ReadState());
    EXPECT_EQ(device.ReadSampleRate(), 0u);
    EXPECT_EQ(device.DisplayName(), L" [00000]");
}

TEST(Win32DeviceAccess, NoticesRegisterForAWindow)
{
    const HWND window = CreateWindowExW(0, L"STATIC", L"notices", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const HDEVNOTIFY notices =
        Vorq::DeviceAccess::System().RegisterNotices(window, GUID_DEVINTERFACE_UAC2_DEVICE);
    EXPECT_NE(notices, nullptr);
    Vorq::DeviceAccess::System().UnregisterNotices(notices);
    DestroyWindow(window);
}

} // namespace
