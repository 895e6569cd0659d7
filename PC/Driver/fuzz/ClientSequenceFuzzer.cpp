// Whole client lifetimes on one or two simulated interfaces, read from the input as a sequence of
// operations: handles of several programs opened and closed, clients registered, attached, waited on,
// cancelled and unregistered from any handle, rate changes, any control code with any sizes and method,
// time stepped, power down and up, removal and arrival, programs that end, endpoint intervals varied,
// and the interface's replies taken from the input: measured rates, string descriptors, the clock's
// GET CUR and GET RANGE of its sampling frequency, capture packets of any length and status. Afterwards
// everything is closed and removed, and then every request has completed exactly once, no framework object,
// pool block or thread is left, and no step sent more URBs than its frames can carry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <halvex/ClientRecords.h>
#include <halvex/ControlCodes.h>
#include <halvex/ControlRecords.h>
#include <vq/sim/TestBench.h>

#include "GateWatchdog.h"

namespace
{

// The operations' inputs, read byte by byte; past the end every read is 0.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return static_cast<uint32_t>(Word() | static_cast<uint32_t>(Word()) << 16); }
    std::vector<uint8_t> Bytes(size_t count)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count && More(); ++i)
            bytes.push_back(Byte());
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

template <typename Record> std::vector<uint8_t> BytesOf(const Record& record)
{
    std::vector<uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

[[noreturn]] void Fault()
{
    __builtin_trap();
}

constexpr size_t MostInterfaces = 2;
constexpr size_t MostPlugs = 4;
constexpr size_t MostFiles = 6;
constexpr size_t MostOperations = 200;
constexpr uint32_t MostFramesPerStep = 16;
// Far more than the URBs a frame can carry with any tuning the fuzzer leaves at its default (3 URBs
// in flight per direction, a few frames each): a resend loop exceeds it at once.
constexpr size_t MostUrbsPerFrame = 64;

struct OpenFile
{
    vq::sim::File file;
    vq::kmdf::ProcessId process;
    size_t interface;
};

// A request made by the fuzzer, with the buffer the driver may write in place while it is pending.
struct Request
{
    std::unique_ptr<vq::sim::PendingIoctl> pending;
    std::vector<int32_t> buffer;
    bool pended = false;
};

struct Interface
{
    vq::sim::Uac2Device* device = nullptr;
    bool plugged = false;
    bool poweredDown = false;
};

class Sequence
{
public:
    explicit Sequence(Input& input) : input_(input) {}

    void Run()
    {
        // The tuning values and the event log's enable word that the interfaces' preparation reads.
        const uint8_t tuning = input_.Byte();
        if ((tuning & 1) != 0)
            bench_.Parameters().Set("DebugControlWord", 0xF0FFFF00);
        bench_.Parameters().Set("FramesPerUrb", (tuning >> 1) % 4 + 1);
        PlugInterface();
        for (size_t operation = 0; operation < MostOperations && input_.More(); ++operation)
            Operate(input_.Byte());
        End();
    }

private:
    static vq::sim::Uac2Description Description(Input& input)
    {
        static const char* const presets[] = {"nimbra2", "sefira", "nimbra1", "morvane"};
        auto description = vq::sim::Preset(presets[input.Byte() % 4]);
        const uint8_t variant = input.Byte();
        // Mostly every microframe, as the family's interfaces poll; sometimes a longer period or none.
        static const uint8_t intervals[] = {1, 1, 1, 1, 2, 3, 4, 0};
        description.quirks.bInterval = intervals[variant & 7];
        description.clockPpm = static_cast<int8_t>(input.Byte()) * 10;
        return description;
    }

    void PlugInterface()
    {
        if (plugs_ >= MostPlugs)
            return;
        size_t plugged = 0;
        for (const auto& interface : interfaces_)
            plugged += interface.plugged ? 1 : 0;
        if (plugged >= MostInterfaces)
            return;
        ++plugs_;
        Interface interface;
        interface.device = &bench_.Plug(Description(input_));
        interface.plugged = true;
        interfaces_.push_back(interface);
    }

    Interface* PickInterface()
    {
        if (interfaces_.empty())
            return nullptr;
        return &interfaces_[input_.Byte() % interfaces_.size()];
    }

    OpenFile* PickFile()
    {
        if (files_.empty())
            return nullptr;
        return &files_[input_.Byte() % files_.size()];
    }

    uint32_t PickClient()
    {
        const uint8_t choice = input_.Byte();
        if (clients_.empty() || choice >= 0xF0)
            return choice >= 0xF8 ? input_.Long() : 0;
        return clients_[choice % clients_.size()];
    }

    void Keep(std::unique_ptr<vq::sim::PendingIoctl> pending, const vq::sim::IoctlResult& immediate,
              std::vector<int32_t> buffer = {})
    {
        Request request;
        request.pended = immediate.status == vq::nt::Pending;
        request.pending = std::move(pending);
        request.buffer = std::move(buffer);
        requests_.push_back(std::move(request));
    }

    void Open()
    {
        Interface* interface = PickInterface();
        const vq::kmdf::ProcessId process = 10 + input_.Byte() % 3;
        if (interface == nullptr || !interface->plugged || files_.size() >= MostFiles)
            return;
        auto file = bench_.OpenAs(process, *interface->device, true);
        if (file.IsOpen())
            files_.push_back({std::move(file), process, static_cast<size_t>(interface - interfaces_.data())});
    }

    void Register(OpenFile& file)
    {
        const Halvex::RegisterClientRequest registration{input_.Long(), input_.Long()};
        vq::sim::IoctlResult immediate;
        auto pending = file.file.Start(IOCTL_REGISTER_CLIENT, BytesOf(registration), 4, &immediate);
        if (immediate.status == vq::nt::Success && immediate.output.size() == 4)
        {
            uint32_t id;
            std::memcpy(&id, immediate.output.data(), 4);
            clients_.push_back(id);
        }
        Keep(std::move(pending), immediate);
    }

    void Attach(OpenFile& file)
    {
        const Halvex::AttachBufferRequest attach{PickClient(), input_.Byte() & 3u};
        // Whole frames of a few channels for a few hundred frames per half, or any length.
        const uint8_t shape = input_.Byte();
        const uint32_t samples =
            shape < 0xC0 ? (shape % 8 + 1) * 2 * (100 + input_.Byte() * 4u) : input_.Word() % 8192;
        std::vector<int32_t> buffer(samples);
        vq::sim::IoctlResult immediate;
        auto pending = file.file.StartInPlace(IOCTL_ATTACH_BUFFER, BytesOf(attach), buffer.data(),
                                              static_cast<uint32_t>(samples * sizeof(int32_t)), &immediate);
        Keep(std::move(pending), immediate, std::move(buffer));
    }

    void WaitHalf(OpenFile& file)
    {
        const Halvex::HalfBufferRequest request{PickClient(), static_cast<uint8_t>(input_.Byte() % 3),
                                                static_cast<int8_t>(input_.Byte())};
        auto bytes = BytesOf(request);
        bytes.resize(input_.Byte() % 2 == 0 ? Halvex::HalfBufferRequestMinimumBytes : sizeof(request));
        vq::sim::IoctlResult immediate;
        auto pending =
            file.file.Start(IOCTL_WAIT_BUFFER_HALF, bytes, input_.Byte() % 2 == 0 ? 25 : 5, &immediate);
        Keep(std::move(pending), immediate);
    }

    void Unregister(OpenFile& file)
    {
        vq::sim::IoctlResult immediate;
        const uint32_t id = PickClient();
        Keep(file.file.Start(IOCTL_UNREGISTER_CLIENT, BytesOf(id), 0, &immediate), immediate);
    }

    void SetRate(OpenFile& file)
    {
        static const uint32_t rates[] = {44100, 48000, 88200, 96000, 192000, 384000, 44101, 12345};
        const Halvex::SetSampleRateRequest request{rates[input_.Byte() % 8], PickClient()};
        vq::sim::IoctlResult immediate;
        Keep(file.file.Start(IOCTL_SET_SAMPLE_RATE, BytesOf(request), 0, &immediate), immediate);
    }

    void AnyCode(OpenFile& file)
    {
        const uint8_t function = input_.Byte();
        const uint32_t code =
            function < 0xF0 ? Halvex::MakeControlCode(0x800 + function % 0x18,
                                                      static_cast<Halvex::TransferMethod>(input_.Byte() & 3))
                            : input_.Long();
        const uint32_t outputLength = input_.Word() % 4096;
        auto bytes = input_.Bytes(input_.Byte() % 32);
        // The event log's start holds its buffer until it stops; a start from here uses its own.
        std::vector<int32_t> buffer((outputLength + 3) / 4);
        vq::sim::IoctlResult immediate;
        auto pending = (code & 3) == 0
                           ? file.file.Start(code, bytes, outputLength, &immediate)
                           : file.file.StartInPlace(code, bytes, buffer.data(), outputLength, &immediate);
        Keep(std::move(pending), immediate, std::move(buffer));
    }

    void Cancel()
    {
        if (requests_.empty())
            return;
        Request& request = requests_[input_.Byte() % requests_.size()];
        OpenFile* file = PickFile();
        if (file != nullptr && !request.pending->Done())
            file->file.CancelIoEx(request.pending.get());
    }

    void Step()
    {
        const uint32_t frames = input_.Byte() % MostFramesPerStep + 1;
        std::vector<size_t> before;
        for (const auto& interface : interfaces_)
            before.push_back(interface.device->Urbs().size());
        bench_.StepFrames(frames);
        // A processor that resends refused URBs shows as URBs far beyond what the frames carry.
        for (size_t index = 0; index < interfaces_.size(); ++index)
            if (interfaces_[index].device->Urbs().size() - before[index] > MostUrbsPerFrame * frames)
                Fault();
    }

    void Power()
    {
        Interface* interface = PickInterface();
        if (interface == nullptr || !interface->plugged)
            return;
        if (interface->poweredDown)
            bench_.PowerUp(*interface->device);
        else
            bench_.PowerDown(*interface->device);
        interface->poweredDown = !interface->poweredDown;
    }

    void Remove()
    {
        Interface* interface = PickInterface();
        if (interface == nullptr || !interface->plugged)
            return;
        bench_.Unplug(*interface->device);
        interface->plugged = false;
    }

    void EndProgram()
    {
        const vq::kmdf::ProcessId process = 10 + input_.Byte() % 3;
        bench_.Io().EndProcess(process);
        for (auto file = files_.begin(); file != files_.end();)
            file = file->process == process ? files_.erase(file) : file + 1;
    }

    void CloseFile()
    {
        if (files_.empty())
            return;
        files_.erase(files_.begin() + input_.Byte() % files_.size());
    }

    static std::vector<std::vector<uint8_t>> Replies(Input& input, size_t longest)
    {
        std::vector<std::vector<uint8_t>> replies;
        for (uint8_t count = input.Byte() % 4; count > 0; --count)
            replies.push_back(input.Bytes(input.Byte() % (longest + 1)));
        return replies;
    }

    // The interface's next replies, as the operation's high bits pick: measured rates, a string
    // descriptor, the clock's GET CUR or GET RANGE of its sampling frequency, or capture packets of
    // any length and status.
    void Script(uint8_t kind)
    {
        Interface* interface = PickInterface();
        if (interface == nullptr)
            return;
        vq::sim::Uac2Device& device = *interface->device;
        switch (kind % 5)
        {
        case 0:
            device.ScriptMeasuredRate(Replies(input_, 9));
            return;
        case 1: {
            const uint8_t index = input_.Byte();
            device.ScriptReplies(
                {.bmRequestType = 0x80, .bRequest = 0x06, .wValue = static_cast<uint16_t>(0x0300 | index)},
                Replies(input_, 255));
            return;
        }
        case 2:
            device.ScriptReplies({.bmRequestType = 0xA1, .bRequest = 0x01, .wValue = 0x0100},
                                 Replies(input_, 8));
            return;
        case 3:
            device.ScriptReplies({.bmRequestType = 0xA1, .bRequest = 0x02, .wValue = 0x0100},
                                 Replies(input_, 2 + 12 * 8));
            return;
        default:
            break;
        }
        static const uint32_t statuses[] = {0,
                                            0,
                                            0,
                                            0,
                                            vq::nt::UsbdIsoTdError,
                                            vq::nt::UsbdIsoNaLateUsbport,
                                            vq::nt::UsbdIsoNotAccessedByHw,
                                            0xC000000C};
        std::vector<vq::sim::Uac2Device::ScriptedPacket> packets;
        for (uint8_t count = input_.Byte() % 32; count > 0; --count)
        {
            const uint8_t shape = input_.Byte();
            const uint32_t length = (shape & 0x80) != 0 ? input_.Word() % 1025 : shape;
            packets.push_back({length, statuses[input_.Byte() % 8]});
        }
        device.ScriptCapturePackets(std::move(packets));
    }

    void Operate(uint8_t operation)
    {
        switch (operation % 16)
        {
        case 0:
            Open();
            return;
        case 1:
            CloseFile();
            return;
        case 7:
            Step();
            return;
        case 8:
            Cancel();
            return;
        case 11:
            Power();
            return;
        case 12:
            Remove();
            return;
        case 13:
            PlugInterface();
            return;
        case 14:
            EndProgram();
            return;
        case 15:
            Script(operation >> 4);
            return;
        default:
            break;
        }
        OpenFile* file = PickFile();
        if (file == nullptr)
            return;
        switch (operation % 16)
        {
        case 2:
            Register(*file);
            return;
        case 3:
            Attach(*file);
            return;
        case 4:
        case 9:
            WaitHalf(*file);
            return;
        case 5:
            Unregister(*file);
            return;
        case 6:
            SetRate(*file);
            return;
        default:
            AnyCode(*file);
            return;
        }
    }

    // Closing every file cancels what they hold and ends their clients; removing every interface
    // ends the rest (the event log's request with its queue). Then every request must have completed
    // exactly once, and the driver must hold nothing more than before the first plug.
    void End()
    {
        files_.clear();
        for (auto& interface : interfaces_)
            if (interface.plugged)
            {
                if (interface.poweredDown)
                    bench_.PowerUp(*interface.device);
                bench_.Unplug(*interface.device);
            }
        bench_.WaitForPnp();
        for (const auto& request : requests_)
        {
            if (request.pended && !request.pending->Done())
                Fault();
            if (request.pending->Completions() > 1 || (request.pended && request.pending->Completions() != 1))
                Fault();
        }
        if (bench_.Bus().LiveObjects() != baselineObjects_ ||
            bench_.Bus().OutstandingPoolAllocations() != 0 || bench_.Bus().RunningSystemThreads() != 0)
            Fault();
    }

    Input& input_;
    vq::sim::TestBench bench_;
    const size_t baselineObjects_ = bench_.Bus().LiveObjects();
    std::vector<Interface> interfaces_;
    size_t plugs_ = 0;
    std::vector<OpenFile> files_;
    std::vector<uint32_t> clients_;
    std::vector<Request> requests_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim_test::WatchPnpGate();
    Input input(data, size);
    Sequence(input).Run();
    return 0;
}
