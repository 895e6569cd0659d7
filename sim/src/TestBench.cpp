/*
 * Gives tests a user-mode view of the simulated bus that runs the driver from DriverEntry.
 * TestBench owns the bus and the devices plugged into it, steps its clock, and opens device
 * interface paths as File handles. File issues IOCTLs either synchronously or overlapped; an
 * overlapped request is tracked by a PendingIoctl whose State is shared, under its mutex, between
 * the caller waiting on it and the bus side that calls Completed. A PendingIoctl must not be
 * destroyed while its request is pending, so its destructor cancels and waits.
 */
#include <vq/kmdf/HostSync.h>
#include <vq/sim/TestBench.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <halvex/Guids.h>

extern "C" int32_t DriverEntry(_DRIVER_OBJECT* driverObject, _UNICODE_STRING* registryPath);

namespace vq::sim
{
namespace
{
// Output buffers are prefilled with this byte, so bytes the driver did not write keep it.
constexpr uint8_t FreshOutputFill = 0xEE;

IoctlResult ResultOf(const kmdf::IoResult& io, const uint8_t* output, uint32_t outputLength)
{
    IoctlResult result;
    result.status = io.status;
    result.win32Error = nt::Win32ErrorFromStatus(io.status);
    result.information = io.information;
    result.priorityBoost = io.priorityBoost;
    // Copies the whole output length regardless of how many bytes the request reported as written.
    if (output != nullptr)
        result.output.assign(output, output + outputLength);
    return result;
}
} // namespace

struct PendingIoctl::State
{
    mutable vq::kmdf::host::Mutex mutex;
    vq::kmdf::host::ConditionVariable changed;
    bool done = false;
    // Counts every Completed call, so a request completed more than once shows a count above 1.
    int completions = 0;
    kmdf::IoResult result{nt::Pending, 0, 0};
    int8_t priorityBoost = 0;
    std::vector<uint8_t> buffer;
    uint8_t* output = nullptr;
    uint32_t outputLength = 0;
    kmdf::UserIo* io = nullptr;
    kmdf::FileId file = 0;
};

PendingIoctl::PendingIoctl(uint32_t outputLength) : state_(std::make_unique<State>())
{
    // This buffer backs the output only for requests made through Start; an in-place request
    // points output at the caller's memory instead.
    state_->buffer.assign(outputLength, FreshOutputFill);
    state_->output = state_->buffer.data();
    state_->outputLength = outputLength;
}

PendingIoctl::~PendingIoctl()
{
    // Nothing to cancel when the request finished or was never issued to a UserIo.
    if (Done() || state_->io == nullptr)
        return;
    // The bus was handed this object's address as the request context, so the request is cancelled
    // and awaited before the object goes away; one still pending after ten seconds ends the
    // process.
    state_->io->CancelIoEx(state_->file, this);
    if (!Wait(std::chrono::seconds(10)))
    {
        std::fputs(
            "vq_sim: an overlapped request still pending after cancellation outlived its PendingIoctl\n",
            stderr);
        std::abort();
    }
}

bool PendingIoctl::Done() const
{
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool PendingIoctl::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(state_->mutex);
    // The predicate returns at once when the request already finished and rechecks after spurious
    // wakeups.
    return state_->changed.wait_for(lock, timeout, [this] { return state_->done; });
}

IoctlResult PendingIoctl::Result() const
{
    std::lock_guard lock(state_->mutex);
    return ResultOf(state_->result, state_->output, state_->outputLength);
}

int PendingIoctl::Completions() const
{
    std::lock_guard lock(state_->mutex);
    return state_->completions;
}

void PendingIoctl::PriorityBoost(int8_t boost)
{
    std::lock_guard lock(state_->mutex);
    state_->priorityBoost = boost;
}

void PendingIoctl::Completed(uint32_t status, uint64_t information)
{
    std::lock_guard lock(state_->mutex);
    ++state_->completions;
    // The boost set earlier through PriorityBoost is stored together with the completion status.
    state_->result = {status, information, state_->priorityBoost};
    state_->done = true;
    state_->changed.notify_all();
}

File::File(kmdf::UserIo* io, kmdf::FileId id, bool overlapped) : io_(io), id_(id), overlapped_(overlapped) {}

File::~File()
{
    Close();
}

File::File(File&& other) noexcept : io_(other.io_), id_(other.id_), overlapped_(other.overlapped_)
{
    // Clearing the source's io_ makes its destructor's Close return without closing the moved
    // handle.
    other.io_ = nullptr;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other)
    {
        // The handle this object held is closed before the other's is taken over.
        Close();
        io_ = other.io_;
        id_ = other.id_;
        overlapped_ = other.overlapped_;
        other.io_ = nullptr;
    }
    return *this;
}

