#pragma once
// A pretend interface and kernel driver behind the device-access seam. It answers each control code
// with the layout and byte counts the kernel driver uses, records every call with its bytes, and
// injects the faults the device object must survive: no interface at the path, removal, failing
// tries, and short replies such as the one-byte success that follows an end-of-file transfer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <windows.h>

#include <devicelib/DeviceAccess.h>
#include <devicelib/DeviceRecords.h>
#include <devicelib/StateBlock.h>

namespace devicelib_test
{

using Bytes = std::vector<uint8_t>;

struct ControlCall
{
    HANDLE device;
    DWORD code;
    Bytes input;
    DWORD outputSize;
};

class FakeDeviceAccess final : public Vorq::DeviceAccess
{
public:
    FakeDeviceAccess();

    // What the interface reports.
    uint16_t productId = 0x0102;
    DeviceIdentity identity;
    StateBlock block{};
    std::wstring productName = L"Halvex Nimbra 2";
    std::vector<RateSubrange> rates;
    uint32_t sampleRate = 48000;
    uint32_t samplesPerBuffer = 256;
    uint8_t framesPerUrb = 2;
    uint8_t urbsInQueue = 3;
    std::map<std::pair<uint8_t, uint8_t>, std::wstring> channelNames;

    // Faults.
    bool openFails = false;
    bool openReturnsNull = false; // a seam that reports failure by NULL instead of INVALID_HANDLE_VALUE
    bool removed = false;
    std::map<DWORD, int> failingTries;                    // code -> number of next calls that fail
    std::map<DWORD, DWORD> shortReplies;                  // code -> bytes a successful reply carries at most
    std::atomic<bool> slowControl{false};                 // each request takes a few milliseconds
    std::function<void(const ControlCall&)> beforeAnswer; // lets a test change the interface mid-sequence

    // What the device object did.
    std::vector<std::wstring> openedPaths;
    std::vector<bool> openedOverlapped;
    std::vector<HANDLE> closedHandles;
    std::vector<ControlCall> calls;
    std::atomic<int> overlappingCalls{0};

    std::vector<ControlCall> CallsOf(DWORD code) const;

    bool EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths) override;
    HANDLE OpenDevice(const wchar_t* path, bool overlapped) override;
    void CloseDevice(HANDLE device) override;
    BOOL Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                 DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped) override;
    BOOL GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) override;
    BOOL CancelThreadRequests(HANDLE device) override;
    BOOL CancelRequest(HANDLE device, OVERLAPPED* overlapped) override;
    HDEVNOTIFY RegisterNotices(HWND window, const GUID& interfaceClass) override;
    void UnregisterNotices(HDEVNOTIFY notices) override;

private:
    bool Answer(DWORD code, const Bytes& input, Bytes& reply);

    std::atomic<int> activeCalls{0};
};

} // namespace devicelib_test
