/*
 * FakeDeviceAccess implements Vorq::DeviceAccess for the tests. It records every open, close and
 * control request, and it answers control codes from a table of Answer functions built over its
 * public fields such as productId, identity, block and rates. It can inject failed opens, NULL
 * handles, removal, a number of failing tries per code, and short replies. When built over another
 * DeviceAccess, it forwards opens and unscripted requests to it. One lock guards the recorded
 * lists, the scripts and the hook, while an atomic counter detects overlapping Control calls.
 */
#include "FakeDeviceAccess.h"

#include <algorithm>
#include <cstring>
#include <devicelib/ByteOrder.h>
#include <devicelib/VendorRequest.h>
#include <halvex/ControlCodes.h>
#include <halvex/ControlRecords.h>

namespace devicelib_test
{

namespace
{

// Handle 0x1000 plus a number, so the first open yields 0x1001. Small numbers never give NULL or
// INVALID_HANDLE_VALUE.
HANDLE FakeHandle(size_t number)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1000 + number));
}

// Writes each wchar_t as two bytes, low byte first, so only the low 16 bits of each character
// survive.
Bytes Utf16(const std::wstring& text)
{
    Bytes bytes;
    for (wchar_t c : text)
    {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

Bytes Le16(uint16_t value)
{
    Bytes bytes(2);
    Vorq::StoreU16(bytes.data(), value);
    return bytes;
}

Bytes Le32(uint32_t value)
{
    Bytes bytes(4);
    Vorq::StoreU32(bytes.data(), value);
    return bytes;
}

// A request that only needs its input to be long enough.
FakeDeviceAccess::Answer Accepts(size_t inputSize)
{
    // Leaves the reply empty, so a success reports 0 bytes.
    return [inputSize](const ControlCall& call, Bytes&) { return call.input.size() >= inputSize; };
}

} // namespace

FakeDeviceAccess::FakeDeviceAccess()
{
    // The first two bytes give the serial 42 that the tests expect.
    identity.bytes = {42, 0, 0x11, 2, 0, 0x22, 0x33, 0x44};
    ScriptTheInterface();
}

// This constructor does not call ScriptTheInterface, so every request is forwarded to the wrapped
// access until an answer is scripted.
FakeDeviceAccess::FakeDeviceAccess(Vorq::DeviceAccess& behindThis) : behind(&behindThis) {}

void FakeDeviceAccess::ScriptTheInterface()
{
    answers[IOCTL_GET_PRODUCT_ID] = [this](const ControlCall&, Bytes& reply) {
        reply = Le16(productId);
        return true;
    };
    answers[IOCTL_GET_PRODUCT_STRING] = [this](const ControlCall&, Bytes& reply) {
        reply = Utf16(productName);
        return !reply.empty();
    };
    // Only an input byte-identical to the identity request is answered. Any other vendor read
    // fails.
    answers[IOCTL_VENDOR_READ] = [this](const ControlCall& call, Bytes& reply) {
        const VendorRequest identityQuery = IdentityRequest();
        if (call.input != Bytes(identityQuery.Data(), identityQuery.Data() + identityQuery.Size()))
            return false;
        reply.assign(identity.bytes.begin(), identity.bytes.end());
        return true;
    };
    answers[IOCTL_READ_STATE_BLOCK] = [this](const ControlCall&, Bytes& reply) {
        reply.assign(block.bytes.begin(), block.bytes.end());
        return true;
    };
    // A 2-byte count followed by 12 bytes per subrange. The output size is ignored here, because
    // Reply cuts to it, so a 2-byte query receives just the count.
    answers[IOCTL_GET_SAMPLE_RATE_RANGES] = [this](const ControlCall&, Bytes& reply) {
        reply = Le16(static_cast<uint16_t>(rates.size()));
        for (const RateSubrange& range : rates)
            for (uint32_t field : {range.minimum, range.maximum, range.resolution})
            {
                const Bytes bytes = Le32(field);
                reply.insert(reply.end(), bytes.begin(), bytes.end());
            }
        return true;
    };
    answers[IOCTL_GET_SAMPLE_RATE] = [this](const ControlCall&, Bytes& reply) {
        reply = Le32(sampleRate);
        return true;
    };
    answers[IOCTL_SET_SAMPLE_RATE] = Accepts(sizeof(Halvex::SetSampleRateRequest));
    answers[IOCTL_GET_SAMPLES_PER_BUFFER] = [this](const ControlCall&, Bytes& reply) {
        reply = Le32(samplesPerBuffer);
        return true;
    };
    answers[IOCTL_SET_SAMPLES_PER_BUFFER] = Accepts(2);
    answers[IOCTL_GET_URB_SETTINGS] = [this](const ControlCall&, Bytes& reply) {
        reply = {framesPerUrb, urbsInQueue};
        return true;
    };
    answers[IOCTL_SET_FRAMES_PER_URB] = Accepts(1);
    answers[IOCTL_GET_CHANNEL_NAME] = [this](const ControlCall& call, Bytes& reply) {
        if (call.input.size() < sizeof(Halvex::ChannelNameRequest))
            return false;
        // Any nonzero first byte is folded to 1 before the lookup, so every nonzero value selects
        // the same entry.
        const auto name = channelNames.find({call.input[0] != 0 ? uint8_t{1} : uint8_t{0}, call.input[1]});
        if (name == channelNames.end())
            return false;
        reply = Utf16(name->second);
        return true;
    };
    answers[IOCTL_VENDOR_WRITE] = Accepts(sizeof(Halvex::VendorRequest));
}

void FakeDeviceAccess::Script(DWORD code, Answer answer)
{
    std::lock_guard guard(lock);
    // Replaces any earlier answer for the code, including those set by ScriptTheInterface.
    answers[code] = std::move(answer);
}

void FakeDeviceAccess::ClearScripts()
{
    std::lock_guard guard(lock);
    answers.clear();
}

void FakeDeviceAccess::OnRequest(std::function<void(const ControlCall&)> newHook)
{
    std::lock_guard guard(lock);
    // The hook is called from Control before the answer is taken, with the lock released, so it
    // may change fields such as rates.
    hook = std::move(newHook);
}

std::vector<ControlCall> FakeDeviceAccess::Calls() const
{
    std::lock_guard guard(lock);
    return calls;
}

// Filters a copy taken under the lock, so the result does not change if other threads keep
// calling.
std::vector<ControlCall> FakeDeviceAccess::CallsOf(DWORD code) const
{
    std::vector<ControlCall> matching;
    for (const ControlCall& call : Calls())
        if (call.code == code)
            matching.push_back(call);
    return matching;
}

void FakeDeviceAccess::ClearCalls()
{
    std::lock_guard guard(lock);
    calls.clear();
}

std::vector<std::wstring> FakeDeviceAccess::OpenedPaths() const
{
    std::lock_guard guard(lock);
    return openedPaths;
}

std::vector<bool> FakeDeviceAccess::OpenedOverlapped() const
{
    std::lock_guard guard(lock);
    return openedOverlapped;
}

std::vector<HANDLE> FakeDeviceAccess::ClosedHandles() const
{
    std::lock_guard guard(lock);
    return closedHandles;
}

bool FakeDeviceAccess::EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& found)
{
    // Without a wrapped access, enumeration succeeds and finds nothing.
    return behind == nullptr || behind->EnumerateDevicePaths(interfaceClass, found);
}

