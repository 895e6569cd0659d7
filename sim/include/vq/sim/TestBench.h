#pragma once
// The test-facing face of the simulated stack: one bus with the Halvex driver loaded, simulated
// interfaces to plug, and user-mode files to drive the driver through its control codes only.
// Both builds link it statically (target vq_simtest); one bench may exist in a process at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vq/kmdf/Bus.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/Uac2Device.h>

namespace vq::sim
{

struct IoctlResult
{
    uint32_t status = 0;
    uint32_t win32Error = 0;     // what GetLastError would report (0 on success)
    uint64_t information = 0;    // the byte count the driver reported (bytes returned)
    int8_t priorityBoost = 0;    // the priority boost the driver completed with (0 unless it named one)
    std::vector<uint8_t> output; // the caller's output buffer after the call, whole

    // DeviceIoControl's own result: true for success, false for warnings and errors.
    bool Succeeded() const { return nt::IsSuccess(status) && !nt::IsWarning(status); }
};

// One overlapped request in flight; it owns its output buffer until the request completes.
class PendingIoctl final : public kmdf::IoCompletion
{
public:
    explicit PendingIoctl(uint32_t outputLength);
    // Cancels and waits for a request still in flight; aborts if it never completes.
    ~PendingIoctl();
    PendingIoctl(const PendingIoctl&) = delete;
    PendingIoctl& operator=(const PendingIoctl&) = delete;

    bool Done() const;
    // Waits up to `timeout` for the completion.
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The final result (status nt::Pending while in flight).
    IoctlResult Result() const;
    // How often the completion was reported: exactly once for a completed request.
    int Completions() const;

    void Completed(uint32_t status, uint64_t information) override;
    void PriorityBoost(int8_t boost) override;

private:
    friend class File;
    struct State;
    std::unique_ptr<State> state_;
};

class File
{
public:
    File() = default;
    File(kmdf::UserIo* io, kmdf::FileId id, bool overlapped);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool IsOpen() const { return io_ != nullptr; }
    kmdf::FileId Id() const { return id_; }

    // Synchronous request with a fresh output buffer of `outputLength` bytes filled with 0xEE.
    IoctlResult Ioctl(uint32_t code, const std::vector<uint8_t>& input = {}, uint32_t outputLength = 0);
    // Synchronous request on the caller's own buffers (direct I/O writes them in place).
    IoctlResult Ioctl(uint32_t code, const void* input, uint32_t inputLength, void* output,
                      uint32_t outputLength);
    // Overlapped request (the file must be opened overlapped). The result tells whether it pended.
    std::unique_ptr<PendingIoctl> Start(uint32_t code, const std::vector<uint8_t>& input,
                                        uint32_t outputLength, IoctlResult* immediate = nullptr);
    // Overlapped request on the caller's output buffer, which must outlive the request.
    std::unique_ptr<PendingIoctl> StartInPlace(uint32_t code, const std::vector<uint8_t>& input, void* output,
                                               uint32_t outputLength, IoctlResult* immediate = nullptr);

    uint32_t CancelIo();
    uint32_t CancelIoEx(const PendingIoctl* which = nullptr);
    uint32_t Close();

private:
    std::unique_ptr<PendingIoctl> StartInPlace(uint32_t code, const std::vector<uint8_t>& input, void* output,
                                               uint32_t outputLength, IoctlResult* immediate,
                                               std::unique_ptr<PendingIoctl> pending);

    kmdf::UserIo* io_ = nullptr;
    kmdf::FileId id_ = 0;
    bool overlapped_ = false;
};

class TestBench
{
public:
    // A new bus in stepped time with the driver loaded and an empty Parameters key; re-enumerations
    // that an interface asks for (the mode request) run at the next WaitForPnp or other PnP call.
    TestBench();
    ~TestBench();
    TestBench(const TestBench&) = delete;
    TestBench& operator=(const TestBench&) = delete;

    kmdf::Bus& Bus();
    kmdf::ParametersKey& Parameters();
    kmdf::BusClock& Clock();
    kmdf::UserIo& Io();

    // Plugs a new interface and waits until the PnP manager has handled it.
    Uac2Device& Plug(const Uac2Description& description);
    void Unplug(Uac2Device& device);
    void PowerDown(Uac2Device& device);
    void PowerUp(Uac2Device& device);
    // A PnP stop and start of the interface's device object (a rebalance): D0 exit, hardware release,
    // `whileStopped`, hardware preparation and D0 entry on the same device object; requests made
    // meanwhile wait in the queue (so `whileStopped` may start overlapped requests but not wait for them).
    void Rebalance(Uac2Device& device, std::function<void()> whileStopped = {});
    // Runs PnP work that waits, such as the re-enumeration after the mode request, to its end.
    void WaitForPnp();

    // Streaming time. Step moves the stepped clock microframe by microframe: each microframe's
    // isochronous packets are served, the URBs that end with it complete (their completion routines
    // run on this thread at DISPATCH_LEVEL), and every DPC they queued runs to its end before the next
    // microframe begins. SetFrame jumps to the start of a frame (before streaming starts).
    void Step(uint64_t microframes);
    void StepFrames(uint32_t frames);
    void SetFrame(uint32_t frame);
    uint32_t Frame() const;
    // Real time: a thread moves the clock at the speed of a real bus and DPCs run on `processors`
    // processors at once; false returns to stepped time where the clock stands.
    void RunInRealTime(bool realTime, unsigned processors = 2);

    kmdf::DeviceReport Report(const Uac2Device& device) const;
    // The interface's current device path; empty while it has none.
    std::string Path(const Uac2Device& device) const;
    std::vector<std::string> InterfacePaths() const;

    // Opens the interface's current path (a closed File when that fails; `status` tells why).
    File Open(const Uac2Device& device, bool overlapped = false, uint32_t* status = nullptr);
    File Open(const std::string& path, bool overlapped = false, uint32_t* status = nullptr);
    // Opens it as another program would: the driver sees `process` as the requestor of the file's
    // requests, and `Io().EndProcess(process)` closes every file of that program.
    File OpenAs(kmdf::ProcessId process, const Uac2Device& device, bool overlapped = false);

private:
    std::unique_ptr<kmdf::Bus> bus_;
    std::vector<std::unique_ptr<Uac2Device>> devices_;
};

} // namespace vq::sim
