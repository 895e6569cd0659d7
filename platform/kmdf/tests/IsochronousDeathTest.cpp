// Breaches of the rules for sent requests, URBs, their memory and DPCs end the process with a message
// naming the rule.
#include "IsochronousFixture.h"

namespace kmdf_test
{
namespace
{

class IsochronousDeathTest : public IsochronousTest
{
protected:
    void SetUp() override
    {
        // gtest's threadsafe style re-executes the test binary to run each death statement instead
        // of forking this process, so the child does not inherit a copy of threads that are
        // already running.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        IsochronousTest::SetUp();
    }

    Urb& InFlight()
    {
        // Setting 1's pipe 0 is the IN endpoint 0x82. The base SetUp put the clock at frame 1000,
        // and nothing advances it here, so the URB for frame 1003 stays pending and keeps its
        // request, memory and pipe in use.
        WDFUSBPIPE pipe = Select(1, 0);
        Urb& urb = Make(pipe, 8);
        Format(urb, true, 1003, 8, 0);
        EXPECT_TRUE(Send(urb));
        return urb;
    }
};

TEST_F(IsochronousDeathTest, DeletingARequestInFlight)
{
    EXPECT_DEATH(WdfObjectDelete(InFlight().request), "being deleted .* while it is in flight");
}

TEST_F(IsochronousDeathTest, FreeingTheTransferBufferOfAUrbInFlight)
{
    EXPECT_DEATH(WdfObjectDelete(InFlight().bufferMemory), "still in use by an isochronous URB in flight");
}

TEST_F(IsochronousDeathTest, DeletingTheUsbTargetWithUrbsInFlight)
{
    EXPECT_DEATH(
        {
            InFlight();
            WdfObjectDelete(usb);
        },
        "WDFUSBPIPE is being deleted .* while URBs are in flight");
}

TEST_F(IsochronousDeathTest, SendingARequestThatIsInFlight)
{
    EXPECT_DEATH(
        {
            Urb& urb = InFlight();
            WdfRequestSend(urb.request, WdfUsbTargetPipeGetIoTarget(urb.pipe), WDF_NO_SEND_OPTIONS);
        },
        "WdfRequestSend: the request is in flight");
}

TEST_F(IsochronousDeathTest, SendingACompletedRequestWithoutReuse)
{
    EXPECT_DEATH(
        {
            Urb& urb = InFlight();
            bus.Clock().Advance(32);
            WdfUsbTargetPipeFormatRequestForUrb(urb.pipe, urb.request, urb.memory, nullptr);
        },
        "completed and was not reused");
}

TEST_F(IsochronousDeathTest, ATransferBufferOnTheStack)
{
    EXPECT_DEATH(
        {
            WDFUSBPIPE pipe = Select(1, 0);
            Urb& urb = Make(pipe, 8);
            Format(urb, true, 1003, 8, 0);
            uint8_t local[8 * 24];
            urb.urb->UrbIsochronousTransfer.TransferBuffer = local;
            Send(urb);
        },
        "is not live memory of the driver");
}

// A request that sent the same buffer before finds it checked again once memory was freed.
TEST_F(IsochronousDeathTest, ATransferBufferFreedSinceTheLatestSend)
{
    EXPECT_DEATH(
        {
            Urb& urb = InFlight();
            bus.Clock().Advance(32);
            WdfObjectDelete(urb.bufferMemory);
            Format(urb, true, 1010, 8, 0);
            Send(urb);
        },
        "is not live memory of the driver");
}

TEST_F(IsochronousDeathTest, AUrbLongerThanItsMemory)
{
    EXPECT_DEATH(
        {
            WDFUSBPIPE pipe = Select(1, 0);
            Urb& urb = Make(pipe, 8);
            Format(urb, true, 1003, 8, 0);
            urb.urb->UrbIsochronousTransfer.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(9));
            Send(urb);
        },
        "beyond the .* bytes of its memory");
}

TEST_F(IsochronousDeathTest, SendingToAPipeThatANewSettingReplaced)
{
    EXPECT_DEATH(
        {
            WDFUSBPIPE pipe = Select(1, 0);
            Urb& urb = Make(pipe, 8);
            Format(urb, true, 1003, 8, 0);
            WdfUsbTargetPipeFormatRequestForUrb(pipe, urb.request, urb.memory, nullptr);
            Select(2, 0);
            WdfRequestSend(urb.request, WdfUsbTargetPipeGetIoTarget(pipe), WDF_NO_SEND_OPTIONS);
        },
        "not a live framework object");
}

TEST_F(IsochronousDeathTest, SelectingASettingAtDispatchLevel)
{
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            Select(0);
        },
        "IRQL_NOT_LESS_OR_EQUAL: WdfUsbInterfaceSelectSetting");
}

std::atomic<bool> spinning{false};

// Signals that it has started and then never returns, so the DPC is still running when its parent
// goes.
VOID SpinningDpc(WDFDPC)
{
    spinning = true;
    for (;;)
        std::this_thread::yield();
}

TEST_F(IsochronousDeathTest, DeletingADpcWhileItRuns)
{
    EXPECT_DEATH(
        {
            WDF_DPC_CONFIG config;
            WDF_DPC_CONFIG_INIT(&config, SpinningDpc);
            WDF_OBJECT_ATTRIBUTES attributes;
            WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
            attributes.ParentObject = kmdf_test::Prepared().device;
            WDFDPC dpc;
            WdfDpcCreate(&config, &attributes, &dpc);
            WdfDpcEnqueue(dpc);
            while (!spinning)
                std::this_thread::yield();
            bus.Unplug(function); // the device, and the DPC with it, goes
        },
        "WDFDPC is being deleted .* while it is running");
}

TEST_F(IsochronousDeathTest, ADpcWithoutADeviceOrQueueParent)
{
    EXPECT_DEATH(
        {
            WDF_DPC_CONFIG config;
            WDF_DPC_CONFIG_INIT(&config, SpinningDpc);
            WDFDPC dpc;
            WdfDpcCreate(&config, WDF_NO_OBJECT_ATTRIBUTES, &dpc);
        },
        "needs a device or queue as its parent");
}

} // namespace
} // namespace kmdf_test
