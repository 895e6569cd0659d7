#pragma once
// A COM client of "Brevant.Application" in the test's process: the sim build registered as the
// server, one server process per created object (its simulated stack reached through the control pipe
// that the test names before creating it), IDispatch calls by name, and the vendor requests that the
// interface received.
#include <windows.h>

#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include <halvex/VendorRequestCodes.h>
#include <vq/sim/RemoteStack.h>

#include "../process/BrevantProcess.h"
#include "DispatchCalls.h"

namespace automation_test
{

// The program registered as the automation server (the sim build).
std::wstring ServerProgram();
// Runs the sim build with one switch and waits for its end: its exit code, ~0 on time-out.
DWORD RunServerSwitch(const std::wstring& argument);

// A registry key's default value under HKEY_CLASSES_ROOT; empty with `exists` false when missing.
struct RegistryText
{
    bool exists = false;
    std::wstring value;
};
RegistryText ClassesValue(const std::wstring& key);
// Every key below HKEY_CLASSES_ROOT\<key>, as paths relative to it, sorted.
std::vector<std::wstring> ClassesTree(const std::wstring& key);

// The result of one IDispatch call.
struct CallResult
{
    HRESULT hr = E_FAIL;
    VARIANT value{};
    EXCEPINFO exception{};
    UINT argumentError = ~0u;

    CallResult() { VariantInit(&value); }
    ~CallResult();
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    CallResult(CallResult&& other) noexcept;

    long Long() const;
    std::wstring Text() const;
};

// An automation object of a new server process and that process's simulated stack.
class Server
{
public:
    // Sets the scenario and a fresh control pipe in the environment that COM's new process inherits,
    // then creates the object; check Object() for null.
    explicit Server(const std::string& interfacesJson);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    IDispatch* Object() const { return object; }
    vq::sim::RemoteStack& Stack() { return stack; }
    // Releases the object (the embedded server ends).
    void Release();
    // The server's process (for the caller to close), found by its device manager window; null when
    // not found. `excluded` is a process of the program that is not this object's server.
    HANDLE OpenProcessHandle(DWORD excluded = 0);

    DISPID Id(const wchar_t* name);
    CallResult Get(const wchar_t* name, std::vector<VARIANT> arguments = {});
    CallResult Put(const wchar_t* name, std::vector<VARIANT> arguments, VARIANT value);
    CallResult Call(const wchar_t* name, std::vector<VARIANT> arguments = {});
    CallResult Invoke(DISPID id, WORD flags, std::vector<VARIANT> arguments, const VARIANT* putValue);

    // The vendor OUT requests that the interface received since the last call, as hex "setup|data".
    std::vector<std::string> VendorWrites(const std::string& name = "desk");
    // Every request since the last call (any kind), as hex "setup|data".
    std::vector<std::string> Requests(const std::string& name = "desk");

private:
    std::wstring pipe;
    vq::sim::RemoteStack stack;
    IDispatch* object = nullptr;
};

// The device manager window of a process of the program; null when it has none.
HWND ManagerWindowOf(DWORD process);

// Arguments of the calls, which own them.
using mfc_test::Int;
using mfc_test::Text;
// The hex "setup|data" of a vendor OUT request {request, value, index} with a data stage.
std::string Vendor(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                   const std::vector<uint8_t>& data);

} // namespace automation_test
