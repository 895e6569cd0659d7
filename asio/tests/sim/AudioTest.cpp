// The audio object's states, commands and engine thread, on the real kernel driver in stepped time.
#include "../AsioTestSupport.h"
#include "SimKernelTest.h"

#include <halvex/ControlCodes.h>
#include <vq/sim/SimStackApi.h>

#include <string>

namespace
{

using namespace Vorq;
using namespace asio_test;
using State = Audio::State;

// Frames per half for every stream these tests start.
constexpr uint32_t Frames = 128;

// Fixture over the simulated kernel stack. Each test first loads interfaces with Plug or a
// scenario, then builds an Audio on the fixture's recording access and counts its calls by control
// code.
class AudioTest : public SimKernelTest
{
protected:
    // Open, buffers for inputs 0-1 and outputs 0-1, and started: the first switch has happened.
    void StartStream(Audio& audio)
    {
        ASSERT_TRUE(audio.Open());
        // The two 0b11 masks name inputs 0-1 and outputs 0-1, and the observer receives the
        // stream's switch and reset callbacks.
        ASSERT_TRUE(audio.CreateBuffers(&observer, 0b11, 0b11, Frames));
        ASSERT_TRUE(audio.Start());
        ASSERT_TRUE(observer.WaitForSwitches(1));
        // Waiting for the second half request as well settles the number of IOCTL_WAIT_BUFFER_HALF
        // calls, so a test that counts them afterwards compares against a fixed value.
        ASSERT_TRUE(WaitUntil([&] { return BothHalvesRequested(); }));
    }
    // The engine thread has asked for half 1 at the start and for half 0 after the first switch; the
    // interface's clock stands still, so both stay pending.
    bool BothHalvesRequested() const
    {
        return ClientCount() == 1 && CallsOf(IOCTL_WAIT_BUFFER_HALF).size() == 2;
    }
    // A stack of interfaces of the given product ids and playback channel counts, in this order.
    static bool LoadInterfaces(const std::vector<std::pair<uint16_t, uint8_t>>& interfaces)
    {
        // Builds one JSON object per entry, with a comma only before the second and later ones.
        // {{0x0100, 10}} gives {"name":"i256","productId":256,"playbackChannels":10}, with the
        // name and the id both in decimal.
        std::string list;
        for (const auto& [productId, outputs] : interfaces)
            list += std::string(list.empty() ? "" : ",") + R"({"name":"i)" + std::to_string(productId) +
                    R"(","productId":)" + std::to_string(productId) + R"(,"playbackChannels":)" +
                    std::to_string(outputs) + "}";
        return LoadScenario(R"({"clock":"stepped","interfaces":[)" + list + "]}");
    }

    RecordingObserver observer;
};

TEST_F(AudioTest, OpensTheFirstSupportedInterfaceOnly)
{
    ASSERT_TRUE(LoadScenario(
        R"({"clock":"stepped","interfaces":[{"name":"quorvel","preset":"quorvel","captureChannels":6},)"
        R"({"name":"ombrel","preset":"ombrel","captureChannels":12}]})"));
    // Taken before Open, so the check below names the first enumerated interface rather than
    // whichever one the object chose.
    const std::wstring first = FirstDevicePath();

    Audio audio(access);
    ASSERT_TRUE(audio.Open());
    EXPECT_EQ(audio.GetState(), State::Open);
    // Six inputs come from the first entry's captureChannels, while the second entry has twelve.
    EXPECT_EQ(audio.InputCount(), 6);
    // Every control call, not only the first, must have gone to the first interface's path.
    for (const devicelib_test::ControlCall& call : access.Calls())
        EXPECT_EQ(call.path, first) << "the second interface is left alone";
}

TEST_F(AudioTest, InterfacesOfOtherModelsAreSkipped)
{
    // The first four interfaces have ten playback channels and only the fifth has two, so an
    // output count of 2 shows the first four were passed over.
    ASSERT_TRUE(LoadInterfaces({{0x0100, 10}, {0x0103, 10}, {0x0104, 10}, {0x0000, 10}, {0x0108, 2}}));

    Audio audio(access);
    ASSERT_TRUE(audio.Open());
    EXPECT_EQ(audio.OutputCount(), 2) << "the Sefira, the fifth interface found";
}

