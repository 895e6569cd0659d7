// The client table through the client codes: registration and its ids, attachment and its sizes, half
// waits and their refusals, unregistration, exclusive clients against rate and buffer-size changes,
// and the cancel paths. Streams run in stepped time but are not stepped unless a test says so.
#include <algorithm>
#include <atomic>
#include <thread>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;

class ClientTableTest : public StreamingTest
{
protected:
    void SetUp() override { PlugAt(Nimbra2()); }

    vq::sim::IoctlResult SetRate(uint32_t rate, uint32_t clientId)
    {
        return file.Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(rate, clientId));
    }
};

TEST_F(ClientTableTest, SixteenClientsFitAndIdsCountUp)
{
    std::vector<uint32_t> ids;
    for (int client = 0; client < 16; ++client)
        ids.push_back(Register(1, 1));
    for (size_t index = 1; index < ids.size(); ++index)
        EXPECT_EQ(ids[index], ids[index - 1] + 1);
    EXPECT_EQ(ClientCount(), 16u);

    const auto refused = file.Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(1, 1), 4);
    EXPECT_EQ(refused.status, nt::Unsuccessful);
    EXPECT_EQ(refused.information, 0u);

    EXPECT_EQ(Unregister(ids[7]).status, nt::Success);
    EXPECT_EQ(ClientCount(), 15u);
    EXPECT_EQ(Register(1, 1), ids.back() + 1);
}

// The first id comes from the performance counter; a counter just below 2^32 makes the ids wrap, and
// the wrap skips 0, which names no client.
TEST(ClientIdTest, ZeroIsNeverIssued)
{
    vq::sim::TestBench bench;
    // 10000 ticks per frame: at this frame the counter's low 32 bits read 2^32 - 16.
    bench.SetFrame(84181359);
    auto& device = bench.Plug(Nimbra2());
    auto file = bench.Open(device);
    std::vector<uint32_t> ids;
    for (int client = 0; client < 16; ++client)
        ids.push_back(Le32(file.Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(1, 1), 4).output, 0));
    EXPECT_EQ(ids.front(), 0xFFFFFFF1u);
    EXPECT_EQ(ids[14], 0xFFFFFFFFu);
    EXPECT_EQ(ids[15], 1u);
}

struct AttachCase
{
    uint32_t length;
    uint32_t status;
    uint32_t zeroed = 0; // a held buffer: the bytes its unregistration zeroes and reports
};

using AttachSizeTest = CaseTest<ClientTableTest, AttachCase>;

// 2 capture and 2 playback channels at 48 kHz and 2 frames per URB: at least 100 frames per half.
TEST_P(AttachSizeTest, TheBufferHoldsWholeFramesOfAtLeastTheMinimumPerHalf)
{
    const AttachCase test = GetParam();
    const uint32_t id = Register(0x3, 0x3);
    std::vector<int32_t> buffer(test.length / 4 + 1, 0x5A5A5A5A);
    vq::sim::IoctlResult immediate;
    auto attach = overlapped.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(id, 0), buffer.data(), test.length,
                                          &immediate);
    if (test.status == nt::Pending)
    {
        EXPECT_FALSE(attach->Done());
        EXPECT_EQ(Unregister(id).status, nt::Success);
        ASSERT_TRUE(attach->Wait());
        EXPECT_EQ(attach->Result().status, nt::Success);
        EXPECT_EQ(attach->Result().information, test.zeroed);
        const auto zeroedEnd = buffer.begin() + test.zeroed / 4;
        EXPECT_TRUE(std::all_of(buffer.begin(), zeroedEnd, [](int32_t sample) { return sample == 0; }));
        EXPECT_TRUE(std::all_of(zeroedEnd, buffer.end(), [](int32_t sample) { return sample == 0x5A5A5A5A; }))
            << "past the whole frames of both halves";
    }
    else
        EXPECT_EQ(immediate.status, test.status);
}

