#include <vq/kmdf/BusClock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <vq/kmdf/HostThreads.h>

namespace vq::kmdf
{
namespace
{
// 2024-01-01 00:00 UTC in 100 ns units since 1601: the stepped bus's epoch.
constexpr int64_t SteppedEpoch = 133485408000000000LL;
// 100 ns units between 1601 and 1970.
constexpr int64_t UnixEpochOffset = 116444736000000000LL;

// Set while this thread tells the listeners of a microframe.
thread_local const BusClock* announcing = nullptr;
// Set while the real-time thread tells them of a microframe that has ended already, and the clock is
// close enough behind to let each microframe's work finish first.
thread_local const BusClock* catchingUp = nullptr;
// The start of the microframe the real-time thread tells of, from which the machine's hold of the DPCs
// its completions queue is counted.
thread_local std::optional<std::chrono::steady_clock::time_point> announcedStart;
// How far behind the clock still lets each microframe's work finish before it tells the next (4 ms,
// the stand-in's scheduling hiccups): further behind, waiting would only let it fall further, and it
// tells the microframes as fast as it can until it is that close again, so that the bus's time never
// drifts from the machine's.
constexpr uint64_t SettlingLag = 32;

int64_t SteadyTicks()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

void RequireNotAnnouncing(const BusClock* clock, const char* what)
{
    if (announcing == clock)
    {
        std::fprintf(stderr,
                     "vq_kmdf: BusClock::%s called from a clock listener (it would wait for itself)\n", what);
        std::fflush(stderr);
        std::abort();
    }
}
} // namespace

BusClock::BusClock() = default;

BusClock::~BusClock()
{
    std::unique_lock lock(mutex_);
    StopRealTime(lock);
}

BusClock::Mode BusClock::GetMode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

void BusClock::SetMode(Mode mode)
{
    RequireNotAnnouncing(this, "SetMode");
    std::unique_lock lock(mutex_);
    if (mode == mode_)
        return;
    if (mode == Mode::RealTime)
    {
        realTimeOrigin_ = SteadyTicks();
        realTimeBase_ = microframe_;
        announced_ = microframe_;
        mode_ = mode;
        stopping_ = false;
        ResetLateness();
        realTime_ = std::thread([this] { RunRealTime(); });
        return;
    }
    StopRealTime(lock);
    microframe_ = announced_;
    mode_ = mode;
}

void BusClock::StopRealTime(std::unique_lock<host::Mutex>& lock)
{
    if (!realTime_.joinable())
        return;
    stopping_ = true;
    std::thread thread = std::move(realTime_);
    lock.unlock();
    thread.join();
    lock.lock();
}

void BusClock::RunRealTime()
{
    host::RaiseToServingLevel();
    std::unique_lock lock(mutex_);
    while (!stopping_)
    {
        // Every microframe that has begun is told, in order, however late this thread woke.
        while (announced_ < WallMicroframeLocked() && !stopping_)
        {
            const uint64_t next = ++announced_;
            const auto start = StartOfLocked(next);
            const uint64_t wall = WallMicroframeLocked();
            const bool behind = wall > next && wall - next <= SettlingLag;
            lock.unlock();
            announcedStart = start;
            RecordLateness(std::chrono::steady_clock::now() - start);
            catchingUp = behind ? this : nullptr;
            Announce(next);
            catchingUp = nullptr;
            announcedStart.reset();
            lock.lock();
        }
        const auto wake = StartOfLocked(announced_ + 1);
        lock.unlock();
        host::SleepUntil(wake);
        lock.lock();
    }
}

uint64_t BusClock::WallMicroframeLocked() const
{
    return realTimeBase_ + static_cast<uint64_t>((SteadyTicks() - realTimeOrigin_) / TicksPerMicroframe);
}

std::chrono::steady_clock::time_point BusClock::StartOfLocked(uint64_t microframe) const
{
    using namespace std::chrono;
    const int64_t ticks =
        realTimeOrigin_ + static_cast<int64_t>(microframe - realTimeBase_) * TicksPerMicroframe;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(ticks * 100)));
}

