// The interface engine's side of the streaming-client protocol, byte for byte, and the buffer layout
// that it shares with the kernel driver.
#include "FakeKernelTest.h"

#include <halvex/ControlCodes.h>

#include <cstring>

namespace
{

using namespace Vorq;
using namespace asio_test;

// 128 frames per half. The channel masks are bit sets: 0b101 selects inputs 0 and 2, and 0b10
// selects output 1.
constexpr uint32_t Frames = 128;
constexpr uint64_t Inputs0And2 = 0b101;
constexpr uint64_t Output1 = 0b10;

// Appends b to a copy of a, to build expected request bodies from little-endian fields.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class EngineTest : public FakeKernelTest
{
protected:
    void SetUp() override
    {
        FakeKernelTest::SetUp();
        Plug();
        ASSERT_TRUE(audio.Open());
    }

    RecordingObserver observer;
    Audio audio;
};

TEST_F(EngineTest, RegistersTheHostsChannelsAndAttachesTheBufferAsExclusive)
{
    ASSERT_TRUE(audio.CreateBuffers(&observer, Inputs0And2, Output1, Frames));

    const auto registrations = CallsOf(IOCTL_REGISTER_CLIENT);
    ASSERT_EQ(registrations.size(), 1u);
    // The registration body is the input mask and then the output mask, each as a 32-bit
    // little-endian word.
    EXPECT_EQ(registrations[0].input, Concat(Le32(0b101), Le32(0b10)));
    EXPECT_EQ(registrations[0].outputSize, 4u);
    EXPECT_FALSE(registrations[0].overlapped) << "a synchronous request of the device object";

    const auto clients = Clients();
    ASSERT_EQ(clients.size(), 1u);
    const auto attachments = CallsOf(IOCTL_ATTACH_BUFFER);
    ASSERT_EQ(attachments.size(), 1u);
    // The attach body is the client id that the kernel assigned, then the flag word 2.
    EXPECT_EQ(attachments[0].input, Concat(Le32(clients[0].id), Le32(2))) << "CLIENT_FLAG_EXCLUSIVE";
    // 3 channels × 128 frames × 2 halves × 4 bytes = 3072 bytes: the attached buffer holds every
    // selected channel for both halves.
    EXPECT_EQ(attachments[0].outputSize, 3u * Frames * 2 * 4);
    EXPECT_TRUE(attachments[0].overlapped);
    EXPECT_TRUE(clients[0].attached);
    EXPECT_EQ(clients[0].framesPerHalf, Frames);
}

TEST_F(EngineTest, HostBuffersLieWhereTheKernelDriverLooks)
{
    ASSERT_TRUE(audio.CreateBuffers(&observer, Inputs0And2, Output1, Frames));
    auto* base = static_cast<uint8_t*>(audio.InputBufferAddress(0, 0));
    ASSERT_NE(base, nullptr);
    struct Case
    {
        bool input;
        uint32_t channel;
        uint32_t half;
        std::ptrdiff_t offset;
    };
    // Offsets from input 0 half 0 in 512-byte steps (128 frames × 4 bytes). Each channel's half 0
    // comes before its half 1, and inputs come before outputs: input 2 lies at 1024 and 1536,
    // output 1 at 2048 and 2560.
    const Case cases[] = {
        {true, 0, 1, 512}, {true, 2, 0, 1024}, {true, 2, 1, 1536}, {false, 1, 0, 2048}, {false, 1, 1, 2560}};
    for (const Case& c : cases)
    {
        auto* address = static_cast<uint8_t*>(c.input ? audio.InputBufferAddress(c.half, c.channel)
                                                      : audio.OutputBufferAddress(c.half, c.channel));
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address - base, c.offset) << c.channel << " " << c.half;
    }
    // Unselected channels, half index 2 and channel 8 all give nullptr rather than an address.
    EXPECT_EQ(audio.InputBufferAddress(0, 1), nullptr) << "input 1 has no buffer";
    EXPECT_EQ(audio.OutputBufferAddress(0, 0), nullptr) << "output 0 has no buffer";
    EXPECT_EQ(audio.InputBufferAddress(2, 0), nullptr) << "there is no half 2";
    EXPECT_EQ(audio.OutputBufferAddress(0, 8), nullptr) << "beyond the interface's outputs";
}

TEST_F(EngineTest, TheFirstHalfRequestIsForHalfOneWhileTheHostGetsHalfZero)
{
    ASSERT_TRUE(audio.CreateBuffers(&observer, 1, 1, Frames));
    ASSERT_TRUE(audio.Start());
    ASSERT_TRUE(observer.WaitForSwitches(1));
    // Waits for exactly two half requests: the first and the one issued after the host's first
    // switch.
    ASSERT_TRUE(WaitUntil([&] { return CallsOf(IOCTL_WAIT_BUFFER_HALF).size() == 2; }));
    const uint32_t id = Clients()[0].id;
    const auto requests = CallsOf(IOCTL_WAIT_BUFFER_HALF);
    // The body is the client id, one byte for the half, then four zero bytes. The first request
    // asks for half 1 while the observer has seen only half 0.
    EXPECT_EQ(requests[0].input, Concat(Le32(id), {1, 0, 0, 0, 0})) << "half 1, no position adjustment";
    EXPECT_EQ(requests[1].input, Concat(Le32(id), {0, 0, 0, 0, 0}));
    EXPECT_EQ(requests[0].outputSize, 25u);
    EXPECT_TRUE(requests[0].overlapped);
    EXPECT_EQ(observer.Halves(), std::vector<uint8_t>{0});
}

