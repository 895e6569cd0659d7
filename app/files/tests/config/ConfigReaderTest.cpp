// The configuration file reader against simulated interfaces: the vendor requests of a load in the
// order of the file and of the steps after it, read from the stack's request log; what it passes over
// (foreign names, missing and out-of-range positions); and whole files saved, loaded into a fresh
// interface of the same model and saved again.
#include <files/ConfigFile.h>

#include <functional>

#include "../../../../devicelib/tests/BlockBuilder.h"
#include "SimInterfaces.h"

using devicelib_test::BlockBuilder;
using files_config_test::Request;
using files_config_test::Vendor;
using files_config_test::VendorByte;
using files_config_test::VendorGain;
using Requests = std::vector<Request>;

using Halvex::VendorRequestCode;
namespace AnalogValue = Halvex::AnalogValue;
namespace DigitalValue = Halvex::DigitalValue;
namespace GlobalValue = Halvex::GlobalValue;
namespace MixerValue = Halvex::MixerValue;

namespace
{

namespace Layout = Halvex::StateBlockLayout;

// One input, one output, no ADAT channels and one route (analogue output 1/2) with the analogue input
// 1 and the first playback channel; every setting zero, master volume 0 dB.
BlockBuilder SmallBlock()
{
    // Other tests start from this block and change single bytes, words or route gains on top of
    // it.
    return BlockBuilder()
        .Firmware(1, 6, 2)
        .Byte(Layout::MasterVolume, 29)
        .Byte(Layout::AnalogInput + Layout::AnalogInputField::Count, 0x01)
        .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x01)
        .Route(0, 0, {0, 18});
}

nlohmann::json Interface(const std::string& name, const std::string& preset, const StateBlock& block)
{
    // Every simulated interface gets serial "42", and the state block is passed as hex text.
    return {
        {"name", name}, {"preset", preset}, {"serial", "42"}, {"stateBlock", files_config_test::Hex(block)}};
}

std::string Document(const std::string& elements)
{
    // Wraps the elements in the declaration and a Brevant root, the shape Save writes.
    return Vorq::Xml::Declaration + "<Brevant>" + elements + "</Brevant>";
}

// The eight analogue flags of a channel, all off, in the order the reader sends them.
Requests AnalogFlagsOff(uint16_t channel)
{
    Requests requests;
    // The values are sent in this order, not sorted, with 7 last.
    for (uint16_t value : {3, 4, 5, 8, 11, 12, 13, 7})
        requests.push_back(VendorByte(VendorRequestCode::Analog, value, channel, 0));
    return requests;
}

