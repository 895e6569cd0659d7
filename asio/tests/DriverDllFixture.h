#pragma once
// Test support for the driver DLLs: a DLL registered in the machine's registry through its own
// DllRegisterServer for the life of the object, and a fixture that streams the test build of the
// driver through our ASIO host on the fake kernel's real-time clock with the loopback on.
#include <FakeUac.h>
#include <StateBlocks.h>
#include <asiohost/Host.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace Vorq::AsioTest
{

inline constexpr wchar_t DriverName[] = L"Halvex USB Audio Class 2.0";
inline constexpr wchar_t DeliverableDll[] = L"HalvexUAC_64.dll";
inline constexpr wchar_t TestBuildDll[] = L"HalvexUAC_64_fakeuac.dll";

std::wstring ProgramFolder();

class DllRegistration
{
public:
    explicit DllRegistration(const wchar_t* dll);
    ~DllRegistration();
    DllRegistration(const DllRegistration&) = delete;
    DllRegistration& operator=(const DllRegistration&) = delete;

    HRESULT Result() const { return result; }
    HMODULE Module() const { return module; }
    std::wstring Path() const;

private:
    HMODULE module = nullptr;
    HRESULT result = E_FAIL;
};

// The fake kernel is stopped, checked and emptied when the fixture ends, after the derived fixture's
// hosts have released their drivers.
class StreamingHostTest : public testing::Test
{
protected:
    ~StreamingHostTest() override;
    void SetUp() override;

    FakeUac::Kernel& Kernel() const { return FakeUac::Instance(); }
    // Loads the registered driver by name and inits it.
    void LoadAndInit(AsioHost::Host& host);
    std::vector<std::vector<uint8_t>> VendorWrites() const;

    FakeUac::InterfaceSetup setup;
    DllRegistration registration{TestBuildDll};
};

} // namespace Vorq::AsioTest
