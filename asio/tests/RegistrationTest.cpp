// Registration of the driver's identity in Wine's registry, as DllRegisterServer and
// DllUnregisterServer perform it.
#include "Registration.h"
#include "ControlPanel.h"
#include "RegistryKey.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

// The class and driver paths the driver's registration writes, written out here so the tests check
// them independently.
const std::wstring ClassId = L"{877CB412-747E-44C7-BC35-3AC22EE35642}";
const std::wstring ClassKey = L"CLSID\\" + ClassId;
const std::wstring ServerKey = ClassKey + L"\\InprocServer32";
const std::wstring DriverKey = L"SOFTWARE\\ASIO\\Halvex USB Audio Class 2.0";

// The expected InprocServer32 default value: the test program's own file name, lower-cased,
// compared with what registration stores for CurrentModule().
std::wstring LowerCasedProgramPath()
{
    // The buffer starts zeroed, so a failed lookup yields an empty string.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    CharLowerW(path);
    return path;
}

class Registration : public testing::Test
{
protected:
    // Every test starts with the driver's keys absent; if they cannot be removed, the test stops
    // here.
    void SetUp() override { ASSERT_EQ(UnregisterAsioDriver(HalvexAsioDriver), S_OK); }
    void TearDown() override { EXPECT_EQ(UnregisterAsioDriver(HalvexAsioDriver), S_OK); }
};

TEST_F(Registration, ClassIdIsWrittenInRegistryForm)
{
    EXPECT_EQ(ClassIdString(Halvex::AsioDriverClass), ClassId);
}

TEST_F(Registration, WritesTheClassAndTheDriversAsioKey)
{
    ASSERT_EQ(RegisterAsioDriver(HalvexAsioDriver, CurrentModule()), S_OK);

    struct Expected
    {
        HKEY root;
        std::wstring path;
        // The value name; nullptr selects the key's default value.
        const wchar_t* value;
        std::wstring text;
    };
    const Expected entries[] = {
        {HKEY_CLASSES_ROOT, ClassKey, nullptr, L"Halvex USB Audio Class 2.0"},
        {HKEY_CLASSES_ROOT, ServerKey, nullptr, LowerCasedProgramPath()},
        {HKEY_CLASSES_ROOT, ServerKey, L"ThreadingModel", L"Apartment"},
        {HKEY_LOCAL_MACHINE, DriverKey, L"CLSID", ClassId},
    };
    for (const Expected& e : entries)
    {
        const StoredValue stored = ReadStoredValue(e.root, e.path, e.value);
        ASSERT_TRUE(stored.found) << e.path;
        EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ)) << e.path;
        EXPECT_EQ(stored.text, e.text) << e.path;
        // The stored size includes the terminator: "Apartment" has 9 characters, so (9 + 1) * 2 =
        // 20 bytes.
        EXPECT_EQ(stored.bytes, (e.text.size() + 1) * sizeof(wchar_t)) << e.path << ": NUL counted";
    }
    // The exact counts show no value beyond the expected ones was written.
    EXPECT_EQ(CountValues(HKEY_CLASSES_ROOT, ServerKey), 2u);
    EXPECT_EQ(CountValues(HKEY_LOCAL_MACHINE, DriverKey), 1u);
}

TEST_F(Registration, RegisteringAgainLeavesExactlyOneSetOfEntries)
{
    ASSERT_EQ(RegisterAsioDriver(HalvexAsioDriver, CurrentModule()), S_OK);
    const std::wstring stale = L"old";
    // The 8 bytes are "old" plus its terminator. A stale sub-key and a stale value are planted so
    // that the second registration must replace the class key, not just overwrite its values.
    WriteValue(HKEY_CLASSES_ROOT, ClassKey + L"\\Stale", L"x", REG_SZ, stale.c_str(), 8);
    WriteValue(HKEY_CLASSES_ROOT, ServerKey, L"Stale", REG_SZ, stale.c_str(), 8);

    ASSERT_EQ(RegisterAsioDriver(HalvexAsioDriver, CurrentModule()), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey + L"\\Stale"));
    EXPECT_EQ(CountValues(HKEY_CLASSES_ROOT, ServerKey), 2u);
    EXPECT_EQ(ReadStoredValue(HKEY_CLASSES_ROOT, ServerKey, nullptr).text, LowerCasedProgramPath());
}

