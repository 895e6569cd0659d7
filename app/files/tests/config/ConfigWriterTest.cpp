// Configuration files written byte for byte from state blocks crafted per model and ADAT mode, on
// simulated interfaces; each file also goes to libxml2 (files_xmllint).
#include <files/ConfigFile.h>

#include "../../../../devicelib/tests/BlockBuilder.h"
#include "SimInterfaces.h"

using devicelib_test::BlockBuilder;

namespace
{

namespace Layout = Halvex::StateBlockLayout;

// The software element is the same in every expected file, whatever firmware the block reports, so
// it is fixed here rather than derived from the device.
const std::string Software = "<software><major>1</major><minor>5</minor><revision>6260</revision></software>";

// Rebuilds the firmware element from the same three numbers each test passes to
// BlockBuilder::Firmware, so the expected version always matches the block's.
std::string Firmware(int major, int minor, int revision)
{
    return "<firmware><major>" + std::to_string(major) + "</major><minor>" + std::to_string(minor) +
           "</minor><revision>" + std::to_string(revision) + "</revision></firmware>";
}

// Renders any integer element; int64_t lets values read from the device, such as the buffer size,
// pass through std::to_string unchanged.
std::string Element(const std::string& name, int64_t value)
{
    return "<" + name + ">" + std::to_string(value) + "</" + name + ">";
}

// An input without settings: line type, filter flat.
std::string PlainInput(int channel)
{
    // Only the channel attribute varies; tests use this for every input whose record bytes are all
    // zero.
    return "<analog channel=\"" + std::to_string(channel) + "\"><type>0</type><filter>0</filter></analog>";
}

// The digital element the writer emits when the digital word is zero; every test but the first
// expects exactly this.
const std::string PlainDigital = "<digital><type>0</type><channelStatus>0</channelStatus><dither>0</dither>"
                                 "<samplerate>0</samplerate><sync>0</sync></digital>";

// Inherits Plug, Device and the request logs; the base TearDown clears the device objects and
// resets the simulated stack after each test.
class ConfigWriterTest : public files_config_test::SimInterfaces
{
protected:
    // Save's result is checked with EXPECT rather than ASSERT, so a failed save still returns
    // whatever bytes are on disk and the comparison shows them.
    std::string Saved(const std::string& file, int page)
    {
        ConfigFile config(Device(), file);
        EXPECT_TRUE(config.Save(page));
        return files_config_test::Contents(file);
    }

    // Read from the device at comparison time, so the tests expect whatever buffer size the
    // simulated interface reports instead of fixing a number.
    std::string BufferSize() { return Element("bufferSize", Device().ReadBufferSize()); }
};

} // namespace

