/*
 * Simulates a bootloader's control endpoint. Request sorts each setup packet into a boot step
 * using its direction, its data length and the 32-bit word made from wValue and wIndex, then
 * applies any injected fault for that step before it touches any state. Information steps answer
 * from the held firmware header and module map. The other steps drive a programming session:
 * InitMain announces a header and its images, each image is begun and then filled with fixed-size
 * blocks at consecutive addresses, and once every image is complete the session's header is
 * committed. A module session instead begins with its image, then InitModule, and commits to the
 * module map.
 */
#include <vq/sim/Bootloader.h>

#include <algorithm>
#include <cstring>

#include <vq/kmdf/NtStatus.h>

namespace vq::sim
{
namespace
{
using kmdf::ControlOutcome;
using kmdf::SetupPacket;

// Kept in the same order as StepNames; BootStepName indexes StepNames by the enum's value, so the
// enum's order must match these arrays.
constexpr BootStep Steps[] = {BootStep::FirmwareInfo, BootStep::ModuleInfo, BootStep::Prepare,
                              BootStep::InitMain,     BootStep::InitModule, BootStep::BeginImage,
                              BootStep::Block,        BootStep::Launch};
constexpr std::string_view StepNames[] = {"firmwareInfo", "moduleInfo", "prepare", "initMain",
                                          "initModule",   "beginImage", "block",   "launch"};

// A module programmed through image address A reports its information at selector A - 256, where the
// bootloader window asks for it; selector 256 is where a module without firmware answers.
constexpr uint32_t UnprogrammedModuleSelector = 0x100;

ControlOutcome Stall()
{
    return {nt::Unsuccessful, nt::UsbdStallPid, 0};
}

// Reports the whole wLength as transferred, so an accepted OUT request always appears fully
// consumed.
ControlOutcome Accepted(const SetupPacket& setup)
{
    return {nt::Success, 0, setup.wLength};
}

// Copies the record's raw bytes, at most wLength of them; a shorter request gets the record's
// leading bytes as a short reply.
template <typename Record> ControlOutcome Reply(const Record& record, const SetupPacket& setup, uint8_t* data)
{
    const size_t count = std::min<size_t>(sizeof record, setup.wLength);
    std::memcpy(data, &record, count);
    return {nt::Success, 0, static_cast<uint32_t>(count)};
}

// wValue is the low half and wIndex the high half: wValue 0x1234 with wIndex 0x0056 gives
// 0x00561234.
uint32_t SetupWord(const SetupPacket& setup)
{
    return setup.wValue | static_cast<uint32_t>(setup.wIndex) << 16;
}

bool IsImageCode(uint8_t code)
{
    return code == Halvex::ProcessorImageCode || code == Halvex::FpgaImageCode ||
           code == Halvex::ModuleImageCode;
}

// Subtracts 256 within 24 bits: image address 0x000300 gives selector 0x000200, and address
// 0x000100 gives selector 0, which lies next to the unprogrammed slot.
uint32_t InfoSelector(uint32_t imageTag)
{
    return (Halvex::BootAddress(imageTag) - UnprogrammedModuleSelector) & 0xFFFFFF;
}

// Every byte is 0xFF; InitMain holds this as the firmware while a main session runs, so a firmware
// query made mid-session returns it.
FirmwareHeader Erased()
{
    FirmwareHeader header;
    std::memset(&header, 0xFF, sizeof header);
    return header;
}
} // namespace

std::string_view BootStepName(BootStep step)
{
    return StepNames[static_cast<size_t>(step)];
}

std::optional<BootStep> BootStepNamed(std::string_view name)
{
    for (size_t i = 0; i < std::size(Steps); ++i)
        if (StepNames[i] == name)
            return Steps[i];
    return std::nullopt;
}

bool HoldsFirmware(const FirmwareHeader& header)
{
    return header.timestamp != FirmwareHeader::NullTimestamp &&
           header.timestamp != FirmwareHeader::UninitialisedTimestamp;
}

// The name field need not end in a null; strnlen caps the length at NameSize.
std::string FirmwareName(const FirmwareHeader& header)
{
    return std::string(header.name, strnlen(header.name, FirmwareHeader::NameSize));
}

Bootloader::Bootloader(BootloaderDescription description) : held_(std::move(description)) {}

// Maps each image's tag to the bytes received so far; images stay listed after a Restart.
BootloaderState Bootloader::State() const
{
    BootloaderState state{held_.firmware, held_.modules, {}};
    for (const Image& image : images_)
        state.images[image.descriptor.tag] = image.received;
    return state;
}

void Bootloader::SetFirmware(const FirmwareHeader& header)
{
    held_.firmware = header;
}

void Bootloader::SetModule(uint32_t selector, const ModuleInfo& module)
{
    held_.modules[selector] = module;
}

void Bootloader::RemoveModule(uint32_t selector)
{
    held_.modules.erase(selector);
}

// A zero count is dropped, because Faulted only removes faults whose positive count reaches zero,
// so a zero-count fault would fire forever.
void Bootloader::AddFault(const BootFault& fault)
{
    if (fault.count != 0)
        held_.faults.push_back(fault);
}

void Bootloader::ClearFaults()
{
    held_.faults.clear();
}

void Bootloader::Restart()
{
    session_ = Session::None;
    currentTag_.reset();
    moduleImage_.reset();
    nextOffset_ = 0;
}

// A firmware word with no data is Prepare and with data is InitMain; an image code with no data is
// BeginImage and with data is Block. Any other word is unknown and Request stalls it.
std::optional<BootStep> Bootloader::StepOf(const SetupPacket& setup) const
{
    const uint32_t word = SetupWord(setup);
    const uint8_t code = Halvex::BootCode(word);
    if (setup.IsIn())
    {
        if (word == Halvex::BootFirmwareWord)
            return BootStep::FirmwareInfo;
        if (code == Halvex::BootModuleCode)
            return BootStep::ModuleInfo;
        return std::nullopt;
    }
    if (word == Halvex::BootFirmwareWord)
        return setup.wLength == 0 ? BootStep::Prepare : BootStep::InitMain;
    if (word == Halvex::BootModuleInitWord)
        return BootStep::InitModule;
    if (word == Halvex::BootLaunchWord)
        return BootStep::Launch;
    if (IsImageCode(code))
        return setup.wLength == 0 ? BootStep::BeginImage : BootStep::Block;
    return std::nullopt;
}

// Only the first fault for the step acts. Its skip lets requests through one by one; after that
// each request fails with no bytes. Example: skip 1 and count 2 lets one request pass, fails the
// next two, then removes the fault. A negative count never expires.
bool Bootloader::Faulted(BootStep step, ControlOutcome& outcome)
{
    for (auto it = held_.faults.begin(); it != held_.faults.end(); ++it)
    {
        if (it->step != step)
            continue;
        if (it->skip > 0)
        {
            --it->skip;
            return false;
        }
        outcome = {it->status, it->usbdStatus, 0};
        if (it->count > 0 && --it->count == 0)
            held_.faults.erase(it);
        return true;
    }
    return false;
}

Bootloader::Outcome Bootloader::Request(const SetupPacket& setup, uint8_t* data)
{
    Outcome outcome;
    const std::optional<BootStep> step = StepOf(setup);
    if (!step)
    {
        outcome.transfer = Stall();
        return outcome;
    }
    if (Faulted(*step, outcome.transfer))
        return outcome;
    const uint32_t word = SetupWord(setup);
    bool accepted = false;
    switch (*step)
    {
    case BootStep::FirmwareInfo:
        outcome.transfer = Reply(held_.firmware, setup, data);
        return outcome;
    case BootStep::ModuleInfo: {
        // The module is looked up by the word's address, which serves as its selector.
        const auto module = held_.modules.find(Halvex::BootAddress(word));
        outcome.transfer = module != held_.modules.end() ? Reply(module->second, setup, data) : Stall();
        return outcome;
    }
    case BootStep::Prepare:
        Restart();
        accepted = true;
        break;
    case BootStep::InitMain:
        accepted = InitMain(data, setup.wLength);
        break;
    case BootStep::InitModule:
        accepted = InitModule(data, setup.wLength);
        break;
    case BootStep::BeginImage:
        accepted = BeginImage(word);
        break;
    case BootStep::Block:
        // A block must carry exactly BootBlockSize bytes, or it stalls without changing the image.
        accepted = setup.wLength == Halvex::BootBlockSize && Block(word, data);
        break;
    case BootStep::Launch:
        accepted = true;
        outcome.launch = true;
        break;
    }
    outcome.transfer = accepted ? Accepted(setup) : Stall();
    return outcome;
}

// The length must equal the header plus imageCount descriptors exactly; the sum is taken in 64
// bits so that a large imageCount cannot wrap. Any earlier images and session are dropped.
bool Bootloader::InitMain(const uint8_t* data, size_t length)
{
    FirmwareHeader header;
    if (length < sizeof header)
        return false;
    std::memcpy(&header, data, sizeof header);
    if (length != sizeof header + uint64_t{header.imageCount} * sizeof(ImageDescriptor))
        return false;
    Restart();
    images_.clear();
    for (uint32_t i = 0; i < header.imageCount; ++i)
    {
        Image image;
        std::memcpy(&image.descriptor, data + sizeof header + i * sizeof(ImageDescriptor),
                    sizeof(ImageDescriptor));
        images_.push_back(std::move(image));
    }
    session_ = Session::Main;
    sessionHeader_ = header;
    held_.firmware = Erased();
    return true;
}

// Needs a module image begun by BeginImage beforehand, and exactly one header and one descriptor.
// The module's information slot reads all 0xFF until CommitWhenComplete replaces it.
bool Bootloader::InitModule(const uint8_t* data, size_t length)
{
    Image image;
    if (length != sizeof(FirmwareHeader) + sizeof image.descriptor || !moduleImage_)
        return false;
    std::memcpy(&sessionHeader_, data, sizeof(FirmwareHeader));
    std::memcpy(&image.descriptor, data + sizeof(FirmwareHeader), sizeof image.descriptor);
    // The blocks come with the image's own tag; the descriptor carries the initialisation's tag.
    image.descriptor.tag = *moduleImage_;
    images_.assign(1, std::move(image));
    session_ = Session::Module;
    currentTag_ = moduleImage_;
    nextOffset_ = 0;
    ModuleInfo erased;
    std::memset(&erased, 0xFF, sizeof erased);
    held_.modules[InfoSelector(*moduleImage_)] = erased;
    return true;
}

// In a main session the tag must name an announced image, and that image's bytes start over.
// Outside one, only a module image may begin: the same tag in an open module session restarts its
// bytes, and any other ends the session and is kept for InitModule.
bool Bootloader::BeginImage(uint32_t tag)
{
    if (session_ == Session::Main)
    {
        const auto image = std::find_if(images_.begin(), images_.end(), [tag](const Image& candidate) {
            return candidate.descriptor.tag == tag;
        });
        if (image == images_.end())
            return false;
        image->received.clear();
    }
    else if (Halvex::BootCode(tag) == Halvex::ModuleImageCode)
    {
        // A module image begins before its boot region is initialised.
        if (session_ == Session::Module && images_.front().descriptor.tag == tag)
            images_.front().received.clear();
        else
            session_ = Session::None;
        moduleImage_ = tag;
    }
    else
        return false;
    currentTag_ = tag;
    nextOffset_ = 0;
    return true;
}

// Blocks must arrive in address order: the word's address must be the image's start plus the bytes
// already received, taken modulo 2^24, with the same image code. Example: start 0x001000 with one
// block received gives 0x001000 + BootBlockSize.
bool Bootloader::Block(uint32_t word, const uint8_t* data)
{
    if (session_ == Session::None || !currentTag_ ||
        Halvex::BootCode(word) != Halvex::BootCode(*currentTag_) ||
        Halvex::BootAddress(word) != ((Halvex::BootAddress(*currentTag_) + nextOffset_) & 0xFFFFFF))
        return false;
    const auto image = std::find_if(images_.begin(), images_.end(), [this](const Image& candidate) {
        return candidate.descriptor.tag == *currentTag_;
    });
    if (image == images_.end() || image->Complete())
        return false;
    image->received.insert(image->received.end(), data, data + Halvex::BootBlockSize);
    nextOffset_ += Halvex::BootBlockSize;
    CommitWhenComplete();
    return true;
}

// Commits nothing until every image is complete; a module commits to the selector derived from its
// image tag.
void Bootloader::CommitWhenComplete()
{
    if (!std::all_of(images_.begin(), images_.end(), [](const Image& image) { return image.Complete(); }))
        return;
    if (session_ == Session::Main)
        held_.firmware = sessionHeader_;
    else
    {
        ModuleInfo module = {};
        module.header = sessionHeader_;
        held_.modules[InfoSelector(images_.front().descriptor.tag)] = module;
    }
    session_ = Session::None;
}

} // namespace vq::sim
