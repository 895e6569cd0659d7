// The mono checker's VST 2 and VST 3 modules, loaded by the test hosts: identity, lamps, counters,
// the clear that keeps the events, and the saved log.
#include "CheckerRig.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

using namespace CheckerTest;
using TestHost::HostWindow;
using TestHost::Image;

namespace
{
constexpr int kLed = 10;
constexpr int kSaveX = 310;
constexpr int kSaveY = 30;

std::string CountMask(const Image& image, int top, int bottom)
{
    return Mask(image, 200, top, 221, bottom);
}

std::string ExpectedCount(const char* text, int top, int bottom)
{
    return TextMask(text, 160, top, 220, 340, 60, 200, top, 221, bottom);
}

std::vector<std::string> Log(Format format, const std::string& countLine,
                             const std::vector<std::string>& events)
{
    return Lines(LogHeader("Mono", format), Lines({countLine, ""}, events));
}

TEST(MonoModules, Vst2IdentityParametersAndProgram)
{
    auto module = TestHost::Vst2Module::Load(L"KestrumCheck.dll");
    ASSERT_NE(nullptr, module);
    auto effect = TestHost::Vst2Effect::Create(*module);
    ASSERT_NE(nullptr, effect);
    AEffect* raw = effect->Raw();
    EXPECT_EQ(CCONST('M', 'k', 'r', 'm'), raw->uniqueID);
    EXPECT_EQ(10000, raw->version);
    EXPECT_EQ("KestrumCheck", effect->EffectName());
    EXPECT_EQ("Halvex", effect->VendorString());
    EXPECT_EQ(1, raw->numInputs);
    EXPECT_EQ(1, raw->numOutputs);
    ASSERT_EQ(2, raw->numParams);
    EXPECT_EQ("Validity", effect->ParamName(0));
    EXPECT_EQ("", effect->ParamName(1));
    ASSERT_EQ(1, raw->numPrograms);
    EXPECT_EQ("Default", effect->ProgramName(0));
    ExpectEditorSize(*effect, 340, 60);
}

TEST(MonoModules, Vst3ClassIdBusesAndParameters)
{
    auto module = TestHost::Vst3Module::Load(L"KestrumCheck.vst3");
    ASSERT_NE(nullptr, module);
    Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory(module->Factory());
    ASSERT_TRUE(factory);
    Steinberg::PClassInfo2 info{};
    ASSERT_EQ(Steinberg::kResultOk, factory->getClassInfo2(0, &info));
    EXPECT_EQ("0DE7AEF2DE004E4F4B53746D4D6B726D", TestHost::ClassIdHex(info.cid));
    EXPECT_STREQ("KestrumCheck", info.name);
    EXPECT_STREQ("Tools", info.subCategories);
    auto plugin = TestHost::Vst3Plugin::Create(*module, info.cid);
    ASSERT_NE(nullptr, plugin);
    Steinberg::Vst::BusInfo bus{};
    ASSERT_EQ(Steinberg::kResultTrue,
              plugin->Component()->getBusInfo(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, bus));
    EXPECT_EQ(1, bus.channelCount);
    ASSERT_EQ(2, plugin->Controller()->getParameterCount());
    EXPECT_EQ("Validity", plugin->ParamTitle(0));
    EXPECT_EQ("", plugin->ParamTitle(1));
}

// The editor is open from the start.
class MonoChecker : public CheckerFixture
{
protected:
    MonoChecker() : CheckerFixture(L"KestrumCheck", 1) {}

    void SetUp() override
    {
        CheckerFixture::SetUp();
        if (HasFatalFailure())
            return;
        window = checker->OpenEditor();
        ASSERT_NE(nullptr, window);
    }
};

TEST_P(MonoChecker, ErrorsShowOnTheLampAndCountersAndInTheLog)
{
    Image image = window->Capture();
    ASSERT_EQ(340, image.width);
    EXPECT_EQ(kLedGrey, LedCentre(image, kLed));
    EXPECT_EQ(ExpectedCount("    0", 22, 38), CountMask(image, 22, 38));

    stream.Encoder(0).FlipAt(2000);
    stream.Encoder(0).FlipAt(6000);
    checker->Start(true);
    checker->SetTimeInfo(0);
    Feed(*checker, stream, 8192);
    image = window->Capture();
    EXPECT_EQ(kLedRed, LedCentre(image, kLed));
    EXPECT_EQ(ExpectedCount("       2", 22, 38), CountMask(image, 22, 38));
    EXPECT_EQ(ExpectedCount("       2", 38, 55), CountMask(image, 38, 55));
    EXPECT_TRUE(image.Contains(200, 38, 221, 55, kTextRed));

    const std::wstring log = TempFile(L"mono");
    EXPECT_EQ(L"MonoKestrum.log", SaveThroughDialog(*window, kSaveX, kSaveY, log));
    ExpectLogLines(ReadLines(log),
                   Log(GetParam(), "2 errors were detected",
                       {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.045 -- Length 1 samples",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.136 -- Length 1 samples"}));
}

TEST_P(MonoChecker, DoubleClickClearsTheCountersButKeepsTheEvents)
{
    stream.Encoder(0).FlipAt(2000);
    checker->Start(true);
    checker->SetTimeInfo(0);
    Feed(*checker, stream, 4096);
    window->DoubleClick(kLed + 20, 30);
    const Image image = window->Capture();
    EXPECT_EQ(kLedGrey, LedCentre(image, kLed));
    EXPECT_EQ(ExpectedCount("       0", 38, 55), CountMask(image, 38, 55));
    EXPECT_TRUE(image.Contains(200, 38, 221, 55, kTextGreen));
    EXPECT_EQ((std::vector<std::pair<int, double>>{{0, 0.0}}), checker->ReportedChanges());

    const std::wstring log = TempFile(L"mono-cleared");
    SaveThroughDialog(*window, kSaveX, kSaveY, log);
    ExpectLogLines(ReadLines(log),
                   Log(GetParam(), "No errors were detected",
                       {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.045 -- Length 1 samples"}));
}

TEST_P(MonoChecker, HostReportsOfTheSaveParameterWriteNothingTheDialogDoes)
{
    const std::wstring log = TempFile(L"mono-host");
    checker->Start(true);
    Feed(*checker, stream, 1024);
    SaveThroughDialog(*window, kSaveX, kSaveY, log);
    ASSERT_TRUE(FileExists(log));
    DeleteFileW(log.c_str());
    // The dialog's file is the button's current file now; a host's report must still not write it.
    checker->SetParameter(1, 1.0);
    ASSERT_TRUE(checker->SetState(checker->GetState()));
    EXPECT_FALSE(FileExists(log));
}

INSTANTIATE_TEST_SUITE_P(Modules, MonoChecker, testing::Values(Format::Vst2, Format::Vst3),
                         [](const testing::TestParamInfo<Format>& info) { return FormatName(info.param); });

} // namespace
