/*
 * Simulates a USB Audio Class 2 device for the driver tests. Control requests, isochronous packets
 * and plug events arrive from a kmdf::UsbPort and are answered from a Uac2Description plus live
 * state (sample rate, state block, level motion, held levels) that setters change under one mutex.
 * Control requests pass through injected failures, then scripted replies, then the standard, class
 * or vendor handlers, and each one is logged with its outcome. A new description or a firmware
 * launch is kept pending and applied only when the port detaches. Attach restarts the streams,
 * which StreamEndpoints runs against the FunctionLayout built from the description.
 */
#include <vq/sim/Uac2Device.h>

#include <algorithm>
#include <cstring>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/DescriptorBuilder.h>
#include <vq/sim/InterfaceState.h>

#include <halvex/Models.h>
#include <halvex/StateBlockLayout.h>
#include <halvex/VendorRequestCodes.h>

#include "FunctionLayout.h"
#include "StreamEndpoints.h"

namespace vq::sim
{
namespace
{
using kmdf::ControlOutcome;
using kmdf::SetupPacket;

// UAC2 request codes CUR and RANGE; the sampling-frequency control selector sits in the high byte
// of wValue with channel 0 in the low byte, giving 0x0100.
constexpr uint8_t RequestCur = 0x01;
constexpr uint8_t RequestRange = 0x02;
constexpr uint16_t SamplingFrequencyControl = 0x0100;
using Halvex::MeasuredRateRequest;
using Halvex::StateBlockRequest;
// Channel count per ADAT mode index, read when a pending mode is applied at attach: mode 2 gives 8
// channels, mode 0 none.
constexpr uint8_t AdatChannelsOfMode[] = {0, 4, 8};

// A failed request with the USB stall PID status and nothing transferred; each request no handler
// accepts ends here.
ControlOutcome Stall()
{
    return {nt::Unsuccessful, nt::UsbdStallPid, 0};
}

// Copies at most wLength bytes of the reply, so a short host buffer truncates it: an 18-byte
// descriptor read with wLength 8 transfers and reports 8. An empty reply or a zero wLength copies
// nothing and leaves data untouched.
ControlOutcome Reply(const std::vector<uint8_t>& bytes, const SetupPacket& setup, uint8_t* data)
{
    size_t count = std::min<size_t>(bytes.size(), setup.wLength);
    if (count != 0)
        std::memcpy(data, bytes.data(), count);
    return {nt::Success, 0, static_cast<uint32_t>(count)};
}

// The older firmware of Nimbra 1 and 2 (up to 1.2) reports the left headphone's overload elsewhere.
bool OlderLayout(uint16_t productId, const std::vector<uint8_t>& block)
{
    namespace Model = Halvex::Model;
    // Only these two product ids are checked; any other product, or a block shorter than four
    // bytes, counts as the current layout.
    if ((productId != Model::ProductIdOf(Model::Nimbra1) &&
         productId != Model::ProductIdOf(Model::Nimbra2)) ||
        block.size() < 4)
        return false;
    namespace Block = Halvex::StateBlockLayout;
    // Firmware major and minor are little-endian 16-bit words in the block. Major 0, or major 1
    // with minor 0 to 2, counts as older, so 1.2 is older while 1.3 and 2.0 are not.
    const unsigned major = block[Block::FirmwareMajor] | block[Block::FirmwareMajor + 1] << 8;
    const unsigned minor = block[Block::FirmwareMinor] | block[Block::FirmwareMinor + 1] << 8;
    return major == 0 || (major == 1 && minor <= 2);
}

// The (interface, alternate setting) pairs that a configuration descriptor declares.
bool DeclaresSetting(const std::vector<uint8_t>& configuration, uint8_t number, uint8_t alternate)
{
    // Walks the descriptors by their bLength byte; two bytes, length and type, must remain before
    // a descriptor is read.
    for (size_t offset = 0; offset + 2 <= configuration.size();)
    {
        uint8_t length = configuration[offset];
        // A length below 2 would never advance the offset, and one that runs past the end would
        // read out of range, so either ends the walk as not declared.
        if (length < 2 || offset + length > configuration.size())
            return false;
        // Type 0x04 is an interface descriptor, whose standard length is 9; its bytes 2 and 3 are
        // bInterfaceNumber and bAlternateSetting.
        if (configuration[offset + 1] == 0x04 && length >= 9 && configuration[offset + 2] == number &&
            configuration[offset + 3] == alternate)
            return true;
        offset += length;
    }
    return false;
}
} // namespace

// Each unset field is a wildcard, so an empty match accepts every packet, and a match with only
// bRequest set accepts that request with any value or index.
bool RequestMatch::Matches(const SetupPacket& setup) const
{
    return (!bmRequestType || *bmRequestType == setup.bmRequestType) &&
           (!bRequest || *bRequest == setup.bRequest) && (!wValue || *wValue == setup.wValue) &&
           (!wIndex || *wIndex == setup.wIndex);
}

// The later initializers read description_ after it has been moved in, which needs description_
// declared before them, since members initialize in declaration order; the live copies start equal
// to the description.
Uac2Device::Uac2Device(Uac2Description description)
    : description_(std::move(description)), sampleRate_(description_.sampleRate),
      stateBlock_(description_.stateBlock), motion_(description_.levels),
      fixedLevels_(description_.fixedLevels), streams_(std::make_unique<StreamEndpoints>())
{
    DescriptionChanged();
}

// Rebuilds the endpoint layout from the current description and replaces the bootloader with a
// fresh copy of the described one, or with none, so any bootloader progress is lost.
void Uac2Device::DescriptionChanged()
{
    layout_ = std::make_unique<FunctionLayout>(FunctionLayout::Of(description_));
    bootloader_ = description_.bootloader ? std::make_unique<Bootloader>(*description_.bootloader) : nullptr;
}

Uac2Device::~Uac2Device() = default;

const Uac2Description& Uac2Device::Description() const
{
    std::lock_guard lock(mutex_);
    return description_;
}

// While plugged, the description waits in pending_ and is applied when the port detaches; a second
// call before then replaces the first. While unplugged it applies at once.
void Uac2Device::UpdateDescription(Uac2Description description)
{
    std::lock_guard lock(mutex_);
    pending_ = std::move(description);
    if (port_ == nullptr)
        TakePendingDescription();
}

// Caller holds mutex_. Applying a description resets the sample rate, state block, level motion
// and held levels to its values, discarding changes made through the setters or vendor writes.
void Uac2Device::TakePendingDescription()
{
    if (!pending_)
        return;
    description_ = std::move(*pending_);
    pending_.reset();
    sampleRate_ = description_.sampleRate;
    stateBlock_ = description_.stateBlock;
    motion_ = description_.levels;
    fixedLevels_ = description_.fixedLevels;
    DescriptionChanged();
}

uint32_t Uac2Device::SampleRate() const
{
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

void Uac2Device::SetSampleRate(uint32_t rate)
{
    std::lock_guard lock(mutex_);
    sampleRate_ = rate;
}

std::vector<uint8_t> Uac2Device::StateBlock() const
{
    std::lock_guard lock(mutex_);
    return ReportedBlock();
}

// Caller holds mutex_. Works on a copy, so the stored block never holds the written levels; the
// levels follow the port's current microframe, or microframe 0 while unplugged.
std::vector<uint8_t> Uac2Device::ReportedBlock() const
{
    std::vector<uint8_t> block = stateBlock_;
    WriteLevels(block, motion_, fixedLevels_, port_ != nullptr ? port_->Clock().Microframe() : 0,
                OlderLayout(description_.productId, block));
    return block;
}

LevelMotion Uac2Device::Motion() const
{
    std::lock_guard lock(mutex_);
    return motion_;
}

void Uac2Device::SetLevelMotion(const LevelMotion& motion)
{
    std::lock_guard lock(mutex_);
    motion_ = motion;
}

// A held value with neither a level nor an overload releases that meter channel instead of storing
// it.
void Uac2Device::HoldLevel(Meter meter, unsigned channel, const FixedLevel& held)
{
    std::lock_guard lock(mutex_);
    if (held.level || held.overload)
        fixedLevels_[{meter, channel}] = held;
    else
        fixedLevels_.erase({meter, channel});
}

void Uac2Device::ReleaseLevels()
{
    std::lock_guard lock(mutex_);
    fixedLevels_.clear();
}

void Uac2Device::SetStateBlock(std::vector<uint8_t> block)
{
    std::lock_guard lock(mutex_);
    stateBlock_ = std::move(block);
}

void Uac2Device::ChangeStateBlock(const std::function<void(std::vector<uint8_t>&)>& change)
{
    std::lock_guard lock(mutex_);
    change(stateBlock_);
}

void Uac2Device::SetVendorReply(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> reply)
{
    std::lock_guard lock(mutex_);
    vendorReplies_[{request, value, index}] = std::move(reply);
}

void Uac2Device::SetVendorHandler(VendorHandler handler)
{
    std::lock_guard lock(mutex_);
    vendorHandler_ = std::move(handler);
}

void Uac2Device::SetRequestObserver(RequestObserver observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

uint8_t Uac2Device::Configuration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

uint8_t Uac2Device::AlternateSetting(uint8_t interfaceNumber) const
{
    std::lock_guard lock(mutex_);
    auto found = alternateSettings_.find(interfaceNumber);
    return found != alternateSettings_.end() ? found->second : 0;
}

uint64_t Uac2Device::Enumerations() const
{
    std::lock_guard lock(mutex_);
    return enumerations_;
}

// A count of zero adds nothing. TakeFailure only counts down positive counts, so a negative count
// fails every matching request until ClearFailures.
void Uac2Device::InjectFailure(const RequestMatch& match, uint32_t status, int count, uint32_t usbdStatus)
{
    if (count == 0)
        return;
    std::lock_guard lock(mutex_);
    failures_.push_back({match, status, usbdStatus, count});
}

void Uac2Device::ClearFailures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
}

const RequestLog& Uac2Device::Log() const
{
    return log_;
}

RequestLog& Uac2Device::Log()
{
    return log_;
}

std::optional<BootloaderState> Uac2Device::BootloaderHolds() const
{
    std::lock_guard lock(mutex_);
    if (!bootloader_)
        return std::nullopt;
    return bootloader_->State();
}

// The change runs under mutex_; without a bootloader it is not called and the result is false.
bool Uac2Device::ChangeBootloader(const std::function<void(Bootloader&)>& change)
{
    std::lock_guard lock(mutex_);
    if (!bootloader_)
        return false;
    change(*bootloader_);
    return true;
}

// Caller holds mutex_ and bootloader_ is set. The firmware name picks a preset; without held
// firmware or a known name there is nothing to launch.
std::optional<Uac2Description> Uac2Device::LaunchedDescription() const
{
    const FirmwareHeader firmware = bootloader_->State().firmware;
    const auto model = HoldsFirmware(firmware) ? PresetNamedBy(FirmwareName(firmware)) : std::nullopt;
    if (!model)
        return std::nullopt;
    Uac2Description launched = Preset(*model);
    // Name, serial and vendor id carry over from the running description, so the instance keeps
    // its serial while the product id comes from the preset; the identity reply is rebuilt with
    // that product id's low byte.
    launched.name = description_.name;
    launched.serial = description_.serial;
    launched.vendorId = description_.vendorId;
    launched.identity = IdentityReply(launched.serial, launched.productId & 0xFF);
    // The state block reports the version the firmware's header names; the header has no revision.
    const uint8_t version[8] = {static_cast<uint8_t>(firmware.versionMajor),
                                static_cast<uint8_t>(firmware.versionMajor >> 8),
                                static_cast<uint8_t>(firmware.versionMinor),
                                static_cast<uint8_t>(firmware.versionMinor >> 8),
                                0,
                                0,
                                0,
                                0};
    // Major, then minor, as little-endian 16-bit words in the first eight bytes: version 2.1 gives
    // 02 00 01 00 00 00 00 00.
    std::copy(std::begin(version), std::end(version), launched.stateBlock.begin());
    return launched;
}

void Uac2Device::Reenumerate()
{
    std::lock_guard lock(mutex_);
    if (port_ != nullptr)
        port_->Reenumerate();
}

bool Uac2Device::Plugged() const
{
    std::lock_guard lock(mutex_);
    return port_ != nullptr;
}

std::vector<uint8_t> Uac2Device::DeviceDescriptor() const
{
    std::lock_guard lock(mutex_);
    return BuildDeviceDescriptor(description_);
}

std::vector<uint8_t> Uac2Device::ConfigurationDescriptor() const
{
    std::lock_guard lock(mutex_);
    return BuildConfigurationDescriptor(description_);
}

std::string Uac2Device::InstanceId() const
{
    std::lock_guard lock(mutex_);
    return description_.serial;
}

// A null port is an unplug: port_ clears first, then a pending description or a bootloader restart
// takes effect before the bus attaches the device again.
void Uac2Device::Attach(kmdf::UsbPort* port)
{
    std::lock_guard lock(mutex_);
    port_ = port;
    if (port == nullptr)
    {
        // The interface leaves the bus as it is and comes back as described: the bus reads its device
        // descriptor before it attaches it again.
        if (pending_)
            TakePendingDescription();
        else if (bootloader_)
            bootloader_->Restart();
        return;
    }
    // Each attach counts as one enumeration, and Control stamps every logged request with the
    // current count.
    ++enumerations_;
    // The stream clock restarts at the port's current microframe with the current rate and the
    // description's ppm offset.
    streams_->Restart(port->Clock().Microframe(), sampleRate_, description_.clockPpm);
    streams_->PlaybackFormat(description_.playbackChannels, description_.subslotSize);
    // A new mode takes effect as the interface starts again.
    if (pendingAdatMode_)
    {
        // A description without ADAT ports gets 0 channels, whatever mode was written.
        SetAdatChannels(stateBlock_, description_.adatPorts ? AdatChannelsOfMode[*pendingAdatMode_] : 0);
        pendingAdatMode_.reset();
    }
    // A fresh enumeration starts unconfigured, with every interface back at alternate 0.
    configuration_ = 0;
    alternateSettings_.clear();
}

// Caller holds mutex_. Failures are checked in insertion order and the first match wins; the copy
// is taken before the count drops, and the entry is removed once its positive count reaches zero.
std::optional<Uac2Device::Failure> Uac2Device::TakeFailure(const SetupPacket& setup)
{
    for (auto it = failures_.begin(); it != failures_.end(); ++it)
    {
        if (!it->match.Matches(setup))
            continue;
        Failure failure = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            failures_.erase(it);
        return failure;
    }
    return std::nullopt;
}

// Caller holds mutex_. OUT requests are never scripted. The first matching script serves its
// replies in order and is removed with its last reply; ScriptReplies refuses empty lists, so
// front() always has an element here.
std::optional<std::vector<uint8_t>> Uac2Device::TakeScriptedReply(const SetupPacket& setup)
{
    if (!setup.IsIn())
        return std::nullopt;
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it)
    {
        if (!it->match.Matches(setup))
            continue;
        std::vector<uint8_t> reply = std::move(it->replies.front());
        it->replies.pop_front();
        if (it->replies.empty())
            scripts_.erase(it);
        return reply;
    }
    return std::nullopt;
}

void Uac2Device::ScriptReplies(const RequestMatch& match, std::vector<std::vector<uint8_t>> replies)
{
    if (replies.empty())
        return;
    std::lock_guard lock(mutex_);
    scripts_.push_back(
        {match, {std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end())}});
}

