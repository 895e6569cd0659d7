#pragma once
// Input monitoring as hosts ask for it (future with kAsioSetInputMonitor): an ASIO input is a source
// slot of the interface's mixer, an ASIO output pair is one of its output routes, and a change is sent
// as mixer requests. The two maps from ASIO channels to slots and routes are shared by every driver
// object of the process and rebuilt by each init.
#include <devicelib/StateBlock.h>
#include <devicelib/VendorRequest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Vorq::AsioMonitor
{

inline constexpr uint32_t MapSize = 32;
// A map holds at most 29 entries.
inline constexpr uint32_t MapEntryLimit = 30;
inline constexpr uint32_t SourceSlots = 20;
inline constexpr uint32_t RouteRecords = 10;
// ASIO's gain 0x20000000 is 0 dB.
inline constexpr int32_t UnityGain = 0x20000000;
// ASIO's pan 0 to 0x7FFFFFFF spans the mixer's pan 0 to 40.
inline constexpr int32_t PanStep = 53687091;
inline constexpr uint8_t PanRight = 40;

struct Map
{
    std::array<uint8_t, MapSize> entries{};
    uint32_t count = 0; // entries filled by the latest build
};

// The route code under which the mixer addresses a route record: records 0 to 4 as themselves, record 5
// as route 9, records 6 to 9 as routes 5 to 8.
uint8_t RouteCode(uint32_t record);

// The present source slots of route record 0 of each block, in slot order: ASIO input i feeds slot
// entries[i]. Entries after those filled keep what they held.
void BuildInputMap(const std::vector<const StateBlock*>& blocks, Map& map);

// The route code of each present route record, in record order: ASIO outputs 2p and 2p + 1 are route
// entries[p].
void BuildOutputMap(const std::vector<const StateBlock*>& blocks, Map& map);

// The mixer gain in 1/256 dB for an ASIO gain: 0 dB at most while on, -32768 (silence) when off or at
// a gain of 0 or below.
int16_t MixerGain(int32_t gain, bool on);

// The mixer pan for an ASIO pan while on; when off, a source pans to its own side of its pair.
uint8_t MixerPan(int32_t pan, bool on, uint8_t slot);

// The requests for one change of a source slot on a route, in the order they are sent: unlink the
// slot's pair (only when switching on), then its gain and its pan.
std::vector<VendorRequest> MonitorRequests(uint8_t slot, uint8_t routeCode, bool on, int32_t gain,
                                           int32_t pan);

// The maps of the process.
class SharedMaps
{
public:
    void SetInput(const Map& map);
    void SetOutput(const Map& map);
    // The slot and route code for an ASIO input and output; false for channels the maps do not hold.
    bool Find(long input, long output, uint8_t& slot, uint8_t& routeCode) const;

private:
    mutable std::mutex lock;
    Map input;
    Map output;
};

SharedMaps& ProcessMaps();

} // namespace Vorq::AsioMonitor
