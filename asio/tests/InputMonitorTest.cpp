// The input-monitor maps and the mixer requests, byte for byte.
#include "InputMonitor.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace Vorq::AsioMonitor;
using Bytes = std::vector<uint8_t>;

StateBlock Block(std::initializer_list<uint32_t> records, std::initializer_list<uint8_t> record0Slots)
{
    return asio_test::RoutedStateBlock(0, records, record0Slots);
}

// Copies the request's bytes so that whole requests compare element by element with the expected
// vectors.
Bytes BytesOf(const VendorRequest& request)
{
    return Bytes(request.Data(), request.Data() + request.Size());
}

std::vector<Bytes> BytesOf(const std::vector<VendorRequest>& requests)
{
    std::vector<Bytes> all;
    for (const VendorRequest& request : requests)
        all.push_back(BytesOf(request));
    return all;
}

TEST(InputMonitorMaps, InputsAreThePresentSourcesOfRouteZeroInSlotOrder)
{
    const StateBlock block = Block({0}, {0, 1, 2, 3, 4, 5, 6, 7, 18, 19});
    Map map;
    BuildInputMap({&block}, map);
    // The ten slots given appear in slot order without gaps, so 18 and 19 follow 7 directly.
    ASSERT_EQ(map.count, 10u);
    const std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 18, 19};
    EXPECT_EQ(std::vector<uint8_t>(map.entries.begin(), map.entries.begin() + 10), expected);
}

TEST(InputMonitorMaps, OutputPairsAreThePresentRoutesByRouteCode)
{
    const StateBlock block = Block({0, 1, 2, 5}, {});
    Map map;
    BuildOutputMap({&block}, map);
    ASSERT_EQ(map.count, 4u);
    // The map holds route codes, not record numbers: records 0, 1, 2 and 5 give codes 0, 1, 2 and
    // 9.
    EXPECT_EQ(map.entries[3], 9) << "record 5 is addressed as route 9";
    const std::vector<uint8_t> codes = {0, 1, 2, 3, 4, 9, 5, 6, 7, 8};
    for (uint32_t record = 0; record < 10; ++record)
        EXPECT_EQ(RouteCode(record), codes[record]) << record;
}