// 3216 bytes are whole samples of the four channels, but m = 3216 / 32 rounds down to 100 frames per half.
INSTANTIATE_TEST_SUITE_P(Lengths, AttachSizeTest,
                         ::testing::Values(AttachCase{3200, nt::Pending, 3200},
                                           AttachCase{3216, nt::Pending, 3200},
                                           AttachCase{3168, nt::InvalidParameter},
                                           AttachCase{3208, nt::Unsuccessful},
                                           AttachCase{0, nt::InvalidParameter}));

TEST_F(ClientTableTest, AttachRefusesUnknownClientsSecondBuffersAndEmptyMasks)
{
    ClientBuffer buffer(0x3, 0x3, 100, false);
    vq::sim::IoctlResult immediate;
    auto unknown = Attach(0x1234, buffer, 0, &immediate);
    EXPECT_EQ(immediate.status, nt::InvalidParameter);

    const uint32_t id = Register(0x3, 0x3);
    auto first = Attach(id, buffer);
    EXPECT_FALSE(first->Done());
    ClientBuffer second(0x3, 0x3, 100, false);
    auto again = Attach(id, second, 0, &immediate);
    EXPECT_EQ(immediate.status, nt::Unsuccessful);

    const uint32_t empty = Register(0, 0);
    std::vector<int32_t> bytes(400);
    auto refused =
        overlapped.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(empty, 0), bytes.data(), 1600, &immediate);
    EXPECT_EQ(immediate.status, nt::InvalidParameter);
    EXPECT_EQ(ClientCount(), 2u);
}

TEST_F(ClientTableTest, HalfWaitsAreRefusedUntilTheyCanBeServed)
{
    vq::sim::IoctlResult immediate;
    const uint32_t id = Register(0x3, 0x3);
    auto early = Arm(id, 0, std::nullopt, &immediate);
    EXPECT_EQ(immediate.status, nt::Unsuccessful) << "before the attach";
    auto unknown = Arm(0x1234, 0, std::nullopt, &immediate);
    EXPECT_EQ(immediate.status, nt::Unsuccessful);
    auto zero = Arm(0, 0, std::nullopt, &immediate);
    EXPECT_EQ(immediate.status, nt::Unsuccessful);

    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto halfTwo = Arm(id, 2, std::nullopt, &immediate);
    EXPECT_EQ(immediate.status, nt::InvalidParameter);
    auto shortInput = overlapped.Start(IOCTL_WAIT_BUFFER_HALF, U32Bytes(id), 25, &immediate);
    EXPECT_EQ(immediate.status, nt::BufferTooSmall);

    auto half0 = Arm(id, 0);
    EXPECT_FALSE(half0->Done());
    auto secondHalf0 = Arm(id, 0, std::nullopt, &immediate);
    EXPECT_EQ(immediate.status, nt::Unsuccessful);
    auto half1 = Arm(id, 1, -2);
    EXPECT_FALSE(half1->Done());
}

// Two waits for the same half from two threads at once: exactly one is held, the other refused.
TEST_F(ClientTableTest, OnlyOneOfTwoRacingWaitsForAHalfIsHeld)
{
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto second = bench.Open(*device, true);
    for (int round = 0; round < 100; ++round)
    {
        std::atomic<int> ready{0};
        vq::sim::IoctlResult results[2];
        std::unique_ptr<vq::sim::PendingIoctl> waits[2];
        auto arm = [&](int which, vq::sim::File& file) {
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            waits[which] =
                file.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(id, 1), HalfRecordSize, &results[which]);
        };
        std::thread other([&] { arm(1, second); });
        arm(0, overlapped);
        other.join();
        const int held = (results[0].status == nt::Pending) + (results[1].status == nt::Pending);
        ASSERT_EQ(held, 1) << "round " << round;
        EXPECT_EQ(results[results[0].status == nt::Pending ? 1 : 0].status, nt::Unsuccessful);
        auto& pending = waits[results[0].status == nt::Pending ? 0 : 1];
        (results[0].status == nt::Pending ? overlapped : second).CancelIoEx(pending.get());
        ASSERT_TRUE(pending->Wait());
        EXPECT_EQ(pending->Result().status, nt::Cancelled);
    }
}