Requests Joined(std::initializer_list<Requests> parts)
{
    Requests all;
    // Concatenates the groups in order, so expected request lists can be written group by group.
    for (const Requests& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// In the expectations below, each load starts with LockOff and ends with LockOff, IdentifyOff and,
// when the sync source is 0, SyncLocal.
const Request LockOff = VendorByte(VendorRequestCode::Global, GlobalValue::MasterLock, 0, 0);
const Request IdentifyOff = VendorByte(VendorRequestCode::Global, GlobalValue::Identify, 0, 0);
const Request SyncLocal = VendorByte(VendorRequestCode::Global, GlobalValue::SyncSource, 0, 0);

class ConfigReaderTest : public files_config_test::SimInterfaces
{
protected:
    // The vendor requests that loading a document into an interface sends.
    Requests Loaded(const std::string& document, size_t position = 0, const char* file = "reader-input.xml")
    {
        // The document is written to a file first, so each call reads it from disk through
        // ConfigFile.
        files_config_test::WriteText(file, document);
        bool loaded = false;
        // VendorWritesDuring gets the same position as the device being loaded.
        const Requests requests = VendorWritesDuring(
            [&] {
                ConfigFile config(Device(position), file);
                loaded = config.Load();
                // page is kept in the fixture so tests can check the page the file held. It starts
                // at -1, so a value that was never set shows.
                page = config.GetPage();
            },
            position);
        EXPECT_TRUE(loaded);
        return requests;
    }

    int page = -1;
};

} // namespace

// Every element of a written file, loaded into an interface of the same layout whose settings differ,
// in the order of the file, then the steps after the walk.
TEST_F(ConfigReaderTest, RequestsFollowTheFile)
{
    // The target differs in master volume, LED brightness, input records, a digital word and a
    // route gain. The final state-block comparison fails unless the load restores each of them.
    const StateBlock differing = SmallBlock()
                                     .Byte(Layout::MasterVolume, 0x4A)
                                     .Byte(Layout::LedBrightness, 0x0F)
                                     .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records, 0x11)
                                     .Word(Layout::Digital + Layout::DigitalField::Word, 0x0009)
                                     .RouteGain(0, -256);
    Plug({Interface("source", "nimbra2", SmallBlock()), Interface("target", "nimbra2", differing)});
    ConfigFile saved(Device(0), "reader-small.xml");
    // The argument is the page written into the file, as the round-trip test shows with 4.
    ASSERT_TRUE(saved.Save(0));

    const Request sourceMuteOff = VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0x0000, 0);
    const Request playbackMuteOff = VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0x1200, 0);
    // The groups follow the saved file element by element, then the closing steps with the single
    // route's monitoring off.
    const Requests expected = Joined({
        {LockOff},
        {VendorByte(VendorRequestCode::Global, GlobalValue::Src, 0, 0),
         VendorByte(VendorRequestCode::Global, GlobalValue::LedBrightness, 0, 0),
         VendorByte(VendorRequestCode::Global, GlobalValue::FpMeters, 0, 0),
         VendorByte(VendorRequestCode::Analog, AnalogValue::Kestrum, 0, 0),
         VendorByte(VendorRequestCode::Global, GlobalValue::ClockOut, 0, 0)},
        {VendorByte(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, 29),
         VendorByte(VendorRequestCode::Global, GlobalValue::MasterMute, 0, 0)},
        {VendorByte(VendorRequestCode::Analog, AnalogValue::InputType, 0, 0),
         VendorByte(VendorRequestCode::Analog, AnalogValue::Filter, 0, 0)},
        AnalogFlagsOff(0),
        {VendorByte(VendorRequestCode::Digital, DigitalValue::InType, 0, 0),
         VendorByte(VendorRequestCode::Digital, DigitalValue::OutType, 0, 0),
         VendorByte(VendorRequestCode::Digital, DigitalValue::OutBitDepth, 0, 0),
         VendorByte(VendorRequestCode::Digital, DigitalValue::OutRate, 0, 0),
         VendorByte(VendorRequestCode::Digital, DigitalValue::OutSync, 0, 0),
         VendorByte(VendorRequestCode::Digital, DigitalValue::OutVolumeAssigned, 0, 0)},
        {VendorByte(VendorRequestCode::Mixer, MixerValue::Solo, 0x0000, 0), VendorGain(0xFF00, 0)},
        {VendorGain(0x0000, 0), VendorByte(VendorRequestCode::Mixer, MixerValue::PairLinked, 0x0000, 0),
         VendorByte(VendorRequestCode::Mixer, MixerValue::Pan, 0x0000, 0), sourceMuteOff},
        {VendorGain(0x1200, 0), VendorByte(VendorRequestCode::Mixer, MixerValue::PairLinked, 0x0000, 0),
         VendorByte(VendorRequestCode::Mixer, MixerValue::Pan, 0x1200, 0), playbackMuteOff},
        {VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0xFF00, 0),
         VendorByte(VendorRequestCode::Mixer, MixerValue::Defeated, 0xFF00, 0),
         VendorByte(VendorRequestCode::Mixer, MixerValue::Follow, 0x0000, 0)},
        {LockOff, IdentifyOff, SyncLocal,
         VendorByte(VendorRequestCode::Mixer, MixerValue::Monitored, 0xFF00, 0)},
    });
    // The source's saved file is loaded into position 1, the target.
    EXPECT_EQ(Loaded(files_config_test::Contents("reader-small.xml"), 1), expected);

    ASSERT_TRUE(Device(1).ReadState());
    // After its state is read again, the target's state block equals the source's byte for byte.
    EXPECT_EQ(Device(1).GetStateBlock().bytes, Device(0).GetStateBlock().bytes);
}

