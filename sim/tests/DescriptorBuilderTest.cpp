// The descriptors of a simulated interface, byte-exact, and the unusual and malformed variants.
#include <gtest/gtest.h>

#include <vq/sim/DescriptorBuilder.h>

namespace
{

using Bytes = std::vector<uint8_t>;

// The nimbra1 preset narrowed to one fixed rate, 48000, so the rate fields in every descriptor and
// the range block are known.
vq::sim::Uac2Description TwoByTwo()
{
    auto description = vq::sim::Preset("nimbra1");
    description.rates = vq::sim::DiscreteRates({48000});
    description.sampleRate = 48000;
    return description;
}

// Offsets of every descriptor with its type, walking by bLength.
std::vector<std::pair<size_t, uint8_t>> Walk(const Bytes& bytes)
{
    std::vector<std::pair<size_t, uint8_t>> found;
    // The loop stops when fewer than two bytes remain or a bLength is below 2, so a zero-length
    // descriptor ends the walk instead of leaving the offset where it is forever.
    for (size_t offset = 0; offset + 2 <= bytes.size() && bytes[offset] >= 2; offset += bytes[offset])
        found.emplace_back(offset, bytes[offset + 1]);
    return found;
}

TEST(DescriptorBuilderTest, DeviceDescriptor)
{
    // Multi-byte fields are little-endian: bcdUSB 0x0200, vendor ID 0x1209, product ID 0x0101 and
    // bcdDevice 0x0100; class 0xEF, 0x02, 0x01 announces interface association descriptors.
    EXPECT_EQ(
        vq::sim::BuildDeviceDescriptor(TwoByTwo()),
        (Bytes{18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09, 0x12, 0x01, 0x01, 0x00, 0x01, 1, 2, 3, 1}));
}

// wTotalLength 0xDB, 219, is the sum of the 22 descriptors' lengths; the audio control header's
// own total, 0x53 = 83, covers itself (9) and the six entities after it (8 + 8 + 17 + 12 + 17 +
// 12).
TEST(DescriptorBuilderTest, ConfigurationDescriptorOfATwoByTwoInterface)
{
    // clang-format off
    const Bytes expected = {
        0x09, 0x02, 0xDB, 0x00, 0x03, 0x01, 0x00, 0x80, 0xFA,
        0x08, 0x0B, 0x00, 0x03, 0x01, 0x00, 0x20, 0x00,
        0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00,
        0x09, 0x24, 0x01, 0x00, 0x02, 0x08, 0x53, 0x00, 0x00,
        0x08, 0x24, 0x0A, 0xC1, 0x03, 0x07, 0x00, 0x00,
        0x08, 0x24, 0x0B, 0x28, 0x01, 0xC1, 0x03, 0x00,
        0x11, 0x24, 0x02, 0x01, 0x03, 0x06, 0x00, 0x28, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
        0x0C, 0x24, 0x03, 0x02, 0x01, 0x01, 0x00, 0x01, 0x28, 0x00, 0x00, 0x00,
        0x11, 0x24, 0x02, 0x03, 0x01, 0x01, 0x00, 0x28, 0x02, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00,
        0x0C, 0x24, 0x03, 0x04, 0x03, 0x06, 0x00, 0x03, 0x28, 0x00, 0x00, 0x00,
        0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x20, 0x00,
        0x09, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x20, 0x00,
        0x10, 0x24, 0x01, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x06, 0x24, 0x02, 0x01, 0x04, 0x18,
        0x07, 0x05, 0x01, 0x05, 0x38, 0x00, 0x01,
        0x08, 0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x09, 0x04, 0x02, 0x00, 0x00, 0x01, 0x02, 0x20, 0x00,
        0x09, 0x04, 0x02, 0x01, 0x01, 0x01, 0x02, 0x20, 0x00,
        0x10, 0x24, 0x01, 0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x06, 0x24, 0x02, 0x01, 0x04, 0x18,
        0x07, 0x05, 0x82, 0x05, 0x38, 0x00, 0x01,
        0x08, 0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // clang-format on
    EXPECT_EQ(vq::sim::BuildConfigurationDescriptor(TwoByTwo()), expected);
}

TEST(DescriptorBuilderTest, StringsAndRangeBlock)
{
    // Index 0 lists the one language, 0x0409; "Mic" from captureChannelNames is served at index
    // 16; index 20 and any other language give no descriptor.
    auto description = TwoByTwo();
    description.captureChannelNames = {"Mic"};
    EXPECT_EQ(*vq::sim::BuildStringDescriptor(description, 0, 0), (Bytes{4, 3, 0x09, 0x04}));
    EXPECT_EQ(*vq::sim::BuildStringDescriptor(description, 3, 0x0409),
              (Bytes{12, 3, '0', 0, '0', 0, '0', 0, '4', 0, '2', 0}));
    EXPECT_EQ(*vq::sim::BuildStringDescriptor(description, 16, 0x0409),
              (Bytes{8, 3, 'M', 0, 'i', 0, 'c', 0}));
    EXPECT_EQ(vq::sim::BuildStringDescriptor(description, 18, 0x0409)->at(2), 'O'); // "Output 1"
    EXPECT_FALSE(vq::sim::BuildStringDescriptor(description, 20, 0x0409).has_value());
    EXPECT_FALSE(vq::sim::BuildStringDescriptor(description, 2, 0x0407).has_value());
    // One subrange whose minimum and maximum are both 0xBB80 (48000) and whose resolution is 0: 2
    // count bytes + 12 = 14.
    EXPECT_EQ(vq::sim::BuildRangeBlock(description),
              (Bytes{1, 0, 0x80, 0xBB, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0}));
}

TEST(DescriptorBuilderTest, MalformedVariants)
{
    auto description = TwoByTwo();
    Bytes wellFormed = vq::sim::BuildConfigurationDescriptor(description);

    // The two-byte zero-length descriptor goes in as the fifth descriptor, and wTotalLength grows
    // by 2 with it.
    description.quirks.zeroLengthDescriptorAt = 4;
    Bytes zero = vq::sim::BuildConfigurationDescriptor(description);
    ASSERT_EQ(zero.size(), wellFormed.size() + 2);
    EXPECT_EQ(zero[35], 0x00); // after config (9), IAD (8), AC interface (9) and AC header (9)
    EXPECT_EQ(zero[2] | zero[3] << 8, static_cast<int>(zero.size()));

    description = TwoByTwo();
    // The bytes are cut at 100, but wTotalLength still reports the full 219.
    description.quirks.truncateTo = 100;
    Bytes cut = vq::sim::BuildConfigurationDescriptor(description);
    EXPECT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut[2] | cut[3] << 8, static_cast<int>(wellFormed.size()));

    description = TwoByTwo();
    // This overrides the audio control header's wTotalLength: the header starts at 9 + 8 + 9 = 26,
    // and the field is 6 bytes in, at 32 and 33.
    description.quirks.controlTotalLength = 0x1000;
    Bytes past = vq::sim::BuildConfigurationDescriptor(description);
    EXPECT_EQ(past[32], 0x00);
    EXPECT_EQ(past[33], 0x10);

    description = TwoByTwo();
    // The raw bytes replace the built descriptor entirely.
    description.quirks.rawConfiguration = Bytes{1, 2, 3};
    EXPECT_EQ(vq::sim::BuildConfigurationDescriptor(description), (Bytes{1, 2, 3}));
}

TEST(DescriptorBuilderTest, UnusualVariants)
{
    auto description = TwoByTwo();
    description.quirks.feedbackEndpointFirst = true;
    description.quirks.bInterval = 4;
    description.quirks.controlProtocol = 0x10;
    description.quirks.playbackMaxPacket = 0x1400;
    Bytes bytes = vq::sim::BuildConfigurationDescriptor(description);
    std::vector<Bytes> endpoints;
    // Collects each 7-byte endpoint descriptor (type 5) in the order it appears.
    for (auto [offset, type] : Walk(bytes))
        if (type == 5)
            endpoints.emplace_back(bytes.begin() + static_cast<long>(offset),
                                   bytes.begin() + static_cast<long>(offset) + 7);
    ASSERT_EQ(endpoints.size(), 3u);
    // The feedback IN endpoint 0x81, with attributes 0x11 and 4-byte packets, comes first;
    // playbackMaxPacket 0x1400 is stored low byte first as 0x00 0x14, and bInterval 4 reaches all
    // three endpoints.
    EXPECT_EQ(endpoints[0], (Bytes{7, 5, 0x81, 0x11, 4, 0, 4}));
    EXPECT_EQ(endpoints[1], (Bytes{7, 5, 0x01, 0x05, 0x00, 0x14, 4}));
    EXPECT_EQ(endpoints[2], (Bytes{7, 5, 0x82, 0x05, 0x38, 0x00, 4}));
    EXPECT_EQ(bytes[9 + 8 + 7], 0x10); // the AC interface's protocol

    description = TwoByTwo();
    // Without the capture side only two interfaces remain, and the extra capture input terminal
    // does not appear either.
    description.quirks.captureSide = false;
    description.quirks.clockSelector = false;
    description.quirks.extraCaptureInputTerminals = 1;
    bytes = vq::sim::BuildConfigurationDescriptor(description);
    EXPECT_EQ(bytes[4], 2); // bNumInterfaces
    size_t inputTerminals = 0;
    size_t selectors = 0;
    uint8_t subclass = 0;
    // subclass holds byte 6, bInterfaceSubClass, of the latest interface descriptor, so only
    // class-specific descriptors under audio control (subclass 1) are counted: subtype 0x02 as
    // input terminals and 0x0B as clock selectors.
    for (auto [offset, type] : Walk(bytes))
    {
        if (type == 0x04)
            subclass = bytes[offset + 6];
        if (type == 0x24 && subclass == 1 && bytes[offset + 2] == 0x02)
            ++inputTerminals;
        if (type == 0x24 && subclass == 1 && bytes[offset + 2] == 0x0B)
            ++selectors;
    }
    EXPECT_EQ(inputTerminals, 1u); // the playback side's only
    EXPECT_EQ(selectors, 0u);
}

} // namespace
