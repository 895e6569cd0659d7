// Framework memory objects: a buffer that lives as long as its object.
#include <wdf.h>

#include <cstdlib>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"

using namespace vq::kmdf::detail;

namespace
{
struct MemoryObject : Object
{
    static constexpr Kind ObjectKind = Kind::Memory;
    MemoryObject() : Object(Kind::Memory) {}
    ~MemoryObject() override { std::free(buffer); }
    void* buffer = nullptr;
    size_t size = 0;
};
} // namespace

namespace vq::kmdf::detail
{
void* MemoryBuffer(WDFMEMORY memory, size_t* size, const char* function)
{
    auto* object = LookupAs<MemoryObject>(memory, function);
    if (size != nullptr)
        *size = object->size;
    return object->buffer;
}
} // namespace vq::kmdf::detail

extern "C"
{

    NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES Attributes, POOL_TYPE PoolType, ULONG PoolTag,
                             size_t BufferSize, WDFMEMORY* Memory, PVOID* Buffer)
    {
        RequireIrqlAtMost(PoolType == PagedPool ? APC_LEVEL : DISPATCH_LEVEL, "WdfMemoryCreate");
        (void)PoolTag;
        *Memory = nullptr;
        if (BufferSize == 0)
            return STATUS_INVALID_PARAMETER;
        NTSTATUS injected;
        if (TakeFailure("WdfMemoryCreate", injected))
            return injected;
        auto memory = std::make_unique<MemoryObject>();
        memory->buffer = std::malloc(BufferSize);
        if (memory->buffer == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        std::memset(memory->buffer, 0xBA, BufferSize);
        memory->size = BufferSize;
        void* buffer = memory->buffer;
        Object* raw = Adopt(std::move(memory), Attributes, Env().driver, "WdfMemoryCreate");
        *Memory = static_cast<WDFMEMORY>(raw->Handle());
        if (Buffer != nullptr)
            *Buffer = buffer;
        return STATUS_SUCCESS;
    }

    PVOID WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize)
    {
        return MemoryBuffer(Memory, BufferSize, "WdfMemoryGetBuffer");
    }

} // extern "C"
