// The simulated bootloader byte for byte: firmware and module information, a main download and a module
// download with what the interface holds before, during and after, its refusals, injected faults, and the
// launch into the model that the firmware names.
#include <gtest/gtest.h>

#include <cstring>

#include <halvex/Models.h>
#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/Hex.h>
#include <vq/sim/Uac2Device.h>

namespace
{

using Bytes = std::vector<uint8_t>;
using vq::sim::BootFault;
using vq::sim::BootStep;

// Stands in for the USB port. Each Reenumerate call is only counted, so the launch tests can check
// that the device asked for exactly one re-enumeration, and Clock hands out the port's own bus
// clock.
class RecordingPort final : public vq::kmdf::UsbPort
{
public:
    void Reenumerate() override { ++reenumerations; }
    vq::kmdf::BusClock& Clock() override { return clock; }
    int reenumerations = 0;
    vq::kmdf::BusClock clock;
};

// Copies a record's bytes in memory order, padding included, so the tests can compare what the
// device sends or stores with the structures byte for byte.
Bytes RecordBytes(const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    return Bytes(bytes, bytes + size);
}

// Starts from a zeroed header, so every byte the caller does not set is zero, the tail of the name
// among them. The module test relies on this when it compares a 56-byte module record with the
// header padded by zeros.
FirmwareHeader Header(const char* name, uint64_t timestamp, uint16_t major, uint16_t minor, uint32_t images,
                      uint16_t boardId = 0)
{
    FirmwareHeader header = {};
    std::strncpy(header.name, name, sizeof header.name);
    header.boardId = boardId;
    header.timestamp = timestamp;
    header.versionMajor = major;
    header.versionMinor = minor;
    header.imageCount = images;
    return header;
}

// A block of image bytes that tells its image and place apart.
Bytes Block(uint8_t image, uint8_t block)
{
    Bytes bytes(8192);
    // Each byte is image * 16 + block + i, cut to eight bits. For example, Block(1, 2) starts 18,
    // 19, 20 and Block(2, 0) starts 32, so blocks of different images or places differ from their
    // first byte.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(image * 16 + block + i);
    return bytes;
}

class BootloaderTest : public ::testing::Test
{
protected:
    // The port is attached before any test body runs, so a launch's re-enumeration lands in
    // port.reenumerations.
    BootloaderTest() : device(Description()) { device.Attach(&port); }

    // The bootloader preset with a fixed serial and identity, plus one programmed module at index
    // 2. Its board id and first reserved byte are set so the module read can show that those
    // fields reach the host unchanged.
    static vq::sim::Uac2Description Description()
    {
        auto description = vq::sim::Preset("bootloader");
        description.serial = "00077";
        description.identity = vq::sim::IdentityReply("00077", Halvex::Model::Nimbra2);
        ModuleInfo programmed = {};
        programmed.header = Header("Lanyo AD8", 1600000000, 3, 1, 1, 0x1A);
        programmed.reserved[0] = 0x5A;
        description.bootloader->modules[2] = programmed;
        return description;
    }

    // One request-0 transfer with the setup word split into value and index.
    vq::kmdf::ControlOutcome Boot(bool in, uint32_t word, Bytes& data, uint16_t length)
    {
        vq::kmdf::SetupPacket setup;
        // Under the USB setup layout, 0xC1 and 0x41 are vendor requests addressed to an interface:
        // 0xC1 is device-to-host and 0x41 is host-to-device.
        setup.bmRequestType = in ? 0xC1 : 0x41;
        setup.bRequest = 0;
        setup.wValue = Halvex::BootValue(word);
        setup.wIndex = Halvex::BootIndex(word);
        setup.wLength = length;
        // The buffer grows to wLength so the device has room for an IN reply. It never shrinks, so
        // an OUT sends the caller's bytes as they are.
        data.resize(std::max<size_t>(data.size(), length));
        return device.Control(setup, data.data());
    }

