/*
 * Implements the whole device-access seam as an in-process fake bootloader. Control answers
 * synchronously through Answer, which records each request-0 message except the identity query and
 * runs the test's hook outside the lock. It then locks again to apply failure counts and pick the
 * reply. Setters and Calls share the same mutex, so a test thread can change or read state while
 * another thread issues requests.
 */
#include "FakeBootloaderAccess.h"

#include <cstring>

#include <devicelib/ByteOrder.h>
#include <devicelib/VendorRequest.h>
#include <halvex/ControlCodes.h>

#include "../BootRequest.h"

namespace bootloader_test
{

namespace
{

// Every method here ignores the handle, so OpenDevice only needs to return this fixed value.
const HANDLE FakeHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x2468));
constexpr uint16_t BootloaderProductId = 0x0200;

Bytes HeaderBytes(const FirmwareHeader& header)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    return Bytes(bytes, bytes + sizeof header);
}

} // namespace

void FakeBootloaderAccess::SetIdentity(uint16_t serial, uint16_t model)
{
    std::lock_guard lock(mutex);
    Vorq::StoreU16(&identity[0], serial);
    Vorq::StoreU16(&identity[3], model);
}

void FakeBootloaderAccess::SetFirmware(const FirmwareHeader& header)
{
    std::lock_guard lock(mutex);
    firmware = HeaderBytes(header);
}

void FakeBootloaderAccess::SetModule(uint32_t selector, const FirmwareHeader& header)
{
    std::lock_guard lock(mutex);
    Bytes info = HeaderBytes(header);
    info.resize(sizeof(ModuleInfo), 0xEE);
    modules[selector] = info;
}

void FakeBootloaderAccess::Fail(uint32_t setupWord, int count)
{
    std::lock_guard lock(mutex);
    failures[setupWord] = count;
}

void FakeBootloaderAccess::OnRequest(std::function<void(const BootCall&)> newHook)
{
    std::lock_guard lock(mutex);
    hook = std::move(newHook);
}

std::vector<BootCall> FakeBootloaderAccess::Calls() const
{
    std::lock_guard lock(mutex);
    return calls;
}

std::vector<uint32_t> FakeBootloaderAccess::SetupWords() const
{
    std::vector<uint32_t> words;
    for (const BootCall& call : Calls())
        words.push_back(call.setupWord);
    return words;
}

void FakeBootloaderAccess::ClearCalls()
{
    std::lock_guard lock(mutex);
    calls.clear();
}

bool FakeBootloaderAccess::EnumerateDevicePaths(const GUID&, std::vector<std::wstring>&)
{
    return true;
}

HANDLE FakeBootloaderAccess::OpenDevice(const wchar_t*, bool)
{
    return FakeHandle;
}

void FakeBootloaderAccess::CloseDevice(HANDLE) {}

BOOL FakeBootloaderAccess::Control(HANDLE, DWORD code, const void* input, DWORD inputSize, void* output,
                                   DWORD outputSize, DWORD* bytesReturned, OVERLAPPED*)
{
    const auto* bytes = static_cast<const uint8_t*>(input);
    const Bytes message = bytes != nullptr ? Bytes(bytes, bytes + inputSize) : Bytes();
    Bytes reply;
    // An unknown code, a failed or unmatched request, and a reply longer than the caller's buffer
    // all fail the same way, with zero bytes returned.
    if (!Answer(code, message, reply) || reply.size() > outputSize)
    {
        if (bytesReturned != nullptr)
            *bytesReturned = 0;
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Writes produce no reply, so output is only touched when there is something to copy.
    if (!reply.empty())
        std::memcpy(output, reply.data(), reply.size());
    if (bytesReturned != nullptr)
        *bytesReturned = code == IOCTL_VENDOR_WRITE ? inputSize : static_cast<DWORD>(reply.size());
    return TRUE;
}

bool FakeBootloaderAccess::Answer(DWORD code, const Bytes& input, Bytes& reply)
{
    if (code == IOCTL_GET_PRODUCT_ID)
    {
        reply = Bytes(2);
        Vorq::StoreU16(reply.data(), BootloaderProductId);
        return true;
    }
    if ((code != IOCTL_VENDOR_READ && code != IOCTL_VENDOR_WRITE) ||
        input.size() < VendorRequest::HeaderSize || input[0] != 0)
        return false;
    const BootCall call{code == IOCTL_VENDOR_READ, Vorq::LoadU32(&input[1]), input};
    std::function<void(const BootCall&)> before;
    {
        std::lock_guard lock(mutex);
        // Recording happens before the failure check, so a request made to fail still shows in
        // Calls and SetupWords.
        if (call.setupWord != Halvex::BootIdentityWord)
            calls.push_back(call);
        before = hook;
    }
    // The hook runs unlocked on the requesting thread, so it may call Fail, OnRequest or the
    // setters without deadlocking.
    if (before && call.setupWord != Halvex::BootIdentityWord)
        before(call);
    std::lock_guard lock(mutex);
    // A positive count is used up one request at a time, a negative one fails every request, and
    // zero lets requests through. Fail(w, 1) fails only the next w request.
    if (auto failing = failures.find(call.setupWord); failing != failures.end() && failing->second != 0)
    {
        if (failing->second > 0)
            --failing->second;
        return false;
    }
    if (!call.in)
        return true;
    if (call.setupWord == Halvex::BootIdentityWord)
        reply = identity;
    else if (call.setupWord == Halvex::BootFirmwareWord)
        reply = firmware;
    else if ((call.setupWord & 0xFF) == Halvex::BootModuleCode && modules.contains(call.setupWord >> 8))
        reply = modules[call.setupWord >> 8];
    else
        return false;
    // The reply's length is checked against the caller's buffer in Control.
    return true;
}

BOOL FakeBootloaderAccess::GetResult(HANDLE, OVERLAPPED*, DWORD*, BOOL)
{
    // Control always completes before returning, so there is never an overlapped result to
    // collect.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL FakeBootloaderAccess::CancelThreadRequests(HANDLE)
{
    return TRUE;
}

BOOL FakeBootloaderAccess::CancelRequest(HANDLE, OVERLAPPED*)
{
    return TRUE;
}

HDEVNOTIFY FakeBootloaderAccess::RegisterNotices(HWND, const GUID&)
{
    return nullptr;
}

void FakeBootloaderAccess::UnregisterNotices(HDEVNOTIFY) {}

} // namespace bootloader_test
