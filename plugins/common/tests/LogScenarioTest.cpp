// From marked audio to the saved log: the detector's events for a session with errors, gaps,
// deactivation and reactivation, written line by line, for both checkers.
#include "MonitorRig.h"

#include <gtest/gtest.h>

namespace kestrum_test
{

using namespace Vorq;

namespace
{

// One second is 1000 samples; each block of 100 samples runs with the clock at 10:00:<block>.
class LogScenarioTest : public ::testing::Test
{
protected:
    explicit LogScenarioTest(CheckerKind kind = CheckerKind::Stereo) : rig(kind) { rig.host.rate = 1000; }

    void RunSeconds(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            rig.clock.now = TimeAt(10, 0, static_cast<uint16_t>(rig.position / 100), 0);
            rig.Run(100);
        }
    }

    // Channel 0: an error at 100 that closes at 133, then an error at 500 that the missing marking
    // turns into a gap at 1501, and the marking back at 2031. Channel 1: found at 41, and an error
    // from 300 that closes at 631. Then the host stops at 2500 and starts again with new streams.
    void PlaySession()
    {
        rig.clock.now = TimeAt(9, 59, 59, 0);
        rig.monitor->HandleActivate(true);
        rig.Encoder(0).FlipAt(100);
        rig.Encoder(0).DropMarking(500, 1500);
        if (rig.monitor->ChannelCount() == 2)
        {
            rig.Encoder(1).DropMarking(0, 10);
            rig.Encoder(1).DropMarking(300, 300);
        }
        RunSeconds(25);
        rig.host.position = 2500;
        rig.clock.now = TimeAt(10, 0, 25, 0);
        rig.monitor->HandleActivate(false);
        rig.monitor->HandleActivate(true);
        for (auto& encoder : rig.encoders)
            encoder = MarkingEncoder(NoiseAudio(9));
        RunSeconds(1);
    }

    std::string Save(ModuleFormat format)
    {
        rig.clock.now = TimeAt(11, 30, 45, 500);
        rig.monitor->WriteKestrumLog("Session.log", format, file);
        return file.text;
    }

    MonitorRig rig;
    CapturingLogFile file;
};

class MonoLogScenarioTest : public LogScenarioTest
{
protected:
    MonoLogScenarioTest() : LogScenarioTest(CheckerKind::Mono) {}
};

TEST_F(LogScenarioTest, StereoSession)
{
    PlaySession();
    EXPECT_EQ(1u, rig.Detector(0).totalErrors);
    EXPECT_EQ(1u, rig.Detector(1).totalErrors);
    EXPECT_EQ("\n\nHalvex Stereo Kestrum checker VST3 Version 1.0.0\n\n"
              "\n\nKestrum information saved at 05-Mar:2024 11:30:45\n\n"
              "Kestrum on    Left  channel  at 05-Mar:2024 10:00:00.000 - EDL time 00:00:00.032\n"
              "Kestrum on    Right channel  at 05-Mar:2024 10:00:00.000 - EDL time 00:00:00.041\n"
              "    Error on   Left  channel  at 05-Mar:2024 10:00:01.000 - EDL time 00:00:00.100 -- Length 1 "
              "samples\n"
              "    Error on   Right channel  at 05-Mar:2024 10:00:03.000 - EDL time 00:00:00.300 -- Length "
              "299 samples\n"
              "  Gap found on Left  channel  at 05-Mar:2024 10:00:05.000 - EDL time 00:00:00.500\n"
              "  Gap ended on Left  channel  at 05-Mar:2024 10:00:20.000 - EDL time 00:00:02.031 -- Length "
              "00:00:01.499\n"
              "Kestrum on    Left  channel  at 05-Mar:2024 10:00:25.000 - EDL time 00:00:02.532\n"
              "Kestrum on    Right channel  at 05-Mar:2024 10:00:25.000 - EDL time 00:00:02.532\n",
              Save(ModuleFormat::Vst3));
}

TEST_F(LogScenarioTest, StereoClearLeavesOnlyWhatFollowsIt)
{
    PlaySession();
    rig.monitor->Clear();
    rig.clock.now = TimeAt(10, 0, 26, 0);
    rig.Run(1);
    EXPECT_EQ("\n\nHalvex Stereo Kestrum checker VST Version 1.0.0\n\n"
              "\n\nKestrum information saved at 05-Mar:2024 11:30:45\n\n"
              "Kestrum on    Left  channel  at 05-Mar:2024 10:00:26.000 - EDL time 00:00:02.600\n"
              "Kestrum on    Right channel  at 05-Mar:2024 10:00:26.000 - EDL time 00:00:02.600\n",
              Save(ModuleFormat::Vst2));
}

TEST_F(MonoLogScenarioTest, MonoSession)
{
    PlaySession();
    const std::string events =
        "Kestrum on    05-Mar:2024 10:00:00.000 - EDL time 00:00:00.032\n"
        "    Error at   05-Mar:2024 10:00:01.000 - EDL time 00:00:00.100 -- Length 1 samples\n"
        "  Gap found at 05-Mar:2024 10:00:05.000 - EDL time 00:00:00.500\n"
        "  Gap ended at 05-Mar:2024 10:00:20.000 - EDL time 00:00:02.031 -- Length 00:00:01.499\n"
        "Kestrum on    05-Mar:2024 10:00:25.000 - EDL time 00:00:02.532\n";
    EXPECT_EQ("\n\nHalvex Mono Kestrum checker VST Version 1.0.0\n\n"
              "\n\nKestrum information saved at 05-Mar:2024 11:30:45\n\n"
              "1 errors were detected\n\n" +
                  events,
              Save(ModuleFormat::Vst2));

    // A mono clear keeps the list: the old lines stay, under the count since the clear.
    rig.monitor->Clear();
    EXPECT_EQ("\n\nHalvex Mono Kestrum checker VST3 Version 1.0.0\n\n"
              "\n\nKestrum information saved at 05-Mar:2024 11:30:45\n\n"
              "No errors were detected\n\n" +
                  events,
              Save(ModuleFormat::Vst3));
}

} // namespace
} // namespace kestrum_test
