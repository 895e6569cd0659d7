// A file whose ADAT mode differs from the interface's, across the re-enumeration: the first load keeps
// the path in the application's profile (in the registry) and sends the mode; the interface comes back
// and a second load, as the new front panel makes it, applies the rest. An interface that keeps its
// mode gets the rest of the file on the second load instead of a second mode request.
#include <afxwin.h>
#include <files/ConfigFile.h>

#include <chrono>
#include <thread>

#include "SimInterfaces.h"

using files_config_test::Request;
using files_config_test::VendorByte;

using Halvex::VendorRequestCode;
namespace GlobalValue = Halvex::GlobalValue;

namespace
{

// MFC needs one CWinApp object. Its name "FilesConfigTest" is the application part of the registry
// key that StoredConfig builds.
class ConfigTestApp : public CWinApp
{
public:
    ConfigTestApp() : CWinApp(L"FilesConfigTest") {}
};

ConfigTestApp application;

class ProfileEnvironment : public testing::Environment
{
public:
    // SetRegistryKey makes the profile calls use
    // HKEY_CURRENT_USER\Software\Halvex\FilesConfigTest. Doing it in a global environment sets it
    // before any test runs.
    void SetUp() override { application.SetRegistryKey(L"Halvex"); }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new ProfileEnvironment);

// The mode request with value 0; only its setup field is used.
const Request ModeRequestPrefix = VendorByte(VendorRequestCode::Global, GlobalValue::Mode, 0, 0);

bool IsModeRequest(const Request& request)
{
    // Only setup is compared, so the match ignores the rest of the request.
    return request.setup == ModeRequestPrefix.setup;
}

class ConfigModeTest : public files_config_test::SimInterfaces
{
protected:
    void TearDown() override
    {
        // A null entry and value delete the whole section, so a path left in "config" cannot reach
        // a later test. This runs before the base TearDown.
        application.WriteProfileString(section.c_str(), nullptr, nullptr);
        files_config_test::SimInterfaces::TearDown();
    }

    void PlugMorvane(const nlohmann::json& adat)
    {
        nlohmann::json morvane = {{"name", "morvane"}, {"preset", "morvane"}, {"serial", "42"}};
        // update overwrites the base keys with the given ADAT settings.
        morvane.update(adat);
        Plug({morvane});
        section = Device().DisplayName();
        // The section is cleared right after plugging, so no earlier run's "config" is present.
        application.WriteProfileString(section.c_str(), nullptr, nullptr);
    }