// Queued packets replace the result of IN isochronous packets, one per packet, in order.
void Uac2Device::ScriptCapturePackets(std::vector<ScriptedPacket> packets)
{
    std::lock_guard lock(mutex_);
    scriptedCapture_.insert(scriptedCapture_.end(), packets.begin(), packets.end());
}

kmdf::ControlOutcome Uac2Device::Control(const SetupPacket& setup, uint8_t* data)
{
    std::unique_lock lock(mutex_);
    ControlRecord record;
    record.enumeration = enumerations_;
    record.microframe = port_ != nullptr ? port_->Clock().Microframe() : 0;
    record.setup = setup.Bytes();
    // OUT data is logged as sent; IN data is logged after the handler fills it, and only as many
    // bytes as were transferred.
    if (!setup.IsIn() && setup.wLength != 0 && data != nullptr)
        record.data.assign(data, data + setup.wLength);
    bool reenumerate = false;
    ControlOutcome outcome;
    // An injected failure wins over a scripted reply and consumes nothing from the script;
    // scripted replies win over the built-in handlers.
    if (auto failure = TakeFailure(setup))
        outcome = {failure->status, failure->usbdStatus, 0};
    else if (auto scripted = TakeScriptedReply(setup))
        outcome = Reply(*scripted, setup, data);
    else
        outcome = Answer(setup, data, reenumerate);
    if (setup.IsIn() && outcome.transferred != 0)
        record.data.assign(data, data + outcome.transferred);
    record.status = outcome.status;
    record.usbdStatus = outcome.usbdStatus;
    record.transferred = outcome.transferred;
    // The observer gets this record alone: a copy of the whole log per request would grow with it.
    const ControlRecord kept = log_.Add(std::move(record));
    // The observer runs with mutex_ still held.
    if (observer_)
        observer_(kept);
    // A re-enumeration asked for by a vendor request happens only after the request is logged, and
    // only if it succeeded and the device is plugged.
    if (reenumerate && nt::IsSuccess(outcome.status) && port_ != nullptr)
        port_->Reenumerate();
    return outcome;
}

