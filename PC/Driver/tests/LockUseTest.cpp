// Which spin lock each part of the driver takes, in which mode and inside which other lock, read from
// the framework's spin-lock trace: the client table's reader/writer lock exclusive for every change and
// both cancel routines, shared for the pump's capture copy and mix; the pump lock around each pump, the
// pool lock inside it and alone in every completion routine.
#include <algorithm>
#include <iterator>
#include <map>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;
using vq::kmdf::SpinLockUse;

class LockUseTest : public StreamingTest
{
protected:
    std::vector<SpinLockUse> Uses(const std::string& callback, uint32_t controlCode = 0) const
    {
        std::vector<SpinLockUse> selected;
        for (const auto& use : trace)
            if (use.callback == callback && (controlCode == 0 || use.controlCode == controlCode))
                selected.push_back(use);
        return selected;
    }

    static std::vector<SpinLockUse> ReaderWriter(const std::vector<SpinLockUse>& uses)
    {
        std::vector<SpinLockUse> selected;
        std::copy_if(uses.begin(), uses.end(), std::back_inserter(selected),
                     [](const SpinLockUse& use) { return use.readerWriter; });
        return selected;
    }

    // The uses of each run of a callback, in order.
    std::map<uint64_t, std::vector<SpinLockUse>> Runs(const std::string& callback) const
    {
        std::map<uint64_t, std::vector<SpinLockUse>> runs;
        for (const auto& use : Uses(callback))
            runs[use.callbackRun].push_back(use);
        return runs;
    }

    std::vector<SpinLockUse> trace;
};

// Every control code that changes or reads the table, and both cancel routines, hold the client lock
// exclusive: the half wait's arming included, so that two waits for one half never race.
TEST_F(LockUseTest, TheClientTableChangesUnderItsLockExclusive)
{
    PlugAt(Nimbra2());
    bench.Bus().TraceSpinLocks(true);
    const uint32_t first = Register(0x3, 0x3);
    ClientCount();
    ClientBuffer firstBuffer(0x3, 0x3, 100, false);
    auto firstAttach = Attach(first, firstBuffer);
    auto half = Arm(first, 1);
    overlapped.CancelIoEx(half.get());
    ASSERT_TRUE(half->Wait());
    const uint32_t second = Register(0x1, 0);
    ClientBuffer secondBuffer(0x1, 0, 200, false);
    auto secondAttach = Attach(second, secondBuffer);
    overlapped.CancelIoEx(secondAttach.get());
    ASSERT_TRUE(secondAttach->Wait());
    EXPECT_EQ(Unregister(first).status, nt::Success);
    bench.Bus().TraceSpinLocks(false);
    trace = bench.Bus().SpinLockTrace();

    for (uint32_t code : {IOCTL_REGISTER_CLIENT, IOCTL_GET_CLIENT_COUNT, IOCTL_ATTACH_BUFFER,
                          IOCTL_WAIT_BUFFER_HALF, IOCTL_UNREGISTER_CLIENT})
    {
        const auto uses = ReaderWriter(Uses("EvtIoDeviceControl", code));
        ASSERT_FALSE(uses.empty()) << std::hex << code;
        for (const auto& use : uses)
            EXPECT_TRUE(use.exclusive) << std::hex << code;
    }
    const auto cancels = Runs("EvtRequestCancel");
    ASSERT_EQ(cancels.size(), 2u) << "the half wait's and the attach request's";
    for (const auto& [run, uses] : cancels)
    {
        const auto table = ReaderWriter(uses);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_TRUE(table[0].exclusive);
    }
}

// Each pump holds one spin lock of its own throughout, takes the pool lock inside it, and reads the
// client table shared twice: for the mix and for the capture copy. Each completion routine takes the
// pool lock alone; the DPC gives itself back to its pool under the pool lock after the pump.
TEST_F(LockUseTest, PumpsAndCompletionsTakeTheirLocksInOrder)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto half0 = Arm(id, 0);
    auto half1 = Arm(id, 1);
    bench.Bus().TraceSpinLocks(true);
    bench.StepFrames(8);
    bench.Bus().TraceSpinLocks(false);
    trace = bench.Bus().SpinLockTrace();

    const auto completions = Runs("EvtRequestCompletionRoutine");
    ASSERT_GE(completions.size(), 8u) << "a capture and a playback URB end per pump";
    const void* poolLock = completions.begin()->second.front().lock;
    for (const auto& [run, uses] : completions)
    {
        ASSERT_EQ(uses.size(), 1u);
        EXPECT_EQ(uses[0].lock, poolLock);
        EXPECT_FALSE(uses[0].readerWriter);
        EXPECT_TRUE(uses[0].held.empty());
    }

    const auto pumps = Runs("EvtDpcFunc");
    ASSERT_EQ(pumps.size(), 4u);
    for (const auto& [run, uses] : pumps)
    {
        ASSERT_GE(uses.size(), 3u);
        const void* pumpLock = uses.front().lock;
        EXPECT_NE(pumpLock, poolLock);
        EXPECT_FALSE(uses.front().readerWriter);
        EXPECT_TRUE(uses.front().held.empty());
        const std::vector<const void*> insidePump{pumpLock};
        for (size_t index = 1; index + 1 < uses.size(); ++index)
        {
            EXPECT_EQ(uses[index].held, insidePump) << "use " << index;
            EXPECT_TRUE(uses[index].readerWriter || uses[index].lock == poolLock) << "use " << index;
        }
        const auto table = ReaderWriter(uses);
        ASSERT_EQ(table.size(), 2u) << "the mix and the capture copy";
        for (const auto& use : table)
            EXPECT_FALSE(use.exclusive);
        EXPECT_EQ(uses.back().lock, poolLock) << "the DPC goes back to its pool";
        EXPECT_TRUE(uses.back().held.empty());
    }
}

} // namespace
} // namespace driver_test