    // The "config" value as the registry holds it.
    std::wstring StoredConfig()
    {
        // Reads the registry directly rather than through the profile API, so the test sees what
        // is really stored. "(none)" marks an absent value, as distinct from an empty string.
        const std::wstring key = L"Software\\Halvex\\FilesConfigTest\\" + section;
        wchar_t value[1024] = {};
        // size counts bytes, as RegGetValueW expects, not characters.
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"config", RRF_RT_REG_SZ, nullptr, value, &size) !=
            ERROR_SUCCESS)
            return L"(none)";
        return value;
    }

    // The device object made for the interface once it has gone and come back with the given mode.
    bool ReopenWithMode(uint8_t mode)
    {
        // First waits up to 300 × 10 ms for the old interface to stop answering, then drops the
        // stale device objects before looking for the new one.
        for (int attempt = 0; attempt < 300 && Device().ReadState(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        devices.clear();
        for (int attempt = 0; attempt < 300; ++attempt)
        {
            std::vector<std::wstring> paths;
            Vorq::DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths);
            // Accepts the interface only when exactly one device path exists and it is a Morvane
            // with routes in the requested mode. Otherwise it polls again and gives up after about
            // three seconds.
            if (paths.size() == 1)
            {
                auto device = std::make_unique<Vorq::Device>(paths[0].c_str());
                if (device->GetModel() == Halvex::Model::Morvane && device->GetRouteCount() > 0 &&
                    device->GetMode() == mode)
                {
                    devices.push_back(std::move(device));
                    // The result depends on reading the rate list, so a device that appears but
                    // does not answer counts as a failure.
                    return devices.back()->ReadRateList();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A load as the new front panel makes it: the file named by "config", which is then cleared.
    std::vector<Request> LoadFromProfile(bool& loaded, int& page)
    {
        const std::wstring stored = ReadConfig();
        const auto requests = VendorWritesDuring([&] {
            ConfigFile config(Device(), stored);
            loaded = config.Load();
            page = config.GetPage();
        });
        application.WriteProfileString(section.c_str(), L"config", L"");
        return requests;
    }

    std::wstring ReadConfig()
    {
        return application.GetProfileString(section.c_str(), L"config", L"").GetString();
    }

    std::wstring section;
};

// The name holds characters outside the ANSI code page, so the path kept in the registry must keep
// them too; the first test compares it with ModeFile.wstring().
const std::filesystem::path ModeFile = std::filesystem::path(u8"mode-\u0416\u4E2D.xml");

std::string FileWithMode(int mode)
{
    // The mode stands before LED and page, so the first load shows which elements follow a mode
    // change.
    return Vorq::Xml::Declaration + "<Brevant><software><major>1</major></software><mode>" +
           std::to_string(mode) + "</mode><LED>15</LED><page>2</page></Brevant>";
}

} // namespace

TEST_F(ConfigModeTest, NewModeIsAppliedAcrossTheReenumeration)
{
    PlugMorvane({{"adatChannels", 8}});
    // The simulated interface starts in mode 2 with eight ADAT channels, and the file asks for
    // mode 0.
    ASSERT_EQ(Device().GetMode(), 2);
    files_config_test::WriteText(ModeFile, FileWithMode(0));

    bool loaded = false;
    const auto first = VendorWritesDuring([&] { loaded = ConfigFile(Device(), ModeFile).Load(); });
    EXPECT_TRUE(loaded);
    EXPECT_EQ(first,
              (std::vector<Request>{VendorByte(VendorRequestCode::Global, GlobalValue::MasterLock, 0, 0),
                                    VendorByte(VendorRequestCode::Global, GlobalValue::Mode, 0, 0)}))
        << "the elements after the mode and the steps after the walk wait for the new interface";
    // The first load left the file's path in the profile for the second load to find.
    EXPECT_EQ(StoredConfig(), ModeFile.wstring());

    ASSERT_TRUE(ReopenWithMode(0));
    int page = -1;
    // This load also opens with the master-lock request, so the file's LED brightness of 15 is
    // second[1].
    const auto second = LoadFromProfile(loaded, page);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(page, 2);
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[1], VendorByte(VendorRequestCode::Global, GlobalValue::LedBrightness, 0, 15));
    for (const Request& request : second)
        EXPECT_FALSE(IsModeRequest(request)) << request;
    EXPECT_EQ(StoredConfig(), L"");
}

TEST_F(ConfigModeTest, InterfaceThatKeepsItsModeDoesNotLoop)
{
    // This interface still comes back in mode 0 even though the file asks for 2.
    PlugMorvane({{"adatChannels", 0}, {"adatPorts", false}});
    ASSERT_EQ(Device().GetMode(), 0);
    files_config_test::WriteText(ModeFile, FileWithMode(2));

    bool loaded = false;
    const auto first = VendorWritesDuring([&] { loaded = ConfigFile(Device(), ModeFile).Load(); });
    EXPECT_TRUE(loaded);
    ASSERT_EQ(first.size(), 2u);
    // The mode request carries the file's mode 2, and ReopenWithMode(0) below confirms the
    // interface ignores it.
    EXPECT_EQ(first[1], VendorByte(VendorRequestCode::Global, GlobalValue::Mode, 0, 2));

    ASSERT_TRUE(ReopenWithMode(0));
    int page = -1;
    // The file's mode still differs from the interface's, yet the second load sends no mode
    // request and applies the rest, so the cycle ends.
    const auto second = LoadFromProfile(loaded, page);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(page, 2);
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[1], VendorByte(VendorRequestCode::Global, GlobalValue::LedBrightness, 0, 15))
        << "the rest of the file is applied";
    for (const Request& request : second)
        EXPECT_FALSE(IsModeRequest(request)) << request;
}

TEST_F(ConfigModeTest, ModelsWithoutAdatModesNeverTouchTheProfile)
{
    // A quorvel has no ADAT modes. Its section is never created, so StoredConfig reports "(none)"
    // rather than an empty value.
    Plug({{{"name", "quorvel"}, {"preset", "quorvel"}, {"serial", "42"}}});
    section = Device().DisplayName();
    files_config_test::WriteText(ModeFile, FileWithMode(1));
    EXPECT_TRUE(ConfigFile(Device(), ModeFile).Load());
    EXPECT_EQ(StoredConfig(), L"(none)");
}