TEST_F(AudioTest, OpenFailsWithoutAnInterfaceAndSucceedsLater)
{
    Audio audio(access);
    // With no interface loaded, Open fails and leaves the object Closed, and the same object can
    // be opened later.
    EXPECT_FALSE(audio.Open());
    EXPECT_EQ(audio.GetState(), State::Closed);
    Plug();
    EXPECT_TRUE(audio.Open()) << "a new engine thread after the first one ended";
    EXPECT_EQ(audio.GetState(), State::Open);
}

TEST_F(AudioTest, ASecondOpenIsRefusedWithoutEnumeratingAgain)
{
    Plug();
    Audio audio(access);
    ASSERT_TRUE(audio.Open());
    // Product id queries stand for enumeration, and their count must not grow when Open is refused
    // in the Open or the Prepared state.
    const std::size_t enumerations = CallsOf(IOCTL_GET_PRODUCT_ID).size();
    EXPECT_FALSE(audio.Open());
    ASSERT_TRUE(audio.CreateBuffers(&observer, 1, 1, Frames));
    EXPECT_FALSE(audio.Open());
    EXPECT_EQ(CallsOf(IOCTL_GET_PRODUCT_ID).size(), enumerations);
}

TEST_F(AudioTest, CommandsAreRefusedInStatesThatDoNotTakeThem)
{
    Plug();
    Audio audio(access);
    // In Closed, every command but Open fails.
    EXPECT_FALSE(audio.CreateBuffers(&observer, 1, 1, Frames)) << "Closed";
    EXPECT_FALSE(audio.Start()) << "Closed";
    EXPECT_FALSE(audio.Stop()) << "Closed";
    EXPECT_FALSE(audio.Dispose()) << "Closed";
    ASSERT_TRUE(audio.Open());
    EXPECT_FALSE(audio.Start()) << "Open";
    EXPECT_FALSE(audio.Stop()) << "Open";
    // The three argument checks refuse a null observer, empty channel masks and zero frames while
    // the object is Open.
    EXPECT_FALSE(audio.CreateBuffers(nullptr, 1, 1, Frames));
    EXPECT_FALSE(audio.CreateBuffers(&observer, 0, 0, Frames));
    EXPECT_FALSE(audio.CreateBuffers(&observer, 1, 1, 0));
    ASSERT_TRUE(audio.CreateBuffers(&observer, 1, 1, Frames));
    EXPECT_EQ(audio.GetState(), State::Prepared);
    EXPECT_FALSE(audio.Stop()) << "Prepared";
    // A second CreateBuffers while Prepared is refused and leaves the state unchanged.
    EXPECT_FALSE(audio.CreateBuffers(&observer, 1, 1, Frames)) << "Prepared";
    EXPECT_EQ(audio.GetState(), State::Prepared);
}

TEST_F(AudioTest, StartWhileRunningSendsNothing)
{
    Plug();
    Audio audio(access);
    StartStream(audio);
    // StartStream settled this count, so any new half request sent by Start would show here.
    const std::size_t requests = CallsOf(IOCTL_WAIT_BUFFER_HALF).size();
    EXPECT_TRUE(audio.Start());
    EXPECT_TRUE(audio.IsRunning());
    EXPECT_EQ(CallsOf(IOCTL_WAIT_BUFFER_HALF).size(), requests);
}

TEST_F(AudioTest, DisposeWhileRunningEndsTheClientAndBuffersMayFollow)
{
    Plug();
    Audio audio(access);
    StartStream(audio);
    // Dispose from Running returns the object to Open and unregisters the client, so buffers can
    // be created again without reopening.
    EXPECT_TRUE(audio.Dispose());
    EXPECT_EQ(audio.GetState(), State::Open);
    EXPECT_EQ(ClientCount(), 0);
    EXPECT_TRUE(audio.CreateBuffers(&observer, 1, 1, Frames));
    EXPECT_EQ(ClientCount(), 1);
}

TEST_F(AudioTest, TheEngineThreadRunsTimeCritical)
{
    Plug();
    Audio audio(access);
    int priority = 0;
    // The callback runs on the engine thread, so the priority read here is that thread's.
    observer.onSwitch = [&](Audio*, uint8_t) { priority = GetThreadPriority(GetCurrentThread()); };
    StartStream(audio);
    EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
}