// Firmware 1.2 of a Nimbra 1 reads the older output count; a product name with markup; a master-volume
// index beyond the table; a route following a record that has no route.
TEST_F(ConfigWriterTest, Nimbra1OlderFirmware)
{
    // In the written file a source is numbered by its position in the route, not by its source
    // number: source 18, set to pan 40 here, appears as in 2 with pan 40, and source 19's gain of
    // -32768 appears as in 3.
    const StateBlock block =
        BlockBuilder()
            .Firmware(1, 2, 7)
            .Byte(Layout::SyncSource, 0xA0)    // sync source 2, identify light on
            .Byte(Layout::MasterVolume, 0x68)  // master volume index 40, muted
            .Byte(Layout::ClockOut, 0x20)      // clock output 1
            .Byte(Layout::LedBrightness, 0x98) // LED 8, sample-rate converter 1, meters 2
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Count,
                  0x12) // two inputs, mid-plus-side on pair 0
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::LineInPro,
                  0x02) // input 1 at professional level
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Clipshield, 0x01) // Clipshield on input 0
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records, 0x31)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + 1, 30)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + 3,
                  1) // microphone, phantom, pad; gain 30; 80 Hz
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 1, 0x0E)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 1 + 2,
                  12)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 1 + 3,
                  2) // detect, phase; instrument gain 12; RIAA
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count,
                  0x0C) // older layout: four outputs and the left headphone overload
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::LineOutPro,
                  0x09) // outputs 0 and 3 at professional level
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::VolumeAssigned,
                  0x04) // output 2 follows the master volume
            .Word(Layout::Digital + Layout::DigitalField::Word, 0x9159)
            .Byte(Layout::Kestrum, 1)
            .Route(0, 0, {0, 1, 18, 19}, 0x2800) // muted, monitored
            .RouteGain(0, -512)
            .SourceFlags(0, 0, 0x8000 | 0x4000 | (10 << 8) | 0x80)
            .SourceGain(0, 0, -256)
            .SourceFlags(0, 1, 0x8000 | 0x40)
            .SourceGain(0, 1, -1024)
            .SourceFlags(0, 18, 0x8000 | (40 << 8))
            .SourceGain(0, 19, -32768)
            .RouteFollowing(1, 18, 0, {0, 1, 18})
            .SourceFlags(1, 18, 0x8000 | 0x4000 | (20 << 8))
            .RouteFollowing(2, 8, 7, {8, 9}, 0x1000); // defeated, follows record 7
    // The product name carries <, >, & and quotes so the expected name shows the writer's
    // escaping; serial is passed as a string, sampleRate as a number.
    Plug({{{"name", "nimbra1"},
           {"preset", "nimbra1"},
           {"product", "Halvex <Nimbra> & \"1\""},
           {"serial", "42"},
           {"sampleRate", 96000},
           {"stateBlock", files_config_test::Hex(block)}}});

    // In the name, <, & and " are escaped but > is written as is. Outputs share channel numbers
    // with inputs: output 0's lineOutPro lands on input channel 0, and outputs 2 and 3 get their
    // own channel elements because only two inputs exist.
    EXPECT_EQ(
        Saved("nimbra1-older-firmware.xml", 2),
        Vorq::Xml::Declaration + "<Brevant>" + Software + Firmware(1, 2, 7) +
            "<mode>0</mode><name>Halvex &lt;Nimbra> &amp; &quot;1&quot;</name><type>1</type>"
            "<serial>42</serial><page>2</page><samplerate>96000</samplerate><sync>2</sync><SRC>1</SRC>"
            "<LED>8</LED><Meters>2</Meters><Kestrum>1</Kestrum><clock>1</clock><identified/>" +
            BufferSize() +
            "<volume><gain>0</gain><mute/></volume>"
            "<analog channel=\"0\"><type>1</type><mic>30</mic><clipshield/><phantom/><pad/>"
            "<filter>1</filter><midPlusSide/><lineOutPro/></analog>"
            "<analog channel=\"1\"><detect/><inst>12</inst><phase/><filter>2</filter><lineInPro/></analog>"
            "<analog channel=\"2\"><volume/></analog>"
            "<analog channel=\"3\"><lineOutPro/></analog>"
            "<digital><type>1</type><channelStatus>1</channelStatus><dither>5</dither>"
            "<samplerate>1</samplerate><sync>2</sync><volume/></digital>"
            "<mix out=\"0\"><gain>-512</gain><mute/><monitored/>"
            "<in in=\"0\"><solo/><gain>-256</gain><balance>10</balance></in>"
            "<in in=\"1\"><mute/><gain>-1024</gain></in>"
            "<in in=\"2\"><gain>0</gain><pan>40</pan></in>"
            "<in in=\"3\"><gain>-32768</gain><pan>0</pan></in></mix>"
            "<mix out=\"1\"><gain>0</gain><external>0</external>"
            "<in in=\"0\"><gain>0</gain><pan>0</pan></in><in in=\"1\"><gain>0</gain><pan>0</pan></in>"
            "<in in=\"2\"><gain>0</gain><balance>20</balance></in></mix>"
            "<mix out=\"2\"><gain>0</gain><defeated/>"
            "<in in=\"0\"><gain>0</gain><pan>0</pan></in><in in=\"1\"><gain>0</gain><pan>0</pan></in></mix>"
            "</Brevant>");
}