// Every attempt is recorded, failed ones included; openFails and removed take precedence over
// openReturnsNull.
HANDLE FakeDeviceAccess::OpenDevice(const wchar_t* path, bool overlapped)
{
    {
        std::lock_guard guard(lock);
        openedPaths.emplace_back(path);
        openedOverlapped.push_back(overlapped);
        if (openFails || removed)
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (openReturnsNull)
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
    }
    // The wrapped access is called outside the lock.
    const HANDLE device = behind != nullptr ? behind->OpenDevice(path, overlapped) : nullptr;
    std::lock_guard guard(lock);
    if (behind == nullptr)
    {
        // Numbered by the count of recorded opens, failed attempts included.
        const HANDLE fake = FakeHandle(openedPaths.size());
        paths[fake] = path;
        return fake;
    }
    if (device != nullptr && device != INVALID_HANDLE_VALUE)
        paths[device] = path;
    return device;
}

// Records any handle passed in and forwards the close even for handles this class never mapped.
void FakeDeviceAccess::CloseDevice(HANDLE device)
{
    {
        std::lock_guard guard(lock);
        closedHandles.push_back(device);
        paths.erase(device);
    }
    if (behind != nullptr)
        behind->CloseDevice(device);
}

BOOL FakeDeviceAccess::Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                               DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped)
{
    // fetch_add returns the count before this call, so a nonzero value means another Control is
    // still running. Leave decrements the count on every return path.
    if (activeCalls.fetch_add(1) != 0)
        ++overlappingCalls;
    struct Leave
    {
        std::atomic<int>& active;
        ~Leave() { --active; }
    } leave{activeCalls};
    if (slowControl)
        Sleep(3);

    // Zeroed first, so every failure path reports 0 bytes.
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    const auto* in = static_cast<const uint8_t*>(input);
    ControlCall call{device,
                     {},
                     overlapped != nullptr,
                     code,
                     in ? Bytes(in, in + inputSize) : Bytes{},
                     outputSize,
                     GetCurrentThreadId()};
    std::function<void(const ControlCall&)> before;
    {
        std::lock_guard guard(lock);
        if (const auto path = paths.find(device); path != paths.end())
            call.path = path->second;
        // The call is recorded before any failure is decided, so failed tries still appear in
        // Calls.
        calls.push_back(call);
        before = hook;
    }
    // The hook is copied under the lock and run outside it.
    if (before)
        before(call);

    Answer answer;
    {
        std::lock_guard guard(lock);
        // Checked in this order: removal, then failing tries (each failure consumes one), then the
        // script table.
        if (removed)
        {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        if (auto tries = failingTries.find(code); tries != failingTries.end() && tries->second > 0)
        {
            --tries->second;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (const auto scripted = answers.find(code); scripted != answers.end())
            answer = scripted->second;
    }
    // An unscripted code goes to the wrapped access. Without one, Reply gets an empty answer and
    // fails with ERROR_INVALID_PARAMETER.
    if (!answer && behind != nullptr)
        return behind->Control(device, code, input, inputSize, output, outputSize, bytesReturned, overlapped);
    return Reply(call, answer, output, bytesReturned);
}

BOOL FakeDeviceAccess::Reply(const ControlCall& call, const Answer& answer, void* output,
                             DWORD* bytesReturned)
{
    // The answer runs under the lock, so it reads the fields in a consistent state.
    std::lock_guard guard(lock);
    Bytes reply;
    if (!answer || !answer(call, reply))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto cut = shortReplies.find(call.code); cut != shortReplies.end())
    {
        // What arrives after the kernel driver's end-of-file handling: a success of fewer bytes.
        reply.resize(std::min<size_t>(reply.size(), cut->second));
        // The short reply is filled with 0xEE, so none of its bytes match the scripted data; tests
        // then check that such bytes never reach a cache.
        std::fill(reply.begin(), reply.end(), uint8_t{0xEE});
    }
    // Copies at most outputSize bytes. A success with fewer bytes than asked for is how a short
    // reply reaches the caller.
    const DWORD copied = static_cast<DWORD>(std::min<size_t>(reply.size(), call.outputSize));
    if (copied > 0)
        std::memcpy(output, reply.data(), copied);
    if (bytesReturned != nullptr)
        *bytesReturned = copied;
    return TRUE;
}

BOOL FakeDeviceAccess::GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait)
{
    if (behind != nullptr)
        return behind->GetResult(device, overlapped, bytesTransferred, wait);
    // Without a wrapped access, no overlapped result is ever available.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL FakeDeviceAccess::CancelThreadRequests(HANDLE device)
{
    // Without a wrapped access, cancelling always reports success.
    return behind == nullptr || behind->CancelThreadRequests(device);
}

BOOL FakeDeviceAccess::CancelRequest(HANDLE device, OVERLAPPED* overlapped)
{
    return behind == nullptr || behind->CancelRequest(device, overlapped);
}

HDEVNOTIFY FakeDeviceAccess::RegisterNotices(HWND window, const GUID& interfaceClass)
{
    return behind != nullptr ? behind->RegisterNotices(window, interfaceClass) : nullptr;
}

void FakeDeviceAccess::UnregisterNotices(HDEVNOTIFY notices)
{
    if (behind != nullptr)
        behind->UnregisterNotices(notices);
}

} // namespace devicelib_test
