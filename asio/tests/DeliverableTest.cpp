// The deliverable HalvexUAC_64.dll on a machine without an interface: its exports, its registration as
// hosts find it, creation through COM, and the control-panel call.
#include "DriverDllFixture.h"
#include "RegistryTestSupport.h"

#include "VersionResource.h"

#include <asiohost/DriverList.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

// The class id and ASIO key that registration writes; RegistersItselfWhereHostsLook expects
// DllUnregisterServer to remove both.
const std::wstring ClassId = L"{877CB412-747E-44C7-BC35-3AC22EE35642}";
const std::wstring DriverKey = L"SOFTWARE\\ASIO\\Halvex USB Audio Class 2.0";

// CharLowerW lowers the string's own buffer in place. The InprocServer32 path is expected in lower
// case, so the registered path is compared in lower case.
std::wstring Lower(std::wstring text)
{
    CharLowerW(text.data());
    return text;
}

class Deliverable : public testing::Test
{
protected:
    // Every test needs the DLL registered; any other result stops the test here.
    void SetUp() override { ASSERT_EQ(registration.Result(), S_OK); }

    // Built per test from the deliverable DLL; Module() and Path() used below come from it.
    AsioHost::DriverRegistration registration{DeliverableDll};
};

TEST_F(Deliverable, ExportsTheComServersEntryPoints)
{
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(registration.Module(), name), nullptr) << name;
}

TEST_F(Deliverable, CarriesThePackagesVersionInItsResource)
{
    const auto resource = common_test::ReadVersionResource(registration.Path());
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->file, Halvex::ProductVersion);
    EXPECT_EQ(resource->product, Halvex::ProductVersion);
    EXPECT_EQ(resource->String(L"FileVersion"), L"1.5.6260.0");
    EXPECT_EQ(resource->String(L"ProductVersion"), L"1.5.6260.0");
    EXPECT_EQ(resource->String(L"FileDescription"), L"Halvex USB Audio Class 2.0 ASIO driver");
    EXPECT_EQ(resource->String(L"OriginalFilename"), L"HalvexUAC_64.dll");
    EXPECT_EQ(resource->String(L"CompanyName"), L"Halvex");
}

TEST_F(Deliverable, RegistersItselfWhereHostsLook)
{
    // A null value name reads the key's default value, which holds the server's path.
    const StoredValue server =
        ReadStoredValue(HKEY_CLASSES_ROOT, L"CLSID\\" + ClassId + L"\\InprocServer32", nullptr);
    ASSERT_TRUE(server.found);
    EXPECT_EQ(server.text, Lower(registration.Path()));
    EXPECT_EQ(
        ReadStoredValue(HKEY_CLASSES_ROOT, L"CLSID\\" + ClassId + L"\\InprocServer32", L"ThreadingModel")
            .text,
        L"Apartment");
    EXPECT_EQ(ReadStoredValue(HKEY_CLASSES_ROOT, L"CLSID\\" + ClassId, nullptr).text, DriverName);
    EXPECT_EQ(ReadStoredValue(HKEY_LOCAL_MACHINE, DriverKey, L"CLSID").text, ClassId);
    // The host's lookup by name must find the driver while it is registered and must fail once
    // DllUnregisterServer has run.
    const auto found = FindAsioDriver(DriverName);
    ASSERT_TRUE(found.has_value());

    using Entry = HRESULT(STDAPICALLTYPE*)();
    // Going through void* turns the FARPROC into the entry's function-pointer type.
    const auto unregister = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(registration.Module(), "DllUnregisterServer")));
    ASSERT_EQ(unregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + ClassId));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, DriverKey));
    EXPECT_FALSE(FindAsioDriver(DriverName).has_value());
}

TEST_F(Deliverable, AHostCreatesItAndLearnsThatNoInterfaceIsThere)
{
    Host host;
    ASSERT_TRUE(host.Load(DriverName));
    EXPECT_EQ(host.GetDriverName().text, "Halvex USB Audio Class 2.0");
    EXPECT_EQ(host.GetDriverVersion(), 2);
    // With no interface on the machine init fails, and the error message names the failed device
    // open.
    EXPECT_EQ(host.Init(), ASIOFalse);
    const DriverText message = host.GetErrorMessage();
    EXPECT_EQ(message.text, "Failed to open audio device");
    EXPECT_EQ(message.overrun, 0u);

    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    // GetModuleHandleW finds the DLL the host loaded into this process without adding a reference.
    HMODULE loaded = GetModuleHandleW(DeliverableDll);
    ASSERT_NE(loaded, nullptr);
    const auto canUnload =
        reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(loaded, "DllCanUnloadNow")));
    // DllCanUnloadNow answers S_FALSE while the host's driver object lives, and S_OK once Release
    // has brought its count to zero.
    EXPECT_EQ(canUnload(), S_FALSE) << "a driver object lives";
    EXPECT_EQ(host.Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(Deliverable, TheControlPanelCallStartsTheProgramNamedByTheInstallation)
{
    // Written into the program folder; the environment variable tells the probe this name.
    const std::wstring output =
        ProgramFolder() + L"vq-asio-control-panel-" + std::to_wstring(GetCurrentProcessId());
    DeleteFileW(output.c_str());
    SetEnvironmentVariableW(L"VQ_CONTROL_PANEL_PROBE_OUT", output.c_str());
    const std::wstring probe = ProgramFolder() + L"asio_control_panel_probe.exe";
    WriteValue(HKEY_LOCAL_MACHINE, DriverKey, L"ControlPanel", REG_SZ, probe.c_str(),
               static_cast<DWORD>((probe.size() + 1) * sizeof(wchar_t)));

    Host host;
    ASSERT_TRUE(host.Load(DriverName));
    EXPECT_EQ(host.ControlPanel(), ASE_OK);
    std::string arguments;
    // Up to 200 tries 50 ms apart, about 10 s. Unlike WaitForProbe, an empty or missing file both
    // read as empty text, so waiting goes on until text appears.
    for (int waited = 0; waited < 200 && arguments.empty(); ++waited)
    {
        std::ifstream file(std::filesystem::path(output), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        arguments = text.str();
        if (arguments.empty())
            Sleep(50);
    }
    EXPECT_EQ(arguments, "-show\n");
    // Cleanup is done here because the fixture has no TearDown for the output file or the
    // variable.
    DeleteFileW(output.c_str());
    SetEnvironmentVariableW(L"VQ_CONTROL_PANEL_PROBE_OUT", nullptr);
}

} // namespace