// Unregistration zeroes the buffer and completes the client's requests: the half waits with 5 bytes,
// the attach request with the bytes zeroed.
TEST_F(ClientTableTest, UnregistrationZeroesTheBufferAndCompletesEveryRequest)
{
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    std::fill(buffer.samples.begin(), buffer.samples.end(), 0x5A5A5A5A);
    auto attach = Attach(id, buffer);
    auto half0 = Arm(id, 0);
    auto half1 = Arm(id, 1);

    EXPECT_EQ(Unregister(id).status, nt::Success);
    for (auto* half : {half0.get(), half1.get()})
    {
        ASSERT_TRUE(half->Done());
        EXPECT_EQ(half->Result().status, nt::Success);
        EXPECT_EQ(half->Result().information, 5u);
        EXPECT_EQ(half->Result().priorityBoost, 8);
        EXPECT_EQ(half->Completions(), 1);
    }
    ASSERT_TRUE(attach->Done());
    EXPECT_EQ(attach->Result().status, nt::Success);
    EXPECT_EQ(attach->Result().information, 3200u);
    EXPECT_EQ(attach->Result().priorityBoost, 8);
    EXPECT_EQ(attach->Completions(), 1);
    EXPECT_EQ(std::count(buffer.samples.begin(), buffer.samples.end(), 0),
              static_cast<long>(buffer.samples.size()));
    EXPECT_EQ(ClientCount(), 0u);
}

// A request of a rate or buffer-size change, naming no client, the shared one or the exclusive one (a
// buffer-size request names none).
enum class Named
{
    NoClient,
    Shared,
    Exclusive
};

struct ChangeRequest
{
    uint32_t code; // IOCTL_SET_SAMPLE_RATE or IOCTL_SET_SAMPLES_PER_BUFFER
    uint32_t value;
    Named client;
    uint32_t status;
    const char* note = "";
};

// An exclusive and a shared client, both attached with the same channels and frames per half: the
// requests that leave both as they are, the one that ends the exclusive client only, and those that
// follow it.
struct ExclusiveChangeCase
{
    const char* name;
    uint32_t mask;
    uint32_t framesPerHalf;
    uint32_t exclusiveFlags;
    std::vector<ChangeRequest> untouched;
    ChangeRequest ending;
    std::vector<ChangeRequest> afterwards;
};

class ExclusiveChangeTest : public CaseTest<ClientTableTest, ExclusiveChangeCase>
{
protected:
    uint32_t Send(const ChangeRequest& request)
    {
        if (request.code == IOCTL_SET_SAMPLES_PER_BUFFER)
            return file.Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(static_cast<uint16_t>(request.value)))
                .status;
        const uint32_t id = request.client == Named::Exclusive ? exclusive
                            : request.client == Named::Shared  ? shared
                                                               : 0;
        return SetRate(request.value, id).status;
    }

    uint32_t exclusive = 0;
    uint32_t shared = 0;
};

TEST_P(ExclusiveChangeTest, EndsTheExclusiveClientOnly)
{
    const ExclusiveChangeCase& test = GetParam();
    exclusive = Register(test.mask, test.mask);
    ClientBuffer exclusiveBuffer(test.mask, test.mask, test.framesPerHalf, false);
    auto exclusiveAttach = Attach(exclusive, exclusiveBuffer, CLIENT_FLAG_EXCLUSIVE | test.exclusiveFlags);
    shared = Register(test.mask, test.mask);
    ClientBuffer sharedBuffer(test.mask, test.mask, test.framesPerHalf, false);
    auto sharedAttach = Attach(shared, sharedBuffer);

    for (const ChangeRequest& request : test.untouched)
    {
        EXPECT_EQ(Send(request), request.status) << request.value << " " << request.note;
        EXPECT_EQ(ClientCount(), 2u) << request.value;
        EXPECT_FALSE(exclusiveAttach->Done()) << request.value << ": touches no client";
    }

    EXPECT_EQ(Send(test.ending), test.ending.status);
    ASSERT_TRUE(exclusiveAttach->Done());
    EXPECT_EQ(exclusiveAttach->Result().status, nt::Success);
    EXPECT_FALSE(sharedAttach->Done());
    EXPECT_EQ(ClientCount(), 1u);
    for (const ChangeRequest& request : test.afterwards)
        EXPECT_EQ(Send(request), request.status) << request.value << " " << request.note;
}

