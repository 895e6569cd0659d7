/*
 * Keeps every live framework object in a table indexed by a never-reused id and turns ids into
 * handles and back. Adopt applies the attributes, then under the table mutex takes the next id,
 * links the object to its parent and inserts it, so the parent's children and the table always
 * agree. Lookup maps a handle to its id and reads the slot with no lock, aborting on null, stale
 * or wrong-kind handles. Destroy deletes children newest first, runs cleanup, unlinks from the
 * parent and removes the object under the mutex, then runs destroy and frees it.
 */
#include "Objects.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <vq/kmdf/HostSync.h>

#include "Diagnostics.h"
#include "Environment.h"

namespace vq::kmdf::detail
{
namespace
{
// A handle is HandleBase + id * HandleStride: id 3 gives 0x100030, and IdOf reverses the sum.
constexpr uintptr_t HandleBase = 0x100000;
constexpr uintptr_t HandleStride = 16;

// The live objects by id, in chunks of consecutive ids. Ids are never reused; a lookup reads its slot
// without a lock, so that the handles a driver passes on every call (a send passes several) cost no
// lock and no search. A chunk whose objects have all gone is freed. The mutex guards creation,
// deletion and the parent links.
class Table
{
public:
    // Capacity is 4096 * 2^18 = 2^30 ids; the chunk array alone holds 2^18 atomic pointers, which
    // is why Table is built once with new.
    static constexpr uint64_t SlotsPerChunk = 4096;
    static constexpr uint64_t MostChunks = uint64_t{1} << 18;

    host::RecursiveMutex mutex;
    // Starts at 1 because id 0 is what IdOf returns for a value that is not a handle, and Find
    // rejects it.
    uint64_t nextId = 1;

    // The caller holds the mutex.
    void Insert(std::unique_ptr<Object> object)
    {
        // Id 5000 lands in chunk 1 (5000 / 4096), slot 904 (5000 % 4096).
        const uint64_t index = object->id / SlotsPerChunk;
        if (index >= MostChunks)
            Fail("the stand-in has handed out %llu framework objects, as many as it can tell apart",
                 static_cast<unsigned long long>(object->id));
        Chunk* chunk = chunks_[index].load(std::memory_order_acquire);
        if (chunk == nullptr)
        {
            chunk = new Chunk();
            // Release store so that a lock-free Find that sees the chunk pointer also sees its
            // slots initialised to null.
            chunks_[index].store(chunk, std::memory_order_release);
        }
        for (const auto& context : object->contexts)
            owners_[context.memory] = object->id;
        // Stored last, with release, so a reader that finds the pointer sees a fully built object
        // and its owners_ entries already in place.
        chunk->slots[object->id % SlotsPerChunk].store(object.release(), std::memory_order_release);
        ++live_;
    }

    // The caller holds the mutex; the object is the caller's from here.
    std::unique_ptr<Object> Remove(uint64_t id)
    {
        const uint64_t index = id / SlotsPerChunk;
        Chunk* chunk = chunks_[index].load(std::memory_order_acquire);
        // The exchange empties the slot at once, so any Find from here on returns null for this
        // id.
        std::unique_ptr<Object> object(chunk->slots[id % SlotsPerChunk].exchange(nullptr));
        for (const auto& context : object->contexts)
            owners_.erase(context.memory);
        --live_;
        // Ids are never reused, so each slot is filled and emptied at most once; the count reaches
        // 4096 only after every slot of the chunk has been emptied, and then no id can reach the
        // chunk again.
        if (++chunk->removed == SlotsPerChunk)
        {
            chunks_[index].store(nullptr, std::memory_order_release);
            delete chunk;
        }
        return object;
    }

    Object* Find(uint64_t id) const
    {
        // Out-of-range ids return null before the chunk array is indexed.
        if (id == 0 || id / SlotsPerChunk >= MostChunks)
            return nullptr;
        const Chunk* chunk = chunks_[id / SlotsPerChunk].load(std::memory_order_acquire);
        return chunk != nullptr ? chunk->slots[id % SlotsPerChunk].load(std::memory_order_acquire) : nullptr;
    }

