// Meters and overload lamps that move in stepped bus time, and meters held by hand, as the state block
// reports them.
#include <gtest/gtest.h>

#include <halvex/StateBlockLayout.h>
#include <vq/kmdf/BusClock.h>
#include <vq/sim/InterfaceState.h>
#include <vq/sim/Uac2Device.h>

namespace
{

namespace Layout = Halvex::StateBlockLayout;

using vq::sim::FixedLevel;
using vq::sim::LevelMotion;
using vq::sim::Meter;

class StillPort final : public vq::kmdf::UsbPort
{
public:
    void Reenumerate() override {}
    vq::kmdf::BusClock& Clock() override { return clock; }
    vq::kmdf::BusClock clock;
};

uint16_t Word(const std::vector<uint8_t>& block, size_t at)
{
    return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}

bool Bit(const std::vector<uint8_t>& block, size_t at, unsigned bit)
{
    return (block[at] >> bit & 1) != 0;
}

class LevelsTest : public ::testing::Test
{
protected:
    void Plug(const char* preset, LevelMotion motion = {})
    {
        auto description = vq::sim::Preset(preset);
        description.levels = motion;
        device = std::make_unique<vq::sim::Uac2Device>(description);
        device->Attach(&port);
    }

    // The block at microframe m (the clock only moves forward).
    std::vector<uint8_t> At(uint64_t microframe)
    {
        port.clock.Advance(microframe - port.clock.Microframe());
        return device->StateBlock();
    }

    static LevelMotion Ramp()
    {
        LevelMotion motion;
        motion.shape = LevelMotion::Shape::Ramp;
        motion.periodMs = 1000; // 8000 microframes
        motion.floorDb = -40;
        return motion;
    }

    StillPort port;
    std::unique_ptr<vq::sim::Uac2Device> device;
};

TEST_F(LevelsTest, WithoutMotionThePresetsReportTheirBlockUnchanged)
{
    for (const char* preset : {"nimbra1", "nimbra2", "quorvel", "morvane", "ombrel", "sefira"})
    {
        Plug(preset);
        EXPECT_EQ(At(port.clock.Microframe() + 4000), vq::sim::Preset(preset).stateBlock) << preset;
    }
}

TEST_F(LevelsTest, ARampClimbsFromTheFloorToFullScaleEachChannelAStepOfPhaseLater)
{
    Plug("morvane", Ramp());
    auto block = At(0);
    EXPECT_EQ(Word(block, 40), 655);        // input 1: -40 dB
    EXPECT_EQ(Word(block, 44), 2072);       // input 3, a quarter period on: -30 dB
    EXPECT_EQ(Word(block, 60 + 12), 20724); // output 7, three quarters on: -10 dB
    EXPECT_EQ(Word(block, 76), 655);        // left headphone
    EXPECT_EQ(Word(block, 122 + 2), 1165);  // ADAT input 2, an eighth on: -35 dB
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Overload], 0);
    block = At(7840); // 0.98 of the period: input 1 at -0.8 dB
    EXPECT_EQ(Word(block, 40), 59769);
    EXPECT_FALSE(Bit(block, 17, 0));
    block = At(7920); // 0.99: -0.4 dB, above the overload threshold of -0.5 dB
    EXPECT_EQ(Word(block, 40), 62585);
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Overload], 0x01);
    EXPECT_EQ(block[Layout::AnalogOutput + Layout::AnalogOutputField::Overload], 0x01);
    EXPECT_EQ(block[Layout::Adat + Layout::AdatField::InOverload], 0x01);
    EXPECT_EQ(block[Layout::AnalogOutput + Layout::AnalogOutputField::PlaybackOverload], 0x01);
    EXPECT_EQ(block[Layout::AnalogOutput + Layout::AnalogOutputField::Count],
              0xA8); // eight outputs, the left headphone's overload and its playback's
    EXPECT_EQ(block[Layout::Digital + Layout::DigitalField::Overload],
              0x15);  // digital in, digital out and its playback, left
    block = At(8000); // the next period begins at the floor
    EXPECT_EQ(Word(block, 40), 655);
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Overload], 0);
    EXPECT_EQ(block[Layout::AnalogOutput + Layout::AnalogOutputField::Count], 0x08);
}

