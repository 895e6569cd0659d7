#pragma once
// Test support: the fake driver registered in the machine's registry through its own
// DllRegisterServer, environment settings for it, and the folder of the test programs.
#include <windows.h>

#include <string>

namespace Vorq::AsioHost::Test
{

class FakeDriverRegistration
{
public:
    FakeDriverRegistration();
    ~FakeDriverRegistration();
    FakeDriverRegistration(const FakeDriverRegistration&) = delete;
    FakeDriverRegistration& operator=(const FakeDriverRegistration&) = delete;

    HRESULT Result() const { return result_; }
    std::wstring ModulePath() const;

private:
    HMODULE module_ = nullptr;
    HRESULT result_ = E_FAIL;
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

std::wstring ProgramFolder();

} // namespace Vorq::AsioHost::Test
