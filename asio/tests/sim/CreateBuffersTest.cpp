// createBuffers on the real kernel driver: its checks, the layouts and masks it asks for, and the end of
// the buffers.
#include "../AsioTestSupport.h"
#include "SimKernelTest.h"

#include <halvex/ControlCodes.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

// Frames per half for the buffers these tests create, unless a test passes its own.
constexpr long Frames = 128;

class CreateBuffersTest : public SimKernelTest
{
protected:
    // The base SetUp runs first. Then the desk is plugged and the driver initialised, so each test
    // starts with a ready driver and no client.
    void SetUp() override
    {
        SimKernelTest::SetUp();
        Plug();
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
    }

    // Wraps the driver on the fixture's recording access, and tests reach its ASIO methods through
    // ->.
    DriverObject driver{access};
};

TEST_F(CreateBuffersTest, MissingArgumentsAreRefusedWithTheirTexts)
{
    HostRecorder host;
    ASIOBufferInfo info{ASIOTrue, 0, {nullptr, nullptr}};
    struct Case
    {
        ASIOBufferInfo* infos;
        long count;
        ASIOCallbacks* callbacks;
        const char* text;
    };
    // Each case breaks one argument, and a zero and a negative channel count give the same text.
    const Case cases[] = {
        {nullptr, 1, host.Callbacks(), "createBuffers(): ASIOBufferInfo not supplied"},
        {&info, 1, nullptr, "createBuffers(): ASIOCallbacks not supplied"},
        {&info, 0, host.Callbacks(), "createBuffers(): numChannels invalid"},
        {&info, -3, host.Callbacks(), "createBuffers(): numChannels invalid"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(driver->createBuffers(c.infos, c.count, Frames, c.callbacks), ASE_InvalidParameter)
            << c.text;
        EXPECT_EQ(driver.ErrorMessage(), c.text);
    }
    // None of the refusals reached the kernel driver, because no client was registered.
    EXPECT_TRUE(CallsOf(IOCTL_REGISTER_CLIENT).empty());
}

TEST_F(CreateBuffersTest, ANegativeChannelIsRefusedWithoutText)
{
    HostRecorder host;
    // A negative channel number is refused without setting a message, so the text stays "No
    // Error", and no client is registered.
    EXPECT_EQ(driver.Create({0, -1}, {0}, Frames, host), ASE_InvalidParameter);
    EXPECT_EQ(driver.ErrorMessage(), "No Error");
    EXPECT_TRUE(CallsOf(IOCTL_REGISTER_CLIENT).empty());
}

TEST_F(CreateBuffersTest, EachChannelGetsItsTwoHalvesInTheSharedBuffer)
{
    HostRecorder host;
    std::vector<ASIOBufferInfo> infos;
    ASSERT_EQ(driver.Create({2, 0}, {1}, Frames, host, &infos), ASE_OK);
    // The inputs are listed as 2 then 0, so infos[1] is input 0 and infos[0] is input 2.
    ASSERT_EQ(CallsOf(IOCTL_REGISTER_CLIENT)[0].input, (Bytes{5, 0, 0, 0, 2, 0, 0, 0}));
    // Inputs 0 and 2 first, then output 1; each channel's half 0 then half 1.
    const auto* input0 = static_cast<const uint8_t*>(infos[1].buffers[0]);
    // Each half is Frames samples of 4 bytes, or 512 bytes. Input 0's halves sit at 0 and 512,
    // input 2's at 1024 and 1536, and output 1's at 2048 and 2560.
    const std::ptrdiff_t block = Frames * 4;
    EXPECT_EQ(static_cast<const uint8_t*>(infos[1].buffers[1]) - input0, block);
    EXPECT_EQ(static_cast<const uint8_t*>(infos[0].buffers[0]) - input0, 2 * block) << "input 2";
    EXPECT_EQ(static_cast<const uint8_t*>(infos[0].buffers[1]) - input0, 3 * block);
    EXPECT_EQ(static_cast<const uint8_t*>(infos[2].buffers[0]) - input0, 4 * block) << "output 1";
    EXPECT_EQ(static_cast<const uint8_t*>(infos[2].buffers[1]) - input0, 5 * block);
}

TEST_F(CreateBuffersTest, AChannelNamedTwiceIsOneChannel)
{
    HostRecorder host;
    std::vector<ASIOBufferInfo> infos;
    ASSERT_EQ(driver.Create({0, 0}, {3}, Frames, host, &infos), ASE_OK);
    ASSERT_EQ(CallsOf(IOCTL_REGISTER_CLIENT)[0].input, (Bytes{1, 0, 0, 0, 8, 0, 0, 0}));
    // Both infos for input 0 point at the same two halves.
    EXPECT_EQ(infos[0].buffers[0], infos[1].buffers[0]);
    EXPECT_EQ(infos[0].buffers[1], infos[1].buffers[1]);
    // Two channels, input 0 and output 3, times 128 frames, two halves and 4 bytes give 2048 bytes
    // attached.
    EXPECT_EQ(CallsOf(IOCTL_ATTACH_BUFFER)[0].outputSize, 2u * Frames * 2 * 4);
}

TEST_F(CreateBuffersTest, AChannelTheInterfaceLacksLeavesNoClient)
{
    HostRecorder host;
    // Output 7 is accepted below, so each of these lies past the interface's outputs, and every
    // failure must leave no client behind.
    for (long missing : {8L, 31L, 63L, 64L, 1000L})
    {
        EXPECT_EQ(driver.Create({0}, {missing}, Frames, host), ASE_NoMemory) << missing;
        EXPECT_EQ(ClientCount(), 0) << missing;
    }
    EXPECT_EQ(driver.ErrorMessage(), "No Error");
    EXPECT_EQ(driver.Create({0}, {7}, Frames, host), ASE_OK) << "the driver is ready for the next try";
}

TEST_F(CreateBuffersTest, ABufferTheKernelDriverRefusesFailsWithText)
{
    HostRecorder host;
    // The kernel driver refuses 64 frames, which sets this message. Zero frames fails the same
    // way, and neither leaves a client.
    EXPECT_EQ(driver.Create({0}, {0}, 64, host), ASE_NoMemory);
    EXPECT_EQ(driver.ErrorMessage(), "createBuffers(): Failed to create buffers");
    EXPECT_EQ(driver.Create({0}, {0}, 0, host), ASE_NoMemory);
    EXPECT_EQ(ClientCount(), 0);
}

TEST_F(CreateBuffersTest, DisposeBuffersEndsTheClientAndItsRequests)
{
    HostRecorder host;
    ASSERT_EQ(driver.Create({0, 1}, {0, 1}, Frames, host), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(ClientCount(), 0);
    // A second dispose with no buffers still succeeds.
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK) << "again, with nothing to dispose";
    // Without buffers, start cannot run and reports ASE_NotPresent with this text, yet
    // createBuffers works again afterwards.
    EXPECT_EQ(driver->start(), ASE_NotPresent);
    EXPECT_EQ(driver.ErrorMessage(), "Cannot create IO thread");
    EXPECT_EQ(driver.Create({0}, {0}, Frames, host), ASE_OK);
}

} // namespace