TEST_F(EngineTest, AudioPlayedOnAnOutputComesBackOnTheSameInput)
{
    Kernel().SetLoopback(true, 0);
    // Input 1 and output 1 only, so the loopback carries output 1 back to input 1.
    ASSERT_TRUE(audio.CreateBuffers(&observer, 0b10, 0b10, Frames));
    std::vector<int32_t> received;
    observer.onSwitch = [&](Audio* inside, uint8_t half) {
        auto* output = static_cast<int32_t*>(inside->OutputBufferAddress(half, 1));
        const auto* input = static_cast<const int32_t*>(inside->InputBufferAddress(half, 1));
        received.insert(received.end(), input, input + Frames);
        // Each sample is the frame's number plus one, shifted left by 8: half 0 frame 0 writes
        // 256, half 1 frame 0 writes 129 << 8.
        for (uint32_t i = 0; i < Frames; ++i)
            output[i] = static_cast<int32_t>((half * Frames + i + 1) << 8);
    };
    ASSERT_TRUE(audio.Start());
    ASSERT_TRUE(observer.WaitForSwitches(1));
    for (std::size_t switches = 2; switches <= 3; ++switches)
    {
        AdvanceToNextHalf();
        ASSERT_TRUE(observer.WaitForSwitches(switches));
    }
    ASSERT_TRUE(audio.Stop());
    // Three switches of 128 frames each.
    ASSERT_EQ(received.size(), 3 * Frames);
    // Switch 1: half 0 (silence), switch 2: half 1 (silence, played while the host filled half 0),
    // switch 3: half 0 as the host wrote it in switch 1.
    for (uint32_t i = 0; i < 2 * Frames; ++i)
        ASSERT_EQ(received[i], 0) << i;
    // Only switch 3 hears sound: half 0 as written in switch 1, 256 at frame 0 and then (i + 1) <<
    // 8.
    for (uint32_t i = 0; i < Frames; ++i)
        ASSERT_EQ(received[2 * Frames + i], static_cast<int32_t>((i + 1) << 8)) << i;
}

TEST_F(EngineTest, ChannelsOnNoInterfaceRegisterNothing)
{
    // Bit 20 names an input the interface lacks, so nothing reaches the kernel and the engine
    // stays Open.
    EXPECT_FALSE(audio.CreateBuffers(&observer, uint64_t{1} << 20, 0, Frames));
    EXPECT_TRUE(CallsOf(IOCTL_REGISTER_CLIENT).empty());
    EXPECT_EQ(audio.GetState(), Audio::State::Open);
}

TEST_F(EngineTest, AFailedRegistrationLeavesNoClient)
{
    // Only the next one registration fails. The later CreateBuffers succeeds, showing that the
    // failure left no state behind.
    Kernel().FailNext(IOCTL_REGISTER_CLIENT, 1);
    EXPECT_FALSE(audio.CreateBuffers(&observer, 1, 1, Frames));
    EXPECT_TRUE(CallsOf(IOCTL_ATTACH_BUFFER).empty());
    EXPECT_TRUE(Clients().empty());
    EXPECT_EQ(audio.GetState(), Audio::State::Open);
    EXPECT_TRUE(audio.CreateBuffers(&observer, 1, 1, Frames));
}

TEST_F(EngineTest, ARefusedAttachmentUnregistersTheClient)
{
    // 64 frames lie below one URB's frames plus 4 at 48 kHz, which the kernel driver refuses.
    EXPECT_FALSE(audio.CreateBuffers(&observer, 1, 1, 64));
    const auto registrations = CallsOf(IOCTL_REGISTER_CLIENT);
    const auto unregistrations = CallsOf(IOCTL_UNREGISTER_CLIENT);
    ASSERT_EQ(unregistrations.size(), 1u);
    // The unregistration body is only the 4-byte client id.
    EXPECT_EQ(unregistrations[0].input.size(), 4u);
    EXPECT_TRUE(Clients().empty());
    EXPECT_EQ(audio.GetState(), Audio::State::Open);
}

TEST_F(EngineTest, DisposingCancelsAndUnregistersEveryRequest)
{
    ASSERT_TRUE(audio.CreateBuffers(&observer, 1, 1, Frames));
    ASSERT_TRUE(audio.Start());
    ASSERT_TRUE(observer.WaitForSwitches(1));
    const uint32_t id = Clients()[0].id;
    ASSERT_TRUE(audio.Dispose());
    const auto unregistrations = CallsOf(IOCTL_UNREGISTER_CLIENT);
    ASSERT_EQ(unregistrations.size(), 1u);
    EXPECT_EQ(unregistrations[0].input, Le32(id));
    EXPECT_TRUE(Clients().empty());
    // Every request of the client has completed; the fixture checks that none was left behind or reused.
    for (const fakeuac::Completion& completion : Kernel().Completions())
        EXPECT_EQ(completion.clientId, id);
}

} // namespace
