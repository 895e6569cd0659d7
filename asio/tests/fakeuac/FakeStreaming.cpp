// The fake interfaces' clock: every frame, each started client's playback samples are mixed into the
// outputs, the inputs are captured into each started client's buffer, and the halves a client's
// position passes are completed.
#include "FakeKernel.h"
#include <StateBlocks.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace asio_test::fakeuac
{

using namespace Vorq;

namespace
{

// Bounds the mix and capture arrays and the scan of mask bits; the interface's channel counts are
// clamped to it, so a setup with more than 32 channels cannot index past the arrays.
constexpr uint32_t MaxChannels = 32;

// A client's channel count is the number of set bits in its mask: mask 0b1011 gives 3, and the
// k-th set bit is the client's k-th channel in its buffer.
uint32_t Channels(uint32_t mask)
{
    return static_cast<uint32_t>(std::popcount(mask));
}

// Sample k of a client's block at position p.
int32_t& SampleAt(int32_t* block, uint32_t k, uint32_t position, uint32_t channels, uint32_t frames,
                  bool interleaved)
{
    // Interleaved blocks hold whole frames one after another. Otherwise each channel owns a run of
    // 2 * frames samples that covers both halves. With 2 channels, 4 frames per half, position 5
    // and k 1, the interleaved index is 5*2+1 = 11 and the other is 1*8+5 = 13. It returns a
    // reference, so the same call reads playback and writes capture.
    return interleaved ? block[position * channels + k] : block[k * 2 * frames + position];
}

// Playback from several clients is summed in 64 bits and saturated to the 32-bit range, so two
// full-scale clients clip instead of wrapping.
int32_t Clamp(int64_t sum)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// The lock is held for the whole step, so no control call and no clock tick sees a frame half
// streamed. Interfaces that are not present do not advance.
void KernelImpl::Advance(uint32_t frames)
{
    std::lock_guard guard(lock);
    for (Interface& device : interfaces)
        if (device.present)
            for (uint32_t i = 0; i < frames; ++i)
                StreamFrame(device);
}

// Runs with the lock held, in three passes: mix every started client's playback, run the loopback
// delay lines, then capture and move each position on. Mixing comes before capture, so with delay
// 0 the capture holds the same frame's mix.
void KernelImpl::StreamFrame(Interface& device)
{
    const uint32_t outputs = std::min<uint32_t>(device.setup.outputs, MaxChannels);
    const uint32_t inputs = std::min<uint32_t>(device.setup.inputs, MaxChannels);
    int64_t mixed[MaxChannels] = {};
    for (Client& client : device.clients)
    {
        if (!client.attach)
            continue;
        // Arming takes effect at the next frame. A client armed between frames starts on the first
        // frame after that.
        if (client.armed && !client.started)
            client.started = true;
        const uint32_t captureChannels = Channels(client.captureMask);
        // A playback-only client without a pending half stops until it is armed again.
        if (client.started && captureChannels == 0 && !client.halves[0] && !client.halves[1])
        {
            client.started = false;
            client.armed = false;
        }
        if (!client.started)
            continue;
        const uint32_t playbackChannels = Channels(client.playbackMask);
        const bool interleaved = (client.flags & CLIENT_FLAG_INTERLEAVED) != 0;
        // The playback region follows the capture region, and each capture channel takes 2 *
        // framesPerHalf samples. With 2 capture channels and 128 frames per half, playback begins
        // at offset 512 in either layout.
        int32_t* playback = client.buffer + captureChannels * 2 * client.framesPerHalf;
        // k counts the client's channels in mask order. It advances for every set bit, even one
        // the interface has no output for, so later channels keep their place in the buffer.
        uint32_t k = 0;
        for (uint32_t channel = 0; channel < MaxChannels; ++channel)
            if ((client.playbackMask >> channel & 1) != 0)
            {
                if (channel < outputs)
                    mixed[channel] += SampleAt(playback, k, client.position, playbackChannels,
                                               client.framesPerHalf, interleaved);
                ++k;
            }
    }

    int32_t captured[MaxChannels] = {};
    // One delay line per output. resize leaves existing lines and their samples alone while the
    // output count stays the same.
    device.delayLines.resize(outputs);
    for (uint32_t channel = 0; channel < outputs; ++channel)
    {
        std::deque<int32_t>& line = device.delayLines[channel];
        // Every output is pushed and drained even with loopback off, so the lines already hold the
        // right history when it is turned on.
        line.push_back(Clamp(mixed[channel]));
        int32_t delayed = 0;
        // Between frames a line holds at most loopbackDelay samples. With delay 0 the sample just
        // pushed comes straight out. With delay 2 the first two frames capture 0 and the third
        // captures the first frame's mix.
        if (line.size() > loopbackDelay)
        {
            delayed = line.front();
            line.pop_front();
        }
        // Only outputs that have an input of the same number loop back. With loopback off,
        // captured stays zero, so capturing clients receive silence.
        if (loopback && channel < inputs)
            captured[channel] = delayed;
    }

    for (Client& client : device.clients)
    {
        // This uses the started flag as the first pass left it, so a client stopped there gets
        // neither capture nor a position step this frame.
        if (!client.attach || !client.started)
            continue;
        const uint32_t captureChannels = Channels(client.captureMask);
        const bool interleaved = (client.flags & CLIENT_FLAG_INTERLEAVED) != 0;
        uint32_t k = 0;
        for (uint32_t channel = 0; channel < MaxChannels; ++channel)
            if ((client.captureMask >> channel & 1) != 0)
            {
                // Channels the interface does not have leave their run of the buffer untouched.
                if (channel < inputs)
                    SampleAt(client.buffer, k, client.position, captureChannels, client.framesPerHalf,
                             interleaved) = captured[channel];
                ++k;
            }
        // Position counts frames into the double buffer. With 128 frames per half, the 128th frame
        // completes half 0 and the 256th wraps position to 0 and completes half 1.
        ++client.position;
        if (client.position == client.framesPerHalf)
            CompleteHalf(device, client, 0);
        else if (client.position >= 2 * client.framesPerHalf)
        {
            client.position = 0;
            CompleteHalf(device, client, 1);
        }
    }
    // Counts every frame of a present interface, whether or not any client streams; completions
    // record this count.
    ++device.frames;
}

// Both settings change under the lock, and every delay line is cleared, so a new delay starts
// empty and no samples from the earlier setting come out.
void KernelImpl::SetLoopback(bool on, uint32_t delayFrames)
{
    std::lock_guard guard(lock);
    loopback = on;
    loopbackDelay = delayFrames;
    for (Interface& device : interfaces)
        device.delayLines.clear();
}

// The exchange makes a second start keep the one thread and lets only the stopping call join it.
// The patient flag is updated even when the clock is already running. No lock is taken here,
// because the clock thread takes the lock each tick and must be able to see realTime turn false.
void KernelImpl::RunRealTime(bool on, bool patient)
{
    if (on)
    {
        patientClock.store(patient);
        if (!realTime.exchange(true))
            clock = std::thread([this] { ClockThread(); });
        return;
    }
    if (realTime.exchange(false))
        clock.join();
}

// Each pass sleeps about a millisecond, measures the real elapsed time with the performance
// counter and turns it into frames owed at each interface's rate. Fractions carry over in
// dueFrames: at 48000 Hz, 1.02 ms owes 48.96 frames, so 48 are streamed and 0.96 is kept.
void KernelImpl::ClockThread()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    LARGE_INTEGER frequency;
    LARGE_INTEGER last;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&last);
    while (realTime.load())
    {
        Sleep(1);
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double seconds =
            static_cast<double>(now.QuadPart - last.QuadPart) / static_cast<double>(frequency.QuadPart);
        // last moves on every pass, so time spent waiting for the lock or streaming is counted in
        // the next pass instead of being lost.
        last = now;
        // The lock is taken only after the sleep, so tests and the driver can make their calls
        // between ticks.
        std::lock_guard guard(lock);
        for (Interface& device : interfaces)
        {
            if (!device.present)
                continue;
            device.dueFrames += seconds * device.setup.sampleRate;
            // A patient clock stops at the frame where a started client's host is behind. The debt
            // stays in dueFrames and is streamed at once when the host catches up.
            while (device.dueFrames >= 1.0 && !(patientClock.load() && HostBehind(device)))
            {
                StreamFrame(device);
                device.dueFrames -= 1.0;
            }
        }
    }
}

