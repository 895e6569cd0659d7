#pragma once
// Test support: the fake driver registered in the machine's registry through its own
// DllRegisterServer, and environment settings for it.
#include <asiohost/DriverRegistration.h>

#include <windows.h>

#include <string>

namespace asiohost_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

// The fake driver, vq_fake_asio.dll, registered for the life of the object.
class FakeDriverRegistration : public DriverRegistration
{
public:
    FakeDriverRegistration() : DriverRegistration(L"vq_fake_asio.dll") {}
};

// Sets an environment variable for as long as the guard lives; the driver reads it when created.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
};

} // namespace asiohost_test