kmdf::ControlOutcome Uac2Device::Answer(const SetupPacket& setup, uint8_t* data, bool& reenumerate)
{
    // Bits 5 and 6 of bmRequestType hold the request type: standard, class or vendor, with 0x60
    // reserved, which stalls.
    switch (setup.bmRequestType & 0x60)
    {
    case 0x00:
        return Standard(setup, data);
    case 0x20:
        return Class(setup, data);
    case 0x40:
        return Vendor(setup, data, reenumerate);
    default:
        return Stall();
    }
}

kmdf::ControlOutcome Uac2Device::Standard(const SetupPacket& setup, uint8_t* data)
{
    // SET_CONFIGURATION accepts any value without checking the descriptor and drops all alternate
    // settings.
    if (setup.bmRequestType == 0x00 && setup.bRequest == 0x09)
    {
        configuration_ = static_cast<uint8_t>(setup.wValue);
        alternateSettings_.clear();
        return {nt::Success, 0, 0};
    }
    // SET_INTERFACE to an interface recipient: the pair must appear in the configuration
    // descriptor, or the request stalls and the previous setting stays.
    if (setup.bmRequestType == 0x01 && setup.bRequest == 0x0B)
    {
        auto number = static_cast<uint8_t>(setup.wIndex);
        auto alternate = static_cast<uint8_t>(setup.wValue);
        if (!DeclaresSetting(BuildConfigurationDescriptor(description_), number, alternate))
            return Stall();
        alternateSettings_[number] = alternate;
        // Only a nonzero alternate that the layout knows as a playback setting switches the
        // playback stream's format; other settings only record the choice.
        if (const StreamSetting* playback =
                alternate != 0 ? layout_->PlaybackSetting(number, alternate) : nullptr)
        {
            streams_->PlaybackSettingSelected();
            streams_->PlaybackFormat(playback->channels, playback->subslotSize);
        }
        return {nt::Success, 0, 0};
    }
    // GET_DESCRIPTOR: the high byte of wValue is the descriptor type, the low byte the string
    // index, and wIndex the language id; unknown types or strings stall.
    if (setup.bmRequestType == 0x80 && setup.bRequest == 0x06)
    {
        switch (setup.wValue >> 8)
        {
        case 0x01:
            return Reply(BuildDeviceDescriptor(description_), setup, data);
        case 0x02:
            return Reply(BuildConfigurationDescriptor(description_), setup, data);
        case 0x03:
            if (auto text =
                    BuildStringDescriptor(description_, static_cast<uint8_t>(setup.wValue), setup.wIndex))
                return Reply(*text, setup, data);
            return Stall();
        default:
            return Stall();
        }
    }
    return Stall();
}

