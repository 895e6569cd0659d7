#pragma once
// A simulated USB Audio Class 2.0 interface on the simulated bus: its descriptors, its control
// endpoint (clock requests, state block, identity, measured rate, vendor requests that change the
// state block, the mode request after which it re-enumerates), injected failures, and a log of every
// control request it received.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <vq/kmdf/HostSync.h>
#include <vq/kmdf/UsbFunction.h>
#include <vq/sim/RequestLog.h>
#include <vq/sim/Streams.h>
#include <vq/sim/Uac2Description.h>

namespace vq::sim
{

class StreamEndpoints;
class FunctionLayout;

// Which requests an injected failure hits; an empty field matches anything.
struct RequestMatch
{
    std::optional<uint8_t> bmRequestType = std::nullopt;
    std::optional<uint8_t> bRequest = std::nullopt;
    std::optional<uint16_t> wValue = std::nullopt;
    std::optional<uint16_t> wIndex = std::nullopt;

    bool Matches(const kmdf::SetupPacket& setup) const;
};

class Uac2Device final : public kmdf::UsbFunction
{
public:
    // Runs before the built-in handling of a vendor request; an empty result lets it through.
    using VendorHandler =
        std::function<std::optional<kmdf::ControlOutcome>(const kmdf::SetupPacket&, uint8_t*)>;
    // Sees every request after it was answered (and logged).
    using RequestObserver = std::function<void(const ControlRecord&)>;

    explicit Uac2Device(Uac2Description description);
    ~Uac2Device() override;

    const Uac2Description& Description() const;
    // A new description takes effect at the next enumeration (a firmware that changes its mode): when the
    // interface leaves the bus, or at once while it is unplugged.
    void UpdateDescription(Uac2Description description);

    uint32_t SampleRate() const;
    void SetSampleRate(uint32_t rate);
    // The block as the interface reports it now: what it holds, with its moving and held meters and
    // overloads laid over it at the bus's current microframe.
    std::vector<uint8_t> StateBlock() const;
    void SetStateBlock(std::vector<uint8_t> block);
    // Changes the block in place under the interface's lock, so that no request sees half a change.
    void ChangeStateBlock(const std::function<void(std::vector<uint8_t>&)>& change);
    void SetVendorReply(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> reply);
    void SetVendorHandler(VendorHandler handler);
    // The next IN requests that match (any request: standard, class or vendor) take these replies in
    // order (any length: a longer one is cut to the request's wLength, a shorter one is a short reply);
    // then the interface answers them itself again. An injected failure comes first.
    void ScriptReplies(const RequestMatch& match, std::vector<std::vector<uint8_t>> replies);
    void SetRequestObserver(RequestObserver observer);

    uint8_t Configuration() const;
    uint8_t AlternateSetting(uint8_t interfaceNumber) const;
    uint64_t Enumerations() const;

    // The next `count` requests that match fail with `status` (and `usbdStatus`); count < 0: all.
    void InjectFailure(const RequestMatch& match, uint32_t status, int count = 1, uint32_t usbdStatus = 0);
    void ClearFailures();

    const RequestLog& Log() const;
    RequestLog& Log();

    // Meters that move from now on (the description's `levels` at first), and meters held by hand: a
    // FixedLevel with neither a level nor an overload lets the meter go again.
    LevelMotion Motion() const;
    void SetLevelMotion(const LevelMotion& motion);
    void HoldLevel(Meter meter, unsigned channel, const FixedLevel& held);
    void ReleaseLevels();

    // The bootloader of an interface whose description has one: what it holds, and changes to it (its
    // firmware, modules and faults) made under the interface's lock. Empty, and false, without one.
    std::optional<BootloaderState> BootloaderHolds() const;
    bool ChangeBootloader(const std::function<void(Bootloader&)>& change);

    // Asks the bus to remove and add the interface again, as after the mode request.
    void Reenumerate();
    bool Plugged() const;

