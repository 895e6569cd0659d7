// The fake kernel's handles, its dispatch of control codes and the codes that complete at once.
#include "FakeKernel.h"

#include <devicelib/ByteOrder.h>
#include <devicelib/VendorRequest.h>
#include <halvex/ControlCodes.h>
#include <halvex/ControlRecords.h>
#include <halvex/Guids.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace asio_test::fakeuac
{

using namespace Vorq;

namespace
{

// Little-endian: the low byte goes first.
void AppendU16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Little-endian: 0x12345678 appends 78 56 34 12.
void AppendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    AppendU16(bytes, static_cast<uint16_t>(value));
    AppendU16(bytes, static_cast<uint16_t>(value >> 16));
}

// A channel without a listed name gets its kind and a 1-based number, so capture channel 2 becomes
// "Input 3".
std::wstring ChannelName(const std::vector<std::wstring>& names, const wchar_t* kind, uint8_t channel)
{
    if (channel < names.size())
        return names[channel];
    return std::wstring(kind) + L" " + std::to_wstring(channel + 1);
}

// A count of 3 gives 0b111. Counts of 32 or more give the full mask, because shifting a 32-bit 1
// by 32 is undefined.
uint32_t AllChannels(uint8_t count)
{
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// Only these two codes pend. Every other code completes within Control.
bool IsPendedCode(DWORD code)
{
    return code == IOCTL_ATTACH_BUFFER || code == IOCTL_WAIT_BUFFER_HALF;
}

} // namespace

// Any status not listed here, StatusUnsuccessful among them, maps to ERROR_GEN_FAILURE.
DWORD Win32Error(uint32_t status)
{
    switch (status)
    {
    case StatusSuccess:
        return ERROR_SUCCESS;
    case StatusInvalidParameter:
        return ERROR_INVALID_PARAMETER;
    case StatusBufferTooSmall:
        return ERROR_INSUFFICIENT_BUFFER;
    case StatusCancelled:
        return ERROR_OPERATION_ABORTED;
    case StatusNotConnected:
        return ERROR_DEVICE_NOT_CONNECTED;
    case StatusInvalidDeviceRequest:
        return ERROR_INVALID_FUNCTION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

KernelImpl::KernelImpl() = default;

Interface* KernelImpl::Find(const std::wstring& path)
{
    for (Interface& device : interfaces)
        if (device.setup.path == path)
            return &device;
    return nullptr;
}

const Interface* KernelImpl::Find(const std::wstring& path) const
{
    for (const Interface& device : interfaces)
        if (device.setup.path == path)
            return &device;
    return nullptr;
}

void KernelImpl::Violation(std::string text)
{
    violations.push_back(std::move(text));
}

// Another interface class succeeds without adding any path. Unplugged interfaces stay in the list
// but are not enumerated.
bool KernelImpl::EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths)
{
    if (!IsEqualGUID(interfaceClass, GUID_DEVINTERFACE_UAC2_DEVICE))
        return true;
    std::lock_guard guard(lock);
    for (const Interface& device : interfaces)
        if (device.present)
            paths.push_back(device.setup.path);
    return true;
}

// Handles count up in steps of 4 from 0x40004. The handle remembers whether it was opened for
// overlapped I/O, which pended codes require.
HANDLE KernelImpl::OpenDevice(const wchar_t* path, bool overlapped)
{
    std::lock_guard guard(lock);
    const Interface* device = path != nullptr ? Find(path) : nullptr;
    if (device == nullptr || !device->present)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    lastHandle += 4;
    const auto handle = reinterpret_cast<HANDLE>(0x40000 + lastHandle);
    handles[handle] = OpenHandle{path, overlapped};
    return handle;
}

// A close with pending requests is logged as a violation. Those requests are then cancelled before
// the handle goes.
void KernelImpl::CloseDevice(HANDLE file)
{
    std::lock_guard guard(lock);
    if (HasPendingOn(file))
    {
        Violation("handle closed with requests pending");
        // What the system does at the handle's last close.
        CancelWhere(file, nullptr, false);
    }
    handles.erase(file);
}

// Every call on a known handle is logged before the presence and failure checks, so the log also
// holds calls that then fail.
BOOL KernelImpl::Control(HANDLE file, DWORD code, const void* input, DWORD inputSize, void* output,
                         DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped)
{
    std::lock_guard guard(lock);
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    const auto open = handles.find(file);
    if (open == handles.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto* bytes = static_cast<const uint8_t*>(input);
    const Bytes in = bytes != nullptr ? Bytes(bytes, bytes + inputSize) : Bytes{};
    calls.push_back(
        ControlCall{open->second.path, open->second.overlapped, code, in, outputSize, GetCurrentThreadId()});

    Interface* device = Find(open->second.path);
    if (device == nullptr || !device->present)
    {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    // FailNext(code, n) makes the next n calls with that code fail with ERROR_GEN_FAILURE, one
    // count per call.
    if (auto failing = failures.find(code); failing != failures.end() && failing->second > 0)
    {
        --failing->second;
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }

    if (IsPendedCode(code))
    {
        if (!open->second.overlapped || overlapped == nullptr)
        {
            Violation("pended request on a handle without overlapped I/O");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (IsPending(overlapped))
        {
            Violation("OVERLAPPED issued again while its request is pending");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const PendedRequest request{overlapped, file, GetCurrentThreadId(), output, outputSize};
        // The request is marked pending before dispatch, so a pended result already reads as
        // pending to GetResult.
        overlapped->InternalHigh = 0;
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(StatusPending);
        const uint32_t status =
            code == IOCTL_ATTACH_BUFFER ? AttachBuffer(*device, in, request) : ArmHalf(*device, in, request);
        if (status == StatusPending)
        {
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        // A pended code refused on the spot stores its final status in the OVERLAPPED and fails
        // with the mapped error.
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(status);
        SetLastError(Win32Error(status));
        return FALSE;
    }

    Bytes reply;
    const uint32_t status = Answer(*device, code, in, outputSize, reply);
    if (status != StatusSuccess)
    {
        SetLastError(Win32Error(status));
        return FALSE;
    }
    // A reply longer than the output is cut short and still succeeds: an 8-byte reply into 4 bytes
    // returns 4.
    const DWORD copied = static_cast<DWORD>(std::min<std::size_t>(reply.size(), outputSize));
    if (copied > 0 && output != nullptr)
        std::memcpy(output, reply.data(), copied);
    if (bytesReturned != nullptr)
        *bytesReturned = copied;
    // An immediate result on an OVERLAPPED is also posted there and signalled, so GetResult finds
    // it complete.
    if (overlapped != nullptr)
    {
        overlapped->InternalHigh = copied;
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(StatusSuccess);
        if (overlapped->hEvent != nullptr)
            SetEvent(overlapped->hEvent);
    }
    return TRUE;
}

// Polls Internal without taking the lock. With wait set, it rechecks after at most 10 ms on the
// event until the status leaves pending.
BOOL KernelImpl::GetResult(HANDLE, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait)
{
    for (;;)
    {
        const ULONG_PTR status = std::atomic_ref<ULONG_PTR>(overlapped->Internal).load();
        if (status != StatusPending)
        {
            if (bytesTransferred != nullptr)
                *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
            if (status == StatusSuccess)
                return TRUE;
            SetLastError(Win32Error(static_cast<uint32_t>(status)));
            return FALSE;
        }
        if (!wait)
        {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        WaitForSingleObject(overlapped->hEvent, 10);
    }
}

// Cancels only this thread's requests on the handle. The result says only whether the handle is
// open, not whether anything was cancelled.
BOOL KernelImpl::CancelThreadRequests(HANDLE file)
{
    std::lock_guard guard(lock);
    CancelWhere(file, nullptr, true);
    return handles.count(file) != 0;
}

// Fails with ERROR_NOT_FOUND when no request on the file matched.
BOOL KernelImpl::CancelRequest(HANDLE file, OVERLAPPED* overlapped)
{
    std::lock_guard guard(lock);
    if (!CancelWhere(file, overlapped, false))
    {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

HDEVNOTIFY KernelImpl::RegisterNotices(HWND, const GUID&)
{
    return nullptr;
}

void KernelImpl::UnregisterNotices(HDEVNOTIFY) {}

// One URB's frames at the current rate, plus 4. Integer division makes 44100 count as 44, so 48000
// with 8 frames per URB gives 388.
uint16_t KernelImpl::MinimumBufferSize(const Interface& device) const
{
    return static_cast<uint16_t>(device.setup.sampleRate / 1000 * device.setup.framesPerUrb + 4);
}

uint32_t KernelImpl::Answer(Interface& device, DWORD code, const Bytes& input, DWORD outputSize, Bytes& reply)
{
    const InterfaceSetup& setup = device.setup;
    switch (code)
    {
    // Product string and channel names are UTF-16 little-endian with no terminator.
    case IOCTL_GET_PRODUCT_ID:
        AppendU16(reply, setup.productId);
        return StatusSuccess;
    case IOCTL_GET_PRODUCT_STRING:
        for (wchar_t c : setup.productName)
            AppendU16(reply, static_cast<uint16_t>(c));
        return StatusSuccess;
    // Only the exact identity request is answered: serial as u16, then a zero u16 and a zero u32,
    // 8 bytes in all.
    case IOCTL_VENDOR_READ: {
        const VendorRequest identity = IdentityRequest();
        if (input != Bytes(identity.Data(), identity.Data() + identity.Size()))
            return StatusUnsuccessful;
        AppendU16(reply, setup.serialNumber);
        AppendU16(reply, 0);
        AppendU32(reply, 0);
        return StatusSuccess;
    }
    case IOCTL_READ_STATE_BLOCK:
        reply.assign(setup.state.bytes.begin(), setup.state.bytes.end());
        return StatusSuccess;
    // Count as u16, then three u32 per rate: the rate twice and 0. Two rates give 26 bytes. A
    // zero-size output is refused.
    case IOCTL_GET_SAMPLE_RATE_RANGES:
        AppendU16(reply, static_cast<uint16_t>(setup.rates.size()));
        for (uint32_t rate : setup.rates)
        {
            AppendU32(reply, rate);
            AppendU32(reply, rate);
            AppendU32(reply, 0);
        }
        return outputSize != 0 ? StatusSuccess : StatusBufferTooSmall;
    case IOCTL_GET_SAMPLE_RATE:
        AppendU32(reply, setup.sampleRate);
        return outputSize >= 4 ? StatusSuccess : StatusBufferTooSmall;
    case IOCTL_SET_SAMPLE_RATE:
        return SetSampleRate(device, input);
    case IOCTL_GET_SAMPLES_PER_BUFFER:
        AppendU32(reply, setup.samplesPerBuffer);
        return outputSize >= 4 ? StatusSuccess : StatusBufferTooSmall;
    case IOCTL_SET_SAMPLES_PER_BUFFER:
        return SetSamplesPerBuffer(device, input);
    case IOCTL_GET_URB_SETTINGS:
        reply = {setup.framesPerUrb, setup.urbsInQueue};
        return outputSize >= sizeof(Halvex::UrbSettings) ? StatusSuccess : StatusBufferTooSmall;
    // Byte 0 selects capture or playback and byte 1 the channel. A direction with no channels
    // fails.
    case IOCTL_GET_CHANNEL_NAME: {
        if (input.size() < sizeof(Halvex::ChannelNameRequest))
            return StatusBufferTooSmall;
        const bool capture = input[0] != 0;
        if ((capture ? setup.inputs : setup.outputs) == 0)
            return StatusUnsuccessful;
        const std::wstring name = capture ? ChannelName(setup.inputNames, L"Input", input[1])
                                          : ChannelName(setup.outputNames, L"Output", input[1]);
        for (wchar_t c : name)
            AppendU16(reply, static_cast<uint16_t>(c));
        return StatusSuccess;
    }
    // Input mask, output mask, then one byte: 4 when the interface has outputs, 0 otherwise.
    case IOCTL_GET_CHANNEL_MASKS:
        if (outputSize < sizeof(Halvex::ChannelMasks))
            return StatusBufferTooSmall;
        AppendU32(reply, AllChannels(setup.inputs));
        AppendU32(reply, AllChannels(setup.outputs));
        reply.push_back(setup.outputs != 0 ? 4 : 0);
        return StatusSuccess;
    case IOCTL_REGISTER_CLIENT:
        if (outputSize < 4)
            return StatusBufferTooSmall;
        return RegisterClient(device, input, reply);
    // An unknown id is ignored and still succeeds.
    case IOCTL_UNREGISTER_CLIENT:
        if (input.size() < 4)
            return StatusBufferTooSmall;
        UnregisterClient(device, LoadU32(input.data()));
        return StatusSuccess;
    case IOCTL_VENDOR_WRITE:
        return input.size() >= sizeof(Halvex::VendorRequest) ? StatusSuccess : StatusBufferTooSmall;
    default:
        return StatusInvalidDeviceRequest;
    }
}

// The low bit of the rate is cleared, so 48001 asks for 48000. The current rate succeeds without
// touching clients.
uint32_t KernelImpl::SetSampleRate(Interface& device, const Bytes& input)
{
    if (input.size() < sizeof(Halvex::SetSampleRateRequest))
        return StatusBufferTooSmall;
    const uint32_t rate = LoadU32(input.data()) & ~1u;
    if (rate == device.setup.sampleRate)
        return StatusSuccess;
    // Another exclusive client blocks the change. Otherwise exclusive clients are unregistered
    // before the rate list is checked, so a refused rate still ends their streams.
    if (HasOtherExclusiveClient(device, LoadU32(input.data() + 4)))
        return StatusUnsuccessful;
    UnregisterExclusiveClients(device);
    // The interface decides; a rate it does not run at fails the SET CUR and leaves the old rate.
    if (std::find(device.setup.rates.begin(), device.setup.rates.end(), rate) == device.setup.rates.end())
        return StatusUnsuccessful;
    device.setup.sampleRate = rate;
    // A higher rate raises MinimumBufferSize, and the buffer size is lifted to meet it.
    device.setup.samplesPerBuffer = std::max(device.setup.samplesPerBuffer, MinimumBufferSize(device));
    return StatusSuccess;
}

// Asking for the current size fails, unlike the rate. A smaller size is raised to the minimum,
// then exclusive clients are unregistered.
uint32_t KernelImpl::SetSamplesPerBuffer(Interface& device, const Bytes& input)
{
    if (input.size() < 2)
        return StatusBufferTooSmall;
    const uint16_t samples = LoadU16(input.data());
    if (samples == device.setup.samplesPerBuffer)
        return StatusUnsuccessful;
    device.setup.samplesPerBuffer = std::max(samples, MinimumBufferSize(device));
    UnregisterExclusiveClients(device);
    return StatusSuccess;
}

// RunRealTime is called before the lock is taken. Then all fake state goes, and stuck and loopback
// are turned off.
void KernelImpl::Reset()
{
    RunRealTime(false, false);
    std::lock_guard guard(lock);
    // Whatever a finished test left registered is dropped without touching its memory, which may be gone.
    interfaces.clear();
    failures.clear();
    calls.clear();
    completions.clear();
    violations.clear();
    stuckRequests.clear();
    stuck = false;
    loopback = false;
    loopbackDelay = 0;
}

// Any interface already at this path is removed first, along with its clients.
void KernelImpl::Plug(const InterfaceSetup& setup)
{
    std::lock_guard guard(lock);
    // An interface plugged in again at its path replaces the removed one.
    std::erase_if(interfaces, [&](const Interface& old) { return old.setup.path == setup.path; });
    Interface device;
    device.setup = setup;
    // Seeded like the kernel driver's first id, from something of the interface.
    device.nextClientId = 0x1000u * (static_cast<uint32_t>(interfaces.size()) + 1) + setup.serialNumber;
    interfaces.push_back(std::move(device));
}

// The interface stays in the list but marked absent. Opens then fail with ERROR_FILE_NOT_FOUND,
// and calls on open handles fail with ERROR_DEVICE_NOT_CONNECTED.
void KernelImpl::Unplug(const std::wstring& path)
{
    std::lock_guard guard(lock);
    Interface* device = Find(path);
    if (device == nullptr)
        return;
    // Surprise removal stops the streams; the power-down and release that follow unregister the
    // clients, the last registered first.
    while (!device->clients.empty())
        UnregisterClient(*device, device->clients.back().id);
    device->present = false;
}

// Turning stuck off delivers the held completions in the order they were queued, with no half
// record written.
void KernelImpl::SetStuck(bool on)
{
    std::lock_guard guard(lock);
    stuck = on;
    if (on)
        return;
    for (const auto& [request, completion] : stuckRequests)
        Complete(request, completion.cancelled ? StatusCancelled : StatusSuccess, completion.information,
                 completion.clientId, completion.kind, false, completion.frame);
    stuckRequests.clear();
}

void KernelImpl::FailNext(DWORD code, uint32_t count)
{
    std::lock_guard guard(lock);
    failures[code] = count;
}

// Returns a copy taken under the lock, safe to read while streaming continues.
std::vector<ControlCall> KernelImpl::Calls() const
{
    std::lock_guard guard(lock);
    return calls;
}

void KernelImpl::ClearCalls()
{
    std::lock_guard guard(lock);
    calls.clear();
}

std::vector<Completion> KernelImpl::Completions() const
{
    std::lock_guard guard(lock);
    return completions;
}

// A snapshot of each client's state, or an empty list for an unknown path.
std::vector<ClientView> KernelImpl::Clients(const std::wstring& path) const
{
    std::lock_guard guard(lock);
    std::vector<ClientView> views;
    const Interface* device = Find(path);
    if (device == nullptr)
        return views;
    for (const Client& client : device->clients)
    {
        ClientView view;
        view.id = client.id;
        view.captureMask = client.captureMask;
        view.playbackMask = client.playbackMask;
        view.flags = client.flags;
        view.attached = client.attach.has_value();
        view.bufferBytes = client.bufferBytes;
        view.framesPerHalf = client.framesPerHalf;
        view.halfPending[0] = client.halves[0].has_value();
        view.halfPending[1] = client.halves[1].has_value();
        view.expectedHalf = client.expectedHalf;
        view.position = client.position;
        view.started = client.started;
        views.push_back(view);
    }
    return views;
}

std::vector<std::string> KernelImpl::Violations() const
{
    std::lock_guard guard(lock);
    return violations;
}

// Unknown paths give 0 here and in the two getters below.
uint64_t KernelImpl::FramesStreamed(const std::wstring& path) const
{
    std::lock_guard guard(lock);
    const Interface* device = Find(path);
    return device != nullptr ? device->frames : 0;
}

uint32_t KernelImpl::SampleRateOf(const std::wstring& path) const
{
    std::lock_guard guard(lock);
    const Interface* device = Find(path);
    return device != nullptr ? device->setup.sampleRate : 0;
}

uint16_t KernelImpl::SamplesPerBufferOf(const std::wstring& path) const
{
    std::lock_guard guard(lock);
    const Interface* device = Find(path);
    return device != nullptr ? device->setup.samplesPerBuffer : 0;
}

} // namespace asio_test::fakeuac