    uint32_t Out(uint32_t word, Bytes data = {})
    {
        // The OUT's wLength is the data's size, so Out(word) with no data sends a zero-length
        // request; the downloads use that as an image's begin step.
        return Boot(false, word, data, static_cast<uint16_t>(data.size())).status;
    }

    Bytes In(uint32_t word, uint16_t length)
    {
        Bytes data;
        const auto outcome = Boot(true, word, data, length);
        // Only the bytes the device reports as transferred are kept, so a short reply or a stall
        // gives a shorter or empty vector.
        data.resize(outcome.transferred);
        return data;
    }

    // Builds a main-download initialisation: the header's bytes followed by each descriptor's, in
    // order. Two descriptors give 48 + 2 × 12 = 72 bytes, as the main download test asserts.
    static Bytes InitMain(const FirmwareHeader& header, std::initializer_list<ImageDescriptor> images)
    {
        Bytes data = RecordBytes(&header, sizeof header);
        for (const ImageDescriptor& image : images)
        {
            const Bytes bytes = RecordBytes(&image, sizeof image);
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        return data;
    }

    RecordingPort port;
    vq::sim::Uac2Device device;
};

TEST_F(BootloaderTest, ItReportsItsFirmwareAndEachModuleItHolds)
{
    // The firmware read returns the preset's 48-byte header as stored.
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48),
              vq::sim::ParseHex("4e696d6272612032 00000000000000000000000000000000000000000000 0000"
                                "00f1536500000000 0100 0600 02000000"));
    // A shorter wLength returns just that many bytes of the same header.
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 10).size(), 10u);
    // The setup word for code 0x33 and index 2 reads module 2's 56-byte record, with the board id
    // at byte 30 and reserved[0] at byte 48.
    const Bytes module = In(Halvex::BootSetupWord(0x33, 2), 56);
    ASSERT_EQ(module.size(), 56u);
    EXPECT_EQ(std::string(module.begin(), module.begin() + 9), "Lanyo AD8");
    EXPECT_EQ(module[30], 0x1A);
    EXPECT_EQ(module[48], 0x5A);
    Bytes none;
    // This fixture set no module at index 0x100, so that read stalls instead of returning a
    // record.
    EXPECT_EQ(Boot(true, Halvex::BootSetupWord(0x33, 0x100), none, 56).usbdStatus, vq::nt::UsbdStallPid);
    // The identity request is the interface's own, as before.
    EXPECT_EQ(In(Halvex::BootIdentityWord, 8), (Bytes{77, 0, 0, 2, 0, 0, 0, 0}));
}