IoctlResult File::Ioctl(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength)
{
    std::vector<uint8_t> output(outputLength, FreshOutputFill);
    return Ioctl(code, input.empty() ? nullptr : input.data(), static_cast<uint32_t>(input.size()),
                 output.empty() ? nullptr : output.data(), outputLength);
}

IoctlResult File::Ioctl(uint32_t code, const void* input, uint32_t inputLength, void* output,
                        uint32_t outputLength)
{
    if (io_ == nullptr)
        return ResultOf({nt::InvalidHandle, 0}, nullptr, 0);
    if (!overlapped_)
        return ResultOf(io_->DeviceIoControl(id_, code, input, inputLength, output, outputLength, nullptr),
                        static_cast<uint8_t*>(output), outputLength);
    // The overlapped path copies the input into a vector and writes straight into the caller's
    // output buffer.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(input),
                               static_cast<const uint8_t*>(input) + inputLength);
    auto pending = StartInPlace(code, bytes, output, outputLength);
    // If the hour passes without completion, the PendingIoctl's destructor cancels and waits
    // before the result is read.
    pending->Wait(std::chrono::hours(1));
    return pending->Result();
}

std::unique_ptr<PendingIoctl> File::Start(uint32_t code, const std::vector<uint8_t>& input,
                                          uint32_t outputLength, IoctlResult* immediate)
{
    auto pending = std::make_unique<PendingIoctl>(outputLength);
    // Zero-length requests pass a null output pointer instead of an empty buffer.
    uint8_t* output = outputLength != 0 ? pending->state_->buffer.data() : nullptr;
    return StartInPlace(code, input, output, outputLength, immediate, std::move(pending));
}

std::unique_ptr<PendingIoctl> File::StartInPlace(uint32_t code, const std::vector<uint8_t>& input,
                                                 void* output, uint32_t outputLength, IoctlResult* immediate)
{
    return StartInPlace(code, input, output, outputLength, immediate, std::make_unique<PendingIoctl>(0));
}

std::unique_ptr<PendingIoctl> File::StartInPlace(uint32_t code, const std::vector<uint8_t>& input,
                                                 void* output, uint32_t outputLength, IoctlResult* immediate,
                                                 std::unique_ptr<PendingIoctl> pending)
{
    auto& state = *pending->state_;
    // The output, UserIo and file are recorded before the request is issued, so the destructor can
    // cancel it and Result can read the output.
    state.output = static_cast<uint8_t*>(output);
    state.outputLength = outputLength;
    state.io = io_;
    state.file = id_;
    kmdf::IoResult result =
        io_ != nullptr
            ? io_->DeviceIoControl(id_, code, input.empty() ? nullptr : input.data(),
                                   static_cast<uint32_t>(input.size()), output, outputLength, pending.get())
            : kmdf::IoResult{nt::InvalidHandle, 0};
    // A status other than Pending is final and marks the request done; Pending leaves it to
    // Completed.
    if (result.status != nt::Pending)
    {
        std::lock_guard lock(state.mutex);
        state.result = result;
        state.done = true;
    }
    if (immediate != nullptr)
        *immediate = ResultOf(result, state.output, outputLength);
    return pending;
}

uint32_t File::CancelIo()
{
    return io_ != nullptr ? io_->CancelIo(id_) : nt::InvalidHandle;
}

