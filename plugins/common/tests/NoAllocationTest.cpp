// The audio path allocates nothing: every allocation made while blocks are checked (with locks,
// errors, gaps and a full event list) is counted through a replaced global operator new.
#include "FakeServices.h"
#include "MarkingEncoder.h"

#include "kestrum/KestrumMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{

std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};

void* CountedAllocation(std::size_t size)
{
    if (gCounting.load())
        gAllocations.fetch_add(1);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

class CountAllocations
{
public:
    CountAllocations()
    {
        gAllocations = 0;
        gCounting = true;
    }
    ~CountAllocations() { gCounting = false; }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
};

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocation(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace kestrum_test
{

using namespace Vorq;

namespace
{

TEST(NoAllocationTest, CheckingBlocksAllocatesNothing)
{
    FakeHost host;
    host.rate = 100;
    FakeClock clock;
    auto monitor = std::make_unique<KestrumMonitor>(CheckerKind::Stereo, host, clock);

    // Lock, a closed error, an error that becomes a gap and the return, on both channels: six events
    // per channel every 600 samples, repeated until the event list is full and beyond.
    constexpr int32_t kTotal = 600000;
    std::vector<std::vector<double>> channels;
    for (uint32_t c = 0; c < 2; ++c)
    {
        MarkingEncoder encoder(NoiseAudio(c + 1));
        for (int64_t at = 0; at < kTotal; at += 600)
        {
            encoder.FlipAt(at + 100 + c);
            encoder.DropMarking(at + 300, 200);
        }
        channels.push_back(encoder.Take(kTotal));
    }
    std::vector<double> left(256), right(256);
    double* outputs[2] = {left.data(), right.data()};

    int updates = 0;
    uint32_t errors = 0;
    uint32_t events = 0;
    {
        const CountAllocations counting;
        for (int32_t at = 0; at < kTotal; at += 256)
        {
            const double* inputs[2] = {channels[0].data() + at, channels[1].data() + at};
            host.position = at;
            updates += monitor->CheckBlock(inputs, outputs, std::min<int32_t>(256, kTotal - at)) ? 1 : 0;
        }
        errors = monitor->Detector(0).totalErrors;
        events = monitor->Events().Count();
        monitor->HandleActivate(false);
        monitor->HandleActivate(true);
        monitor->Clear();
    }
    EXPECT_EQ(0, gAllocations.load());
    EXPECT_GT(updates, 100);
    EXPECT_EQ(1000u, errors);
    EXPECT_EQ(KestrumEventList::kCapacity, events);
}

TEST(NoAllocationTest, CounterSeesAnAllocation)
{
    const CountAllocations counting;
    auto probe = std::make_unique<int>(5);
    EXPECT_EQ(1, gAllocations.load());
}

} // namespace
} // namespace kestrum_test