TEST_F(BootloaderTest, AMainDownloadReplacesTheFirmwareWhenItsLastBlockArrives)
{
    const FirmwareHeader morvane = Header("Morvane", 1710000000, 2, 4, 2);
    const Bytes init = InitMain(morvane, {{0x00040011, 5000, 0x77}, {0x00000032, 2048, 0}});
    ASSERT_EQ(init.size(), 72u);
    // The download opens with an empty request on the firmware word, then the initialisation
    // naming two images, tags 0x00040011 and 0x00000032.
    EXPECT_EQ(Out(Halvex::BootFirmwareWord), vq::nt::Success);
    EXPECT_EQ(Out(Halvex::BootFirmwareWord, init), vq::nt::Success);
    // The boot region is erased: an unprogrammed header until the download completes.
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48), Bytes(48, 0xFF));
    // Each image begins with an empty request on its tag's word, then takes 8192-byte blocks in
    // order. Successive blocks of the first image use words that differ by 0x00200000.
    EXPECT_EQ(Out(0x00040011), vq::nt::Success);
    EXPECT_EQ(Out(0x00040011, Block(1, 0)), vq::nt::Success);
    EXPECT_EQ(Out(0x00240011, Block(1, 1)), vq::nt::Success);
    EXPECT_EQ(Out(0x00440011, Block(1, 2)), vq::nt::Success);
    EXPECT_EQ(Out(0x00000032), vq::nt::Success);
    // A complete first image is not enough: the header stays erased until the second image's only
    // block arrives.
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48), Bytes(48, 0xFF));
    EXPECT_EQ(Out(0x00000032, Block(2, 0)), vq::nt::Success);
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48), RecordBytes(&morvane, sizeof morvane));

    // BootloaderHolds exposes the images kept so far, keyed by tag; the first image should be its
    // three blocks joined in order.
    const auto held = device.BootloaderHolds();
    ASSERT_TRUE(held);
    Bytes processor = Block(1, 0);
    for (uint8_t block : {1, 2})
    {
        const Bytes bytes = Block(1, block);
        processor.insert(processor.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(held->images.at(0x00040011), processor);
    EXPECT_EQ(held->images.at(0x00000032), Block(2, 0));

    // Every request is in the log byte for byte, in order.
    const auto records = device.Log().Records();
    // The eleven records are the eight OUT and three IN requests above. Record 1, the
    // initialisation, has wValue 0x0031, wIndex 0x0080 and wLength 72. Record 5, the second block,
    // has wIndex 0x0024 from the word's upper half and wLength 0x2000, which is 8192.
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[1].setup, (std::array<uint8_t, 8>{0x41, 0, 0x31, 0, 0x80, 0, 72, 0}));
    EXPECT_EQ(records[1].data, init);
    EXPECT_EQ(records[5].setup, (std::array<uint8_t, 8>{0x41, 0, 0x11, 0, 0x24, 0, 0x00, 0x20}));
    EXPECT_EQ(records[5].data, Block(1, 1));

    // The launch asks the port to re-enumerate once. Detaching and reattaching then brings up the
    // device the firmware names, with the product taken from the header and the serial kept from
    // the bootloader.
    EXPECT_EQ(Out(Halvex::BootLaunchWord), vq::nt::Success);
    EXPECT_EQ(port.reenumerations, 1);
    device.Attach(nullptr);
    device.Attach(&port);
    const auto& launched = device.Description();
    EXPECT_EQ(launched.productId, 0x0106);
    EXPECT_EQ(launched.product, "Morvane");
    EXPECT_EQ(launched.serial, "00077");
    EXPECT_EQ(launched.identity, (std::array<uint8_t, 8>{77, 0, 0, 6, 0, 0, 0, 0}));
    EXPECT_FALSE(launched.bootloader);
    EXPECT_FALSE(device.BootloaderHolds());
    const Bytes block = device.StateBlock();
    // The state block opens 2, 0, 4, 0: the header's major version 2 and minor version 4.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), (Bytes{2, 0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block[56] & 0x0F, 8); // the model's own block: eight analogue outputs
}

TEST_F(BootloaderTest, AModuleDownloadProgramsTheModuleItsImageAddresses)
{
    ModuleInfo blank = {};
    blank.header.boardId = 0x1A;
    // A blank module at index 0x100 with only a board id set, so the test can show later that a
    // download to another module leaves it alone.
    device.ChangeBootloader([&](vq::sim::Bootloader& bootloader) { bootloader.SetModule(0x100, blank); });
    const FirmwareHeader lanyo = Header("Lanyo AD8", 1720000000, 3, 2, 1, 0x1A);
    Bytes init = RecordBytes(&lanyo, sizeof lanyo);
    // One image with tag 0x10010033. The test expects its 3000 to take two 8192-byte blocks, which
    // gives the 16384 bytes checked below.
    const ImageDescriptor descriptor = {0x10010033, 3000, 5};
    const Bytes described = RecordBytes(&descriptor, sizeof descriptor);
    init.insert(init.end(), described.begin(), described.end());

    // The image begins before its boot region is initialised, as the bootloader window sends it.
    EXPECT_EQ(Out(0x00010233), vq::nt::Success);
    EXPECT_EQ(Out(Halvex::BootModuleInitWord, init), vq::nt::Success);
    // The initialisation erases the module the image addresses, so module 2 now reads as 56 bytes
    // of 0xFF.
    EXPECT_EQ(In(Halvex::BootSetupWord(0x33, 2), 56), Bytes(56, 0xFF));
    EXPECT_EQ(Out(0x00010233, Block(3, 0)), vq::nt::Success);
    EXPECT_EQ(Out(0x00210233, Block(3, 1)), vq::nt::Success);
    Bytes expected = RecordBytes(&lanyo, sizeof lanyo);
    expected.resize(56, 0);
    // After the last block, module 2 holds the new header padded with zeros to 56 bytes, so the
    // marker the fixture set at byte 48 is gone.
    EXPECT_EQ(In(Halvex::BootSetupWord(0x33, 2), 56), expected);
    EXPECT_EQ(In(Halvex::BootSetupWord(0x33, 0x100), 56), RecordBytes(&blank, sizeof blank));
    EXPECT_EQ(device.BootloaderHolds()->images.at(0x00010233).size(), 16384u);
    // The main firmware is untouched.
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48)[0], 'N');
}

