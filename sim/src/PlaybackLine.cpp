#include "PlaybackLine.h"

#include <algorithm>

namespace vq::sim
{

namespace
{

// How far a stream may run from the clock and still be in step: packet sizes are whole frames, so a
// driver that follows the clock's rate is up to a frame before or after it.
constexpr uint64_t RoundingSlack = 2;

} // namespace

void PlaybackLine::Clear()
{
    bytes_.clear();
    offset_ = 0;
    first_ = 0;
    next_ = 0;
    playing_ = false;
}

void PlaybackLine::Receive(const uint8_t* data, uint32_t frames, uint32_t frameBytes, uint64_t clockFrame,
                           uint32_t delay)
{
    if (frameBytes == 0)
        return;
    if (frameBytes != frameBytes_)
    {
        Clear();
        frameBytes_ = frameBytes;
    }
    const bool behind = next_ + RoundingSlack < clockFrame;
    const bool ahead = next_ > clockFrame + RoundingSlack;
    if (!playing_ || ahead || (behind && next_ + delay < clockFrame))
        Restart(clockFrame);
    else if (behind)
    {
        // The frames that never came play as silence, and what came before them is still handed back.
        bytes_.insert(bytes_.end(), static_cast<size_t>(clockFrame - next_) * frameBytes_, 0);
        next_ = clockFrame;
    }
    const size_t size = static_cast<size_t>(frames) * frameBytes;
    if (data != nullptr)
        bytes_.insert(bytes_.end(), data, data + size);
    else
        bytes_.insert(bytes_.end(), size, 0);
    next_ += frames;
    // No capture from this microframe on reaches back further than the delay.
    if (clockFrame >= delay)
        Forget(clockFrame - delay);
}

void PlaybackLine::Restart(uint64_t clockFrame)
{
    bytes_.clear();
    offset_ = 0;
    first_ = clockFrame;
    next_ = clockFrame;
    playing_ = true;
}

const uint8_t* PlaybackLine::Played(uint64_t frame) const
{
    if (!playing_ || frame < first_ || frame >= next_)
        return nullptr;
    return bytes_.data() + offset_ + static_cast<size_t>(frame - first_) * frameBytes_;
}

void PlaybackLine::Forget(uint64_t frame)
{
    if (!playing_ || frame <= first_)
        return;
    const uint64_t dropped = std::min(frame, next_) - first_;
    offset_ += static_cast<size_t>(dropped) * frameBytes_;
    first_ += dropped;
    // The bytes move down once the dropped ones outweigh those kept.
    if (offset_ > bytes_.size() / 2)
    {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
}

} // namespace vq::sim