TEST_F(Registration, UnregisteringRemovesBothKeysWithEverythingInThem)
{
    ASSERT_EQ(RegisterAsioDriver(HalvexAsioDriver, CurrentModule()), S_OK);
    const std::wstring panel = L"C:\\Program Files\\Halvex\\Brevant.exe";
    // A value the driver itself never writes; unregistering must remove the driver key together
    // with it.
    WriteValue(HKEY_LOCAL_MACHINE, DriverKey, L"ControlPanel", REG_SZ, panel.c_str(),
               static_cast<DWORD>((panel.size() + 1) * sizeof(wchar_t)));

    EXPECT_EQ(UnregisterAsioDriver(HalvexAsioDriver), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, DriverKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO")); // other drivers live there
    // Unregistering when nothing is registered still succeeds.
    EXPECT_EQ(UnregisterAsioDriver(HalvexAsioDriver), S_OK);       // nothing left to remove
}

// An old class key that cannot be removed: registration must end and say that it failed.
TEST_F(Registration, ReportsFailureWhenTheOldClassKeyCannotBeRemoved)
{
    ASSERT_EQ(RegisterAsioDriver(HalvexAsioDriver, CurrentModule()), S_OK);
    RegistryKey classKey;
    // Foreign gets a child, so the class key can only be removed by opening Foreign, which the
    // guard refuses.
    ASSERT_TRUE(classKey.CreateAndOpen(HKEY_CLASSES_ROOT, (ClassKey + L"\\Foreign\\Child").c_str()));
    ASSERT_TRUE(classKey.Open(HKEY_CLASSES_ROOT, ClassKey.c_str(), KEY_ALL_ACCESS));
    {
        LockedKey locked(classKey.Get(), L"Foreign");
        HRESULT registered = S_OK;
        HRESULT unregistered = S_OK;
        // A removal loop that kept retrying the locked sub-key would never end; the limit ends the
        // process instead.
        ExpectReturnsWithin(
            [&] {
                registered = RegisterAsioDriver(HalvexAsioDriver, CurrentModule());
                unregistered = UnregisterAsioDriver(HalvexAsioDriver);
            },
            10000, "registration over a locked class sub-key");
        EXPECT_EQ(registered, E_FAIL);
        EXPECT_EQ(unregistered, E_FAIL);
    }
    // The handle is released after the guard has restored Foreign's permissions, so TearDown can
    // remove the class key.
    classKey.Release();
}

// The driver's ASIO key exists but cannot be written: without its "CLSID" value no host finds the
// driver, so the registration has failed.
TEST_F(Registration, ReportsFailureWhenTheAsioKeyCannotBeWritten)
{
    RegistryKey asio;
    ASSERT_TRUE(asio.CreateAndOpen(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO"));
    RegistryKey driver;
    // The driver's own key is made to exist first, so only the lock prevents writing to it.
    ASSERT_TRUE(driver.CreateAndOpen(asio.Get(), AsioDriverName));
    driver.Release();
    {
        LockedKey locked(asio.Get(), AsioDriverName);
        EXPECT_EQ(RegisterAsioDriver(HalvexAsioDriver, CurrentModule()), E_FAIL);
        // A failed registration leaves no CLSID value that would let a host find the driver.
        EXPECT_FALSE(ReadStoredValue(HKEY_LOCAL_MACHINE, DriverKey, L"CLSID").found);
    }
}

TEST_F(Registration, FailsForAModuleWithoutAPath)
{
    EXPECT_EQ(RegisterAsioDriver(HalvexAsioDriver, reinterpret_cast<HMODULE>(0x10)), E_FAIL);
    // A failed registration leaves no class key behind.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey));
}

} // namespace
