#pragma once
// The simulated bus's time: a count of USB microframes (125 us). In stepped mode it moves only when a
// test advances it, so frame numbers and performance-counter values are exact and repeatable; in
// real-time mode it follows the machine's steady clock, as a real bus would: a thread of the clock
// tells the listeners of every microframe as it begins, and when the machine kept that thread from
// running it tells them of every microframe it missed, in order, at once.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <vq/kmdf/HostSync.h>

namespace vq::kmdf
{

class BusClock
{
public:
    enum class Mode
    {
        Stepped,
        RealTime
    };

    // The performance counter ticks at 10 MHz: 1250 ticks per microframe.
    static constexpr int64_t PerformanceFrequency = 10'000'000;
    static constexpr int64_t TicksPerMicroframe = 1250;

    // Called once for every microframe as it begins, in order, with the clock reading that microframe.
    using Listener = std::function<void(uint64_t microframe)>;

    BusClock();
    ~BusClock();
    BusClock(const BusClock&) = delete;
    BusClock& operator=(const BusClock&) = delete;

    Mode GetMode() const;
    // Not from a listener. Leaving real-time mode stops the clock at the last microframe its thread
    // announced.
    void SetMode(Mode mode);

    // The microframe the clock last told of: in real-time mode, where its thread catches up after
    // the machine kept it from running, the bus's time is what it has told, so that a URB sent while
    // it catches up is on time for the microframes still to be told.
    uint64_t Microframe() const;
    // The 1 ms USB frame number that the bus driver reports (32 bits, wrapping).
    uint32_t Frame() const;
    // Stepped mode: move time forward one microframe at a time; every listener sees each microframe,
    // on the calling thread, before the next begins. Not from a listener; calls from several threads
    // take turns.
    void Advance(uint64_t microframes);
    // Stepped mode: jump to the start of a frame (tests that need a particular frame number); the
    // listeners do not see the microframes jumped over.
    void SetFrame(uint32_t frame);

    int64_t PerformanceCounter() const;
    // Kernel system time: 100 ns units since 1601; in stepped mode a fixed epoch plus the bus time.
    int64_t SystemTime() const;

    // Not from a listener.
    int AddListener(Listener listener);
    void RemoveListener(int id);

    // True on the real-time thread while it tells of a microframe that has ended already, at most 4 ms
    // before: it is catching up, and lets the work that microframe's completions queued run before it
    // tells the next (further behind, it tells them as fast as it can).
    bool CatchingUp() const;

    // How far behind the machine's steady clock the real-time thread told the listeners of each
    // microframe, since real-time mode began or since ResetLateness.
    struct Lateness
    {
        uint64_t microframes = 0;
        std::chrono::microseconds percentile99{0}; // to the histogram's 10 us
        std::chrono::microseconds worst{0};
    };
    Lateness GetLateness() const;
    // Restarts the lateness and the DPC hold figures.
    void ResetLateness();

    // How long the machine kept the driver's DPCs from their work in real-time mode, since real-time
    // mode began or since ResetLateness: for each DPC, the time from the start of the microframe whose
    // completion queued it (or from its queuing, when no microframe's completion did) to its end, less
    // the processor time it used itself. A DPC the machine held longer than a driver's schedule allows
    // made that schedule late through no fault of the driver's. No DPCs where the machine does not
    // tell a thread's processor time finely.
    struct DpcHold
    {
        uint64_t dpcs = 0;
        std::chrono::microseconds worst{0};
    };
    DpcHold GetDpcHold() const;
    void RecordDpcHold(std::chrono::steady_clock::duration held);
    // On the real-time thread while it tells of a microframe: when that microframe began; nothing
    // elsewhere.
    static std::optional<std::chrono::steady_clock::time_point> StartOfThisAnnouncement();

private:
    uint64_t MicroframeLocked() const;
    // The microframe that the steady clock has reached in real-time mode.
    uint64_t WallMicroframeLocked() const;
    std::chrono::steady_clock::time_point StartOfLocked(uint64_t microframe) const;
    void Announce(uint64_t microframe);
    void RunRealTime();
    void StopRealTime(std::unique_lock<host::Mutex>& lock);
    void RecordLateness(std::chrono::steady_clock::duration late);

    mutable host::Mutex mutex_;
    Mode mode_ = Mode::Stepped;
    uint64_t microframe_ = 0;
    int64_t realTimeOrigin_ = 0; // steady-clock ticks (100 ns) at which real-time mode started
    uint64_t realTimeBase_ = 0;  // microframe at which real-time mode started
    uint64_t announced_ = 0;     // the last microframe the listeners were told of
    std::atomic<bool> stopping_{false};
    std::thread realTime_;

    static constexpr std::size_t LatenessBuckets = 20000; // 10 us each, up to 200 ms
    mutable host::Mutex latenessMutex_;
    std::array<uint64_t, LatenessBuckets> lateness_{};
    uint64_t latenessCount_ = 0;
    std::chrono::steady_clock::duration worstLateness_{0};
    uint64_t dpcHolds_ = 0;
    std::chrono::steady_clock::duration worstDpcHold_{0};

    host::Mutex advancing_; // one Advance at a time
    host::SharedMutex listenersMutex_;
    int nextListener_ = 1;
    std::vector<std::pair<int, Listener>> listeners_;
};

} // namespace vq::kmdf