// A rate change needs the exclusive client's own id; a buffer size is the driver's to refuse or take.
INSTANTIATE_TEST_SUITE_P(
    Changes, ExclusiveChangeTest,
    ::testing::Values(ExclusiveChangeCase{"Rate",
                                          0x3,
                                          100,
                                          0,
                                          {{IOCTL_SET_SAMPLE_RATE, 48000, Named::NoClient, nt::Success,
                                            "the rate in force touches no client"},
                                           {IOCTL_SET_SAMPLE_RATE, 96000, Named::NoClient, nt::Unsuccessful},
                                           {IOCTL_SET_SAMPLE_RATE, 96000, Named::Shared, nt::Unsuccessful}},
                                          {IOCTL_SET_SAMPLE_RATE, 96000, Named::Exclusive, nt::Success},
                                          {{IOCTL_SET_SAMPLE_RATE, 48000, Named::NoClient, nt::Success,
                                            "no exclusive client is left"}}},
                      ExclusiveChangeCase{"BufferSize",
                                          0x1,
                                          256,
                                          CLIENT_FLAG_INTERLEAVED,
                                          {{IOCTL_SET_SAMPLES_PER_BUFFER, 4096, Named::NoClient,
                                            nt::Unsuccessful, "a refused size touches no client"}},
                                          {IOCTL_SET_SAMPLES_PER_BUFFER, 512, Named::NoClient, nt::Success},
                                          {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTableTest, ACancelledHalfWaitCanBeArmedAgain)
{
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto half = Arm(id, 1);
    EXPECT_EQ(overlapped.CancelIoEx(half.get()), nt::Success);
    ASSERT_TRUE(half->Wait());
    EXPECT_EQ(half->Result().status, nt::Cancelled);
    EXPECT_EQ(half->Completions(), 1);
    auto again = Arm(id, 1);
    EXPECT_FALSE(again->Done());
    EXPECT_FALSE(attach->Done());
}

// Cancelling the attach request frees the slot without zeroing the buffer; the half waits stay pending
// until they are cancelled in turn, and then complete although no slot holds them any more.
TEST_F(ClientTableTest, HalfWaitsOutliveACancelledAttachAndStillCancel)
{
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    std::fill(buffer.samples.begin(), buffer.samples.end(), 7);
    auto attach = Attach(id, buffer);
    auto half0 = Arm(id, 0);
    auto half1 = Arm(id, 1);

    EXPECT_EQ(overlapped.CancelIoEx(attach.get()), nt::Success);
    ASSERT_TRUE(attach->Wait());
    EXPECT_EQ(attach->Result().status, nt::Cancelled);
    EXPECT_EQ(ClientCount(), 0u);
    EXPECT_FALSE(half0->Done());
    EXPECT_FALSE(half1->Done());
    bench.StepFrames(20);
    EXPECT_EQ(buffer.samples.front(), 7) << "the streams no longer touch the buffer";

    EXPECT_EQ(overlapped.CancelIo(), nt::Success);
    for (auto* half : {half0.get(), half1.get()})
    {
        ASSERT_TRUE(half->Wait(std::chrono::seconds(2)));
        EXPECT_EQ(half->Result().status, nt::Cancelled);
        EXPECT_EQ(half->Completions(), 1);
    }
}

// The queue's stop unregisters every client; each request completes once, by the unregistration, and
// a half wait left over from a cancelled attach ends with the table's closing.
TEST_F(ClientTableTest, APowerDownCompletesEveryClientRequestOnce)
{
    const uint32_t first = Register(0x3, 0x3);
    ClientBuffer firstBuffer(0x3, 0x3, 100, false);
    auto firstAttach = Attach(first, firstBuffer);
    auto firstHalf0 = Arm(first, 0);
    auto firstHalf1 = Arm(first, 1);
    const uint32_t second = Register(0x1, 0);
    ClientBuffer secondBuffer(0x1, 0, 200, true);
    auto secondAttach = Attach(second, secondBuffer);
    auto orphanHalf = Arm(second, 1);
    EXPECT_EQ(overlapped.CancelIoEx(secondAttach.get()), nt::Success);
    ASSERT_TRUE(secondAttach->Wait());

    bench.PowerDown(*device);
    for (auto* half : {firstHalf0.get(), firstHalf1.get()})
    {
        ASSERT_TRUE(half->Done());
        EXPECT_EQ(half->Result().status, nt::Success);
        EXPECT_EQ(half->Result().information, 5u);
        EXPECT_EQ(half->Completions(), 1);
    }
    ASSERT_TRUE(firstAttach->Done());
    EXPECT_EQ(firstAttach->Result().status, nt::Success);
    EXPECT_EQ(firstAttach->Completions(), 1);
    ASSERT_TRUE(orphanHalf->Done());
    EXPECT_EQ(orphanHalf->Result().status, nt::Cancelled);
    EXPECT_EQ(orphanHalf->Completions(), 1);

    bench.PowerUp(*device);
    EXPECT_EQ(ClientCount(), 0u);
    EXPECT_NE(Register(1, 1), 0u) << "the table takes clients again in D0";
}

// CancelIo claims a client's attach and half requests, but their cancel routines have not run yet when
// the device powers down: the queue's stop cannot complete them and acknowledges each, the attach
// request as the unregistration reaches it, the half request (which the unregistration set aside) when
// its own stop comes. The routines complete each request once when they run.
TEST_F(ClientTableTest, RequestsWhoseCancelRoutinesWaitWhenTheQueueStopsAreAcknowledged)
{
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto half = Arm(id, 1);
    bench.Bus().HoldCancelRoutines(true);
    EXPECT_EQ(overlapped.CancelIo(), nt::Success);
    bench.PowerDown(*device);
    EXPECT_FALSE(attach->Done());
    EXPECT_FALSE(half->Done());
    bench.Bus().HoldCancelRoutines(false);
    for (auto* request : {attach.get(), half.get()})
    {
        ASSERT_TRUE(request->Wait(std::chrono::seconds(2)));
        EXPECT_EQ(request->Result().status, nt::Cancelled);
        EXPECT_EQ(request->Result().priorityBoost, 0);
        EXPECT_EQ(request->Completions(), 1);
    }
    bench.PowerUp(*device);
    EXPECT_EQ(ClientCount(), 0u);
}

// How a client's attach request and its two half waits end at once: cancelled by CancelIo, which also
// ends the client (in any order of its requests), or completed by the interface's removal while it
// streams.
enum class Ending
{
    CancelIo,
    Removal
};

struct EndingCase
{
    const char* name;
    Ending ending;
    uint32_t status;
};

using ClientEndingTest = CaseTest<ClientTableTest, EndingCase>;

TEST_P(ClientEndingTest, CompletesEveryClientRequestOnce)
{
    const EndingCase test = GetParam();
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto half0 = Arm(id, 0);
    auto half1 = Arm(id, 1);
    if (test.ending == Ending::CancelIo)
        EXPECT_EQ(overlapped.CancelIo(), nt::Success);
    else
    {
        bench.StepFrames(10);
        bench.Unplug(*device);
    }
    for (auto* request : {attach.get(), half0.get(), half1.get()})
    {
        // The removal completes them before it returns; the cancel routines may still be running.
        ASSERT_TRUE(test.ending == Ending::Removal ? request->Done()
                                                   : request->Wait(std::chrono::seconds(2)));
        EXPECT_EQ(request->Result().status, test.status);
        EXPECT_EQ(request->Completions(), 1);
    }
    // A removed interface has no table left to count.
    if (test.ending == Ending::CancelIo)
    {
        EXPECT_EQ(ClientCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ClientEndingTest,
                         ::testing::Values(EndingCase{"CancelIo", Ending::CancelIo, nt::Cancelled},
                                           EndingCase{"Removal", Ending::Removal, nt::Success}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace driver_test
