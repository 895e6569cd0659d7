#pragma once
// The device-access seam as the tests script it. Every call is recorded with its bytes, the path of
// its handle, whether it was overlapped and the thread that made it. Each control code is answered by
// the script given for it; a fake made on its own starts with the scripts of a pretend interface and
// kernel driver (the layouts and byte counts the kernel driver uses, from the fields below), and a fake
// made in front of another access passes every unscripted request on to it, so that a test sees what
// a caller asked of the real kernel driver. On top of either it injects the faults a caller must
// survive: no interface at the path, removal, failing tries, and short replies such as the one-byte
// success that follows an end-of-file transfer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
    HANDLE device = nullptr;
    std::wstring path;
    bool overlapped = false;
    DWORD code = 0;
    Bytes input;
    DWORD outputSize = 0;
    DWORD thread = 0;
};

class FakeDeviceAccess final : public Vorq::DeviceAccess
{
public:
    // The answer to one request: the reply's bytes (cut to the caller's output size), or false to fail
    // the request with ERROR_INVALID_PARAMETER. It runs with the fake locked, so it must not call the fake.
    using Answer = std::function<bool(const ControlCall& call, Bytes& reply)>;

    // A pretend interface whose kernel driver answers from the fields below.
    FakeDeviceAccess();
    // Every request without a script of its own goes on to `behind`.
    explicit FakeDeviceAccess(Vorq::DeviceAccess& behind);

    // Answers every later request with this control code.
    void Script(DWORD code, Answer answer);
    // Forgets every script: each control code then fails (or goes on to the access behind) until it is
    // scripted again.
    void ClearScripts();
    // Runs on the requesting thread, unlocked, after the request is recorded and before it is answered.
    void OnRequest(std::function<void(const ControlCall&)> hook);

    // What the pretend interface reports.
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

    // Faults, set while no request is in flight.
    bool openFails = false;
    bool openReturnsNull = false; // a seam that reports failure by NULL instead of INVALID_HANDLE_VALUE
    bool removed = false;
    std::map<DWORD, int> failingTries;    // code -> number of next calls that fail
    std::map<DWORD, DWORD> shortReplies;  // code -> bytes a successful scripted reply carries at most
    std::atomic<bool> slowControl{false}; // each request takes a few milliseconds

    // What the caller did.
    std::vector<ControlCall> Calls() const;
    std::vector<ControlCall> CallsOf(DWORD code) const;
    void ClearCalls();
    std::vector<std::wstring> OpenedPaths() const;
    std::vector<bool> OpenedOverlapped() const;
    std::vector<HANDLE> ClosedHandles() const;
    // Requests that arrived while another was being answered.
    int OverlappingCalls() const { return overlappingCalls; }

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
    void ScriptTheInterface();
    BOOL Reply(const ControlCall& call, const Answer& answer, void* output, DWORD* bytesReturned);

    Vorq::DeviceAccess* behind = nullptr;
    mutable std::mutex lock;
    std::map<DWORD, Answer> answers;
    std::function<void(const ControlCall&)> hook;
    std::map<HANDLE, std::wstring> paths;
    std::vector<ControlCall> calls;
    std::vector<std::wstring> openedPaths;
    std::vector<bool> openedOverlapped;
    std::vector<HANDLE> closedHandles;
    std::atomic<int> activeCalls{0};
    std::atomic<int> overlappingCalls{0};
};

} // namespace devicelib_test
