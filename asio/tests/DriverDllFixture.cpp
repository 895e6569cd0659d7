#include "DriverDllFixture.h"

#include <halvex/ControlCodes.h>

namespace Vorq::AsioTest
{

namespace
{

using RegistrationEntry = HRESULT(STDAPICALLTYPE*)();

HRESULT CallEntry(HMODULE module, const char* name)
{
    if (module == nullptr)
        return E_FAIL;
    const auto entry =
        reinterpret_cast<RegistrationEntry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return entry != nullptr ? entry() : E_FAIL;
}

} // namespace

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

DllRegistration::DllRegistration(const wchar_t* dll)
{
    module = LoadLibraryW((ProgramFolder() + dll).c_str());
    result = CallEntry(module, "DllRegisterServer");
}

DllRegistration::~DllRegistration()
{
    CallEntry(module, "DllUnregisterServer");
    if (module != nullptr)
        FreeLibrary(module);
}

std::wstring DllRegistration::Path() const
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

void StreamingHostTest::SetUp()
{
    ASSERT_EQ(registration.Result(), S_OK);
    Kernel().Reset();
    setup.state = FakeUac::DefaultStateBlock();
    Kernel().Plug(setup);
    Kernel().SetLoopback(true, 0);
    Kernel().RunRealTime(true, true);
}

StreamingHostTest::~StreamingHostTest()
{
    Kernel().RunRealTime(false);
    EXPECT_EQ(Kernel().Violations(), std::vector<std::string>{});
    Kernel().Reset();
}

void StreamingHostTest::LoadAndInit(AsioHost::Host& host)
{
    ASSERT_TRUE(host.Active());
    ASSERT_TRUE(host.Load(DriverName));
    ASSERT_EQ(host.Init(), ASIOTrue);
}

std::vector<std::vector<uint8_t>> StreamingHostTest::VendorWrites() const
{
    std::vector<std::vector<uint8_t>> writes;
    for (const FakeUac::ControlCall& call : Kernel().Calls())
        if (call.code == IOCTL_VENDOR_WRITE)
            writes.push_back(call.input);
    return writes;
}

} // namespace Vorq::AsioTest