TEST_F(LevelsTest, ASineReachesFullScaleAtItsPeakAndTheFloorAtItsTrough)
{
    LevelMotion sine = Ramp();
    sine.shape = LevelMotion::Shape::Sine;
    sine.floorDb = -48;
    Plug("nimbra2", sine);
    auto block = At(2000);
    EXPECT_EQ(Word(block, 40), 65535);
    EXPECT_TRUE(Bit(block, 17, 0));
    EXPECT_EQ(Word(block, 42), 29174); // input 2, an eighth on: past the peak, at -7.03 dB
    block = At(6000);
    EXPECT_EQ(Word(block, 40), 261);
    EXPECT_FALSE(Bit(block, 17, 0));
    // Nimbra 2 has two analogue inputs and no ADAT channels: the other meters stay as the block holds them.
    EXPECT_EQ(Word(block, 44), 0);
    EXPECT_EQ(Word(block, 122), 0);
}

TEST_F(LevelsTest, ClipshieldTakesTheOverloadAndLightsItsOwnLamp)
{
    Plug("quorvel", Ramp());
    device->ChangeStateBlock([](std::vector<uint8_t>& block) {
        block[Layout::AnalogInput + Layout::AnalogInputField::Clipshield] = 0x02;
    });                                 // input 2 limited
    const auto block = At(7920 - 1000); // input 2 at -0.4 dB
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Overload], 0x00);
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::ClipshieldActive], 0x02);
    EXPECT_EQ(Word(block, 42), 62585);
}

TEST_F(LevelsTest, HeldMetersOverrideTheMotionUntilReleased)
{
    Plug("nimbra2", Ramp());
    device->ChangeStateBlock([](std::vector<uint8_t>& block) {
        block[Layout::AnalogOutput + Layout::AnalogOutputField::KestrumStatus] = 0x02;
    }); // output 1's marking status
    device->HoldLevel(Meter::Output, 3, {4321, true});
    device->HoldLevel(Meter::OutputPlayback, 0, {0xFFFF, std::nullopt});
    device->HoldLevel(Meter::AdatIn, 7, {std::nullopt, true}); // held even where no channel is present
    auto block = At(0);
    EXPECT_EQ(Word(block, 66), 4321);
    EXPECT_EQ(block[Layout::AnalogOutput + Layout::AnalogOutputField::Overload], 0x08);
    EXPECT_EQ(Word(block, 80), 0xFFFE);
    EXPECT_EQ(block[Layout::Adat + Layout::AdatField::InOverload], 0x80);
    EXPECT_EQ(Word(block, 60), 655); // output 1 keeps moving
    device->HoldLevel(Meter::Output, 3, {});
    EXPECT_EQ(Word(At(0), 66), 3685); // output 4 moves again: 3/8 of the period on, -25 dB
    device->ReleaseLevels();
    block = At(0);
    EXPECT_EQ(Word(block, 80) & 3, 2);
    EXPECT_EQ(block[Layout::Adat + Layout::AdatField::InOverload], 0x00);
    // What the interface holds is untouched: the meters lie over it.
    device->SetLevelMotion({});
    EXPECT_EQ(device->StateBlock()[Layout::AnalogOutput + Layout::AnalogOutputField::KestrumStatus], 0x02);
    EXPECT_EQ(Word(device->StateBlock(), 60), 0);
}

TEST_F(LevelsTest, TheOlderLayoutReportsTheLeftHeadphoneOverloadAtBitThree)
{
    for (const auto& [preset, expected] :
         {std::pair{"nimbra1", 0x08 | 0x04}, std::pair{"nimbra2", 0x80 | 0x04}})
    {
        Plug(preset);
        device->HoldLevel(Meter::Headphone, 0, {std::nullopt, true});
        EXPECT_EQ(At(port.clock.Microframe())[Layout::AnalogOutput + Layout::AnalogOutputField::Count],
                  expected)
            << preset;
    }
}

TEST_F(LevelsTest, TheStateBlockRequestReportsTheSameMoment)
{
    Plug("ombrel", Ramp());
    port.clock.Advance(7920);
    vq::kmdf::SetupPacket setup{0xC1, 1, 0, 0, 1060};
    std::vector<uint8_t> reply(1060);
    ASSERT_EQ(device->Control(setup, reply.data()).transferred, 1060u);
    EXPECT_EQ(reply, device->StateBlock());
    EXPECT_EQ(device->Log().Records().back().data, reply);
    EXPECT_EQ(Word(reply, 40), 62585);
}

} // namespace