TEST(InputMonitorMaps, AMapHoldsTwentyNineEntriesAtMost)
{
    const StateBlock full = Block({0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    Map inputs;
    BuildInputMap({&full, &full}, inputs);
    EXPECT_EQ(inputs.count, 29u);
    EXPECT_EQ(inputs.entries[28], 14) << "slot 14 of the second interface is the 29th entry";
    // Reading index 29 shows that the map has room beyond its 29 used entries and that this room
    // stays zero.
    EXPECT_EQ(inputs.entries[29], 0) << "nothing is written beyond the 29th entry";
    Map outputs;
    BuildOutputMap({&full, &full, &full}, outputs);
    // Three interfaces of 10 records would give 30 pairs; the map stops at 29.
    EXPECT_EQ(outputs.count, 29u);
}

TEST(InputMonitorRequests, SwitchingOnUnlinksThePairThenSendsGainAndPan)
{
    // Input 3 (slot 3) on output 0 (route 0) at 0 dB, panned to the middle.
    const auto requests = BytesOf(MonitorRequests(3, 0, true, UnityGain, 0x3FFFFFFF));
    // Each request begins with 4; the next bytes are the value and a zero, then the index with the
    // output's route code in the low byte and the input's slot in the high byte.
    const std::vector<Bytes> expected = {
        {4, 7, 0, 0x00, 0x01, 0},    // request 4 value 7 index 0x0100: the pair of slots 2 and 3 unlinked
        {4, 1, 0, 0x00, 0x03, 0, 0}, // value 1 index 0x0300: gain 0
        {4, 5, 0, 0x00, 0x03, 20},   // value 5 index 0x0300: pan 0x3FFFFFFF / 53687091 = 20, the middle
    };
    EXPECT_EQ(requests, expected);
}

TEST(InputMonitorRequests, SwitchingOffSilencesTheSourceAndPansItToItsSide)
{
    // Switching off sends no unlink request, only gain and pan. The gain bytes 0x00 0x80 are
    // -32768 in little-endian order. Odd slot 9 is panned to 40 and even slot 18 to 0, whatever
    // pan was asked for; 0x12 is slot 18 and 0x02 is route 2.
    const std::vector<Bytes> odd = {{4, 1, 0, 0x09, 0x09, 0x00, 0x80}, {4, 5, 0, 0x09, 0x09, 40}};
    EXPECT_EQ(BytesOf(MonitorRequests(9, 9, false, UnityGain, 0)), odd);
    const std::vector<Bytes> even = {{4, 1, 0, 0x02, 0x12, 0x00, 0x80}, {4, 5, 0, 0x02, 0x12, 0}};
    EXPECT_EQ(BytesOf(MonitorRequests(18, 2, false, UnityGain, 0x7FFFFFFF)), even);
}

TEST(InputMonitorRequests, GainsInDecibelsTimes256)
{
    struct Case
    {
        int32_t gain;
        bool on;
        int16_t mixer;
    };
    // The mixer takes decibels times 256 relative to unity. For example, 0x00100000 is 1/512 of
    // 0x20000000, which is -54.19 dB; times 256 that is -13871.4, truncated to -13871.
    const Case cases[] = {
        {UnityGain, true, 0},       {0x40000000, true, 0},     // +6 dB is clamped to 0 dB
        {0x7FFFFFFF, true, 0},      {0x10000000, true, -1541}, // -6.02 dB, truncated toward zero
        {0x00100000, true, -13871}, {1, true, -32768},         // -174 dB lies below the mixer's range
        {0, true, -32768},          {-5, true, -32768},        {UnityGain, false, -32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MixerGain(c.gain, c.on), c.mixer) << c.gain << (c.on ? " on" : " off");
}

TEST(InputMonitorRequests, PanSpansZeroToForty)
{
    // While on, pan is divided by 53687091: 53687090 gives 0, 53687091 gives 1, and 0x7FFFFFFF
    // gives 40. Negative pans clamp to 0.
    EXPECT_EQ(MixerPan(0, true, 4), 0);
    EXPECT_EQ(MixerPan(53687090, true, 4), 0);
    EXPECT_EQ(MixerPan(53687091, true, 4), 1);
    EXPECT_EQ(MixerPan(0x7FFFFFFF, true, 4), 40);
    EXPECT_EQ(MixerPan(-1, true, 4), 0);
    // While off, the third argument's parity chooses the side: even gives 0 and odd gives 40.
    EXPECT_EQ(MixerPan(0x7FFFFFFF, false, 4), 0);
    EXPECT_EQ(MixerPan(0, false, 5), 40);
}

TEST(InputMonitorMaps, FindsOnlyChannelsTheMapsHold)
{
    SharedMaps maps;
    const StateBlock block = Block({0, 1, 2, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 18, 19});
    Map inputs;
    Map outputs;
    BuildInputMap({&block}, inputs);
    BuildOutputMap({&block}, outputs);
    maps.SetInput(inputs);
    maps.SetOutput(outputs);

    uint8_t slot = 0xEE;
    uint8_t route = 0xEE;
    // Input 9 is the tenth input entry, slot 19. Outputs are found by pair, output / 2, so output
    // 7 is pair 3, whose entry is route code 9.
    ASSERT_TRUE(maps.Find(9, 7, slot, route));
    EXPECT_EQ(slot, 19);
    EXPECT_EQ(route, 9) << "outputs 6 and 7 are pair 3, route code 9";
    ASSERT_TRUE(maps.Find(8, 6, slot, route));
    EXPECT_EQ(slot, 18);

    struct Case
    {
        long input;
        long output;
    };
    // The maps hold 10 inputs and 4 pairs, so input 10, output 8 (pair 4) and negative channels
    // are not found, and neither are channels far beyond the 29-entry capacity.
    const Case outside[] = {{10, 0}, {0, 8},  {-1, 0}, {0, -1},     {31, 0},
                            {32, 0}, {0, 63}, {0, 64}, {1000, 1000}};
    for (const Case& c : outside)
        EXPECT_FALSE(maps.Find(c.input, c.output, slot, route)) << c.input << " " << c.output;
}

} // namespace
