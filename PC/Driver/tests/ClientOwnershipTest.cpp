// Clients belong to the program that registered them: the file whose handle registered a client ends
// it at its cleanup (also when the program ends), and another program's requests cannot touch it. The
// streams of an interface whose endpoints cannot be scheduled never start, and URBs that the USB stack
// refuses one after another stop their side instead of being sent again without end.
#include <algorithm>

#include "EventLogTool.h"
#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;

constexpr vq::kmdf::ProcessId Program = 100;
constexpr vq::kmdf::ProcessId Intruder = 200;
constexpr uint32_t UsbdInvalidParameter = 0x80000300;
constexpr uint32_t EventStreamSideRefused = 0x80040042;

class ClientOwnershipTest : public StreamingTest
{
protected:
    void SetUp() override { PlugAt(Nimbra2()); }

    uint32_t RegisterOn(vq::sim::File& on)
    {
        const auto reply = on.Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(0x3, 0x3), 4);
        EXPECT_EQ(reply.status, nt::Success);
        return Le32(reply.output, 0);
    }

    // A program with all sixteen clients registered through its first handle; the client at `attached`
    // is attached (its buffer filled with 0x11111111) with a wait for `half` pending on its second.
    void StartProgram(size_t attached, uint8_t half)
    {
        programFile = bench.OpenAs(Program, *device);
        programOverlapped = bench.OpenAs(Program, *device, true);
        for (int client = 0; client < 16; ++client)
            ids.push_back(RegisterOn(programFile));
        std::fill(buffer.samples.begin(), buffer.samples.end(), 0x11111111);
        attach = programOverlapped.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(ids.at(attached), 0),
                                                buffer.samples.data(), buffer.Bytes());
        halfWait = programOverlapped.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(ids.at(attached), half),
                                           HalfRecordSize);
        ASSERT_FALSE(attach->Done());
        ASSERT_FALSE(halfWait->Done());
    }

    // No client is left, and another program's sixteen registrations succeed.
    void ExpectEverySlotFree()
    {
        EXPECT_EQ(ClientCount(), 0u);
        for (int client = 0; client < 16; ++client)
            EXPECT_NE(Register(1, 1), 0u);
    }

    vq::sim::File programFile;
    vq::sim::File programOverlapped;
    std::vector<uint32_t> ids;
    ClientBuffer buffer{0x3, 0x3, 100, false};
    std::unique_ptr<vq::sim::PendingIoctl> attach;
    std::unique_ptr<vq::sim::PendingIoctl> halfWait;
};

// A program registers all sixteen clients through one handle and holds the attachment and a half wait
// of one of them on a second handle. When the first handle closes, its cleanup unregisters the sixteen
// as an unregistration does: the buffer is zeroed, the half wait completes with 5 bytes and the attach
// request with the bytes zeroed; every other program can register again.
TEST_F(ClientOwnershipTest, AHandlesClientsEndWhenItCloses)
{
    StartProgram(0, 1);
    EXPECT_EQ(file.Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(1, 1), 4).status, nt::Unsuccessful);

    EXPECT_EQ(programFile.Close(), nt::Success);

    ASSERT_TRUE(halfWait->Wait());
    EXPECT_EQ(halfWait->Result().status, nt::Success);
    EXPECT_EQ(halfWait->Result().information, 5u);
    EXPECT_EQ(halfWait->Result().priorityBoost, 8);
    ASSERT_TRUE(attach->Wait());
    EXPECT_EQ(attach->Result().status, nt::Success);
    EXPECT_EQ(attach->Result().information, buffer.Bytes());
    EXPECT_EQ(attach->Completions(), 1);
    EXPECT_TRUE(std::all_of(buffer.samples.begin(), buffer.samples.end(), [](int32_t s) { return s == 0; }));
    ExpectEverySlotFree();
}

// A program that ends without closing its handles (a crash) loses its clients as its handles close.
TEST_F(ClientOwnershipTest, AProgramsClientsEndWithTheProgram)
{
    StartProgram(5, 0);

    bench.Io().EndProcess(Program);

    ASSERT_TRUE(attach->Wait());
    ASSERT_TRUE(halfWait->Wait());
    EXPECT_EQ(attach->Completions(), 1);
    EXPECT_EQ(halfWait->Completions(), 1);
    ExpectEverySlotFree();
    // The program's handles are closed: they name no file any more.
    EXPECT_EQ(programFile.Ioctl(IOCTL_GET_CLIENT_COUNT, {}, 4).status, nt::InvalidHandle);
}

