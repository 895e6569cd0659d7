// Isochronous URBs on the bus's schedule: explicit and ASAP start frames, packets served in their
// microframes, completion at the end of the last frame, late packets, refused URBs, faults, and
// cancellation by a new setting, by the driver and by removal of the device.
#include "IsochronousFixture.h"

#include <vq/kmdf/HostThreads.h>

namespace kmdf_test
{
namespace
{

TEST_F(IsochronousTest, AnInUrbIsServedPacketByPacketAndCompletesAsItsLastFrameEnds)
{
    // Setting 1's first pipe is the IN endpoint 0x82 with bInterval 1, one packet per microframe.
    WDFUSBPIPE pipe = Select(1, 0);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(WdfUsbTargetPipeGetType(pipe), WdfUsbPipeTypeIsochronous);
    EXPECT_TRUE(WdfUsbTargetPipeIsInEndpoint(pipe));
    Urb& urb = Make(pipe, 16);
    // The fixture set frame 1000 at microframe 8000 and a frame holds 8 microframes, so frame 1003
    // starts at 8024 and the 16 packets occupy 8024 to 8039.
    Format(urb, true, 1003, 16, 0);
    ASSERT_TRUE(Send(urb));
    bus.Clock().Advance(39); // microframe 8039: the last packet is still on the wire
    EXPECT_TRUE(Completions().empty());
    EXPECT_EQ(WdfRequestGetStatus(urb.request), STATUS_PENDING);
    // Reaching 8040, the start of frame 1005, ends the last packet's frame and completes the URB
    // on this thread.
    bus.Clock().Advance(1);
    auto done = Completions();
    ASSERT_EQ(done.size(), 1u);
    const Done& d = done[0];
    EXPECT_EQ(d.status, STATUS_SUCCESS);
    EXPECT_EQ(d.usbdStatus, USBD_STATUS_SUCCESS);
    EXPECT_EQ(d.type, WdfUsbRequestTypePipeUrb);
    EXPECT_EQ(d.frame, 1005u);
    EXPECT_EQ(d.irql, DISPATCH_LEVEL);
    EXPECT_EQ(d.thread, std::this_thread::get_id());
    // The performance counter advances 1250 counts per microframe.
    EXPECT_EQ(d.counter, 8040 * 1250);
    EXPECT_EQ(d.errorCount, 0u);
    for (ULONG i = 0; i < 16; ++i)
    {
        EXPECT_EQ(d.packets[i].Length, 8u) << i;
        EXPECT_EQ(d.packets[i].Status, USBD_STATUS_SUCCESS) << i;
        // IN packets sit 24 bytes apart and start with the low byte of their microframe, so packet
        // i holds 8024 + i and its eighth byte holds 8031 + i.
        EXPECT_EQ(urb.buffer[24 * i], static_cast<uint8_t>(8024 + i)) << i;
        EXPECT_EQ(urb.buffer[24 * i + 7], static_cast<uint8_t>(8024 + i + 7)) << i;
    }
    ASSERT_EQ(function.packets.size(), 16u);
    EXPECT_EQ(function.packets.front().microframe, 8024u);
    EXPECT_EQ(function.packets.back().microframe, 8039u);
    ASSERT_EQ(function.submitted.size(), 1u);
    EXPECT_EQ(function.submitted[0].startFrame, 1003u);
    EXPECT_EQ(function.submitted[0].packets, 16u);
    EXPECT_EQ(function.submitted[0].packetInterval, 1u);
    // Sent before any Advance, so it was submitted at microframe 8000.
    EXPECT_EQ(function.submitted[0].submittedMicroframe, 8000u);
    EXPECT_EQ(function.completed.at(0).microframe, 8040u);
    EXPECT_EQ(WdfRequestGetStatus(urb.request), STATUS_SUCCESS);
}

TEST_F(IsochronousTest, OutPacketsDeliverTheirLengthsInTheirMicroframes)
{
    // Pipe index 1 of setting 1 is the OUT endpoint 0x03.
    WDFUSBPIPE pipe = Select(1, 1);
    EXPECT_TRUE(WdfUsbTargetPipeIsOutEndpoint(pipe));
    Urb& urb = Make(pipe, 8);
    Format(urb, false, 1001, 8, 12);
    // A zero length set after Format makes that packet deliver no bytes; its offset and the other
    // packets stay as formatted.
    urb.urb->UrbIsochronousTransfer.IsoPacket[3].Length = 0;
    ASSERT_TRUE(Send(urb));
    // Frame 1001 spans microframes 8008 to 8015, so 16 steps from 8000 end it.
    bus.Clock().Advance(16);
    ASSERT_EQ(Completions().size(), 1u);
    ASSERT_EQ(function.packets.size(), 8u);
    EXPECT_EQ(function.packets[0].microframe, 8008u);
    EXPECT_EQ(function.packets[0].bytes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(function.packets[3].bytes.empty());
    EXPECT_EQ(function.packets[7].bytes.front(), 112);
    EXPECT_EQ(function.submitted[0].lengths, (std::vector<uint32_t>{12, 12, 12, 0, 12, 12, 12, 12}));
}

TEST_F(IsochronousTest, PacketsOfALongerIntervalFollowBInterval)
{
    // bInterval 4 on a high-speed endpoint means one packet every 2^(4-1) = 8 microframes, one per
    // frame.
    WDFUSBPIPE pipe = Select(2, 0);
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(pipe, &information);
    EXPECT_EQ(information.Interval, 4);
    Urb& urb = Make(pipe, 2);
    Format(urb, true, 1002, 2, 0);
    ASSERT_TRUE(Send(urb));
    // The packets fall at 8016 and 8024, in frames 1002 and 1003; the URB completes as frame 1004
    // begins at 8032.
    bus.Clock().Advance(32);
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions()[0].frame, 1004u);
    ASSERT_EQ(function.packets.size(), 2u);
    EXPECT_EQ(function.packets[0].microframe, 8016u);
    EXPECT_EQ(function.packets[1].microframe, 8024u);
}

TEST_F(IsochronousTest, PacketsAlreadyUnderWayAreLateAndAWhollyLateUrbFails)
{
    WDFUSBPIPE pipe = Select(1, 0);
    // The clock is now at microframe 8003, inside frame 1000.
    bus.Clock().Advance(3);
    Urb& partly = Make(pipe, 8);
    // Frame 1000 covers 8000 to 8007, so the packets for 8000, 8001 and 8002 are already past and
    // count as late.
    Format(partly, true, 1000, 8, 0);
    ASSERT_TRUE(Send(partly));
    Urb& wholly = Make(pipe, 8);
    // Frame 999 ended at 7999, so every packet is late and the whole URB fails with 8 errors.
    Format(wholly, true, 999, 8, 0);
    ASSERT_TRUE(Send(wholly));
    // Reaching 8008 completes both URBs; their completion order is not fixed, hence the lookup by
    // Urb below.
    bus.Clock().Advance(5);
    auto done = Completions();
    ASSERT_EQ(done.size(), 2u);
    const Done& late = done[0].urb == &wholly ? done[0] : done[1];
    const Done& part = done[0].urb == &partly ? done[0] : done[1];
    EXPECT_EQ(late.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(late.usbdStatus, USBD_STATUS_ISOCH_REQUEST_FAILED);
    EXPECT_EQ(late.errorCount, 8u);
    EXPECT_EQ(late.packets[0].Status, USBD_STATUS_ISO_NA_LATE_USBPORT);
    EXPECT_EQ(part.status, STATUS_SUCCESS);
    EXPECT_EQ(part.errorCount, 3u);
    EXPECT_EQ(part.packets[2].Status, USBD_STATUS_ISO_NA_LATE_USBPORT);
    EXPECT_EQ(part.packets[2].Length, 0u);
    EXPECT_EQ(part.packets[3].Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(part.packets[3].Length, 8u);
    EXPECT_EQ(part.frame, 1001u);
}

TEST_F(IsochronousTest, AsapUrbsFollowOneAnotherAndLearnTheirStartFrame)
{
    WDFUSBPIPE pipe = Select(1, 0);
    Urb& first = Make(pipe, 8);
    Urb& second = Make(pipe, 16);
    // With ASAP the start frame given here is ignored, and the send writes the chosen one back
    // into the URB.
    Format(first, true, 0, 8, 0);
    Format(second, true, 0, 16, 0);
    first.urb->UrbIsochronousTransfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    second.urb->UrbIsochronousTransfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    ASSERT_TRUE(Send(first));
    ASSERT_TRUE(Send(second));
    // The first ASAP URB starts at the next frame, 1001, and fills it with 8 packets, so the
    // second follows at 1002 and its 16 packets run through 1003.
    EXPECT_EQ(first.urb->UrbIsochronousTransfer.StartFrame, 1001u);
    EXPECT_EQ(second.urb->UrbIsochronousTransfer.StartFrame, 1002u);
    bus.Clock().Advance(32);
    auto done = Completions();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].frame, 1002u);
    EXPECT_EQ(done[1].frame, 1004u);
}

TEST_F(IsochronousTest, TheUsbStackRefusesMalformedUrbs)
{
    struct Case
    {
        const char* name;
        void (*spoil)(Urb& urb, WDFUSBPIPE other);
        NTSTATUS status;
        USBD_STATUS usbd;
    };
    // Each case spoils one field of an otherwise valid 16-packet URB. On a pipe with one packet
    // per microframe, 12 packets are not a whole number of 8-packet frames. An offset of 16 * 24 =
    // 384 puts the last packet at the very end of the 384-byte buffer. A start frame of 2025 is
    // 1025 frames past the current one.
    const Case cases[] = {
        {"direction", [](Urb& u, WDFUSBPIPE) { u.urb->UrbIsochronousTransfer.TransferFlags = 0; },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"part of a frame", [](Urb& u, WDFUSBPIPE) { u.urb->UrbIsochronousTransfer.NumberOfPackets = 12; },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"another pipe's handle",
         [](Urb& u, WDFUSBPIPE other) {
             // Pipe index 1 is the OUT pipe: a live handle, but not the one for the pipe the
             // request is sent on.
             u.urb->UrbIsochronousTransfer.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(other);
         },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE},
        {"start frame out of range",
         [](Urb& u, WDFUSBPIPE) { u.urb->UrbIsochronousTransfer.StartFrame = 1000 + 1025; },
         STATUS_UNSUCCESSFUL, USBD_STATUS_BAD_START_FRAME},
        {"not an isochronous URB",
         [](Urb& u, WDFUSBPIPE) {
             u.urb->UrbIsochronousTransfer.Hdr.Function = URB_FUNCTION_CONTROL_TRANSFER;
         },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_URB_FUNCTION},
        {"packet beyond the buffer",
         [](Urb& u, WDFUSBPIPE) { u.urb->UrbIsochronousTransfer.IsoPacket[15].Offset = 16 * 24; },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
    };
    WDFUSBPIPE pipe = Select(1, 0);
    WDFUSBPIPE other = WdfUsbInterfaceGetConfiguredPipe(iface, 1, nullptr);
    for (const Case& c : cases)
    {
        // Cleared per case so that done holds only this case's completion.
        Record().done.clear();
        // Each case takes a fresh request; the refused ones stay in urbs.
        Urb& urb = Make(pipe, 16);
        Format(urb, true, 1002, 16, 0);
        c.spoil(urb, other);
        ASSERT_TRUE(Send(urb)) << c.name;
        // A refused URB completes within one step, before any of its packets would be due.
        bus.Clock().Advance(1);
        auto done = Completions();
        ASSERT_EQ(done.size(), 1u) << c.name;
        EXPECT_EQ(done[0].status, c.status) << c.name;
        EXPECT_EQ(done[0].usbdStatus, c.usbd) << c.name;
    }
    // No refused URB reached the function.
    EXPECT_TRUE(function.packets.empty());

    Urb& tooLong = Make(other, 16);
    // The OUT pipe's packets hold at most 24 bytes, so 25-byte packets are refused; the 384-byte
    // buffer of a 16-packet Urb covers the 200 bytes they span.
    Format(tooLong, false, 1003, 8, 25);
    ASSERT_TRUE(Send(tooLong));
    bus.Clock().Advance(1);
    EXPECT_EQ(Completions().back().usbdStatus, USBD_STATUS_INVALID_PARAMETER);
}

TEST_F(IsochronousTest, FaultsOfTheFunctionFailPacketsOrWholeUrbs)
{
    WDFUSBPIPE pipe = Select(1, 0);
    // Microframes 8010 and 8013 carry packets 2 and 5 of a URB that starts in frame 1001 at 8008.
    function.packetFaults[8010] = USBD_STATUS_ISO_TD_ERROR;
    function.packetFaults[8013] = USBD_STATUS_ISO_TD_ERROR;
    // The first submission takes this fault, so the first URB fails whole before any of its
    // packets reach the function.
    function.urbFaults.push_back({0xC0000001, 0xC0030000});
    Urb& failed = Make(pipe, 8);
    Format(failed, true, 1001, 8, 0);
    ASSERT_TRUE(Send(failed));
    Urb& partly = Make(pipe, 8);
    Format(partly, true, 1001, 8, 0);
    ASSERT_TRUE(Send(partly));
    bus.Clock().Advance(16);
    auto done = Completions();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(done[0].usbdStatus, USBD_STATUS_ISO_TD_ERROR);
    EXPECT_EQ(done[0].urbStatus, USBD_STATUS_ISO_TD_ERROR);
    // A URB failed whole counts all 8 packets as errors, each carrying no data.
    EXPECT_EQ(done[0].errorCount, 8u);
    EXPECT_EQ(done[0].packets[5].Length, 0u);
    EXPECT_EQ(done[1].status, STATUS_SUCCESS);
    // Only the two faulted packets fail; a faulted IN packet carries no bytes.
    EXPECT_EQ(done[1].errorCount, 2u);
    EXPECT_EQ(done[1].packets[2].Status, USBD_STATUS_ISO_TD_ERROR);
    EXPECT_EQ(done[1].packets[2].Length, 0u);
    EXPECT_EQ(done[1].packets[3].Length, 8u);
    EXPECT_EQ(function.packets.size(), 8u); // only the second URB reached the function
}

TEST_F(IsochronousTest, ANewSettingCancelsWhatIsInFlightBeforeItReturns)
{
    WDFUSBPIPE pipe = Select(1, 0);
    ASSERT_NO_FATAL_FAILURE(SendTwoInUrbs(pipe, 1001));
    bus.Clock().Advance(10); // the first URB has two packets served
    // Setting 0 has no endpoints, so no pipe is returned; the completions below are already
    // recorded when the call returns.
    EXPECT_EQ(Select(0), nullptr);
    auto done = Completions();
    ASSERT_NO_FATAL_FAILURE(ExpectBothCancelled(done));
    // Packet 1 at 8009 was served; packet 2 at 8010 was still due, so it is cancelled.
    EXPECT_EQ(done[0].packets[1].Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(done[0].packets[1].Length, 8u);
    EXPECT_EQ(done[0].packets[2].Status, USBD_STATUS_CANCELED);
    EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(iface), 0);
}

TEST_F(IsochronousTest, TheDriverCancelsASentRequest)
{
    WDFUSBPIPE pipe = Select(1, 0);
    Urb& urb = Make(pipe, 8);
    Format(urb, true, 1004, 8, 0);
    ASSERT_TRUE(Send(urb));
    // Frame 1004 is still ahead, so the request is cancelled before any packet; its completion is
    // delivered on the next step.
    EXPECT_TRUE(WdfRequestCancelSentRequest(urb.request));
    bus.Clock().Advance(1);
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions()[0].status, STATUS_CANCELLED);
    // The request has already completed, so there is nothing left to cancel.
    EXPECT_FALSE(WdfRequestCancelSentRequest(urb.request));
}

// Stopping a pipe's target cancels what is in flight on it before the call returns; the target then
// takes nothing more, until a new setting gives the interface new pipes.
TEST_F(IsochronousTest, StoppingATargetCancelsItsUrbsAndRefusesNewOnes)
{
    WDFUSBPIPE pipe = Select(1, 0);
    Urb* sent = nullptr;
    ASSERT_NO_FATAL_FAILURE(SendTwoInUrbs(pipe, 1004, &sent));
    Urb& first = *sent;
    // WdfIoTargetCancelSentIo cancels both URBs before the stop returns.
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
    ASSERT_NO_FATAL_FAILURE(ExpectBothCancelled(Completions()));
    Format(first, true, 1006, 8, 0);
    // The stopped target refuses the send, and the request reports STATUS_INVALID_DEVICE_STATE.
    EXPECT_FALSE(Send(first));
    EXPECT_EQ(WdfRequestGetStatus(first.request), STATUS_INVALID_DEVICE_STATE);

    // Selecting the setting again yields new pipes whose targets take requests.
    WDFUSBPIPE fresh = Select(1, 0);
    Urb& third = Make(fresh, 8);
    Format(third, true, 1007, 8, 0);
    EXPECT_TRUE(Send(third));
    // 80 microframes reach frame 1010, past the end of frame 1007, where the third URB's packets
    // run.
    bus.Clock().Advance(8 * 10);
    EXPECT_EQ(Completions().size(), 3u);
}

TEST_F(IsochronousTest, AFailedSendLeavesTheRequestToBeReused)
{
    WDFUSBPIPE pipe = Select(1, 0);
    Urb& urb = Make(pipe, 8);
    Format(urb, true, 1002, 8, 0);
    // FailNext makes the next WdfRequestSend fail with the given status, which the request then
    // reports.
    bus.FailNext("WdfRequestSend", 0xC000009A);
    EXPECT_FALSE(Send(urb));
    EXPECT_EQ(WdfRequestGetStatus(urb.request), STATUS_INSUFFICIENT_RESOURCES);
    // Format reuses the request, so the same request can be sent after the failure.
    Format(urb, true, 1002, 8, 0);
    EXPECT_TRUE(Send(urb));
    // Frame 1002 ends at microframe 8024.
    bus.Clock().Advance(24);
    EXPECT_EQ(Completions().size(), 1u);
}

TEST_F(IsochronousTest, RemovalCompletesEverythingWithDeviceGoneAndRefusesNewSends)
{
    WDFUSBPIPE pipe = Select(1, 0);
    Urb& urb = Make(pipe, 8);
    Format(urb, true, 1003, 8, 0);
    // The completion routine tries to send the request again; during removal that send is refused.
    urb.resendWhenDone = true;
    ASSERT_TRUE(Send(urb));
    // Unplugging completes the pending URB before it returns.
    bus.Unplug(function);
    auto done = Completions();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(done[0].usbdStatus, USBD_STATUS_DEVICE_GONE);
    EXPECT_FALSE(done[0].resent);
    EXPECT_EQ(done[0].resendStatus, STATUS_INVALID_DEVICE_STATE);
    const auto& events = kmdf_test::Events();
    // The test driver's recorded events include a surprise removal.
    EXPECT_NE(std::find(events.begin(), events.end(), "surprise"), events.end());
}

// The stepping thread is the bus's processor for the whole step: it asks the machine for its place once
// as the step begins and once as it ends, however many completion routines run at DISPATCH_LEVEL in it.
TEST_F(IsochronousTest, AStepMovesTheSteppingThreadOnceHoweverManyCompletionsRunInIt)
{
    WDFUSBPIPE pipe = Select(1, 0);
    // Four URBs, one per frame from 1001 to 1004, complete at microframes 8016, 8024, 8032 and
    // 8040.
    for (ULONG frame = 1001; frame <= 1004; ++frame)
    {
        Urb& urb = Make(pipe, 8);
        Format(urb, true, frame, 8, 0);
        ASSERT_TRUE(Send(urb));
    }
    bus.Clock().Advance(1);
    const uint64_t before = vq::kmdf::host::SystemCallsOfThisThread();
    bus.Clock().Advance(40);
    // The step asks at most twice, at its start and its end, although four completions run inside
    // it.
    EXPECT_LE(vq::kmdf::host::SystemCallsOfThisThread() - before, 2u);
    EXPECT_EQ(Completions().size(), 4u);
}

// The completion routine queues a DPC that sends the request again as soon as possible.
struct Loop
{
    Urb* urb = nullptr;
    WDFDPC dpc = nullptr;
    // Cleared to stop the completion from queuing the DPC again.
    std::atomic<bool> running{true};
    std::atomic<int> rounds{0};
    std::atomic<int> failures{0};
    std::atomic<ULONG> queuedOn{0}; // the processor of the completion that queued the DPC
    std::atomic<unsigned> ranOn{0}; // a bit per processor the DPC ran on
    std::atomic<int> elsewhere{0};  // runs on another processor than the one it was queued on
};
Loop* loop = nullptr;

VOID LoopCompletion(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT)
{
    // A URB that failed with STATUS_UNSUCCESSFUL, as a wholly late one does, still goes round
    // again; any other failure, such as cancellation, ends the loop.
    if (!NT_SUCCESS(params->IoStatus.Status) && params->IoStatus.Status != STATUS_UNSUCCESSFUL)
        return;
    // Stored before the DPC is queued, so the DPC can compare its own processor with it.
    loop->queuedOn = KeGetCurrentProcessorNumber();
    if (loop->running)
        WdfDpcEnqueue(loop->dpc);
}

VOID LoopDpc(WDFDPC)
{
    ++loop->rounds;
    const ULONG processor = KeGetCurrentProcessorNumber();
    // Bit 0 stands for processor 0 and bit 1 for processor 1; runs on both processors give 3.
    loop->ranOn |= 1u << processor;
    if (processor != loop->queuedOn)
        ++loop->elsewhere;
    Urb& urb = *loop->urb;
    // ASAP lets each round start at the first frame the pipe has free, wherever the real-time
    // clock has got to.
    Format(urb, true, 0, 8, 0);
    urb.urb->UrbIsochronousTransfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    WdfUsbTargetPipeFormatRequestForUrb(urb.pipe, urb.request, urb.memory, nullptr);
    // No context is passed: both routines reach the state through the global loop, which must be
    // set before the DPC first runs.
    WdfRequestSetCompletionRoutine(urb.request, LoopCompletion, nullptr);
    if (!WdfRequestSend(urb.request, WdfUsbTargetPipeGetIoTarget(urb.pipe), WDF_NO_SEND_OPTIONS))
        ++loop->failures;
}

TEST_F(IsochronousTest, InRealTimeTheScheduleRunsOnTheClocksThreadAndTheProcessors)
{
    WDFUSBPIPE pipe = Select(1, 0);
    Loop state;
    // Set before the DPC is created and queued, since both routines read it.
    loop = &state;
    WDF_DPC_CONFIG config;
    WDF_DPC_CONFIG_INIT(&config, LoopDpc);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = kmdf_test::Prepared().device;
    ASSERT_EQ(WdfDpcCreate(&config, &attributes, &state.dpc), STATUS_SUCCESS);
    state.urb = &Make(pipe, 8);
    // With two processors, completions and the DPCs they queue can run on either one.
    bus.SetProcessors(2);
    // From here the clock moves on its own thread in real time, without Advance.
    bus.Clock().SetMode(vq::kmdf::BusClock::Mode::RealTime);
    WdfDpcEnqueue(state.dpc);
    // 20 rounds of 8 ms take 160 ms at bus speed; a loaded machine may need longer, so wait for
    // the rounds rather than for a fixed time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state.rounds <= 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Re-queuing stops first, then the clock stops, so no new completions arrive from the passing
    // of time.
    state.running = false;
    bus.Clock().SetMode(vq::kmdf::BusClock::Mode::Stepped);
    // Waits for a DPC that is queued or running.
    WdfDpcCancel(state.dpc, TRUE);
    // Selecting setting 0 cancels the URB still in flight; its completion sees STATUS_CANCELLED
    // and queues nothing.
    Select(0);
    // Catches a DPC queued by a completion that read running as true before it was cleared.
    WdfDpcCancel(state.dpc, TRUE);
    EXPECT_GT(state.rounds, 20);
    EXPECT_EQ(state.failures, 0);
    // Each DPC runs on the processor its completion ran on, and the completions reach both in turn.
    EXPECT_EQ(state.elsewhere, 0);
    EXPECT_EQ(state.ranOn, 3u);
    // Cleared so that no later test reaches this test's stack state through the global.
    loop = nullptr;
}

} // namespace
} // namespace kmdf_test
