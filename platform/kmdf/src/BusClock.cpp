#include <vq/kmdf/BusClock.h>

#include <chrono>

namespace vq::kmdf
{
namespace
{
// 2024-01-01 00:00 UTC in 100 ns units since 1601: the stepped bus's epoch.
constexpr int64_t SteppedEpoch = 133485408000000000LL;
// 100 ns units between 1601 and 1970.
constexpr int64_t UnixEpochOffset = 116444736000000000LL;

int64_t SteadyTicks()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}
} // namespace

BusClock::BusClock() = default;

BusClock::Mode BusClock::GetMode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

void BusClock::SetMode(Mode mode)
{
    std::lock_guard lock(mutex_);
    if (mode == mode_)
        return;
    if (mode == Mode::RealTime)
    {
        realTimeOrigin_ = SteadyTicks();
        realTimeBase_ = microframe_;
    }
    else
    {
        microframe_ = MicroframeLocked();
    }
    mode_ = mode;
}

uint64_t BusClock::MicroframeLocked() const
{
    if (mode_ == Mode::Stepped)
        return microframe_;
    return realTimeBase_ + static_cast<uint64_t>((SteadyTicks() - realTimeOrigin_) / TicksPerMicroframe);
}

uint64_t BusClock::Microframe() const
{
    std::lock_guard lock(mutex_);
    return MicroframeLocked();
}

uint32_t BusClock::Frame() const
{
    return static_cast<uint32_t>(Microframe() / 8);
}

void BusClock::Advance(uint64_t microframes)
{
    std::vector<Listener> listeners;
    uint64_t now;
    {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::Stepped)
            return;
        microframe_ += microframes;
        now = microframe_;
        for (auto& [id, listener] : listeners_)
            listeners.push_back(listener);
    }
    for (auto& listener : listeners)
        listener(now);
}

void BusClock::SetFrame(uint32_t frame)
{
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::Stepped)
        microframe_ = static_cast<uint64_t>(frame) * 8;
}

int64_t BusClock::PerformanceCounter() const
{
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::Stepped)
        return static_cast<int64_t>(microframe_) * TicksPerMicroframe;
    return static_cast<int64_t>(realTimeBase_) * TicksPerMicroframe + (SteadyTicks() - realTimeOrigin_);
}

int64_t BusClock::SystemTime() const
{
    {
        std::lock_guard lock(mutex_);
        if (mode_ == Mode::Stepped)
            return SteppedEpoch + static_cast<int64_t>(microframe_) * TicksPerMicroframe;
    }
    using namespace std::chrono;
    return UnixEpochOffset + duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

int BusClock::AddListener(Listener listener)
{
    std::lock_guard lock(mutex_);
    int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void BusClock::RemoveListener(int id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

} // namespace vq::kmdf
