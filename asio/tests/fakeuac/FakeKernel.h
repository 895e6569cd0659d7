#pragma once
// The fake kernel's state: its interfaces with their client tables, the open handles and the records
// the tests read. One lock guards all of it; completions signal their events under it.
#include "FakeUac.h"

#include <halvex/ClientRecords.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace asio_test::fakeuac
{

using namespace Vorq;

// NTSTATUS values the kernel driver completes with.
inline constexpr uint32_t StatusSuccess = 0;
inline constexpr uint32_t StatusPending = 0x00000103;
inline constexpr uint32_t StatusUnsuccessful = 0xC0000001;
inline constexpr uint32_t StatusInvalidParameter = 0xC000000D;
inline constexpr uint32_t StatusBufferTooSmall = 0xC0000023;
inline constexpr uint32_t StatusCancelled = 0xC0000120;
inline constexpr uint32_t StatusNotConnected = 0xC000009D;
inline constexpr uint32_t StatusInvalidDeviceRequest = 0xC0000010;

inline constexpr uint32_t HalfRecordSize = sizeof(Halvex::HalfBufferRecord);

DWORD Win32Error(uint32_t status);

// A request that stays pending until the kernel completes or cancels it.
struct PendedRequest
{
    OVERLAPPED* overlapped = nullptr;
    HANDLE file = nullptr;
    DWORD thread = 0;
    void* output = nullptr;
    DWORD outputSize = 0;
};

struct Client
{
    uint32_t id = 0;
    uint32_t captureMask = 0;
    uint32_t playbackMask = 0;
    uint32_t flags = 0;
    std::optional<PendedRequest> attach;
    int32_t* buffer = nullptr;
    uint32_t bufferBytes = 0;
    std::optional<PendedRequest> halves[2];
    uint32_t expectedHalf = 0;
    uint32_t framesPerHalf = 0;
    uint32_t position = 0;
    bool armed = false;
    bool started = false;
    // The kernel finished a half while the host still had the other one: the host is behind.
    bool hostBehind = false;
};

struct Interface
{
    InterfaceSetup setup;
    bool present = true;
    std::vector<Client> clients; // dense, in registration order
    // Half requests whose client went with its cancelled attach; they stay until cancelled themselves.
    std::vector<PendedRequest> orphans;
    uint32_t nextClientId = 0;
    uint64_t frames = 0;
    double dueFrames = 0; // real time: frames owed to the clock
    std::vector<std::deque<int32_t>> delayLines;
};

struct OpenHandle
{
    std::wstring path;
    bool overlapped = false;
};

class KernelImpl final : public Kernel
{
public:
    KernelImpl();

    // DeviceAccess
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

    // Kernel
    void Reset() override;
    void Plug(const InterfaceSetup& setup) override;
    void Unplug(const std::wstring& path) override;
    void Advance(uint32_t frames) override;
    void RunRealTime(bool on, bool patient) override;
    void SetLoopback(bool on, uint32_t delayFrames) override;
    void SetStuck(bool stuck) override;
    void CancelAttach(const std::wstring& path, uint32_t clientId) override;
    void FailNext(DWORD code, uint32_t count) override;
    std::vector<ControlCall> Calls() const override;
    void ClearCalls() override;
    std::vector<Completion> Completions() const override;
    std::vector<ClientView> Clients(const std::wstring& path) const override;
    std::vector<std::string> Violations() const override;
    uint64_t FramesStreamed(const std::wstring& path) const override;
    uint32_t SampleRateOf(const std::wstring& path) const override;
    uint16_t SamplesPerBufferOf(const std::wstring& path) const override;

private:
    using Bytes = std::vector<uint8_t>;

    // Control codes (FakeKernel.cpp); each returns an NTSTATUS and fills reply.
    uint32_t Answer(Interface& device, DWORD code, const Bytes& input, DWORD outputSize, Bytes& reply);
    uint32_t SetSampleRate(Interface& device, const Bytes& input);
    uint32_t SetSamplesPerBuffer(Interface& device, const Bytes& input);
    uint16_t MinimumBufferSize(const Interface& device) const;

    // Streaming clients (FakeClients.cpp).
    uint32_t RegisterClient(Interface& device, const Bytes& input, Bytes& reply);
    uint32_t AttachBuffer(Interface& device, const Bytes& input, const PendedRequest& request);
    uint32_t ArmHalf(Interface& device, const Bytes& input, const PendedRequest& request);
    void UnregisterClient(Interface& device, uint32_t id);
    void UnregisterExclusiveClients(Interface& device);
    bool HasOtherExclusiveClient(const Interface& device, uint32_t id) const;
    void CompleteHalf(Interface& device, Client& client, uint32_t half);
    void Complete(const PendedRequest& request, uint32_t status, DWORD information, uint32_t clientId,
                  Completion::Kind kind, bool record, uint64_t frame);
    bool CancelWhere(HANDLE file, OVERLAPPED* overlapped, bool callerThreadOnly);
    bool IsPending(const OVERLAPPED* overlapped) const;
    bool HasPendingOn(HANDLE file) const;

    // The interface's clock (FakeStreaming.cpp).
    void StreamFrame(Interface& device);
    void ClockThread();

    Interface* Find(const std::wstring& path);
    const Interface* Find(const std::wstring& path) const;
    void Violation(std::string text);

    mutable std::mutex lock;
    std::vector<Interface> interfaces;
    std::map<HANDLE, OpenHandle> handles;
    uintptr_t lastHandle = 0;
    std::map<DWORD, uint32_t> failures;
    std::vector<ControlCall> calls;
    std::vector<Completion> completions;
    std::vector<std::string> violations;
    // Requests that a stuck kernel was told to end.
    std::vector<std::pair<PendedRequest, Completion>> stuckRequests;
    bool stuck = false;
    bool loopback = false;
    uint32_t loopbackDelay = 0;

    bool HostBehind(const Interface& device) const;

    std::atomic<bool> realTime{false};
    std::atomic<bool> patientClock{false};
    std::thread clock;
};

} // namespace asio_test::fakeuac
