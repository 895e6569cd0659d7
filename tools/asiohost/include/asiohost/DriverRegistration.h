#pragma once
// A driver DLL beside the running program, registered in the machine's registry through its own
// DllRegisterServer for the life of the object and unregistered through DllUnregisterServer after,
// as the tests of a driver set it up for a host to find.
#include <windows.h>

#include <string>

namespace Vorq::AsioHost
{

// The running program's folder, ending with a path separator.
std::wstring ProgramFolder();

class DriverRegistration
{
public:
    explicit DriverRegistration(const std::wstring& dll);
    ~DriverRegistration();
    DriverRegistration(const DriverRegistration&) = delete;
    DriverRegistration& operator=(const DriverRegistration&) = delete;

    // DllRegisterServer's answer; E_FAIL when the DLL or the entry is missing.
    HRESULT Result() const { return result_; }
    HMODULE Module() const { return module_; }
    std::wstring Path() const;

private:
    HMODULE module_ = nullptr;
    HRESULT result_ = E_FAIL;
};

} // namespace Vorq::AsioHost
