/*
 * Builds the maps from ASIO channels to mixer source slots and route codes out of the interface's
 * state blocks. It converts ASIO gain and pan to mixer values and turns one monitor change into
 * vendor mixer requests. The maps live in one mutex-guarded object per process: the builds set
 * them and Find reads them.
 */
#include "InputMonitor.h"

#include <cmath>

namespace Vorq::AsioMonitor
{

namespace
{

constexpr std::array<uint8_t, RouteRecords> RouteCodes = {0, 1, 2, 3, 4, 9, 5, 6, 7, 8};
constexpr uint32_t MonitoredRecord = 0;

void Append(Map& map, uint32_t& filled, uint8_t value)
{
    // Values past the limit are dropped, and the count stays at the limit.
    if (filled + 1 < MapEntryLimit)
        map.entries[filled++] = value;
}

} // namespace

uint8_t RouteCode(uint32_t record)
{
    return record < RouteRecords ? RouteCodes[record] : 0;
}

void BuildInputMap(const std::vector<const StateBlock*>& blocks, Map& map)
{
    uint32_t filled = 0;
    // Slots are the outer loop and blocks the inner, so a slot present in two blocks is listed
    // twice, once per block in list order.
    for (uint32_t slot = 0; slot < SourceSlots; ++slot)
        for (const StateBlock* block : blocks)
            if (block->IsRouteSourcePresent(MonitoredRecord, slot))
                Append(map, filled, static_cast<uint8_t>(slot));
    map.count = filled;
}

void BuildOutputMap(const std::vector<const StateBlock*>& blocks, Map& map)
{
    uint32_t filled = 0;
    for (uint32_t record = 0; record < RouteRecords; ++record)
        for (const StateBlock* block : blocks)
            if (block->IsRoutePresent(record))
                Append(map, filled, RouteCode(record));
    map.count = filled;
}

int16_t MixerGain(int32_t gain, bool on)
{
    constexpr int16_t Silence = -32768;
    if (!on || gain <= 0)
        return Silence;
    // Single precision, as the interface's own software computes it.
    const float decibels256 = 20.0f * std::log10(static_cast<float>(gain) * 0x1p-29f) * 256.0f;
    if (decibels256 > 0.0f)
        return 0;
    if (decibels256 < -32768.0f)
        return Silence;
    return static_cast<int16_t>(decibels256);
}

uint8_t MixerPan(int32_t pan, bool on, uint8_t slot)
{
    // When off, odd slots pan fully right (40) and even slots fully left (0).
    if (!on)
        return (slot & 1) != 0 ? PanRight : 0;
    // Example: pan 0x40000000 divided by PanStep is 20, the centre; 0x7FFFFFFF gives 40.
    return pan <= 0 ? 0 : static_cast<uint8_t>(pan / PanStep);
}

std::vector<VendorRequest> MonitorRequests(uint8_t slot, uint8_t routeCode, bool on, int32_t gain,
                                           int32_t pan)
{
    std::vector<VendorRequest> requests;
    // The slot goes in the high byte and the route code in the low byte: slot 3 on route 9 is
    // 0x0309, and its pair index is 0x0109.
    const auto sourceIndex = static_cast<uint16_t>(slot << 8 | routeCode);
    if (on)
    {
        // Unlinking the pair lets the slot be panned on its own.
        const auto pairIndex = static_cast<uint16_t>((slot >> 1) << 8 | routeCode);
        requests.push_back(VendorRequest::WithByte(Halvex::VendorRequestCode::Mixer,
                                                   Halvex::MixerValue::PairLinked, pairIndex, 0));
    }
    requests.push_back(VendorRequest::WithWord(Halvex::VendorRequestCode::Mixer, Halvex::MixerValue::Gain,
                                               sourceIndex, static_cast<uint16_t>(MixerGain(gain, on))));
    requests.push_back(VendorRequest::WithByte(Halvex::VendorRequestCode::Mixer, Halvex::MixerValue::Pan,
                                               sourceIndex, MixerPan(pan, on, slot)));
    return requests;
}

void SharedMaps::SetInput(const Map& map)
{
    std::lock_guard guard(lock);
    input = map;
}

void SharedMaps::SetOutput(const Map& map)
{
    std::lock_guard guard(lock);
    output = map;
}

bool SharedMaps::Find(long inputChannel, long outputChannel, uint8_t& slot, uint8_t& routeCode) const
{
    std::lock_guard guard(lock);
    // Each output pair shares one route entry: output 5 looks up entry 2.
    if (inputChannel < 0 || outputChannel < 0 || static_cast<unsigned long>(inputChannel) >= input.count ||
        static_cast<unsigned long>(outputChannel) / 2 >= output.count)
        return false;
    slot = input.entries[static_cast<size_t>(inputChannel)];
    routeCode = output.entries[static_cast<size_t>(outputChannel) / 2];
    return true;
}

SharedMaps& ProcessMaps()
{
    // A function-local static, built on first call and shared by every driver object of the
    // process.
    static SharedMaps maps;
    return maps;
}

} // namespace Vorq::AsioMonitor