// A file with the root alone: the master lock off twice, the identify light off, the current rate and
// sync source, and monitoring off for every route.
TEST_F(ConfigReaderTest, RootAlone)
{
    Plug({{{"name", "nimbra2"}, {"preset", "nimbra2"}, {"sampleRate", 96000}}});
    ASSERT_TRUE(Device().SetSyncSource(3));
    ASSERT_TRUE(Device().ReadState());
    // LockOff appears twice, once at the start of the load and once among the closing steps. The
    // sync source request repeats the current source 3, since the file names none.
    Requests tail = {LockOff, LockOff, IdentifyOff,
                     VendorByte(VendorRequestCode::Global, GlobalValue::SyncSource, 0, 3)};
    // One monitoring request per route, indexed 0xFF00 plus the route's record index.
    for (uint32_t position = 0; position < Device().GetRouteCount(); ++position)
        tail.push_back(
            VendorByte(VendorRequestCode::Mixer, MixerValue::Monitored,
                       static_cast<uint16_t>(0xFF00 + Device().GetRoute(position)->GetRecordIndex()), 0));
    EXPECT_EQ(Loaded(Document("")), tail);
    // Without a page element the page is 0, and the rate stays at 96000 because the file names
    // none.
    EXPECT_EQ(page, 0);
    EXPECT_EQ(Device().ReadSampleRate(), 96000u);
}

// Names that differ in letter case, unknown names and nested known names are passed over; so are
// elements naming a channel, route or source position the interface does not have, and a followed
// record without a route.
TEST_F(ConfigReaderTest, ForeignMissingAndOutOfRangeElementsArePassedOver)
{
    Plug({Interface("small", "nimbra2", SmallBlock())});
    // Only the analog element without a channel attribute reaches channel 0, since a missing
    // attribute reads as 0. Channel 1 lies beyond the single input, and -1 and 4294967296 send
    // nothing.
    const Requests requests = Loaded(
        Document("<led>3</led><Led>4</Led><LEDs>1</LEDs><foo><LED>5</LED></foo>"
                 "<analog channel=\"1\"><type>1</type></analog><analog channel=\"-1\"><pad/></analog>"
                 "<analog channel=\"4294967296\"><pad/></analog><analog><type>2</type></analog>"
                 "<smux channel=\"0\"><volume/></smux>"
                 "<mix out=\"1\"><gain>1</gain></mix><mix out=\"-1\"><gain>1</gain></mix>"
                 "<mix><in in=\"2\"><gain>3</gain></in><in in=\"-1\"><mute/></in><in><gain>-5</gain></in>"
                 "<external>7</external></mix>"));
    // The misspelt or nested LED names send nothing, and neither do the smux element (this
    // interface has no ADAT channels) or mix outputs 1 and -1. In the mix without out, sources 2
    // and -1 are skipped, and the source without in gets gain -5 as source 0. external 7 sends no
    // follow request.
    EXPECT_EQ(requests,
              Joined({
                  {LockOff, VendorByte(VendorRequestCode::Analog, AnalogValue::InputType, 0, 2)},
                  AnalogFlagsOff(0),
                  {VendorByte(VendorRequestCode::Mixer, MixerValue::Solo, 0x0000, 0), VendorGain(0x0000, -5),
                   VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0x0000, 0),
                   VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0xFF00, 0),
                   VendorByte(VendorRequestCode::Mixer, MixerValue::Defeated, 0xFF00, 0)},
                  {LockOff, IdentifyOff, SyncLocal,
                   VendorByte(VendorRequestCode::Mixer, MixerValue::Monitored, 0xFF00, 0)},
              }));
}

TEST_F(ConfigReaderTest, FirstSoloWinsAfterTheFirstSourceIsCleared)
{
    Plug({Interface("small", "nimbra2", SmallBlock())});
    // Source 1 is soloed first in the file and source 0 after it.
    const Requests requests = Loaded(
        Document("<mix out=\"0\"><in in=\"1\"><solo/></in><in in=\"0\"><solo/></in><external>0</external>"
                 "</mix><page>3</page>"));
    // Source 0's solo is cleared first and both source mutes are set off. Then only source 1
    // (0x1200) is soloed; the file's second solo is not sent.
    EXPECT_EQ(requests, Joined({
                            {LockOff, VendorByte(VendorRequestCode::Mixer, MixerValue::Solo, 0x0000, 0),
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0x1200, 0),
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0x0000, 0),
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Mute, 0xFF00, 0),
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Defeated, 0xFF00, 0),
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Solo, 0x1200, 1),
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Follow, 0x0000, 0)},
                            {LockOff, IdentifyOff, SyncLocal,
                             VendorByte(VendorRequestCode::Mixer, MixerValue::Monitored, 0xFF00, 0)},
                        }));
    EXPECT_EQ(page, 3);
}