// With no ranges declared, any nonzero rate is taken. A range with res 0 accepts only its min or
// max: 44100..48000 takes 44100 and 48000 but not 46000. Otherwise the rate must lie in the range
// on a res step from min: 8000..48000 with res 4000 takes 12000 but not 10000.
bool Uac2Device::IsSupportedRate(uint32_t rate) const
{
    if (description_.rates.empty())
        return rate != 0;
    for (const auto& range : description_.rates)
    {
        if (range.res == 0 ? (rate == range.min || rate == range.max)
                           : (rate >= range.min && rate <= range.max && (rate - range.min) % range.res == 0))
            return true;
    }
    return false;
}

kmdf::ControlOutcome Uac2Device::Class(const SetupPacket& setup, uint8_t* data)
{
    auto entity = static_cast<uint8_t>(setup.wIndex >> 8);
    // The recipient must be an interface and wIndex's low byte the control interface; the high
    // byte names the entity, which must be a clock source.
    bool toControlInterface = (setup.bmRequestType & 0x1F) == 0x01 &&
                              layout_->ControlInterface() == static_cast<uint8_t>(setup.wIndex);
    if (!toControlInterface || setup.wValue != SamplingFrequencyControl || !layout_->IsClockSource(entity))
        return Stall();
    if (setup.bmRequestType == 0xA1 && setup.bRequest == RequestCur)
    {
        // CUR returns the rate as four little-endian bytes: 48000 gives 80 BB 00 00.
        std::vector<uint8_t> rate = {
            static_cast<uint8_t>(sampleRate_), static_cast<uint8_t>(sampleRate_ >> 8),
            static_cast<uint8_t>(sampleRate_ >> 16), static_cast<uint8_t>(sampleRate_ >> 24)};
        return Reply(rate, setup, data);
    }
    if (setup.bmRequestType == 0xA1 && setup.bRequest == RequestRange)
        return Reply(BuildRangeBlock(description_), setup, data);
    // SET CUR needs the four rate bytes; a shorter data stage stalls.
    if (setup.bmRequestType == 0x21 && setup.bRequest == RequestCur && setup.wLength >= 4)
    {
        // The top byte is widened before shifting, since a uint8_t promotes to int and a value of
        // 0x80 or more shifted by 24 would not fit.
        uint32_t rate = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
        if (!IsSupportedRate(rate))
            return Stall();
        sampleRate_ = rate;
        // While unplugged only the stored rate changes, and the stream clock picks it up at the
        // next attach; the clock keeps its ppm.
        if (port_ != nullptr)
            streams_->clock.Change(port_->Clock().Microframe(), rate, streams_->clock.Ppm());
        // The transferred count is wLength, which may exceed the four bytes read.
        return {nt::Success, 0, setup.wLength};
    }
    return Stall();
}