TEST_F(AudioTest, CommandsFromInsideTheBufferSwitchAreRefusedAndQueriesAnswered)
{
    Plug();
    Audio audio(access);
    struct Seen
    {
        // Each field starts at the opposite of its expected value, so a callback that never ran
        // fails the checks instead of passing them.
        bool open = true, create = true, start = true, stop = true, dispose = true, running = false;
        uint32_t rate = 0;
        uint8_t inputs = 0;
        uint8_t group = 0;
        bool canRate = false;
        std::wstring name;
    } seen;
    bool once = false;
    observer.onSwitch = [&](Audio* inside, uint8_t) {
        // std::exchange returns the old value and sets the new one, so only the first switch runs
        // the calls below.
        if (std::exchange(once, true))
            return;
        seen.open = inside->Open();
        seen.create = inside->CreateBuffers(&observer, 1, 1, Frames);
        seen.start = inside->Start();
        seen.stop = inside->Stop();
        seen.dispose = inside->Dispose();
        seen.running = inside->IsRunning();
        seen.rate = inside->ReadSampleRate();
        seen.inputs = inside->InputCount();
        seen.group = inside->ChannelGroup(true, 0);
        seen.canRate = inside->CanSampleRate(44100);
        seen.name = inside->OutputChannelName(1);
    };
    StartStream(audio);
    EXPECT_FALSE(seen.open);
    EXPECT_FALSE(seen.create);
    EXPECT_FALSE(seen.start);
    EXPECT_FALSE(seen.stop);
    EXPECT_FALSE(seen.dispose);
    EXPECT_TRUE(seen.running);
    // Queries are answered while commands are refused: a rate of 48000, eight inputs, group 1 for
    // input 0, and the zero-based output 1 named "Output 2".
    EXPECT_EQ(seen.rate, 48000u);
    EXPECT_EQ(seen.inputs, 8);
    EXPECT_EQ(seen.group, 1);
    EXPECT_TRUE(seen.canRate);
    EXPECT_EQ(seen.name, L"Output 2");
    EXPECT_TRUE(audio.IsRunning()) << "nothing was stopped";
}

TEST_F(AudioTest, StopThreadWithoutAThreadReturnsAtOnce)
{
    Audio audio(access);
    // GetTickCount values are unsigned, so the difference stays right across a wrap of the
    // counter.
    const DWORD start = GetTickCount();
    audio.StopThread();
    EXPECT_LT(GetTickCount() - start, 100u);
}

TEST_F(AudioTest, AfterAStreamFailureTheObjectIsClosedUntilOpenedAgain)
{
    Plug();
    Audio audio(access);
    StartStream(audio);
    // Unplugging fails the running stream: the observer gets one reset and the object falls back
    // to Closed on its own.
    ASSERT_TRUE(VqSimUnplug(DeskName));
    ASSERT_TRUE(observer.WaitForResets(1));
    ASSERT_TRUE(WaitUntil([&] { return audio.GetState() == State::Closed; }));
    EXPECT_EQ(observer.Resets(), std::vector<uint32_t>{5}) << "the unregistered client's half request";
    EXPECT_FALSE(audio.Start());
    // Open stays refused while the interface is unplugged and succeeds once it is replugged.
    EXPECT_FALSE(audio.Open()) << "the interface is gone";
    ASSERT_TRUE(VqSimReplug(DeskName));
    EXPECT_TRUE(audio.Open());
}

TEST_F(AudioTest, CloseWhileRunningEndsEverything)
{
    Plug();
    {
        Audio audio(access);
        StartStream(audio);
        // From Running, StopThread ends the thread and the client and closes the object in one
        // call.
        audio.StopThread();
        EXPECT_EQ(audio.GetState(), State::Closed);
        EXPECT_EQ(ClientCount(), 0);
    }
    // This is checked after the block, once the Audio is destroyed, to show that neither
    // StopThread nor the destructor reported a reset.
    EXPECT_EQ(observer.Resets(), std::vector<uint32_t>{});
}

} // namespace
