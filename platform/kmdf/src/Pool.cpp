// Pool allocations with tag checks and leak accounting, memory descriptor lists of direct I/O, and
// counted strings.
#include <wdm.h>

#include <cstdlib>

#include "Diagnostics.h"
#include "Environment.h"
#include "UserIoDetail.h"

using namespace vq::kmdf::detail;

namespace
{
// Fresh pool that the caller did not ask to be zeroed carries a pattern, so that code relying on
// zeroed pool shows it.
constexpr int UninitialisedFill = 0xBA;

// Paged pool needs APC_LEVEL or below and nonpaged DISPATCH_LEVEL or below, and tag 0 stops the
// run. An injected failure under the allocator's name or the caller's returns null as a real
// shortage would. A zero-byte request still gets a one-byte block, so each allocation has its own
// address.
PVOID Allocate(bool paged, SIZE_T size, ULONG tag, bool zero, const char* function)
{
    RequireIrqlAtMost(paged ? APC_LEVEL : DISPATCH_LEVEL, function);
    if (tag == 0)
        Fail("%s: pool tag 0", function);
    NTSTATUS injected;
    if (TakeFailure("ExAllocatePoolWithTag", injected) || TakeFailure(function, injected))
        return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    // Unzeroed blocks get the fill pattern, including the extra byte of a zero-size block.
    std::memset(block, zero ? 0 : UninitialisedFill, size == 0 ? 1 : size);
    Environment& environment = Env();
    {
        std::lock_guard lock(environment.mutex);
        // The requested size is recorded, so a zero-byte block is kept as size 0.
        environment.pool.emplace(block, PoolBlock{size, tag});
    }
    RegisterBuffer(block, size);
    return block;
}

void Free(PVOID block, const ULONG* tag, const char* function)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, function);
    if (block == nullptr)
        Fail("BAD_POOL_CALLER: %s of a null pointer", function);
    Environment& environment = Env();
    size_t size;
    {
        std::lock_guard lock(environment.mutex);
        auto found = environment.pool.find(block);
        if (found == environment.pool.end())
            Fail("BAD_POOL_CALLER: %s of %p, which is not an allocated pool block (freed twice?)", function,
                 block);
        // ExFreePool passes no tag and skips this check, while ExFreePoolWithTag must match the
        // allocation tag.
        if (tag != nullptr && found->second.tag != *tag)
            Fail("BAD_POOL_CALLER: %s with tag '%s' of a block allocated with tag '%s'", function,
                 FormatTag(*tag).c_str(), FormatTag(found->second.tag).c_str());
        size = found->second.size;
    }
    // The size from the table bounds the unpinned check, which runs before the record is dropped.
    RequireUnpinned(block, size, function);
    ForgetBuffer(block);
    {
        std::lock_guard lock(environment.mutex);
        environment.pool.erase(block);
    }
    std::free(block);
}
} // namespace

extern "C"
{

    PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
    {
        return Allocate(PoolType == PagedPool, NumberOfBytes, Tag, false, "ExAllocatePoolWithTag");
    }

    PVOID ExAllocatePool2(POOL_FLAGS Flags, SIZE_T NumberOfBytes, ULONG Tag)
    {
        // A call with neither placement flag stops the run; with both, paged wins.
        if ((Flags & (POOL_FLAG_NON_PAGED | POOL_FLAG_PAGED)) == 0)
            Fail("ExAllocatePool2: neither POOL_FLAG_NON_PAGED nor POOL_FLAG_PAGED");
        // Zeroing is the default and POOL_FLAG_UNINITIALIZED turns it off.
        return Allocate((Flags & POOL_FLAG_PAGED) != 0, NumberOfBytes, Tag,
                        (Flags & POOL_FLAG_UNINITIALIZED) == 0, "ExAllocatePool2");
    }

    void ExFreePoolWithTag(PVOID P, ULONG Tag)
    {
        Free(P, &Tag, "ExFreePoolWithTag");
    }

    void ExFreePool(PVOID P)
    {
        Free(P, nullptr, "ExFreePool");
    }

    PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "MmGetSystemAddressForMdlSafe");
        return MdlAddress(Mdl, "MmGetSystemAddressForMdlSafe");
    }

    ULONG MmGetMdlByteCount(PMDL Mdl)
    {
        return MdlLength(Mdl, "MmGetMdlByteCount");
    }

} // extern "C"
