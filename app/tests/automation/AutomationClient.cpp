/*
 * Drives the program's automation server from a test: runs the sim build with command-line
 * switches, reads what registration left under HKEY_CLASSES_ROOT, and talks to one automation
 * object per Server. A Server sets the scenario and exports a unique control pipe name before
 * CoCreateInstance. Only when an object comes back does it connect the RemoteStack to that pipe.
 * Get, Put and Call turn a member name into a DISPID and go through Invoke, which fills a
 * CallResult owning the result VARIANT and the EXCEPINFO strings. Requests and VendorWrites read
 * back, as text lines, what the simulated interface received.
 */
#include "AutomationClient.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <halvex/Guids.h>

#include "VendorWrite.h"

namespace automation_test
{

namespace
{

// Depth-first walk that appends each key's path and then its subkeys' paths. It stops at the first
// index the enumeration does not return; a subkey that cannot be opened is listed but not
// descended into.
void CollectTree(HKEY key, const std::wstring& prefix, std::vector<std::wstring>& keys)
{
    for (DWORD i = 0;; ++i)
    {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Paths are relative to the starting key: prefix "A" and name "B" give "A\B".
        const std::wstring path = prefix.empty() ? name : prefix + L"\\" + name;
        keys.push_back(path);
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS)
        {
            CollectTree(child, path, keys);
            RegCloseKey(child);
        }
    }
}

} // namespace

std::wstring ServerProgram()
{
    return brevant_test::SimProgram();
}

// ~0 both when the process cannot be started and when it has not exited within 10 seconds.
DWORD RunServerSwitch(const std::wstring& argument)
{
    auto process = brevant_test::BrevantProcess::Start(argument, ServerProgram());
    if (process == nullptr)
        return ~0u;
    DWORD code = ~0u;
    return process->WaitForExit(10000, code) ? code : ~0u;
}

RegistryText ClassesValue(const std::wstring& key)
{
    RegistryText text;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return text;
    text.exists = true;
    wchar_t value[1024] = {};
    // The byte count is one wchar short of the zeroed buffer, so even a value stored without its
    // terminator ends in a null.
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) ==
        ERROR_SUCCESS)
        text.value = value;
    RegCloseKey(handle);
    return text;
}

std::vector<std::wstring> ClassesTree(const std::wstring& key)
{
    std::vector<std::wstring> keys;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return keys;
    CollectTree(handle, L"", keys);
    RegCloseKey(handle);
    std::sort(keys.begin(), keys.end());
    return keys;
}

CallResult::~CallResult()
{
    VariantClear(&value);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
}

// The raw VARIANT and EXCEPINFO are copied and the source reset, so only this object's destructor
// frees the BSTRs.
CallResult::CallResult(CallResult&& other) noexcept
    : hr(other.hr), value(other.value), exception(other.exception), argumentError(other.argumentError)
{
    VariantInit(&other.value);
    other.exception = EXCEPINFO{};
}

long CallResult::Long() const
{
    VARIANT converted;
    VariantInit(&converted);
    // Any type that converts to VT_I4 counts, such as the BSTR "12". Anything else gives -999999.
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4)))
        return -999999;
    return V_I4(&converted);
}

std::wstring CallResult::Text() const
{
    if (V_VT(&value) != VT_BSTR)
        return L"<not a string>";
    // SysStringLen sets the length, so embedded nulls are kept. A null BSTR gives an empty string.
    return V_BSTR(&value) != nullptr ? std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))) : L"";
}

// pipe is declared before stack, so it is already set when stack is built from it.
Server::Server(const std::string& interfacesJson) : pipe(vq::sim::RemoteStack::UniqueName()), stack(pipe)
{
    brevant_test::UseScenario(interfacesJson);
    // COM starts the server from this process, which hands it this environment.
    SetEnvironmentVariableW(vq::sim::RemoteStack::ControlVariable, pipe.c_str());
    CoCreateInstance(Halvex::AutomationClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                     reinterpret_cast<void**>(&object));
    if (object != nullptr)
        stack.Connect(10000);
}

Server::~Server()
{
    Release();
}

// Safe to call before destruction; the destructor then finds null and does nothing.
void Server::Release()
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

namespace
{

// The first device manager window whose process passes the test.
template <typename Test> HWND FindManager(Test test)
{
    // EnumWindows takes only a plain function pointer, so the predicate and the result travel
    // through the LPARAM in this struct.
    struct Search
    {
        Test* test;
        HWND found;
    } search{&test, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            wchar_t caption[128] = {};
            GetWindowTextW(window, caption, 128);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (std::wstring(caption) != brevant_test::ManagerCaption || !(*search->test)(owner))
                return TRUE;
            search->found = window;
            // FALSE stops the enumeration at the first match.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

HWND ManagerWindowOf(DWORD process)
{
    return FindManager([process](DWORD owner) { return owner == process; });
}

HANDLE Server::OpenProcessHandle(DWORD excluded)
{
    // The tests run one embedded server at a time: the owner of a device manager window that is not
    // the excluded (user's) instance is this object's server.
    const HWND manager = FindManager([excluded](DWORD owner) { return owner != excluded; });
    DWORD owner = 0;
    if (manager == nullptr || GetWindowThreadProcessId(manager, &owner) == 0)
        return nullptr;
    // Only the rights to wait on and query the process; the caller closes the handle.
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
}

DISPID Server::Id(const wchar_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    auto* names = const_cast<LPOLESTR>(name);
    if (object == nullptr || FAILED(object->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id)))
        return DISPID_UNKNOWN;
    return id;
}

CallResult Server::Invoke(DISPID id, WORD flags, std::vector<VARIANT> arguments, const VARIANT* putValue)
{
    CallResult result;
    if (object == nullptr)
        return result;
    // A put asks for no result VARIANT. Without an object the result keeps its default hr of
    // E_FAIL.
    result.hr = mfc_test::InvokeInOrder(object, id, flags, std::move(arguments), putValue,
                                        putValue != nullptr ? nullptr : &result.value, &result.exception,
                                        &result.argumentError);
    return result;
}

CallResult Server::Get(const wchar_t* name, std::vector<VARIANT> arguments)
{
    return Invoke(Id(name), DISPATCH_PROPERTYGET, std::move(arguments), nullptr);
}

CallResult Server::Put(const wchar_t* name, std::vector<VARIANT> arguments, VARIANT value)
{
    return Invoke(Id(name), DISPATCH_PROPERTYPUT, std::move(arguments), &value);
}

CallResult Server::Call(const wchar_t* name, std::vector<VARIANT> arguments)
{
    return Invoke(Id(name), DISPATCH_METHOD, std::move(arguments), nullptr);
}

std::vector<std::string> Server::Requests(const std::string& name)
{
    std::vector<vq::sim::ControlRecord> records;
    // A failed fetch is recorded as a test failure, yet whatever records came back are still
    // formatted.
    EXPECT_TRUE(stack.Requests(name, records, true));
    std::vector<std::string> requests;
    for (const auto& record : records)
        requests.push_back(sim_test::RequestLine(record.setup, record.data));
    return requests;
}

std::vector<std::string> Server::VendorWrites(const std::string& name)
{
    std::vector<std::string> writes;
    for (const std::string& request : Requests(name))
    {
        // rfind from position 0 is a prefix test: only lines beginning with "41" are kept.
        if (request.rfind("41", 0) == 0)
            writes.push_back(request);
    }
    return writes;
}

std::string Vendor(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                   const std::vector<uint8_t>& data)
{
    return sim_test::VendorOut(request, value, index, data).Line();
}

} // namespace automation_test