TEST_F(ConfigReaderTest, MasterVolumeTakesTheStepNotAboveTheGain)
{
    Plug({Interface("small", "nimbra2", SmallBlock())});
    const struct
    {
        const char* gain;
        uint8_t index;
    } cases[] = {{"-600", 26}, {"100", 29}, {"-32768", 0}, {"-1000", 25}, {"65535", 28}};
    for (const auto& c : cases)
    {
        const Requests requests =
            Loaded(Document(std::string("<volume><gain>") + c.gain + "</gain><lock/></volume>"));
        // requests[0] is the lock-off that opens the load. Then come the volume, the mute and the
        // file's lock, which is sent with value 1 in place of the closing lock-off.
        ASSERT_GE(requests.size(), 4u);
        EXPECT_EQ(requests[1], VendorByte(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, c.index))
            << c.gain;
        EXPECT_EQ(requests[2], VendorByte(VendorRequestCode::Global, GlobalValue::MasterMute, 0, 0))
            << c.gain;
        EXPECT_EQ(requests[3], VendorByte(VendorRequestCode::Global, GlobalValue::MasterLock, 0, 1))
            << c.gain << ": the lock is sent after the walk";
    }
}

TEST_F(ConfigReaderTest, SampleRateOnlyWhenTheInterfaceListsIt)
{
    Plug({{{"name", "nimbra2"}, {"preset", "nimbra2"}, {"sampleRate", 48000}}});
    const auto rateRequests = [&](const char* rate) {
        files_config_test::WriteText("reader-rate.xml",
                                     Document(std::string("<samplerate>") + rate + "</samplerate>"));
        Requests set;
        for (const Request& request : RequestsDuring([&] { ConfigFile(Device(), "reader-rate.xml").Load(); }))
            if (request.setup.rfind("2101", 0) == 0)
                set.push_back(request);
        return set;
    };
    // 12345 is not in the interface's rate list, so nothing is sent and the rate stays at 48000.
    EXPECT_TRUE(rateRequests("12345").empty());
    EXPECT_EQ(Device().ReadSampleRate(), 48000u);
    EXPECT_FALSE(rateRequests("96000").empty());
    EXPECT_EQ(Device().ReadSampleRate(), 96000u);
}

TEST_F(ConfigReaderTest, ModeOfOtherModelsIsPassedOver)
{
    Plug({{{"name", "quorvel"}, {"preset", "quorvel"}}});
    const Requests requests = Loaded(Document("<mode>2</mode><LED>15</LED>"));
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1], VendorByte(VendorRequestCode::Global, GlobalValue::LedBrightness, 0, 15));
    for (const Request& request : requests)
        EXPECT_NE(request.setup.substr(0, 8), "41010b00") << "no mode request";
}

// The digital output's sync source, which the file holds, is applied too; the buffer size is the
// kernel driver's.
TEST_F(ConfigReaderTest, DigitalSyncAndBufferSize)
{
    Plug({Interface("small", "nimbra2", SmallBlock())});
    // The current size is read first so the file can ask for 128 more and the change shows.
    const uint32_t size = Device().ReadBufferSize();
    const Requests requests = Loaded(Document("<digital><sync>3</sync><volume/></digital><bufferSize>" +
                                              std::to_string(size + 128) + "</bufferSize>"));
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[1], VendorByte(VendorRequestCode::Digital, DigitalValue::OutSync, 0, 3));
    EXPECT_EQ(requests[2], VendorByte(VendorRequestCode::Digital, DigitalValue::OutVolumeAssigned, 0, 1));
    // The buffer size is checked by reading it back rather than through the request list.
    EXPECT_EQ(Device().ReadBufferSize(), size + 128);
}

TEST_F(ConfigReaderTest, UnreadableFilesSendNothing)
{
    Plug({Interface("small", "nimbra2", SmallBlock())});
    // Document closes the root, but the mix element is never closed, so the text does not parse.
    files_config_test::WriteText("reader-broken.txt", Document("<mix out=\"0\"><gain>1</gain>"));
    for (const char* file : {"reader-missing.xml", "reader-broken.txt"})
    {
        // loaded starts true, so false proves Load returned it. The empty list shows that not even
        // the opening lock-off is sent for an unreadable file.
        bool loaded = true;
        const Requests requests = VendorWritesDuring([&] { loaded = ConfigFile(Device(), file).Load(); });
        EXPECT_FALSE(loaded) << file;
        EXPECT_TRUE(requests.empty()) << file;
    }
}