// A last source without a partner at an even position stands as a pair's first source: "balance" when
// the pair-linked bit of its own slot is set, else "pan". Loaded back, its pair requests are not sent,
// since the route has no pair there; every other request names a source or pair of the route.
TEST_F(ConfigWriterTest, LinkedLastSource)
{
    // Raw offsets are used instead of Layout names. Route 0 has five sources, so source 18 sits
    // alone at position 4: with the 0x4000 bit it is written with balance 25, while route 1's
    // source 18, without that bit, is written with pan 30.
    const StateBlock block = BlockBuilder()
                                 .Firmware(1, 6, 2)
                                 .Byte(9, 29)
                                 .Byte(16, 0x01)
                                 .Byte(56, 0x01)
                                 .Route(0, 0, {0, 1, 2, 3, 18})
                                 .SourceFlags(0, 0, 0x8000 | 0x4000 | (10 << 8))
                                 .SourceFlags(0, 2, 0x8000 | (5 << 8))
                                 .SourceFlags(0, 3, 0x8000 | (35 << 8))
                                 .SourceFlags(0, 18, 0x8000 | 0x4000 | (25 << 8))
                                 .SourceGain(0, 18, -512)
                                 .Route(1, 8, {8, 9, 18})
                                 .SourceFlags(1, 18, 0x8000 | (30 << 8));
    // No product entry is given; the name in the expected file is the one the writer produces in
    // that case.
    Plug({{{"name", "nimbra2"},
           {"preset", "nimbra2"},
           {"serial", "3"},
           {"sampleRate", 48000},
           {"stateBlock", files_config_test::Hex(block)}}});

    // The written file is kept on disk because the second half of the test loads it back into the
    // same device.
    const std::string written = Saved("linked-last-source.xml", 2);
    EXPECT_EQ(written,
              Vorq::Xml::Declaration + "<Brevant>" + Software + Firmware(1, 6, 2) +
                  "<mode>0</mode><name>Nimbra 2</name><type>2</type><serial>3</serial><page>2</page>"
                  "<samplerate>48000</samplerate><sync>0</sync><SRC>0</SRC><LED>0</LED><Meters>0</Meters>"
                  "<Kestrum>0</Kestrum><clock>0</clock>" +
                  BufferSize() + "<volume><gain>0</gain></volume>" + PlainInput(0) + PlainDigital +
                  "<mix out=\"0\"><gain>0</gain>"
                  "<in in=\"0\"><gain>0</gain><balance>10</balance></in>"
                  "<in in=\"1\"><gain>0</gain></in>"
                  "<in in=\"2\"><gain>0</gain><pan>5</pan></in>"
                  "<in in=\"3\"><gain>0</gain><pan>35</pan></in>"
                  "<in in=\"4\"><gain>-512</gain><balance>25</balance></in></mix>"
                  "<mix out=\"1\"><gain>0</gain>"
                  "<in in=\"0\"><gain>0</gain><pan>0</pan></in><in in=\"1\"><gain>0</gain><pan>0</pan></in>"
                  "<in in=\"2\"><gain>0</gain><pan>30</pan></in></mix>"
                  "</Brevant>");

    // VendorWritesDuring keeps only the OUT requests (request type 0x41) that Load sends while it
    // runs.
    ConfigFile config(Device(), "linked-last-source.xml");
    std::vector<files_config_test::Request> mixer;
    // The setup string is hex: characters 2-3 are the request byte and characters 8-9 the low byte
    // of wIndex. That byte is zero in every expected index, so this keeps route 0's mixer requests
    // and drops those of route 1.
    for (const files_config_test::Request& request : VendorWritesDuring([&] { EXPECT_TRUE(config.Load()); }))
        if (request.setup.substr(2, 2) == "04" && request.setup.substr(8, 2) == "00")
            mixer.push_back(request);
    using files_config_test::VendorByte;
    using files_config_test::VendorGain;
    using Halvex::VendorRequestCode;
    namespace MixerValue = Halvex::MixerValue;
    // Route 0's requests in file order, then its monitoring; "in" 4 sends its gain and mute only, no
    // link or balance of pair 9, whose second slot the route does not have.
    auto Mix = [](uint16_t value, uint16_t index, uint8_t data) {
        // Every mixer request here carries a single data byte; only gains, built by VendorGain,
        // carry two little-endian bytes.
        return VendorByte(VendorRequestCode::Mixer, value, index, data);
    };
    // The high index byte is the source number for per-source requests (source 18 is 0x1200) and
    // the pair number for PairLinked. Sources 2 and 3 each send pair 1's link, so 0x0100 appears
    // twice, while source 18 sends only gain and mute because pair 9 would need a second slot.
    const std::vector<files_config_test::Request> expected = {
        Mix(MixerValue::Solo, 0x0000, 0),
        VendorGain(0xFF00, 0),
        VendorGain(0x0000, 0),
        Mix(MixerValue::PairLinked, 0x0000, 1),
        Mix(MixerValue::Balance, 0x0000, 10),
        Mix(MixerValue::Mute, 0x0000, 0),
        VendorGain(0x0100, 0),
        Mix(MixerValue::Mute, 0x0100, 0),
        VendorGain(0x0200, 0),
        Mix(MixerValue::PairLinked, 0x0100, 0),
        Mix(MixerValue::Pan, 0x0200, 5),
        Mix(MixerValue::Mute, 0x0200, 0),
        VendorGain(0x0300, 0),
        Mix(MixerValue::PairLinked, 0x0100, 0),
        Mix(MixerValue::Pan, 0x0300, 35),
        Mix(MixerValue::Mute, 0x0300, 0),
        VendorGain(0x1200, -512),
        Mix(MixerValue::Mute, 0x1200, 0),
        Mix(MixerValue::Mute, 0xFF00, 0),
        Mix(MixerValue::Defeated, 0xFF00, 0),
        Mix(MixerValue::Follow, 0x0000, 0),
        Mix(MixerValue::Monitored, 0xFF00, 0),
    };
    // Vector equality checks order as well as content, so any reordering of the load's requests
    // fails here.
    EXPECT_EQ(mixer, expected);
}