kmdf::ControlOutcome Uac2Device::Vendor(const SetupPacket& setup, uint8_t* data, bool& reenumerate)
{
    // A handler that returns a value takes the request entirely, ahead of the bootloader and the
    // state block.
    if (vendorHandler_)
        if (auto handled = vendorHandler_(setup, data))
            return *handled;
    // The identity word is answered from the description even while a bootloader is present, so
    // identity reads never reach the bootloader.
    const bool identity = setup.IsIn() && setup.bRequest == Halvex::BootRequestCode &&
                          setup.wValue == Halvex::BootValue(Halvex::BootIdentityWord) &&
                          setup.wIndex == Halvex::BootIndex(Halvex::BootIdentityWord);
    if (bootloader_ && setup.bRequest == Halvex::BootRequestCode && !identity)
    {
        const Bootloader::Outcome outcome = bootloader_->Request(setup, data);
        // The pending description takes effect at Attach(nullptr) after Control re-enumerates the
        // port; with no launched description, the same unplug restarts the bootloader instead.
        if (outcome.launch)
        {
            // Firmware that names a model starts as that model; without it the bootloader starts again.
            if (auto launched = LaunchedDescription())
                pending_ = std::move(launched);
            reenumerate = true;
        }
        return outcome.transfer;
    }
    if (!setup.IsIn())
    {
        // Each vendor OUT request reports success with wLength transferred, whatever
        // ApplyVendorSetting did with it.
        SettingOutcome outcome =
            ApplyVendorSetting(stateBlock_, setup.bRequest, setup.wValue, setup.wIndex, data, setup.wLength);
        reenumerate = outcome.reenumerate;
        // An ADAT mode change waits in pendingAdatMode_ until the next attach.
        if (outcome.adatMode)
            pendingAdatMode_ = outcome.adatMode;
        return {nt::Success, 0, setup.wLength};
    }
    // The state block is read only with value and index 0, and it carries the levels merged in as
    // StateBlock does.
    if (setup.bRequest == StateBlockRequest && setup.wValue == 0 && setup.wIndex == 0)
        return Reply(ReportedBlock(), setup, data);
    if (identity)
        return Reply({description_.identity.begin(), description_.identity.end()}, setup, data);
    // Measured-rate replies come first from the scripted queue, then from a fixed reply in the
    // description, and only then from the stream clock's samples per microframe combined with the
    // rate generation.
    if (setup.bRequest == MeasuredRateRequest)
    {
        if (!scriptedRates_.empty())
        {
            std::vector<uint8_t> reply = std::move(scriptedRates_.front());
            scriptedRates_.pop_front();
            return Reply(reply, setup, data);
        }
        const auto reply = description_.measuredRate.value_or(
            MeasuredRateReply(streams_->clock.SamplesPerMicroframe(), rateGeneration_));
        return Reply({reply.begin(), reply.end()}, setup, data);
    }
    // Any other IN vendor request needs an entry from SetVendorReply with exactly this request,
    // value and index.
    auto found = vendorReplies_.find({setup.bRequest, setup.wValue, setup.wIndex});
    if (found != vendorReplies_.end())
        return Reply(found->second, setup, data);
    return Stall();
}