TEST_F(BootloaderTest, RequestsOutOfTurnAreRefusedAndChangeNothing)
{
    // Sefira's single image with 2048 takes exactly one block, so any second block counts as past
    // its end.
    const Bytes init = InitMain(Header("Sefira", 1730000000, 1, 1, 1), {{0x00000411, 2048, 0}});
    struct Case
    {
        const char* what;
        uint32_t word;
        Bytes data;
    };
    // Each of these is sent before anything is initialised and must be refused without leaving
    // state that the requests after it would see.
    const Case refused[] = {
        {"a block before any initialisation", 0x00000411, Block(0, 0)},
        {"a begin before any initialisation", 0x00000411, {}},
        {"an initialisation that counts more descriptors than it holds", Halvex::BootFirmwareWord,
         Bytes(init.begin(), init.end() - 1)},
        {"a module initialisation before its image began", Halvex::BootModuleInitWord, Bytes(60)},
        {"an unknown code", Halvex::BootSetupWord(0x40, 0), {}},
    };
    for (const Case& c : refused)
        EXPECT_EQ(Out(c.word, c.data), vq::nt::Unsuccessful) << c.what;
    ASSERT_EQ(Out(Halvex::BootFirmwareWord, init), vq::nt::Success);
    // After the initialisation, only a tag that it names may begin.
    EXPECT_EQ(Out(0x00000811), vq::nt::Unsuccessful) << "a tag the initialisation did not name";
    ASSERT_EQ(Out(0x00000411), vq::nt::Success);
    // Blocks must come in order: right after the begin, only block 0 is accepted.
    EXPECT_EQ(Out(0x00200411, Block(0, 1)), vq::nt::Unsuccessful) << "a block past the next one";
    // One byte short of the 8192 a block must hold.
    EXPECT_EQ(Out(0x00000411, Bytes(8191)), vq::nt::Unsuccessful) << "a short block";
    EXPECT_EQ(Out(0x00000411, Block(0, 0)), vq::nt::Success);
    EXPECT_EQ(Out(0x00200411, Block(0, 1)), vq::nt::Unsuccessful) << "a block past the image's end";
    // Of all the requests in this test, only the one accepted block is stored.
    EXPECT_EQ(device.BootloaderHolds()->images.at(0x00000411), Block(0, 0));
    // A refusal shows on the bus as a stall.
    EXPECT_EQ(device.Log().Records().back().usbdStatus, vq::nt::UsbdStallPid);
}