// The same output byte under newer firmware counts twelve outputs; channels from 8 on have no flags.
TEST_F(ConfigWriterTest, Nimbra2NewerFirmware)
{
    // Count 0x0C is the byte that gave four outputs under firmware 1.2 in the first test.
    // VolumeAssigned bit 0 puts volume on channel 0, and LineOutPro bit 7 puts lineOutPro on
    // channel 7.
    const StateBlock block =
        BlockBuilder()
            .Firmware(1, 3, 0)
            .Byte(Layout::MasterVolume, 29)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Count, 0x02)
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x0C)
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::LineOutPro, 0x80)
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::VolumeAssigned, 0x01);
    // Serial 65535 is the largest 16-bit value, and it must be written back in full.
    Plug({{{"name", "nimbra2"},
           {"preset", "nimbra2"},
           {"serial", "65535"},
           {"sampleRate", 44100},
           {"stateBlock", files_config_test::Hex(block)}}});

    // Channels 0 and 1 are the two inputs, written separately; outputs 2 to 11 have no settings of
    // their own, so each is written as an empty element.
    std::string outputs;
    for (int channel = 2; channel < 12; ++channel)
    {
        const std::string attribute = "<analog channel=\"" + std::to_string(channel) + "\"";
        // Channel 7 is the only output whose bit is set in the LineOutPro byte 0x80.
        outputs += channel == 7 ? attribute + "><lineOutPro/></analog>" : attribute + "/>";
    }
    // No route is built, so the expected file has no mix element.
    EXPECT_EQ(Saved("nimbra2-newer-firmware.xml", 0),
              Vorq::Xml::Declaration + "<Brevant>" + Software + Firmware(1, 3, 0) +
                  "<mode>0</mode><name>Nimbra 2</name><type>2</type><serial>65535</serial><page>0</page>"
                  "<samplerate>44100</samplerate><sync>0</sync><SRC>0</SRC><LED>0</LED><Meters>0</Meters>"
                  "<Kestrum>0</Kestrum><clock>0</clock>" +
                  BufferSize() + "<volume><gain>0</gain></volume>" +
                  "<analog channel=\"0\"><type>0</type><filter>0</filter><volume/></analog>" + PlainInput(1) +
                  outputs + PlainDigital + "</Brevant>");
}