// Storing the ppm in the description lets the next attach restart the clock with it; the clock
// change starts at the current microframe, or at 0 while unplugged.
void Uac2Device::SetClockPpm(int32_t ppm)
{
    std::lock_guard lock(mutex_);
    description_.clockPpm = ppm;
    streams_->clock.Change(port_ != nullptr ? port_->Clock().Microframe() : 0, sampleRate_, ppm);
}

uint64_t Uac2Device::SampleClock(uint64_t microframe) const
{
    std::lock_guard lock(mutex_);
    return streams_->clock.FramesBefore(microframe);
}

void Uac2Device::SetCaptureGenerator(CaptureGenerator generator)
{
    std::lock_guard lock(mutex_);
    streams_->generator = std::move(generator);
}

void Uac2Device::ScriptMeasuredRate(std::vector<std::vector<uint8_t>> replies)
{
    std::lock_guard lock(mutex_);
    for (auto& reply : replies)
        scriptedRates_.push_back(std::move(reply));
}

void Uac2Device::SetRateGeneration(uint32_t generation)
{
    std::lock_guard lock(mutex_);
    rateGeneration_ = generation;
}

uint32_t Uac2Device::MeasuredSamplesPerMicroframe() const
{
    std::lock_guard lock(mutex_);
    return streams_->clock.SamplesPerMicroframe();
}

