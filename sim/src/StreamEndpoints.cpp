/*
 * Simulates the isochronous data endpoints of an audio interface on a microframe timeline.
 * SampleClock turns elapsed microframes into a count of sample frames at a rate with a
 * parts-per-million offset, and every capture and backlog figure is derived from that count.
 * StreamEndpoints receives each submitted URB and each packet: capture packets are filled with
 * generated words or with looped-back playback audio, and playback packets feed the loopback line
 * and a backlog counter. Injected faults are consumed per endpoint as packets and URBs pass, and
 * bounded logs keep what tests inspect.
 */
#include "StreamEndpoints.h"

#include <algorithm>
#include <cstring>

#include <vq/kmdf/NtStatus.h>
#include <vq/sim/DescriptorBuilder.h>

namespace vq::sim
{
namespace
{
constexpr uint64_t MicroframesPerSecond = 8000;
// The interfaces' audio is 24-bit.
constexpr unsigned AudioBytes = 3;
constexpr int64_t PartsPerMillion = 1'000'000;

// Microframes between two packets of an endpoint.
uint32_t PacketInterval(const StreamSetting::DataEndpoint& endpoint)
{
    // Clamps the endpoint's interval exponent to 1..16, so the shift below stays within 32 bits;
    // an interval of 4 gives 1 << 3 = 8 microframes between packets.
    const unsigned b = std::clamp<unsigned>(endpoint.interval, 1, 16);
    return 1u << (b - 1);
}
} // namespace

uint32_t CounterSample(uint64_t frame, unsigned channel)
{
    // The frame number fills the upper 24 bits and the channel's low byte the lowest 8; frame 5 on
    // channel 2 gives 0x502, and frame bits above 24 are dropped by the cast.
    return static_cast<uint32_t>(frame << 8) | (channel & 0xFF);
}

int32_t SubslotSample(const uint8_t* subslot, unsigned subslotSize)
{
    // Subslots of four or more bytes are read as the first four bytes, little-endian; any bytes
    // past the fourth are ignored.
    if (subslotSize >= 4)
        return static_cast<int32_t>(subslot[0] | subslot[1] << 8 | subslot[2] << 16 |
                                    static_cast<uint32_t>(subslot[3]) << 24);
    uint32_t value = 0;
    for (unsigned i = 0; i < subslotSize; ++i)
        value |= static_cast<uint32_t>(subslot[i]) << (8 * i);
    // Shorter subslots are shifted up so the sample is left-justified and its sign bit lands in
    // bit 31: bytes 01 02 03 give 0x030201 << 8 = 0x03020100.
    return static_cast<int32_t>(value << (8 * (4 - subslotSize)));
}

std::array<uint8_t, 8> MeasuredRateReply(uint32_t samplesPerMicroframe, uint32_t generation)
{
    std::array<uint8_t, 8> reply{};
    // Packs both values little-endian: bytes 0..3 hold the rate and bytes 4..7 the generation.
    for (int i = 0; i < 4; ++i)
    {
        reply[i] = static_cast<uint8_t>(samplesPerMicroframe >> (8 * i));
        reply[4 + i] = static_cast<uint8_t>(generation >> (8 * i));
    }
    return reply;
}

void SampleClock::Restart(uint64_t microframe, uint32_t rate, int32_t ppm)
{
    anchor_ = microframe;
    framesAtAnchor_ = 0;
    rate_ = rate;
    ppm_ = ppm;
}

void SampleClock::Change(uint64_t microframe, uint32_t rate, int32_t ppm)
{
    // Frames are counted under the old rate and offset before they are replaced, so the count up
    // to the change point is kept.
    framesAtAnchor_ = FramesBefore(microframe);
    // A change at a microframe before the anchor leaves the anchor and its count as they were, and
    // the new rate applies from the old anchor onwards.
    anchor_ = std::max(anchor_, microframe);
    rate_ = rate;
    ppm_ = ppm;
}

uint64_t SampleClock::FramesBefore(uint64_t microframe) const
{
    // Any microframe at or before the anchor reports the anchor's count, so the result never falls
    // below it.
    if (microframe <= anchor_)
        return framesAtAnchor_;
    // Exact: frames = elapsed x rate x (1 + ppm / 10^6) / 8000, in 128 bits.
    const unsigned __int128 perMicroframe =
        static_cast<unsigned __int128>(rate_) *
        static_cast<uint64_t>(std::max<int64_t>(PartsPerMillion + ppm_, 0));
    // At 48000 Hz and 0 ppm, 8000 elapsed microframes give 8000 x 48000 x 10^6 / (8000 x 10^6) =
    // 48000 frames; the division truncates, so partial frames appear only once they complete.
    const unsigned __int128 elapsed = microframe - anchor_;
    return framesAtAnchor_ +
           static_cast<uint64_t>(elapsed * perMicroframe / (MicroframesPerSecond * PartsPerMillion));
}

uint32_t SampleClock::SamplesPerMicroframe() const
{
    const unsigned __int128 scaled = static_cast<unsigned __int128>(rate_) *
                                     static_cast<uint64_t>(std::max<int64_t>(PartsPerMillion + ppm_, 0)) *
                                     65536;
    // At 48000 Hz and 0 ppm, 48000 x 10^6 x 65536 / (8000 x 10^6) = 393216, which is 6.0 in 16.16;
    // an offset at or below -10^6 ppm gives 0.
    return static_cast<uint32_t>(scaled / (MicroframesPerSecond * PartsPerMillion));
}

void StreamEndpoints::Restart(uint64_t microframe, uint32_t rate, int32_t ppm)
{
    // Logs and injected faults survive a restart; only the clock and the playback state start
    // again.
    clock.Restart(microframe, rate, ppm);
    playbackStarted_ = false;
    played_.Clear();
}

void StreamEndpoints::PlaybackSettingSelected()
{
    playbackStarted_ = false;
    played_.Clear();
}

void StreamEndpoints::PlaybackFormat(unsigned channels, unsigned subslotSize)
{
    // The loopback line is cleared only when channels or subslot size actually change, so
    // reselecting the same format keeps what was played.
    if (channels != playedChannels_ || subslotSize != playedSubslot_)
        played_.Clear();
    playedChannels_ = channels;
    playedSubslot_ = subslotSize;
}

template <typename Fault>
std::optional<Fault> StreamEndpoints::Take(std::vector<Fault>& faults, uint8_t endpoint)
{
    for (auto it = faults.begin(); it != faults.end(); ++it)
    {
        if (it->endpoint != endpoint)
            continue;
        Fault fault = *it;
        // A fault with a remaining count of zero or less matches every time and is never removed;
        // a positive count is decremented and the entry erased when it reaches zero, so a count of
        // 3 fails three items. The first matching entry wins.
        if (it->remaining > 0 && --it->remaining == 0)
            faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

template <typename Entry> void StreamEndpoints::Keep(std::deque<Entry>& log, Entry entry)
{
    log.push_back(std::move(entry));
    // Drops the oldest entries once the log exceeds its limit, so a log holds at most logLimit_
    // entries.
    while (log.size() > logLimit_)
        log.pop_front();
}

std::optional<kmdf::IsochronousFault> StreamEndpoints::Submitted(const kmdf::IsochronousTransfer& transfer)
{
    UrbRecord record;
    record.transfer = transfer;
    // The transfer is logged before the fault check, so a URB that is made to fail still appears
    // in the log.
    Keep(urbs_, std::move(record));
    if (auto fault = Take(urbFaults_, transfer.endpoint))
        return fault->fault;
    return std::nullopt;
}

kmdf::IsochronousPacketResult StreamEndpoints::Packet(const Uac2Description& description,
                                                      const EndpointUse& use, uint64_t microframe,
                                                      uint8_t* data, uint32_t length)
{
    const StreamSetting& setting = *use.setting;
    const uint8_t endpoint = use.endpoint->address;
    const bool capture = (endpoint & 0x80) != 0;
    const uint32_t frameBytes = static_cast<uint32_t>(setting.subslotSize) * setting.channels;
    const auto fault = Take(packetFaults_, endpoint);
    const uint32_t usbd = fault ? fault->usbdStatus : 0;
    if (capture)
    {
        // The packet carries what the clock produced in its interval; what does not fit is lost.
        const uint64_t first = clock.FramesBefore(microframe);
        // Frames produced over the whole packet interval: at 48000 Hz with an interval of 1, each
        // packet covers 6 frames, which at 2 channels of 4 bytes is 48 bytes.
        const uint64_t produced = clock.FramesBefore(microframe + PacketInterval(*use.endpoint)) - first;
        uint32_t frames = 0;
        if (!fault && frameBytes != 0)
            frames = static_cast<uint32_t>(std::min<uint64_t>(produced, length / frameBytes));
        FillCapture(description, setting, first, frames, data);
        Keep(capture_, CapturePacket{microframe, first, frames, usbd});
        return {usbd, frames * frameBytes};
    }
    if (description.loopback && frameBytes != 0)
    {
        PlaybackFormat(setting.channels, setting.subslotSize);
        // A faulted packet still advances the loopback line, with null data, by the frames its
        // length would hold.
        played_.Receive(fault ? nullptr : data, length / frameBytes, frameBytes,
                        clock.FramesBefore(microframe), description.loopbackDelay);
    }
    PlaybackPacket packet;
    packet.microframe = microframe;
    packet.usbdStatus = usbd;
    packet.channels = setting.channels;
    packet.subslotSize = setting.subslotSize;
    if (!fault)
    {
        // The interface reads whole sample frames of its setting; anything else it cannot play.
        packet.malformed = frameBytes != 0 ? length % frameBytes != 0 : length != 0;
        packet.bytes.assign(data, data + length);
        // The first good packet after a restart or setting change pins the clock position that
        // Backlog measures from.
        if (!playbackStarted_)
        {
            playbackStarted_ = true;
            playbackStartFrame_ = clock.FramesBefore(microframe);
            playbackReceived_ = 0;
        }
        if (frameBytes != 0)
            playbackReceived_ += length / frameBytes;
        lastPlaybackMicroframe_ = microframe;
    }
    Keep(playback_, std::move(packet));
    // A faulted packet reports no bytes transferred; a good one reports its whole length,
    // malformed or not.
    return {usbd, fault ? 0 : length};
}

void StreamEndpoints::FillCapture(const Uac2Description& description, const StreamSetting& setting,
                                  uint64_t first, uint32_t frames, uint8_t* out)
{
    const unsigned subslot = setting.subslotSize;
    const uint32_t delay = description.loopbackDelay;
    // Through the loopback, a channel that playback has too carries the audio played `delay` frames
    // earlier, or silence where nothing was played then. A playback subslot holds its sample
    // left-justified, so the audio is in its last three bytes; a capture subslot carries the audio in
    // its first three, where the driver reads it (a 4-byte subslot's last byte stays 0).
    const unsigned looped = description.loopback ? std::min<unsigned>(setting.channels, playedChannels_) : 0u;
    if (looped != 0 && first >= delay)
        played_.Forget(first - delay);
    for (uint32_t f = 0; f < frames; ++f)
    {
        const uint64_t frame = first + f;
        // Frames earlier than the delay have no played counterpart and read as silence.
        const uint8_t* played = looped != 0 && frame >= delay ? played_.Played(frame - delay) : nullptr;
        for (unsigned c = 0; c < setting.channels; ++c)
        {
            if (c < looped)
            {
                const uint8_t* audio =
                    played != nullptr && subslot >= AudioBytes && playedSubslot_ >= AudioBytes
                        ? played + (c + 1) * playedSubslot_ - AudioBytes
                        : nullptr;
                for (unsigned b = 0; b < subslot; ++b)
                    *out++ = audio != nullptr && b < AudioBytes ? audio[b] : 0;
                continue;
            }
            // A set generator replaces the counter pattern; its word is written little-endian, and
            // bytes past the fourth of a wider subslot are zero.
            const uint32_t word = generator ? generator(frame, c) : CounterSample(frame, c);
            for (unsigned b = 0; b < subslot; ++b)
                *out++ = b < 4 ? static_cast<uint8_t>(word >> (8 * b)) : 0;
        }
    }
}

void StreamEndpoints::Completed(const kmdf::IsochronousTransfer& transfer, uint32_t status,
                                uint32_t usbdStatus, uint64_t microframe)
{
    // Searches newest first for the matching sequence; a transfer already trimmed from the log, or
    // never logged, is ignored.
    for (auto it = urbs_.rbegin(); it != urbs_.rend(); ++it)
        if (it->transfer.sequence == transfer.sequence)
        {
            it->completed = true;
            it->completedMicroframe = microframe;
            it->status = status;
            it->usbdStatus = usbdStatus;
            return;
        }
}

void StreamEndpoints::FailPackets(uint8_t endpoint, uint32_t usbdStatus, int count)
{
    // A count of zero injects nothing; a negative count makes a fault that never expires.
    if (count != 0)
        packetFaults_.push_back({endpoint, usbdStatus, count});
}

void StreamEndpoints::FailUrbs(uint8_t endpoint, uint32_t status, uint32_t usbdStatus, int count)
{
    if (count != 0)
        urbFaults_.push_back({endpoint, {status, usbdStatus}, count});
}

void StreamEndpoints::ClearFaults()
{
    packetFaults_.clear();
    urbFaults_.clear();
}

size_t StreamEndpoints::InFlight(uint8_t endpoint) const
{
    // Only URBs still in the log are counted, so records trimmed by the log limit no longer count
    // as in flight.
    return static_cast<size_t>(std::count_if(urbs_.begin(), urbs_.end(), [endpoint](const UrbRecord& record) {
        return record.transfer.endpoint == endpoint && !record.completed;
    }));
}

int64_t StreamEndpoints::Backlog() const
{
    if (!playbackStarted_)
        return 0;
    // Frames the clock produced from the first good packet through the microframe of the last one,
    // inclusive.
    const uint64_t played = clock.FramesBefore(lastPlaybackMicroframe_ + 1) - playbackStartFrame_;
    // Positive when more frames were received than consumed: 100 frames received against 96
    // produced gives a backlog of 4.
    return static_cast<int64_t>(playbackReceived_) - static_cast<int64_t>(played);
}

void StreamEndpoints::ClearLogs()
{
    playback_.clear();
    capture_.clear();
    urbs_.clear();
}

void StreamEndpoints::SetLogLimit(size_t entries)
{
    // A limit of zero is raised to one, and all three logs are trimmed to the new limit at once.
    logLimit_ = std::max<size_t>(entries, 1);
    while (playback_.size() > logLimit_)
        playback_.pop_front();
    while (capture_.size() > logLimit_)
        capture_.pop_front();
    while (urbs_.size() > logLimit_)
        urbs_.pop_front();
}

} // namespace vq::sim