uint64_t BusClock::MicroframeLocked() const
{
    return mode_ == Mode::Stepped ? microframe_ : announced_;
}

bool BusClock::CatchingUp() const
{
    return catchingUp == this;
}

void BusClock::RecordLateness(std::chrono::steady_clock::duration late)
{
    using namespace std::chrono;
    late = std::max(late, steady_clock::duration::zero());
    const auto bucket = std::min<uint64_t>(
        static_cast<uint64_t>(duration_cast<microseconds>(late).count() / 10), LatenessBuckets - 1);
    std::lock_guard lock(latenessMutex_);
    ++lateness_[bucket];
    ++latenessCount_;
    worstLateness_ = std::max(worstLateness_, late);
}

BusClock::Lateness BusClock::GetLateness() const
{
    using namespace std::chrono;
    std::lock_guard lock(latenessMutex_);
    Lateness result;
    result.microframes = latenessCount_;
    result.worst = duration_cast<microseconds>(worstLateness_);
    // The smallest bucket bound below which at least 99 in a hundred microframes lie.
    const uint64_t wanted = (latenessCount_ * 99 + 99) / 100;
    uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < LatenessBuckets && latenessCount_ > 0; ++bucket)
    {
        seen += lateness_[bucket];
        if (seen >= wanted)
        {
            result.percentile99 = microseconds(static_cast<int64_t>(bucket + 1) * 10);
            break;
        }
    }
    return result;
}

void BusClock::ResetLateness()
{
    std::lock_guard lock(latenessMutex_);
    lateness_.fill(0);
    latenessCount_ = 0;
    worstLateness_ = std::chrono::steady_clock::duration::zero();
    dpcHolds_ = 0;
    worstDpcHold_ = std::chrono::steady_clock::duration::zero();
}

BusClock::DpcHold BusClock::GetDpcHold() const
{
    std::lock_guard lock(latenessMutex_);
    return {dpcHolds_, std::chrono::duration_cast<std::chrono::microseconds>(worstDpcHold_)};
}

void BusClock::RecordDpcHold(std::chrono::steady_clock::duration held)
{
    std::lock_guard lock(latenessMutex_);
    ++dpcHolds_;
    worstDpcHold_ = std::max(worstDpcHold_, held);
}

std::optional<std::chrono::steady_clock::time_point> BusClock::StartOfThisAnnouncement()
{
    return announcedStart;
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

void BusClock::Announce(uint64_t microframe)
{
    std::shared_lock lock(listenersMutex_);
    const BusClock* outer = announcing;
    announcing = this;
    for (auto& [id, listener] : listeners_)
        listener(microframe);
    announcing = outer;
}

void BusClock::Advance(uint64_t microframes)
{
    RequireNotAnnouncing(this, "Advance");
    std::lock_guard turn(advancing_);
    // The advancing thread is the bus's hardware and processor for the step: it runs at their level
    // throughout, so the completion routines and DPCs it runs at DISPATCH_LEVEL do not move it each time.
    host::ServingSection serving;
    for (uint64_t i = 0; i < microframes; ++i)
    {
        uint64_t now;
        {
            std::lock_guard lock(mutex_);
            if (mode_ != Mode::Stepped)
                return;
            now = ++microframe_;
            announced_ = now;
        }
        Announce(now);
    }
}

void BusClock::SetFrame(uint32_t frame)
{
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::Stepped)
    {
        microframe_ = static_cast<uint64_t>(frame) * 8;
        announced_ = microframe_;
    }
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
    RequireNotAnnouncing(this, "AddListener");
    std::unique_lock lock(listenersMutex_);
    int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void BusClock::RemoveListener(int id)
{
    RequireNotAnnouncing(this, "RemoveListener");
    std::unique_lock lock(listenersMutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

} // namespace vq::kmdf