// Many settings changed on one interface, saved, loaded into a fresh interface of the same model and
// saved again: the two files are the same, and the fresh interface receives the requests that the
// first one receives when it loads its own file.
class ConfigRoundTripTest : public ConfigReaderTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ConfigRoundTripTest, FreshInterfaceEndsWithTheSameFile)
{
    // The parameter is a preset name, and both interfaces use it, so source and target share one
    // layout.
    const std::string preset = GetParam();
    Plug({{{"name", "source"}, {"preset", preset}, {"serial", "42"}},
          {{"name", "target"}, {"preset", preset}, {"serial", "42"}}});
    Vorq::Device& source = Device(0);
    // Settings in the global, analogue, digital, ADAT and mixer parts are changed before saving.
    source.SetSrc(1);
    source.SetClockOut(2);
    source.SetFpMeters(1);
    source.SetIdentified(1);
    source.SetMasterVolume(20);
    source.SetMasterMute(1);
    source.SetMasterLock(1);
    source.SetLedBrightness(15);
    source.SetKestrum(1);
    source.SetSyncSource(2);
    source.SetSampleRate(96000);
    source.analog.SetInputType(0, 3);
    source.analog.SetPad(0, 1);
    source.analog.SetFilter(0, 2);
    source.analog.SetClipshield(0, 1);
    source.analog.SetMidPlusSide(0, 1);
    source.analog.SetOutputVolumeAssigned(0, 1);
    source.analog.SetInputType(1, 2);
    source.analog.SetMicGain(1, 40);
    source.analog.SetInstGain(1, 9);
    source.analog.SetPhantomPower(1, 1);
    source.analog.SetPhaseReversed(1, 1);
    source.analog.SetLineInPro(1, 1);
    source.analog.SetLineOutPro(1, 1);
    source.analog.SetLineOutPro(3, 1);
    source.digital.SetDigitalInType(1);
    source.digital.SetDigitalOutType(1);
    source.digital.SetDigitalOutBitDepth(3);
    source.digital.SetDigitalOutRate(2);
    source.digital.SetDigitalOutSync(1);
    source.digital.SetDigitalOutVolumeAssigned(1);
    source.adat.SetAdatVolumeAssigned(2, 1);
    RouteEntry* first = source.GetRoute(0);
    first->SetGain(-768);
    first->SetMute(1);
    first->SetDefeated(0);
    first->SetMonitored(1);
    first->SetSourceGain(0, -1024);
    first->SetSourceSolo(0, 1);
    first->SetSourceMute(1, 1);
    first->SetPairLinked(0, 1);
    first->SetPairBalance(0, 5);
    first->SetSourcePan(2, 30);
    // Route 1 is linked to route 0, so the link is part of the saved file.
    source.GetRoute(1)->LinkTo(first);
    source.GetRoute(1)->SetDefeated(0);
    ASSERT_TRUE(source.ReadState());

    const std::string file = "round-trip-" + preset + ".xml";
    // Saved with page 4, which the load into the fresh target must report.
    ASSERT_TRUE(ConfigFile(source, file).Save(4));
    const std::string written = files_config_test::Contents(file);
    // Both loads use "round-trip-input.xml", each overwriting it; position 1 is the fresh target.
    const Requests onFresh = Loaded(written, 1, "round-trip-input.xml");
    EXPECT_EQ(page, 4);
    ASSERT_TRUE(Device(1).ReadState());
    const std::string again = "round-trip-" + preset + "-again.xml";
    ASSERT_TRUE(ConfigFile(Device(1), again).Save(4));
    // Saving the target again gives the same bytes, so loading lost or changed nothing the file
    // holds.
    EXPECT_EQ(files_config_test::Contents(again), written);

    // The source already holds these settings, yet loading the same file into it sends the same
    // requests as into the fresh target. So the requests do not depend on the interface's prior
    // state.
    EXPECT_EQ(Loaded(written, 0, "round-trip-input.xml"), onFresh);
}

// One run per preset. The file names include the preset, so the runs do not share files.
INSTANTIATE_TEST_SUITE_P(Presets, ConfigRoundTripTest,
                         ::testing::Values("nimbra1", "nimbra2", "quorvel", "morvane", "ombrel", "sefira"));