// Closing a handle ends only the clients it registered, not those of the program's other handles.
TEST_F(ClientOwnershipTest, ClosingAHandleLeavesTheClientsOfTheOthers)
{
    auto first = bench.OpenAs(Program, *device);
    auto second = bench.OpenAs(Program, *device);
    RegisterOn(first);
    const uint32_t kept = RegisterOn(second);
    RegisterOn(first);
    first.Close();
    EXPECT_EQ(ClientCount(), 1u);
    EXPECT_EQ(second.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(kept)).status, nt::Success);
    EXPECT_EQ(ClientCount(), 0u);
}

struct IntrusionCase
{
    const char* name;
    uint32_t code;
    bool overlapped;
};

using IntrusionTest = CaseTest<ClientOwnershipTest, IntrusionCase>;

// The owner registers on one handle and attaches, exclusively, on a second one of the same program
// (as the ASIO driver does). Another program naming that client is refused with
// STATUS_INVALID_PARAMETER, and nothing changes: the client stays registered and attached, its half
// stays free for the owner's own wait, and no request reaches the interface.
TEST_P(IntrusionTest, AnotherProgramCannotActOnAClient)
{
    const IntrusionCase test = GetParam();
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer, CLIENT_FLAG_EXCLUSIVE);
    ASSERT_FALSE(attach->Done());
    auto intruder = bench.OpenAs(Intruder, *device, test.overlapped);
    const uint64_t before = LastSequence(*device);

    vq::sim::IoctlResult result;
    ClientBuffer intruderBuffer(0x3, 0x3, 100, false);
    std::unique_ptr<vq::sim::PendingIoctl> pending;
    switch (test.code)
    {
    case IOCTL_UNREGISTER_CLIENT:
        result = intruder.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(id));
        break;
    case IOCTL_SET_SAMPLE_RATE:
        result = intruder.Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(96000, id));
        break;
    case IOCTL_ATTACH_BUFFER:
        pending = intruder.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(id, 0),
                                        intruderBuffer.samples.data(), intruderBuffer.Bytes(), &result);
        break;
    default:
        pending = intruder.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(id, 0, 7), HalfRecordSize, &result);
        break;
    }
    EXPECT_EQ(result.status, nt::InvalidParameter);
    // A refused attachment reports its buffer's length, as every refused attachment does.
    EXPECT_EQ(result.information, test.code == IOCTL_ATTACH_BUFFER ? intruderBuffer.Bytes() : 0u);

    EXPECT_EQ(ClientCount(), 1u);
    EXPECT_FALSE(attach->Done());
    EXPECT_TRUE(RequestsAfter(*device, before).empty());
    vq::sim::IoctlResult armed;
    auto own = Arm(id, 0, std::nullopt, &armed);
    EXPECT_EQ(armed.status, nt::Pending);
    EXPECT_EQ(file.Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4).output, U32Bytes(48000));
    // The owner still acts on it from either of its handles.
    EXPECT_EQ(Unregister(id).status, nt::Success);
    ASSERT_TRUE(attach->Wait());
    EXPECT_EQ(attach->Result().status, nt::Success);
}

INSTANTIATE_TEST_SUITE_P(Codes, IntrusionTest,
                         ::testing::Values(IntrusionCase{"Unregister", IOCTL_UNREGISTER_CLIENT, false},
                                           IntrusionCase{"SetRateAsTheClient", IOCTL_SET_SAMPLE_RATE, false},
                                           IntrusionCase{"Attach", IOCTL_ATTACH_BUFFER, true},
                                           IntrusionCase{"WaitForAHalf", IOCTL_WAIT_BUFFER_HALF, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An id that names no client keeps its answers: unregistration succeeds, a rate change goes ahead.
TEST_F(ClientOwnershipTest, UnknownIdsAreAnsweredAsBefore)
{
    auto intruder = bench.OpenAs(Intruder, *device);
    const uint32_t id = Register(0x3, 0x3);
    EXPECT_EQ(intruder.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(id + 1)).status, nt::Success);
    EXPECT_EQ(intruder.Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(96000, id + 1)).status, nt::Success);
    EXPECT_EQ(file.Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4).output, U32Bytes(96000));
    EXPECT_EQ(ClientCount(), 1u);
}

struct IntervalCase
{
    uint8_t bInterval;
};

class UnschedulableEndpointTest : public ::testing::TestWithParam<IntervalCase>
{
};