void Uac2Device::FailPackets(uint8_t endpoint, uint32_t usbdStatus, int count)
{
    std::lock_guard lock(mutex_);
    streams_->FailPackets(endpoint, usbdStatus, count);
}

void Uac2Device::FailUrbs(uint8_t endpoint, uint32_t status, uint32_t usbdStatus, int count)
{
    std::lock_guard lock(mutex_);
    streams_->FailUrbs(endpoint, status, usbdStatus, count);
}

void Uac2Device::ClearStreamFaults()
{
    std::lock_guard lock(mutex_);
    streams_->ClearFaults();
}

std::vector<PlaybackPacket> Uac2Device::PlaybackPackets() const
{
    std::lock_guard lock(mutex_);
    return {streams_->Playback().begin(), streams_->Playback().end()};
}

// Samples are interleaved per frame, with channels times subslot bytes in each frame. With 2
// channels of 3-byte subslots a frame is 6 bytes and channel 1's sample starts 3 bytes in; a
// trailing partial frame is dropped, and packets without that channel or with subslot 0 are
// skipped.
std::vector<int32_t> Uac2Device::PlaybackSamples(unsigned channel) const
{
    std::lock_guard lock(mutex_);
    std::vector<int32_t> samples;
    for (const auto& packet : streams_->Playback())
    {
        const unsigned subslot = packet.subslotSize;
        if (channel >= packet.channels || subslot == 0)
            continue;
        const size_t frameBytes = static_cast<size_t>(subslot) * packet.channels;
        for (size_t at = 0; at + frameBytes <= packet.bytes.size(); at += frameBytes)
            samples.push_back(SubslotSample(&packet.bytes[at + channel * subslot], subslot));
    }
    return samples;
}

