// How Vorq::Device shares itself between threads: operations that span several steps hold the device
// lock across all of them, and the route-table readers that take no lock never wait for a request.
//
// A critical section is not fair: a thread that leaves it and enters again at once gets it back before
// a waiting thread wakes, so a gap between two steps cannot be caught by racing another thread into it.
// The tests read instead how deeply the calling thread holds the lock while each request is on its way.
#include <devicelib/Device.h>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <halvex/ControlCodes.h>
#include <memory>
#include <thread>

#include "BlockBuilder.h"
#include "FakeDeviceAccess.h"

using devicelib_test::BlockBuilder;
using devicelib_test::ControlCall;
using devicelib_test::FakeDeviceAccess;

namespace Vorq
{

struct DeviceLockProbe
{
    // How many times the calling thread holds the device's lock; 0 when it does not hold it.
    static LONG Depth(const Device& device)
    {
        const CRITICAL_SECTION& lock = device.lock;
        return lock.OwningThread == ULongToHandle(GetCurrentThreadId()) ? lock.RecursionCount : 0;
    }
};

} // namespace Vorq

namespace
{

constexpr DWORD WaitLimitMs = 5000;
// Long enough for a started thread to be under way.
constexpr DWORD SettleMs = 50;

class ManualEvent : public Vorq::Handle
{
public:
    ManualEvent() { Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }
    void Set() const { SetEvent(handle); }
    bool Wait() const { return WaitForSingleObject(handle, WaitLimitMs) == WAIT_OBJECT_0; }
};

class DeviceLockTest : public ::testing::Test
{
protected:
    DeviceLockTest()
    {
        access.block = BlockBuilder().Firmware(1, 4, 0).Route(0, 0, {0, 1}).Route(4, 18, {0, 1});
        access.rates = {{48000, 48000, 0}, {96000, 96000, 0}};
    }

    std::unique_ptr<Vorq::Device> Open() { return std::make_unique<Vorq::Device>(L"\\\\?\\fake#0", access); }

    FakeDeviceAccess access;
};

struct HoldCase
{
    const char* name;
    std::function<void(Vorq::Device&)> call;
    DWORD code;
};

TEST_F(DeviceLockTest, MultiStepOperationsHoldTheLockAcrossTheirBody)
{
    // IoControl holds the lock once for its request; an operation that holds it across its whole body
    // (the rate list's two queries, the rate check and the request it allows, the reads and writes of
    // the driver's buffer and URB settings) holds it once more around that.
    const HoldCase cases[] = {
        {"model", [](Vorq::Device& d) { d.ReadModel(); }, IOCTL_GET_PRODUCT_ID},
        {"state block", [](Vorq::Device& d) { d.ReadState(); }, IOCTL_READ_STATE_BLOCK},
        {"rate list", [](Vorq::Device& d) { d.ReadRateList(); }, IOCTL_GET_SAMPLE_RATE_RANGES},
        {"sample rate", [](Vorq::Device& d) { d.SetSampleRate(96000); }, IOCTL_SET_SAMPLE_RATE},
        {"sample rate of a client", [](Vorq::Device& d) { d.SetSampleRate(96000, 7); },
         IOCTL_SET_SAMPLE_RATE},
        {"buffer size", [](Vorq::Device& d) { d.ReadBufferSize(); }, IOCTL_GET_SAMPLES_PER_BUFFER},
        {"set buffer size", [](Vorq::Device& d) { d.SetBufferSize(512); }, IOCTL_SET_SAMPLES_PER_BUFFER},
        {"frames per URB", [](Vorq::Device& d) { d.ReadFramesPerUrb(); }, IOCTL_GET_URB_SETTINGS},
        {"set frames per URB", [](Vorq::Device& d) { d.SetFramesPerUrb(3); }, IOCTL_SET_FRAMES_PER_URB},
        {"URBs in queue", [](Vorq::Device& d) { d.ReadUrbsInQueue(); }, IOCTL_GET_URB_SETTINGS},
    };
    const auto device = Open();
    ASSERT_TRUE(device->ReadRateList());
    for (const HoldCase& c : cases)
    {
        std::vector<LONG> depths;
        access.OnRequest([&](const ControlCall& call) {
            if (call.code == c.code)
                depths.push_back(Vorq::DeviceLockProbe::Depth(*device));
        });
        c.call(*device);
        EXPECT_FALSE(depths.empty()) << c.name;
        for (LONG depth : depths)
            EXPECT_EQ(depth, 2) << c.name;
    }
    access.OnRequest(nullptr);
}

TEST_F(DeviceLockTest, SingleRequestsHoldTheLockForTheRequestOnly)
{
    const auto device = Open();
    std::vector<LONG> depths;
    access.OnRequest([&](const ControlCall&) { depths.push_back(Vorq::DeviceLockProbe::Depth(*device)); });
    device->ReadSampleRate();
    device->SetMasterMute(1);
    device->analog.SetPad(2, 1);
    device->GetRoute(0)->SetGain(0);
    access.OnRequest(nullptr);
    EXPECT_EQ(depths, (std::vector<LONG>{1, 1, 1, 1}));
    EXPECT_EQ(Vorq::DeviceLockProbe::Depth(*device), 0);
}

TEST_F(DeviceLockTest, RouteReadersDoNotWaitForARequestInFlight)
{
    const auto device = Open();
    ManualEvent inFlight;
    ManualEvent release;
    access.OnRequest([&](const ControlCall& call) {
        if (call.code == IOCTL_READ_STATE_BLOCK)
        {
            inFlight.Set();
            release.Wait();
        }
    });
    std::thread slow([&] { device->ReadState(); });
    if (!inFlight.Wait())
    {
        release.Set();
        slow.join();
        FAIL() << "the state-block request never arrived";
    }

    std::atomic<bool> done{false};
    uint32_t count = 0;
    RouteEntry* headphones = nullptr;
    RouteEntry* followed = nullptr;
    std::thread reader([&] {
        count = device->GetRouteCount();
        headphones = device->FindRouteByRecord(4);
        followed = headphones != nullptr ? headphones->GetLinkedRoute() : nullptr;
        done = true;
    });
    for (DWORD waited = 0; !done && waited < 2000; ++waited)
        Sleep(1);
    EXPECT_TRUE(done) << "the readers waited for the device lock";
    release.Set();
    slow.join();
    reader.join();

    EXPECT_EQ(count, 2u);
    ASSERT_NE(headphones, nullptr);
    EXPECT_EQ(headphones->GetKind(), OutputKind::Headphones);
    EXPECT_EQ(followed, headphones);
}

TEST_F(DeviceLockTest, RouteTableMadeLaterIsSeenWholeByUnlockedReaders)
{
    access.failingTries[IOCTL_READ_STATE_BLOCK] = 5;
    const auto device = Open();
    ASSERT_EQ(device->GetRouteCount(), 0u);
    ASSERT_EQ(device->FindRouteByRecord(4), nullptr);

    std::atomic<bool> sawTable{false};
    std::thread reader([&] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < WaitLimitMs)
        {
            const uint32_t count = device->GetRouteCount();
            if (count == 0)
                continue;
            // Once the table shows, all of it shows.
            RouteEntry* headphones = device->FindRouteByRecord(4);
            sawTable = count == 2 && headphones != nullptr &&
                       headphones->GetKind() == OutputKind::Headphones && headphones->GetSourceCount() == 2 &&
                       device->FindRouteByRecord(0) != nullptr;
            return;
        }
    });
    Sleep(SettleMs);
    EXPECT_TRUE(device->ReadState());
    reader.join();
    EXPECT_TRUE(sawTable);
}

} // namespace
