#pragma once
// The isochronous side of a simulated interface: its sample clock, the capture data it sends, the
// playback packets it receives, injected packet and URB faults, and the logs that tests read. Not
// thread-safe: Uac2Device calls it under its own lock.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <vq/kmdf/UsbFunction.h>
#include <vq/sim/Streams.h>
#include <vq/sim/Uac2Description.h>

#include "FunctionLayout.h"
#include "PlaybackLine.h"

namespace vq::sim
{

// Sample frames produced by a clock of `rate` Hz running `ppm` parts per million fast, counted from
// an anchor microframe; a change of rate or offset moves the anchor and keeps the count.
class SampleClock
{
public:
    void Restart(uint64_t microframe, uint32_t rate, int32_t ppm);
    void Change(uint64_t microframe, uint32_t rate, int32_t ppm);
    uint64_t FramesBefore(uint64_t microframe) const;
    // Samples per microframe in 16.16 fixed point.
    uint32_t SamplesPerMicroframe() const;
    int32_t Ppm() const { return ppm_; }

private:
    uint64_t anchor_ = 0;
    uint64_t framesAtAnchor_ = 0;
    uint32_t rate_ = 0;
    int32_t ppm_ = 0;
};

class StreamEndpoints
{
public:
    SampleClock clock;
    CaptureGenerator generator;

    // A new enumeration: the clock starts again from 0, the streams are idle.
    void Restart(uint64_t microframe, uint32_t rate, int32_t ppm);
    void PlaybackSettingSelected();
    // The sample frame of the playback setting, which the loopback's frames are kept in; a new one
    // forgets what was played in the old one.
    void PlaybackFormat(unsigned channels, unsigned subslotSize);

    std::optional<kmdf::IsochronousFault> Submitted(const kmdf::IsochronousTransfer& transfer);
    // A packet of the data endpoint `use` names, in the sample frames of its setting.
    kmdf::IsochronousPacketResult Packet(const Uac2Description& description, const EndpointUse& use,
                                         uint64_t microframe, uint8_t* data, uint32_t length);
    void Completed(const kmdf::IsochronousTransfer& transfer, uint32_t status, uint32_t usbdStatus,
                   uint64_t microframe);

    void FailPackets(uint8_t endpoint, uint32_t usbdStatus, int count);
    void FailUrbs(uint8_t endpoint, uint32_t status, uint32_t usbdStatus, int count);
    void ClearFaults();

    const std::deque<PlaybackPacket>& Playback() const { return playback_; }
    const std::deque<CapturePacket>& Capture() const { return capture_; }
    const std::deque<UrbRecord>& Urbs() const { return urbs_; }
    size_t InFlight(uint8_t endpoint) const;
    int64_t Backlog() const;
    void ClearLogs();
    void SetLogLimit(size_t entries);

private:
    struct PacketFault
    {
        uint8_t endpoint;
        uint32_t usbdStatus;
        int remaining;
    };
    struct UrbFault
    {
        uint8_t endpoint;
        kmdf::IsochronousFault fault;
        int remaining;
    };

    template <typename Fault> static std::optional<Fault> Take(std::vector<Fault>& faults, uint8_t endpoint);
    template <typename Entry> void Keep(std::deque<Entry>& log, Entry entry);
    void FillCapture(const Uac2Description& description, const StreamSetting& setting, uint64_t first,
                     uint32_t frames, uint8_t* out);

    std::vector<PacketFault> packetFaults_;
    std::vector<UrbFault> urbFaults_;
    std::deque<PlaybackPacket> playback_;
    std::deque<CapturePacket> capture_;
    std::deque<UrbRecord> urbs_;
    size_t logLimit_ = 1 << 18;
    // Playback backlog: frames received, and where the clock stood at the first packet.
    bool playbackStarted_ = false;
    uint64_t playbackStartFrame_ = 0;
    uint64_t playbackReceived_ = 0;
    uint64_t lastPlaybackMicroframe_ = 0;
    PlaybackLine played_; // what the loopback hands back
    // The sample frame of the playback setting that the loopback's frames arrived in.
    unsigned playedChannels_ = 0;
    unsigned playedSubslot_ = 0;
};

} // namespace vq::sim