uint32_t File::CancelIoEx(const PendingIoctl* which)
{
    return io_ != nullptr ? io_->CancelIoEx(id_, which) : nt::InvalidHandle;
}

uint32_t File::Close()
{
    if (io_ == nullptr)
        return nt::InvalidHandle;
    uint32_t status = io_->Close(id_);
    // Clearing io_ makes a second Close, including the one in the destructor, return InvalidHandle
    // without touching the bus.
    io_ = nullptr;
    return status;
}

TestBench::TestBench() : bus_(std::make_unique<kmdf::Bus>(&DriverEntry))
{
    bus_->HoldReenumerations(true);
}

TestBench::~TestBench()
{
    // The bus is destroyed first, while the devices it was given are still alive.
    bus_.reset();
}

kmdf::Bus& TestBench::Bus()
{
    return *bus_;
}

kmdf::ParametersKey& TestBench::Parameters()
{
    return bus_->Parameters();
}

kmdf::BusClock& TestBench::Clock()
{
    return bus_->Clock();
}

kmdf::UserIo& TestBench::Io()
{
    return bus_->Io();
}

Uac2Device& TestBench::Plug(const Uac2Description& description)
{
    devices_.push_back(std::make_unique<Uac2Device>(description));
    // The bench keeps ownership of the device; Unplug leaves it in devices_, so returned
    // references stay valid until the bench is destroyed.
    bus_->Plug(*devices_.back());
    return *devices_.back();
}

void TestBench::Unplug(Uac2Device& device)
{
    bus_->Unplug(device);
}

void TestBench::PowerDown(Uac2Device& device)
{
    bus_->PowerDown(device);
}

void TestBench::PowerUp(Uac2Device& device)
{
    bus_->PowerUp(device);
}

void TestBench::Rebalance(Uac2Device& device, std::function<void()> whileStopped)
{
    bus_->Rebalance(device, std::move(whileStopped));
}

void TestBench::WaitForPnp()
{
    bus_->WaitForPnp();
}

void TestBench::Step(uint64_t microframes)
{
    bus_->Clock().Advance(microframes);
}

void TestBench::StepFrames(uint32_t frames)
{
    // A frame is 8 microframes, so 3 frames advance the clock by 24.
    bus_->Clock().Advance(static_cast<uint64_t>(frames) * 8);
}

void TestBench::SetFrame(uint32_t frame)
{
    bus_->Clock().SetFrame(frame);
}

uint32_t TestBench::Frame() const
{
    return bus_->Clock().Frame();
}

void TestBench::RunInRealTime(bool realTime, unsigned processors)
{
    // The processor count is set before the clock mode changes.
    bus_->SetProcessors(processors);
    bus_->Clock().SetMode(realTime ? kmdf::BusClock::Mode::RealTime : kmdf::BusClock::Mode::Stepped);
}

kmdf::DeviceReport TestBench::Report(const Uac2Device& device) const
{
    return bus_->Report(device);
}

std::string TestBench::Path(const Uac2Device& device) const
{
    return bus_->Report(device).interfacePath;
}

std::vector<std::string> TestBench::InterfacePaths() const
{
    return bus_->Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
}

File TestBench::Open(const Uac2Device& device, bool overlapped, uint32_t* status)
{
    return Open(Path(device), overlapped, status);
}

File TestBench::Open(const std::string& path, bool overlapped, uint32_t* status)
{
    kmdf::FileId id = 0;
    uint32_t result = bus_->Io().Open(path, overlapped, id);
    // The status pointer is optional; any status other than Success returns a default-constructed
    // File.
    if (status != nullptr)
        *status = result;
    if (result != nt::Success)
        return File();
    return File(&bus_->Io(), id, overlapped);
}

File TestBench::OpenAs(kmdf::ProcessId process, const Uac2Device& device, bool overlapped)
{
    kmdf::FileId id = 0;
    // Opens on behalf of the given process and reports no status, only a default File on failure.
    if (bus_->Io().Open(Path(device), overlapped, id, process) != nt::Success)
        return File();
    return File(&bus_->Io(), id, overlapped);
}

} // namespace vq::sim