// Only started clients count, so a stopped client whose flag was left set does not hold the clock
// back.
bool KernelImpl::HostBehind(const Interface& device) const
{
    for (const Client& client : device.clients)
        if (client.started && client.hostBehind)
            return true;
    return false;
}

namespace
{

// GetEnvironmentVariableA returns 0 when the variable is unset, and then nothing is configured.
// Words are matched as substrings anywhere in the value, so their order and separators do not
// matter, and "realtime,patient" starts a patient clock.
void ConfigureFromEnvironment(Kernel& kernel)
{
    char setting[256] = {};
    if (GetEnvironmentVariableA("VQ_FAKE_UAC", setting, sizeof setting) == 0)
        return;
    const std::string_view words(setting);
    if (words.find("plug") != std::string_view::npos)
    {
        // Default setup with the default state block, at the default path.
        InterfaceSetup setup;
        setup.state = DefaultStateBlock();
        kernel.Plug(setup);
    }
    if (words.find("loopback") != std::string_view::npos)
        kernel.SetLoopback(true, 0);
    if (words.find("realtime") != std::string_view::npos)
        kernel.RunRealTime(true, words.find("patient") != std::string_view::npos);
}

} // namespace

Kernel& Instance()
{
    // Never destroyed, and the module is never unloaded: a process may end at any time, the clock
    // thread with it, and a host that lets go of the driver DLL must not take this code away under it.
    static Kernel* kernel = [] {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&Instance), &self);
        auto* made = new KernelImpl;
        // Runs inside the static initializer, so the environment is read once per process, before
        // any caller gets the kernel.
        ConfigureFromEnvironment(*made);
        return made;
    }();
    return *kernel;
}

} // namespace asio_test::fakeuac
