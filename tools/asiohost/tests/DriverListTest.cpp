// Finding drivers as hosts do, with the fake driver registered through its own DllRegisterServer.
#include "FakeAsioDriver.h"
#include "FakeDriverFixture.h"

#include <asiohost/DriverList.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using namespace Vorq::AsioHost;
using namespace asiohost_test;

// Writes a REG_SZ value under HKEY_LOCAL_MACHINE, creating the key if needed; the byte count
// includes the terminating null.
void SetKeyValue(const wchar_t* key, const wchar_t* value, const std::wstring& text)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, value, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

TEST(DriverList, FindsARegisteredDriverByItsKeyName)
{
    {
        // The registration lasts only for this inner block, so the final check runs after it is
        // gone.
        FakeDriverRegistration registration;
        ASSERT_EQ(registration.Result(), S_OK);
        const std::optional<DriverEntry> found = FindAsioDriver(L"Vorq Fake ASIO");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, L"Vorq Fake ASIO");
        EXPECT_TRUE(IsEqualCLSID(found->classId, FakeAsioClass));
        EXPECT_TRUE(FindAsioDriver(L"vorq fake asio")); // key names compare without case

        // The class that the registry names is served by the fake's own module.
        wchar_t server[MAX_PATH] = {};
        DWORD bytes = sizeof server;
        ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT,
                               L"CLSID\\{A92501D6-AA08-4382-B189-9D9273304A37}\\InprocServer32", nullptr,
                               RRF_RT_REG_SZ, nullptr, server, &bytes),
                  ERROR_SUCCESS);
        // The expected path is lowercased because the comparison is exact and the registry value
        // is expected in lower case.
        std::wstring expected = registration.Path();
        CharLowerW(expected.data());
        EXPECT_EQ(std::wstring(server), expected);
    }
    // Once the registration is destroyed, the driver is no longer found.
    EXPECT_FALSE(FindAsioDriver(L"Vorq Fake ASIO"));
}

TEST(DriverList, LeavesOutKeysWithoutAUsableClassId)
{
    // Keys with a malformed CLSID value or none at all must be skipped, while the well-formed one
    // is listed even though it reuses the fake's class id.
    SetKeyValue(L"SOFTWARE\\ASIO\\Vorq Broken A", L"CLSID", L"not a class id");
    SetKeyValue(L"SOFTWARE\\ASIO\\Vorq Broken B", L"Description", L"no class id at all");
    SetKeyValue(L"SOFTWARE\\ASIO\\Vorq Good", L"CLSID", L"{A92501D6-AA08-4382-B189-9D9273304A37}");
    const std::vector<DriverEntry> drivers = ListAsioDrivers();
    auto listed = [&](const wchar_t* name) {
        return std::any_of(drivers.begin(), drivers.end(),
                           [&](const DriverEntry& d) { return d.name == name; });
    };
    EXPECT_FALSE(listed(L"Vorq Broken A"));
    EXPECT_FALSE(listed(L"Vorq Broken B"));
    EXPECT_TRUE(listed(L"Vorq Good"));
    // Cleanup runs after the checks because EXPECT failures do not end the test; an ASSERT above
    // would leave the keys behind.
    for (const wchar_t* key :
         {L"SOFTWARE\\ASIO\\Vorq Broken A", L"SOFTWARE\\ASIO\\Vorq Broken B", L"SOFTWARE\\ASIO\\Vorq Good"})
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
}

} // namespace
