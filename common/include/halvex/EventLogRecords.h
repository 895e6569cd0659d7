#pragma once
// The debug event log as a diagnostic tool reads it: the buffer lent to the kernel driver with
// IOCTL_START_EVENT_LOG holds the header, then the ring of entries, entry i at
// sizeof(EventLogHeader) + sizeof(EventLogEntry) * i. Little-endian and packed (the tool may hand over
// any address); the checks below keep each layout fixed.
#include <cstddef>
#include <cstdint>

namespace Halvex
{

inline constexpr uint32_t EventLogMagic = 0xBADCA11A;
inline constexpr uint32_t EventLogSecondMagic = 0x5ADCA11A;
inline constexpr uint32_t EventLogFieldCount = 64;

#pragma pack(push, 1)

struct EventLogHeader
{
    uint32_t Magic;       // EventLogMagic
    uint32_t SecondMagic; // EventLogSecondMagic
    uint64_t BufferId;    // which lending of a buffer this is; never an address
    uint64_t Length;
    uint32_t NextIndex;
    uint32_t Zero;
    uint32_t Capacity;   // entries in the ring
    uint32_t FieldCount; // EventLogFieldCount
    uint32_t EnableMask; // DebugControlWord at the start
    uint32_t Reserved;   // never written
    uint64_t SystemTime;
    uint64_t Counter;
    uint64_t Frequency;
};

struct EventLogEntry
{
    int64_t Counter;
    uint64_t Code;
    uint64_t ThreadId; // the writing thread's id; never an address
    uint64_t Irql;     // the IRQL in bits 0-7; the writers of one or two words add the processor at bit 32
    uint64_t Sequence;
    uint32_t Arguments[4];
};

#pragma pack(pop)

static_assert(sizeof(EventLogHeader) == 72);
static_assert(offsetof(EventLogHeader, SecondMagic) == 4);
static_assert(offsetof(EventLogHeader, BufferId) == 8);
static_assert(offsetof(EventLogHeader, Length) == 16);
static_assert(offsetof(EventLogHeader, NextIndex) == 24);
static_assert(offsetof(EventLogHeader, Zero) == 28);
static_assert(offsetof(EventLogHeader, Capacity) == 32);
static_assert(offsetof(EventLogHeader, FieldCount) == 36);
static_assert(offsetof(EventLogHeader, EnableMask) == 40);
static_assert(offsetof(EventLogHeader, Reserved) == 44);
static_assert(offsetof(EventLogHeader, SystemTime) == 48);
static_assert(offsetof(EventLogHeader, Counter) == 56);
static_assert(offsetof(EventLogHeader, Frequency) == 64);
static_assert(sizeof(EventLogEntry) == 56);
static_assert(offsetof(EventLogEntry, Code) == 8);
static_assert(offsetof(EventLogEntry, ThreadId) == 16);
static_assert(offsetof(EventLogEntry, Irql) == 24);
static_assert(offsetof(EventLogEntry, Sequence) == 32);
static_assert(offsetof(EventLogEntry, Arguments) == 40);

} // namespace Halvex