    // ---- Isochronous streams (the family's: capture IN endpoint 0x82, playback OUT endpoint 0x01; a
    // raw configuration's: its isochronous data endpoints, in the sample frames of their settings) ----
    // The sample clock: the current sample rate, off by `ppm` parts per million from the next
    // microframe on; it counts sample frames from the interface's enumeration.
    void SetClockPpm(int32_t ppm);
    // Sample frames the clock has produced before `microframe` began.
    uint64_t SampleClock(uint64_t microframe) const;
    // Capture data (empty: CounterSample).
    void SetCaptureGenerator(CaptureGenerator generator);
    // The next polls of the measured rate take these replies in order (any length; a shorter one is a
    // short reply); then the interface answers with its own measurement: its clock's samples per
    // microframe in 16.16 and the generation word.
    void ScriptMeasuredRate(std::vector<std::vector<uint8_t>> replies);
    void SetRateGeneration(uint32_t generation);
    uint32_t MeasuredSamplesPerMicroframe() const;
    // The next capture packets (IN data endpoints) end as these say, in order: each carries `length`
    // bytes (the bus cuts it to the packet's room) with `usbdStatus`, whatever the interface's clock
    // would have given; the bytes the stream would not have filled hold 0x5A. The capture log keeps
    // what the stream produced.
    struct ScriptedPacket
    {
        uint32_t length = 0;
        uint32_t usbdStatus = 0;
    };
    void ScriptCapturePackets(std::vector<ScriptedPacket> packets);
    // The next `count` packets (count < 0: all until cleared) of an endpoint fail with `usbdStatus`
    // and carry nothing; the URB itself completes normally.
    void FailPackets(uint8_t endpoint, uint32_t usbdStatus, int count = 1);
    // The next `count` URBs of an endpoint fail as a whole with `status` and `usbdStatus`.
    void FailUrbs(uint8_t endpoint, uint32_t status, uint32_t usbdStatus, int count = 1);
    void ClearStreamFaults();
    // What the endpoints did, oldest first (each log keeps its newest `StreamLogLimit` entries).
    std::vector<PlaybackPacket> PlaybackPackets() const;
    // One playback channel's samples from every packet that arrived, in order, as left-justified
    // 32-bit values (each packet read in the sample frames of the setting it arrived in).
    std::vector<int32_t> PlaybackSamples(unsigned channel) const;
    std::vector<CapturePacket> CapturePackets() const;
    std::vector<UrbRecord> Urbs() const;
    size_t UrbsInFlight(uint8_t endpoint) const;
    // Sample frames received on the playback endpoint minus those the clock has played since the
    // first packet after the playback setting was selected: the interface's playback backlog.
    int64_t PlaybackBacklog() const;
    void ClearStreamLogs();
    void SetStreamLogLimit(size_t entries);
    static constexpr size_t DefaultStreamLogLimit = 1 << 18;

    // kmdf::UsbFunction
    std::vector<uint8_t> DeviceDescriptor() const override;
    std::vector<uint8_t> ConfigurationDescriptor() const override;
    std::string InstanceId() const override;
    kmdf::ControlOutcome Control(const kmdf::SetupPacket& setup, uint8_t* data) override;
    void Attach(kmdf::UsbPort* port) override;
    std::optional<kmdf::IsochronousFault> IsochronousSubmitted(
        const kmdf::IsochronousTransfer& transfer) override;
    kmdf::IsochronousPacketResult IsochronousPacket(uint8_t endpoint, uint64_t microframe, uint8_t* data,
                                                    uint32_t length) override;
    void IsochronousCompleted(const kmdf::IsochronousTransfer& transfer, uint32_t status, uint32_t usbdStatus,
                              uint64_t microframe) override;

private:
    struct Failure
    {
        RequestMatch match;
        uint32_t status;
        uint32_t usbdStatus;
        int remaining;
    };

    kmdf::ControlOutcome Answer(const kmdf::SetupPacket& setup, uint8_t* data, bool& reenumerate);
    kmdf::ControlOutcome Standard(const kmdf::SetupPacket& setup, uint8_t* data);
    kmdf::ControlOutcome Class(const kmdf::SetupPacket& setup, uint8_t* data);
    kmdf::ControlOutcome Vendor(const kmdf::SetupPacket& setup, uint8_t* data, bool& reenumerate);
    struct Script
    {
        RequestMatch match;
        std::deque<std::vector<uint8_t>> replies;
    };

    std::optional<Failure> TakeFailure(const kmdf::SetupPacket& setup);
    std::optional<std::vector<uint8_t>> TakeScriptedReply(const kmdf::SetupPacket& setup);
    void DescriptionChanged();
    bool IsSupportedRate(uint32_t rate) const;
    std::optional<Uac2Description> LaunchedDescription() const;
    void TakePendingDescription();
    std::vector<uint8_t> ReportedBlock() const;

    // Recursive: a test's vendor handler or observer may call back into the interface.
    mutable vq::kmdf::host::RecursiveMutex mutex_;
    Uac2Description description_;
    std::unique_ptr<FunctionLayout> layout_; // where description_ answers
    std::optional<Uac2Description> pending_;
    uint32_t sampleRate_;
    std::vector<uint8_t> stateBlock_;
    LevelMotion motion_;
    FixedLevels fixedLevels_;
    std::optional<uint8_t> pendingAdatMode_; // set by the mode request, applied at the next enumeration
    std::map<std::tuple<uint8_t, uint16_t, uint16_t>, std::vector<uint8_t>> vendorReplies_;
    VendorHandler vendorHandler_;
    RequestObserver observer_;
    uint8_t configuration_ = 0;
    std::map<uint8_t, uint8_t> alternateSettings_;
    uint64_t enumerations_ = 0;
    std::vector<Failure> failures_;
    RequestLog log_;
    kmdf::UsbPort* port_ = nullptr;
    std::unique_ptr<StreamEndpoints> streams_;
    std::unique_ptr<Bootloader> bootloader_;
    std::deque<std::vector<uint8_t>> scriptedRates_;
    std::vector<Script> scripts_;
    std::deque<ScriptedPacket> scriptedCapture_;
    uint32_t rateGeneration_ = 0;
};

} // namespace vq::sim