// An endpoint whose bInterval names no polling period fails the entry into D0 with STATUS_NOT_SUPPORTED:
// no URB is sent, and a hundred frames later still none, so no processor was kept busy resending.
TEST_P(UnschedulableEndpointTest, TheStartFailsAndNothingIsSent)
{
    vq::sim::TestBench bench;
    bench.SetFrame(1000);
    auto description = Nimbra2();
    description.quirks.bInterval = GetParam().bInterval;
    auto& device = bench.Plug(description);
    EXPECT_EQ(bench.Report(device).state, vq::kmdf::DeviceState::StartFailed);
    EXPECT_EQ(bench.Report(device).failureStatus, nt::NotSupported);
    bench.StepFrames(100);
    EXPECT_TRUE(device.Urbs().empty());
    EXPECT_EQ(device.AlternateSetting(1), 0);
    EXPECT_EQ(device.AlternateSetting(2), 0);
}

INSTANTIATE_TEST_SUITE_P(Intervals, UnschedulableEndpointTest,
                         ::testing::Values(IntervalCase{0}, IntervalCase{17}, IntervalCase{255}),
                         [](const auto& info) { return "bInterval" + std::to_string(info.param.bInterval); });

class RefusedUrbTest : public StreamingTest
{
protected:
    void SetUp() override
    {
        // Only error entries of the streams' area: the ring holds everything the test looks for.
        bench.Parameters().Set("DebugControlWord", 0x80040000);
        PlugAt(Nimbra2());
        ASSERT_EQ(log.Start(overlapped, EventLogTool::HeaderSize + 64 * EventLogTool::EntrySize).status,
                  nt::Pending);
    }

    EventLogTool log;
};

// Every capture URB refused by the USB stack: after sixteen refusals one after another the capture
// side stops (the URBs still in flight leave with their completions), so the pump stops too; one
// event-log entry names the side, the statuses and the count. The next start streams again.
TEST_F(RefusedUrbTest, SixteenRefusalsInARowStopTheSide)
{
    StepToFrame(1020);
    const size_t before = UrbsOf(CaptureEndpoint).size();
    device->FailUrbs(CaptureEndpoint, nt::InvalidParameter, UsbdInvalidParameter, -1);
    StepToFrame(1200);
    const auto capture = UrbsOf(CaptureEndpoint);
    // The three URBs scheduled when the failures began are served and each sends the next one; those
    // and all later ones are refused, and each of the first fifteen refusals sends one more. The
    // sixteenth stops the side, and the two still in flight leave as they complete.
    EXPECT_EQ(capture.size(), before + 3 + 15);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 0u);
    EXPECT_EQ(device->UrbsInFlight(PlaybackEndpoint), 0u);
    const size_t playbackSent = UrbsOf(PlaybackEndpoint).size();
    StepToFrame(1400);
    EXPECT_EQ(UrbsOf(CaptureEndpoint).size(), capture.size());
    EXPECT_EQ(UrbsOf(PlaybackEndpoint).size(), playbackSent);

    const auto refused = log.EntriesOf(EventStreamSideRefused);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].arguments[0], 0u);
    EXPECT_EQ(refused[0].arguments[1], nt::InvalidParameter);
    EXPECT_EQ(refused[0].arguments[2], UsbdInvalidParameter);
    EXPECT_EQ(refused[0].arguments[3], 16u);

    device->ClearStreamFaults();
    bench.PowerDown(*device);
    bench.PowerUp(*device);
    const size_t restarted = UrbsOf(CaptureEndpoint).size();
    bench.StepFrames(40);
    const auto after = UrbsOf(CaptureEndpoint);
    EXPECT_GT(after.size(), restarted + 10);
    const size_t failed = std::count_if(after.begin() + static_cast<std::ptrdiff_t>(restarted), after.end(),
                                        [](const auto& urb) { return urb.completed && urb.usbdStatus != 0; });
    EXPECT_EQ(failed, 0u);
}

// Refusals that alternate with URBs the stack takes never add up to a stop.
TEST_F(RefusedUrbTest, RefusalsBetweenServedUrbsDoNotStopTheSide)
{
    for (int round = 0; round < 10; ++round)
    {
        device->FailUrbs(CaptureEndpoint, nt::InvalidParameter, UsbdInvalidParameter, 10);
        bench.StepFrames(40);
    }
    const size_t sent = UrbsOf(CaptureEndpoint).size();
    bench.StepFrames(20);
    EXPECT_GT(UrbsOf(CaptureEndpoint).size(), sent + 5);
    EXPECT_TRUE(log.EntriesOf(EventStreamSideRefused).empty());
}

} // namespace
} // namespace driver_test
