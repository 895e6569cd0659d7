#pragma once
// What the interface plays, for its loopback: every playback frame it received, by the sample-clock
// frame at which it plays it. A frame plays at the clock frame after the frame received before it, so
// the stream keeps its own pace however the frames are cut into packets. The first frame of a stream,
// and a frame that finds the stream out of step with the clock (more than two frames before or after
// the start of the microframe it arrived in), plays at the start of that microframe; the frames that
// never came before it play as silence.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::sim
{

class PlaybackLine
{
public:
    void Clear();

    // A packet of `frames` frames of `frameBytes` bytes each (null data: a packet lost on the way,
    // which plays as silence of its length) arrived in a microframe whose first clock frame is
    // `clockFrame`; nothing played more than `delay` frames before it is asked for again.
    void Receive(const uint8_t* data, uint32_t frames, uint32_t frameBytes, uint64_t clockFrame,
                 uint32_t delay);

    // The bytes of the frame played at clock frame `frame`, or null when none was; valid until the
    // next Receive or Forget.
    const uint8_t* Played(uint64_t frame) const;

    // Frames played before `frame` are not asked for again.
    void Forget(uint64_t frame);

private:
    void Restart(uint64_t clockFrame);

    std::vector<uint8_t> bytes_; // frames first_ to next_ - 1, from offset_ on
    size_t offset_ = 0;
    uint32_t frameBytes_ = 0;
    uint64_t first_ = 0;
    uint64_t next_ = 0;
    bool playing_ = false;
};

} // namespace vq::sim