// ADAT 8: mode 2 and eight "smux" elements; eight inputs and two outputs give eight "analog" elements.
TEST_F(ConfigWriterTest, MorvaneAdat8)
{
    // AnalogInputHigh record 1 is input 5, so the high bank starts at input 4. Its type, mic gain
    // and filter show up on channel 5; the third byte's value does not appear in the expected
    // element.
    const StateBlock block =
        BlockBuilder()
            .Firmware(2, 3, 1)
            .Byte(Layout::MasterVolume, 21)
            .Byte(Layout::LedBrightness, 0x04)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Count, 0x08)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1, 0x02)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 1, 7)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 2, 50)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 3, 1) // input 5
            .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x02)
            .Byte(Layout::Adat + Layout::AdatField::Count, 8)
            .Byte(Layout::Adat + Layout::AdatField::VolumeAssigned, 0x42)
            .Route(5, 10, {10, 11});
    // The scenario name and preset select the model; type 6 and mode 2 in the expected file follow
    // from the model and the ADAT count of 8.
    Plug({{{"name", "morvane"},
           {"preset", "morvane"},
           {"serial", "7"},
           {"sampleRate", 48000},
           {"stateBlock", files_config_test::Hex(block)}}});

    // The two outputs have no flags and share channel numbers 0 and 1 with the inputs, so no
    // further analog elements are written.
    std::string inputs;
    for (int channel = 0; channel < 8; ++channel)
        inputs += channel == 5 ? "<analog channel=\"5\"><type>2</type><mic>7</mic><filter>1</filter></analog>"
                               : PlainInput(channel);
    std::string smux;
    for (int channel = 0; channel < 8; ++channel)
    {
        const std::string attribute = "<smux channel=\"" + std::to_string(channel) + "\"";
        // The ADAT VolumeAssigned byte 0x42 has bits 1 and 6 set, which gives volume to smux
        // channels 1 and 6 only.
        smux += channel == 1 || channel == 6 ? attribute + "><volume/></smux>" : attribute + "/>";
    }
    EXPECT_EQ(Saved("morvane-adat8.xml", 3),
              Vorq::Xml::Declaration + "<Brevant>" + Software + Firmware(2, 3, 1) +
                  "<mode>2</mode><name>Morvane</name><type>6</type><serial>7</serial><page>3</page>"
                  "<samplerate>48000</samplerate><sync>0</sync><SRC>0</SRC><LED>4</LED><Meters>0</Meters>"
                  "<Kestrum>0</Kestrum><clock>0</clock>" +
                  BufferSize() + "<volume><gain>-2048</gain></volume>" + inputs + PlainDigital + smux +
                  "<mix out=\"0\"><gain>0</gain><in in=\"0\"><gain>0</gain><pan>0</pan></in>"
                  "<in in=\"1\"><gain>0</gain><pan>0</pan></in></mix></Brevant>");
}