    // The caller holds the mutex. The live object whose context lies at `memory`, without a search: a
    // driver may ask for it however many objects came and went before.
    Object* OwnerOf(const void* memory) const
    {
        const auto found = owners_.find(memory);
        return found != owners_.end() ? Find(found->second) : nullptr;
    }

    size_t Live() const { return live_.load(); }

private:
    struct Chunk
    {
        // Slots start null; removed is changed only under the table mutex.
        std::atomic<Object*> slots[SlotsPerChunk] = {};
        uint64_t removed = 0;
    };

    std::atomic<Chunk*> chunks_[MostChunks] = {};
    std::atomic<size_t> live_{0};
    // Guarded by the mutex, unlike the slots; an entry exists from Insert until Remove.
    std::unordered_map<const void*, uint64_t> owners_; // context memory -> its object's id
};

Table& table()
{
    // Never destroyed: a process may end with a bus still running (the simulated stack of a test or
    // demo process), whose threads may still look objects up.
    static Table* instance = new Table;
    return *instance;
}

uint64_t IdOf(WDFOBJECT handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    // A value below the base or off the 16-byte stride, such as 0x100008, yields 0.
    if (value < HandleBase || (value - HandleBase) % HandleStride != 0)
        return 0;
    return (value - HandleBase) / HandleStride;
}

void* AllocateContext(size_t size)
{
    // Contexts are zero-filled, as the framework's are; malloc's alignment suits any member type.
    return std::calloc(1, size == 0 ? 1 : size);
}
} // namespace

const char* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::Driver:
        return "WDFDRIVER";
    case Kind::Device:
        return "WDFDEVICE";
    case Kind::Queue:
        return "WDFQUEUE";
    case Kind::Request:
        return "WDFREQUEST";
    case Kind::Memory:
        return "WDFMEMORY";
    case Kind::WaitLock:
        return "WDFWAITLOCK";
    case Kind::SpinLock:
        return "WDFSPINLOCK";
    case Kind::Key:
        return "WDFKEY";
    case Kind::ResourceList:
        return "WDFCMRESLIST";
    case Kind::IoTarget:
        return "WDFIOTARGET";
    case Kind::UsbDevice:
        return "WDFUSBDEVICE";
    case Kind::UsbInterface:
        return "WDFUSBINTERFACE";
    case Kind::UsbPipe:
        return "WDFUSBPIPE";
    case Kind::Collection:
        return "WDFCOLLECTION";
    case Kind::Dpc:
        return "WDFDPC";
    case Kind::FileObject:
        return "WDFFILEOBJECT";
    }
    // Reached only for a value outside the enumerators listed.
    return "object";
}

Object::~Object()
{
    for (auto& context : contexts)
    {
        // Unregistered before it is freed; runs when Destroy's owned pointer goes, after the
        // destroy callback.
        ForgetBuffer(context.memory);
        std::free(context.memory);
    }
}

WDFOBJECT Object::Handle() const
{
    return reinterpret_cast<WDFOBJECT>(HandleBase + id * HandleStride);
}

Object* Adopt(std::unique_ptr<Object> object, PWDF_OBJECT_ATTRIBUTES attributes, Object* parent,
              const char* function)
{
    if (attributes != nullptr)
    {
        // Size must equal this build's structure size, which WDF_OBJECT_ATTRIBUTES_INIT sets.
        if (attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES))
            Fail("%s: WDF_OBJECT_ATTRIBUTES not initialised (WDF_OBJECT_ATTRIBUTES_INIT)", function);
        // A ParentObject in the attributes replaces the caller's parent and must be a live handle,
        // or Lookup aborts.
        if (attributes->ParentObject != nullptr)
            parent = Lookup(attributes->ParentObject, function);
        object->cleanup = attributes->EvtCleanupCallback;
        object->destroy = attributes->EvtDestroyCallback;
        if (attributes->ContextTypeInfo != nullptr)
        {
            // A nonzero ContextSizeOverride wins over the type's own size.
            size_t size = attributes->ContextSizeOverride != 0 ? attributes->ContextSizeOverride
                                                               : attributes->ContextTypeInfo->ContextSize;
            void* memory = AllocateContext(size);
            RegisterBuffer(memory, size);
            object->contexts.push_back({attributes->ContextTypeInfo, memory, size});
        }
    }
    auto& t = table();
    std::lock_guard lock(t.mutex);
    object->id = t.nextId++;
    object->parent = parent;
    Object* raw = object.get();
    if (parent != nullptr)
        parent->children.push_back(raw);
    t.Insert(std::move(object));
    return raw;
}