TEST_F(BootloaderTest, FaultsRefuseOrFailTheirStepAfterTheRequestsTheyLetThrough)
{
    // The Block fault lets one block through (skip 1), then fails the next two with its given
    // statuses. The InitMain fault, with its fields left at their defaults, refuses the first
    // initialisation with a stall, as the lines below expect.
    device.ChangeBootloader([](vq::sim::Bootloader& bootloader) {
        bootloader.AddFault({.step = BootStep::Block,
                             .status = BootFault::FailureStatus,
                             .usbdStatus = BootFault::FailureUsbdStatus,
                             .skip = 1,
                             .count = 2});
        bootloader.AddFault({.step = BootStep::InitMain});
    });
    const Bytes init = InitMain(Header("Nimbra 1", 1740000000, 1, 2, 1), {{0x00000411, 4096, 0}});
    EXPECT_EQ(Out(Halvex::BootFirmwareWord, init), vq::nt::Unsuccessful);
    EXPECT_EQ(device.Log().Records().back().usbdStatus, vq::nt::UsbdStallPid);
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48)[0], 'N') << "a refused initialisation erases nothing";
    // The InitMain fault is spent after one refusal, so the retry succeeds.
    EXPECT_EQ(Out(Halvex::BootFirmwareWord, init), vq::nt::Success);
    EXPECT_EQ(Out(0x00000411), vq::nt::Success);
    EXPECT_EQ(Out(0x00000411, Block(0, 0)), vq::nt::Success);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // A failed block carries the fault's own NTSTATUS and USBD status rather than a stall.
        EXPECT_EQ(Out(0x00200411, Block(0, 1)), BootFault::FailureStatus);
        EXPECT_EQ(device.Log().Records().back().usbdStatus, BootFault::FailureUsbdStatus);
        EXPECT_EQ(device.Log().Records().back().data, Block(0, 1)) << "the log keeps what was sent";
    }
    // Neither failed attempt stored anything: the image still holds only block 0.
    EXPECT_EQ(device.BootloaderHolds()->images.at(0x00000411).size(), 8192u);
    // With the fault's count used up, the same block is accepted and completes the two-block
    // image.
    EXPECT_EQ(Out(0x00200411, Block(0, 1)), vq::nt::Success);
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48)[0], 'N');
    // Byte 7 is the '1' of "Nimbra 1", so the header read now is the downloaded one.
    EXPECT_EQ(In(Halvex::BootFirmwareWord, 48)[7], '1');
}

TEST_F(BootloaderTest, WithoutFirmwareThatNamesAModelTheLaunchRestartsTheBootloader)
{
    // "Prototype 9" names no model, so after the launch the device comes back as the bootloader,
    // product id 0x0100, with the downloaded header in place.
    const Bytes init = InitMain(Header("Prototype 9", 1750000000, 0, 1, 1), {{0x00000411, 2048, 0}});
    ASSERT_EQ(Out(Halvex::BootFirmwareWord, init), vq::nt::Success);
    ASSERT_EQ(Out(0x00000411), vq::nt::Success);
    ASSERT_EQ(Out(0x00000411, Block(0, 0)), vq::nt::Success);
    EXPECT_EQ(Out(Halvex::BootLaunchWord), vq::nt::Success);
    EXPECT_EQ(port.reenumerations, 1);
    device.Attach(nullptr);
    device.Attach(&port);
    EXPECT_EQ(device.Description().productId, 0x0100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(In(Halvex::BootFirmwareWord, 48).data()), 11),
              "Prototype 9");
}

TEST(PresetNamedByTest, AFirmwareNameBeginsWithTheProductName)
{
    struct Case
    {
        const char* name;
        const char* preset;
    };
    // The cases expect the match to ignore case and to allow any text after the product name. A
    // digit right after the name ("Nimbra 20") matches nothing, and so do a bare "Nimbra", an
    // unknown name and the empty name.
    for (const Case c : {Case{"Morvane", "morvane"}, Case{"morvane 2.4 release", "morvane"},
                         Case{"Nimbra 2", "nimbra2"}, Case{"NIMBRA 1-beta", "nimbra1"}, Case{"Nimbra 20", ""},
                         Case{"Nimbra", ""}, Case{"Sefira", "sefira"}, Case{"Ombrelle", ""}, Case{"", ""}})
        EXPECT_EQ(vq::sim::PresetNamedBy(c.name).value_or(""), c.preset) << c.name;
}

} // namespace
