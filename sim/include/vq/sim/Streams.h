#pragma once
// What a simulated interface's isochronous endpoints produce and record: the capture data pattern,
// the playback packets as the interface received them, its view of every URB, and the measured-rate
// reply (vendor IN request 6).
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <vq/kmdf/UsbFunction.h>

namespace vq::sim
{

// Capture data: the 32-bit word for sample frame `frame` of the interface's sample clock (counted
// from its enumeration) and capture channel `channel`; the low `subslotSize` bytes of the word go on
// the wire, least significant first.
using CaptureGenerator = std::function<uint32_t(uint64_t frame, unsigned channel)>;

// The default capture word: (frame << 8) | channel. On the wire a subslot then starts with the
// channel number and continues with the frame counter's low bytes (16 bits of it in a 3-byte
// subslot, 24 in a 4-byte one), so that every sample proves its channel and its place in the stream.
uint32_t CounterSample(uint64_t frame, unsigned channel);

// A subslot's bytes as the left-justified 32-bit sample they carry: a 4-byte subslot as its 32-bit
// value, a 3-byte subslot as its 24 bits shifted left by 8.
int32_t SubslotSample(const uint8_t* subslot, unsigned subslotSize);

// The 8-byte measured-rate reply: samples per microframe in 16.16 fixed point, then the generation word.
std::array<uint8_t, 8> MeasuredRateReply(uint32_t samplesPerMicroframe, uint32_t generation);

// One playback packet as the interface received it in its microframe.
struct PlaybackPacket
{
    uint64_t microframe = 0;
    uint32_t usbdStatus = 0; // not 0: an injected packet error; the bytes never arrived
    std::vector<uint8_t> bytes;
    // The sample frame of the setting it arrived in: channels of subslotSize bytes each.
    uint8_t channels = 0;
    uint8_t subslotSize = 0;
    bool malformed = false; // its bytes are not a whole number of those sample frames
};

// One capture packet as the interface sent it.
struct CapturePacket
{
    uint64_t microframe = 0;
    uint64_t firstFrame = 0; // the sample-clock frame of its first sample frame
    uint32_t frames = 0;
    uint32_t usbdStatus = 0;
};

// One isochronous URB as the interface saw it: scheduled, then completed (or still in flight).
struct UrbRecord
{
    kmdf::IsochronousTransfer transfer;
    bool completed = false;
    uint64_t completedMicroframe = 0;
    uint32_t status = 0;
    uint32_t usbdStatus = 0;
};

} // namespace vq::sim