// ADAT 4: mode 1 and four "smux" elements; no inputs, outputs or routes.
TEST_F(ConfigWriterTest, OmbrelAdat4)
{
    // With an ADAT count of 4, the 0xFF volume byte gives each of the four smux channels a volume
    // flag.
    const StateBlock block = BlockBuilder()
                                 .Firmware(2, 0, 9)
                                 .Byte(Layout::SyncSource, 0x30)
                                 .Byte(Layout::Adat + Layout::AdatField::Count, 4)
                                 .Byte(Layout::Adat + Layout::AdatField::VolumeAssigned, 0xFF);
    Plug({{{"name", "ombrel"},
           {"preset", "ombrel"},
           {"serial", "0"},
           {"sampleRate", 192000},
           {"stateBlock", files_config_test::Hex(block)}}});

    // The smux elements come after the digital element, as in the ADAT 8 test.
    std::string smux;
    for (int channel = 0; channel < 4; ++channel)
        smux += "<smux channel=\"" + std::to_string(channel) + "\"><volume/></smux>";
    EXPECT_EQ(Saved("ombrel-adat4.xml", 1),
              Vorq::Xml::Declaration + "<Brevant>" + Software + Firmware(2, 0, 9) +
                  "<mode>1</mode><name>Ombrel</name><type>7</type><serial>0</serial><page>1</page>"
                  "<samplerate>192000</samplerate><sync>3</sync><SRC>0</SRC><LED>0</LED><Meters>0</Meters>"
                  "<Kestrum>0</Kestrum><clock>0</clock>" +
                  BufferSize() + "<volume><gain>-32768</gain></volume>" + PlainDigital + smux + "</Brevant>");
}

// Queries that fail once the interface has gone write 0 and an empty name; an unwritable path fails
// the save.
TEST_F(ConfigWriterTest, FailuresOfTheDriverAndTheFile)
{
    // The device object is opened before the interface is unplugged, so it still holds the state
    // block read at plug time, while every later query to the interface fails.
    Plug({{{"name", "quorvel"}, {"preset", "quorvel"}}});
    ASSERT_TRUE(VqSimUnplug("quorvel"));
    const std::string file = Saved("quorvel-unplugged.xml", 0);
    // The name query fails, so an empty name element is written, yet the type is still 5.
    EXPECT_NE(file.find("<name/><type>5</type>"), std::string::npos) << file;
    EXPECT_NE(file.find("<samplerate>0</samplerate>"), std::string::npos) << file;
    EXPECT_NE(file.find("<bufferSize>0</bufferSize>"), std::string::npos) << file;
    // Mix out 5 can only come from the block cached before the unplug, since the interface is
    // gone.
    EXPECT_NE(file.find("<mix out=\"5\">"), std::string::npos) << "the cached block is written all the same";

    // The folder does not exist, so the file cannot be created and Save must return false.
    ConfigFile config(Device(), "no-such-folder/file.xml");
    EXPECT_FALSE(config.Save(0));
}

// The writer only reads: every request that reaches the interface is an IN request.
TEST_F(ConfigWriterTest, SavingChangesNothing)
{
    // RequestsDuring collects requests of every kind, not only vendor writes.
    Plug({{{"name", "morvane"}, {"preset", "morvane"}}});
    const auto requests = RequestsDuring([&] { Saved("morvane-preset.xml", 0); });
    // setup[0] is the first hex digit of bmRequestType; 8 to f means the direction bit is set,
    // device to host, so any OUT request fails this check.
    for (const files_config_test::Request& request : requests)
        EXPECT_NE(std::string("89abcdef").find(request.setup[0]), std::string::npos) << request;
}

// The product name is UTF-16; the file holds it in the thread's ANSI code page, where a character that
// code page lacks becomes "?".
TEST_F(ConfigWriterTest, ProductNameInTheAnsiCodePage)
{
    // The expected bytes assume the process ANSI code page is 1252, where é is the single byte
    // 0xE9; under any other code page the test is skipped, not failed.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the expected bytes are those of code page 1252";
    // é exists in code page 1252 and Ж does not, so the one name covers both the converted case
    // and the replaced one.
    Plug({{{"name", "quorvel"}, {"preset", "quorvel"}, {"product", "Quorvel \u00e9 \u0416"}}});
    // Only the name element is checked, since the rest of the file does not depend on the code
    // page.
    EXPECT_NE(Saved("quorvel-ansi-name.xml", 0).find("<name>Quorvel \xe9 ?</name>"), std::string::npos);
}
