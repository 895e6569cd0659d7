#pragma once
// The bootloader of a simulated interface: what it answers to vendor request 0 (firmware and module
// information), what it accepts (prepare, boot-region initialisation, begin image, 8192-byte blocks,
// launch), and what it holds: the header of its firmware, the information of each expansion module, and
// the images of the download under way. Faults make any step refuse or fail.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <halvex/Bootloader.h>
#include <vq/kmdf/UsbFunction.h>

namespace vq::sim
{

enum class BootStep
{
    FirmwareInfo, // IN 0x31 at 0x008000
    ModuleInfo,   // IN 0x33 at a selector
    Prepare,      // OUT 0x31 at 0x008000, no data
    InitMain,     // OUT 0x31 at 0x008000, the header and its descriptors
    InitModule,   // OUT 0x33 at 0x100000, the header and one descriptor
    BeginImage,   // OUT an image tag, no data
    Block,        // OUT an image tag advanced by the block's offset, 8192 bytes
    Launch,       // OUT 0x00 at 0xFFFFFF
};

// "firmwareInfo", "moduleInfo", "prepare", "initMain", "initModule", "beginImage", "block", "launch".
std::string_view BootStepName(BootStep step);
std::optional<BootStep> BootStepNamed(std::string_view name);

// The requests of one step that fail: after `skip` of them pass, the next `count` (-1: all until
// cleared) end with these statuses and change nothing. The default is a refusal: a stall.
struct BootFault
{
    // A failure rather than a refusal: the interface does not answer in time.
    static constexpr uint32_t FailureStatus = 0xC00000B5;     // STATUS_IO_TIMEOUT
    static constexpr uint32_t FailureUsbdStatus = 0xC0000005; // USBD_STATUS_DEV_NOT_RESPONDING

    BootStep step = BootStep::Block;
    uint32_t status = 0xC0000001;     // STATUS_UNSUCCESSFUL
    uint32_t usbdStatus = 0xC0000004; // USBD_STATUS_STALL_PID
    int skip = 0;
    int count = 1;
};

struct BootloaderDescription
{
    FirmwareHeader firmware{};              // the firmware it holds; a zero timestamp: none
    std::map<uint32_t, ModuleInfo> modules; // by the selector its information request names
    std::vector<BootFault> faults;
};

// What the bootloader holds now.
struct BootloaderState
{
    FirmwareHeader firmware{};
    std::map<uint32_t, ModuleInfo> modules;
    // The images of the download under way (or the last one), by tag as sent, as received so far: whole
    // blocks in order.
    std::map<uint32_t, std::vector<uint8_t>> images;
};

// Whether a header names firmware: a timestamp neither null nor uninitialised.
bool HoldsFirmware(const FirmwareHeader& header);
// The header's name as text: its bytes up to the first NUL, at most 30.
std::string FirmwareName(const FirmwareHeader& header);

class Bootloader
{
public:
    explicit Bootloader(BootloaderDescription description);

    struct Outcome
    {
        kmdf::ControlOutcome transfer;
        bool launch = false; // the interface leaves its bootloader after this transfer
    };
    // One request-0 transfer other than the identity request.
    Outcome Request(const kmdf::SetupPacket& setup, uint8_t* data);

    BootloaderState State() const;
    void SetFirmware(const FirmwareHeader& header);
    void SetModule(uint32_t selector, const ModuleInfo& module);
    void RemoveModule(uint32_t selector);
    void AddFault(const BootFault& fault);
    void ClearFaults();
    // Starts again as after power-up: no download under way; what it holds stays.
    void Restart();

private:
    enum class Session
    {
        None,
        Main,
        Module,
    };

    struct Image
    {
        ImageDescriptor descriptor{};
        std::vector<uint8_t> received;
        bool Complete() const { return received.size() >= uint64_t{descriptor.size} * 4; }
    };

    std::optional<BootStep> StepOf(const kmdf::SetupPacket& setup) const;
    bool Faulted(BootStep step, kmdf::ControlOutcome& outcome);
    bool InitMain(const uint8_t* data, size_t length);
    bool InitModule(const uint8_t* data, size_t length);
    bool BeginImage(uint32_t tag);
    bool Block(uint32_t word, const uint8_t* data);
    void CommitWhenComplete();

    BootloaderDescription held_;
    Session session_ = Session::None;
    FirmwareHeader sessionHeader_{};
    std::vector<Image> images_;           // of the session, in descriptor order
    std::optional<uint32_t> currentTag_;  // the image begun last
    std::optional<uint32_t> moduleImage_; // the tag of the module image begun before its initialisation
    uint32_t nextOffset_ = 0;
};

} // namespace vq::sim
