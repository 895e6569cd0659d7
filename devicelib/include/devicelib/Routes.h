#pragma once
// The interface's output routes: ten 84-byte records in the state block, and the table of present
// routes that the mixer, output page, configuration files and automation work through. A route
// entry fixes its output kind and source list when it is made and reads everything else from the
// live record, so it follows every state-block read; each mixer change is one vendor request 4.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <devicelib/StateBlock.h>
#include <devicelib/VendorRequestPort.h>

enum class OutputKind : uint32_t
{
    Analog = 0,     // analogue output pair
    Digital = 1,    // digital output
    Adat = 2,       // ADAT output pair
    Headphones = 3, // headphones
};

enum class SourceKind : uint32_t
{
    Analog = 0,   // slots 0-7
    Digital = 1,  // slots 8-9
    Adat = 2,     // slots 10-17
    Playback = 4, // slots 18-19, the computer's playback
};

// Reads one route record in place.
class RouteRecord
{
public:
    static constexpr uint32_t Size = Halvex::StateBlockLayout::RouteRecordSize;
    static constexpr uint32_t SlotCount = Halvex::StateBlockLayout::RouteSlotCount;

    explicit RouteRecord(const uint8_t* bytes) : bytes(bytes) {}

    int16_t GetGain() const;
    uint16_t GetHeader() const;
    bool IsPresent() const;
    uint8_t GetOutputCode() const;
    bool IsMuted() const;
    bool IsDefeated() const;
    bool IsMonitored() const;
    // The record whose mix this route follows; its own index when it follows none.
    uint8_t GetFollowedRecord() const;

    // Slots 0-19; any other slot reads as absent, zero flags and zero gain.
    bool IsSourcePresent(uint32_t slot) const;
    uint16_t GetSourceFlags(uint32_t slot) const;
    int16_t GetSourceGain(uint32_t slot) const;

private:
    const uint8_t* bytes;
};

// Output kind and index of an output code; false for a code the interface is not expected to report.
bool DecodeOutputCode(uint8_t code, OutputKind& kind, uint32_t& index);
SourceKind SourceKindOfSlot(uint8_t slot);
uint32_t SourceNumberOfSlot(uint8_t slot);

namespace Vorq
{
class RouteTable;
}

class RouteEntry
{
public:
    RouteEntry(Vorq::RouteTable& table, uint32_t recordIndex, OutputKind kind, uint32_t index);

    uint32_t GetRecordIndex() const { return recordIndex; }
    OutputKind GetKind() const { return kind; }
    uint32_t GetIndex() const { return index; }
    uint32_t GetSourceCount() const { return sourceCount; }
    uint32_t GetPairCount() const { return sourceCount / 2; }

    // Source positions run 0 .. count - 1 and pairs 0 .. pair count - 1; any other position or pair
    // reads as 0 or false and makes a setter send nothing.
    SourceKind GetSourceKind(uint32_t position) const;
    uint32_t GetSourceNumber(uint32_t position) const;

    int16_t GetGain() const;
    bool IsMuted() const;
    bool IsDefeated() const;
    bool IsMonitored() const;
    bool IsLinked() const;
    RouteEntry* GetLinkedRoute() const;

    int16_t GetSourceGain(uint32_t position) const;
    bool IsSourceMuted(uint32_t position) const;
    bool IsSourceSolo(uint32_t position) const;
    uint8_t GetSourcePan(uint32_t position) const;
    bool IsPairLinked(uint32_t pair) const;
    uint8_t GetPairBalance(uint32_t pair) const;

    bool SetGain(int16_t gain);
    bool SetMute(uint8_t on);
    bool SetDefeated(uint8_t on);
    bool SetMonitored(uint8_t on);
    bool SetSourceGain(uint32_t position, int16_t gain);
    bool SetSourceSolo(uint32_t position, uint8_t on);
    bool SetSourceMute(uint32_t position, uint8_t on);
    bool SetSourcePan(uint32_t position, uint8_t pan);
    bool SetPairBalance(uint32_t pair, uint8_t balance);
    bool SetPairLinked(uint32_t pair, uint8_t on);
    // Make this route follow another route's mix; nothing is sent for a null route.
    void LinkTo(const RouteEntry* other);
    // End this route's link: it follows its own record again.
    void Unlink();

private:
    RouteRecord Record() const;
    bool HasPosition(uint32_t position) const { return position < sourceCount; }
    bool HasPair(uint32_t pair) const { return pair < GetPairCount(); }
    uint16_t SourceFlags(uint32_t position) const;
    bool SendMixer(uint16_t value, uint16_t index, uint8_t data);
    bool SendGain(uint16_t index, int16_t gain);
    // One request to the source at a position or to a pair; a position or pair that the route does not
    // have sends nothing.
    bool SendToSource(uint16_t value, uint32_t position, uint8_t data);
    bool SendToPair(uint16_t value, uint32_t pair, uint8_t data);

    Vorq::RouteTable* table;
    const uint8_t* record;
    uint32_t recordIndex;
    OutputKind kind;
    uint32_t index;
    uint32_t sourceCount = 0;
    std::array<uint8_t, RouteRecord::SlotCount> slots{};
};

namespace Vorq
{

// The present routes of one device, in record order, made once from a whole state block and never
// changed afterwards, so that entry pointers stay valid for the owning device's life.
//
// Readers take no lock: until the table is published they see it empty, and the release store that
// publishes it orders every entry before it, so a reader on another thread never waits for a request
// in flight and never sees a half-made table.
class RouteTable
{
public:
    RouteTable(VendorRequestPort& port, const StateBlock& block, const ModelCode& model);
    RouteTable(const RouteTable&) = delete;
    RouteTable& operator=(const RouteTable&) = delete;

    // Makes the entries from the block as it stands and publishes them; later calls change nothing.
    // One thread builds at a time (the device builds under its lock).
    void Build();
    bool IsBuilt() const { return built.load(std::memory_order_acquire); }

    uint32_t Count() const;
    RouteEntry* Find(OutputKind kind, uint32_t index);
    RouteEntry* At(uint32_t position);
    RouteEntry* FindByRecord(uint32_t record);

    VendorRequestPort& Port() const { return *port; }
    const StateBlock& Block() const { return *block; }
    bool IsLegacy() const;

private:
    VendorRequestPort* port;
    const StateBlock* block;
    const ModelCode* model;
    std::vector<RouteEntry> entries;
    std::atomic<bool> built{false};
};

} // namespace Vorq
