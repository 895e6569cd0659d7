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

HANDLE FakeHandle(size_t number)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1000 + number));
}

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

} // namespace

FakeDeviceAccess::FakeDeviceAccess()
{
    identity.bytes = {42, 0, 0x11, 2, 0, 0x22, 0x33, 0x44};
}

std::vector<ControlCall> FakeDeviceAccess::CallsOf(DWORD code) const
{
    std::vector<ControlCall> matching;
    for (const ControlCall& call : calls)
        if (call.code == code)
            matching.push_back(call);
    return matching;
}

bool FakeDeviceAccess::EnumerateDevicePaths(const GUID&, std::vector<std::wstring>&)
{
    return true;
}

HANDLE FakeDeviceAccess::OpenDevice(const wchar_t* path, bool overlapped)
{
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
    return FakeHandle(openedPaths.size());
}

void FakeDeviceAccess::CloseDevice(HANDLE device)
{
    closedHandles.push_back(device);
}

BOOL FakeDeviceAccess::Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                               DWORD outputSize, DWORD* bytesReturned, OVERLAPPED*)
{
    if (activeCalls.fetch_add(1) != 0)
        ++overlappingCalls;
    struct Leave
    {
        std::atomic<int>& active;
        ~Leave() { --active; }
    } leave{activeCalls};
    if (slowControl)
        Sleep(3);

    *bytesReturned = 0;
    const auto* in = static_cast<const uint8_t*>(input);
    const Bytes inputBytes = in ? Bytes(in, in + inputSize) : Bytes{};
    calls.push_back(ControlCall{device, code, inputBytes, outputSize});
    if (beforeAnswer)
        beforeAnswer(calls.back());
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
    Bytes reply;
    if (!Answer(code, inputBytes, reply))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto cut = shortReplies.find(code); cut != shortReplies.end())
    {
        // What arrives after the kernel driver's end-of-file handling: a success of fewer bytes.
        reply.resize(std::min<size_t>(reply.size(), cut->second));
        std::fill(reply.begin(), reply.end(), uint8_t{0xEE});
    }
    const DWORD copied = static_cast<DWORD>(std::min<size_t>(reply.size(), outputSize));
    if (copied > 0)
        std::memcpy(output, reply.data(), copied);
    *bytesReturned = copied;
    return TRUE;
}

bool FakeDeviceAccess::Answer(DWORD code, const Bytes& input, Bytes& reply)
{
    switch (code)
    {
    case IOCTL_GET_PRODUCT_ID:
        reply = Le16(productId);
        return true;
    case IOCTL_GET_PRODUCT_STRING:
        reply = Utf16(productName);
        return !reply.empty();
    case IOCTL_VENDOR_READ: {
        const VendorRequest identityQuery = IdentityRequest();
        if (input != Bytes(identityQuery.Data(), identityQuery.Data() + identityQuery.Size()))
            return false;
        reply.assign(identity.bytes.begin(), identity.bytes.end());
        return true;
    }
    case IOCTL_READ_STATE_BLOCK:
        reply.assign(block.bytes.begin(), block.bytes.end());
        return true;
    case IOCTL_GET_SAMPLE_RATE_RANGES:
        reply = Le16(static_cast<uint16_t>(rates.size()));
        for (const RateSubrange& range : rates)
            for (uint32_t field : {range.minimum, range.maximum, range.resolution})
            {
                const Bytes bytes = Le32(field);
                reply.insert(reply.end(), bytes.begin(), bytes.end());
            }
        return true;
    case IOCTL_GET_SAMPLE_RATE:
        reply = Le32(sampleRate);
        return true;
    case IOCTL_SET_SAMPLE_RATE:
        return input.size() >= sizeof(Halvex::SetSampleRateRequest);
    case IOCTL_GET_SAMPLES_PER_BUFFER:
        reply = Le32(samplesPerBuffer);
        return true;
    case IOCTL_SET_SAMPLES_PER_BUFFER:
        return input.size() >= 2;
    case IOCTL_GET_URB_SETTINGS:
        reply = {framesPerUrb, urbsInQueue};
        return true;
    case IOCTL_SET_FRAMES_PER_URB:
        return input.size() >= 1;
    case IOCTL_GET_CHANNEL_NAME: {
        if (input.size() < sizeof(Halvex::ChannelNameRequest))
            return false;
        const auto name = channelNames.find({input[0] != 0 ? uint8_t{1} : uint8_t{0}, input[1]});
        if (name == channelNames.end())
            return false;
        reply = Utf16(name->second);
        return true;
    }
    case IOCTL_VENDOR_WRITE:
        return input.size() >= sizeof(Halvex::VendorRequest);
    default:
        return false;
    }
}

BOOL FakeDeviceAccess::GetResult(HANDLE, OVERLAPPED*, DWORD*, BOOL)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL FakeDeviceAccess::CancelThreadRequests(HANDLE)
{
    return TRUE;
}

BOOL FakeDeviceAccess::CancelRequest(HANDLE, OVERLAPPED*)
{
    return TRUE;
}

HDEVNOTIFY FakeDeviceAccess::RegisterNotices(HWND, const GUID&)
{
    return nullptr;
}

void FakeDeviceAccess::UnregisterNotices(HDEVNOTIFY) {}

} // namespace devicelib_test