void Destroy(Object* object)
{
    auto& t = table();
    std::vector<Object*> children;
    {
        std::lock_guard lock(t.mutex);
        // Copied under the lock and walked without it, since child deletions run driver callbacks.
        children = object->children;
    }
    // Both checks run before any child is touched, so an abort here leaves the whole tree in
    // place.
    object->CheckDeletion();
    for (auto& context : object->contexts)
        RequireUnpinned(context.memory, context.size, "WdfObjectDelete (of an object's context)");
    // Reverse order deletes the newest child first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        Destroy(*it);
    LeaveCollections(object);
    if (object->cleanup != nullptr)
    {
        // Cleanup runs at PASSIVE_LEVEL whatever IRQL the deleting caller was at.
        IrqlScope passive(PASSIVE_LEVEL, "EvtCleanupCallback");
        object->cleanup(object->Handle());
    }
    std::unique_ptr<Object> owned;
    {
        std::lock_guard lock(t.mutex);
        if (object->parent != nullptr)
        {
            auto& siblings = object->parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
        }
        // From here the handle no longer looks up; owned frees the object and its contexts on
        // return.
        owned = t.Remove(object->id);
    }
    // Destroy runs after the object has left the table, so its handle argument no longer resolves.
    if (owned->destroy != nullptr)
        owned->destroy(owned->Handle());
}

Object* Lookup(WDFOBJECT handle, const char* function)
{
    if (handle == nullptr)
        Fail("%s: null handle", function);
    // No lock is taken: Find reads the atomic slot directly.
    Object* object = table().Find(IdOf(handle));
    if (object == nullptr)
        Fail("%s: handle %p is not a live framework object (deleted, completed or never created)", function,
             handle);
    return object;
}

Object* Lookup(WDFOBJECT handle, Kind kind, const char* function)
{
    Object* object = Lookup(handle, function);
    if (object->kind != kind)
        Fail("%s: handle %p is a %s, not a %s", function, handle, KindName(object->kind), KindName(kind));
    return object;
}

size_t LiveObjectCount()
{
    return table().Live();
}

} // namespace vq::kmdf::detail

using namespace vq::kmdf::detail;

extern "C" PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo)
{
    Object* object = Lookup(Handle, "WdfObjectGetTypedContextWorker");
    // Matches by type-info pointer, not by name; the first matching context is returned.
    for (auto& context : object->contexts)
        if (context.type == TypeInfo)
            return context.memory;
    Fail("WdfObjectGetTypedContextWorker: the %s has no context of type %s", KindName(object->kind),
         TypeInfo != nullptr ? TypeInfo->ContextName : "(null)");
}

extern "C" WDFOBJECT WdfObjectContextGetObject(PVOID ContextPointer)
{
    auto& t = table();
    // The owners_ map is not lock-free, so this lookup takes the table mutex.
    std::lock_guard lock(t.mutex);
    if (const Object* object = t.OwnerOf(ContextPointer))
        return object->Handle();
    Fail("WdfObjectContextGetObject: %p is not the context of a live framework object", ContextPointer);
}

extern "C" void WdfObjectDelete(WDFOBJECT Object)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "WdfObjectDelete");
    vq::kmdf::detail::Object* object = Lookup(Object, "WdfObjectDelete");
    // Objects the framework owns clear driverMayDelete and cannot be deleted through this call.
    if (!object->driverMayDelete)
        Fail("WdfObjectDelete: the driver may not delete a %s that the framework owns",
             KindName(object->kind));
    Destroy(object);
}