std::vector<CapturePacket> Uac2Device::CapturePackets() const
{
    std::lock_guard lock(mutex_);
    return {streams_->Capture().begin(), streams_->Capture().end()};
}

std::vector<UrbRecord> Uac2Device::Urbs() const
{
    std::lock_guard lock(mutex_);
    return {streams_->Urbs().begin(), streams_->Urbs().end()};
}

size_t Uac2Device::UrbsInFlight(uint8_t endpoint) const
{
    std::lock_guard lock(mutex_);
    return streams_->InFlight(endpoint);
}

int64_t Uac2Device::PlaybackBacklog() const
{
    std::lock_guard lock(mutex_);
    return streams_->Backlog();
}

void Uac2Device::ClearStreamLogs()
{
    std::lock_guard lock(mutex_);
    streams_->ClearLogs();
}

void Uac2Device::SetStreamLogLimit(size_t entries)
{
    std::lock_guard lock(mutex_);
    streams_->SetLogLimit(entries);
}

std::optional<kmdf::IsochronousFault> Uac2Device::IsochronousSubmitted(
    const kmdf::IsochronousTransfer& transfer)
{
    std::lock_guard lock(mutex_);
    return streams_->Submitted(transfer);
}

kmdf::IsochronousPacketResult Uac2Device::IsochronousPacket(uint8_t endpoint, uint64_t microframe,
                                                            uint8_t* data, uint32_t length)
{
    std::lock_guard lock(mutex_);
    // An endpoint absent from the current alternate settings is not served: its packet reports
    // not-accessed with no bytes.
    const auto use = layout_->Find(endpoint, alternateSettings_);
    if (!use)
        return {nt::UsbdIsoNotAccessedByHw, 0};
    auto result = streams_->Packet(description_, *use, microframe, data, length);
    // OUT endpoints (bit 7 clear), and IN packets with no queued script, keep the stream's result.
    if ((endpoint & 0x80) == 0 || scriptedCapture_.empty())
        return result;
    const ScriptedPacket scripted = scriptedCapture_.front();
    scriptedCapture_.pop_front();
    // The scripted length is capped at the buffer and its status replaces the stream's; bytes
    // beyond what the stream wrote are filled. With 100 written, a scripted 150 and a 200-byte
    // buffer, 150 bytes are reported and bytes 100 to 149 are filled.
    const uint32_t carried = std::min(scripted.length, length);
    if (carried > result.length)
        std::memset(data + result.length, 0x5A, carried - result.length);
    return {scripted.usbdStatus, carried};
}

void Uac2Device::IsochronousCompleted(const kmdf::IsochronousTransfer& transfer, uint32_t status,
                                      uint32_t usbdStatus, uint64_t microframe)
{
    std::lock_guard lock(mutex_);
    streams_->Completed(transfer, status, usbdStatus, microframe);
}

} // namespace vq::sim
