// Framework memory objects: a buffer that lives as long as its object.
#include <wdf.h>

#include <cstdlib>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"

using namespace vq::kmdf::detail;

namespace
{
// Owns a malloc'd buffer for the object's lifetime; the destructor unregisters and frees it when
// Destroy lets the object go.
struct MemoryObject : Object
{
    static constexpr Kind ObjectKind = Kind::Memory;
    MemoryObject() : Object(Kind::Memory) {}
    ~MemoryObject() override
    {
        ForgetBuffer(buffer);
        std::free(buffer);
    }
    // Destroy calls this before touching children, ending the process while the buffer is still
    // pinned.
    void CheckDeletion() const override { RequireUnpinned(buffer, size, "WdfObjectDelete (of a WDFMEMORY)"); }
    void* buffer = nullptr;
    size_t size = 0;
};
} // namespace

namespace vq::kmdf::detail
{
void* MemoryBuffer(WDFMEMORY memory, size_t* size, const char* function)
{
    // Aborts unless the handle is a live WDFMEMORY; size is filled only when asked for.
    auto* object = LookupAs<MemoryObject>(memory, function);
    if (size != nullptr)
        *size = object->size;
    return object->buffer;
}

// Fill and registration happen before Adopt; if malloc fails, the unique_ptr frees the bare object
// and *memory is left as it was.
NTSTATUS CreateMemory(PWDF_OBJECT_ATTRIBUTES attributes, Object* parent, size_t size, bool zeroed,
                      WDFMEMORY* memory, void** buffer, const char* function)
{
    auto object = std::make_unique<MemoryObject>();
    object->buffer = std::malloc(size);
    if (object->buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // zeroed picks zero fill; otherwise the buffer gets a fixed nonzero byte instead of malloc's
    // leftover contents.
    std::memset(object->buffer, zeroed ? 0 : 0xBA, size);
    object->size = size;
    void* raw = object->buffer;
    // Paired with ForgetBuffer in the destructor.
    RegisterBuffer(raw, size);
    Object* adopted = Adopt(std::move(object), attributes, parent, function);
    *memory = static_cast<WDFMEMORY>(adopted->Handle());
    if (buffer != nullptr)
        *buffer = raw;
    return STATUS_SUCCESS;
}
} // namespace vq::kmdf::detail

extern "C"
{

    NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES Attributes, POOL_TYPE PoolType, ULONG PoolTag,
                             size_t BufferSize, WDFMEMORY* Memory, PVOID* Buffer)
    {
        // Paged pool only at APC_LEVEL or lower; other pools up to DISPATCH_LEVEL.
        RequireIrqlAtMost(PoolType == PagedPool ? APC_LEVEL : DISPATCH_LEVEL, "WdfMemoryCreate");
        (void)PoolTag;
        *Memory = nullptr;
        // A zero size is rejected before failure injection and allocation.
        if (BufferSize == 0)
            return STATUS_INVALID_PARAMETER;
        NTSTATUS injected;
        if (TakeFailure("WdfMemoryCreate", injected))
            return injected;
        // Parented to the driver unless the attributes name a parent; never zero-filled.
        return CreateMemory(Attributes, Env().driver, BufferSize, false, Memory, Buffer, "WdfMemoryCreate");
    }

    PVOID WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize)
    {
        return MemoryBuffer(Memory, BufferSize, "WdfMemoryGetBuffer");
    }

} // extern "C"
