#include "Objects.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "Diagnostics.h"
#include "Environment.h"

namespace vq::kmdf::detail
{
namespace
{
constexpr uintptr_t HandleBase = 0x100000;
constexpr uintptr_t HandleStride = 16;

struct Table
{
    std::recursive_mutex mutex;
    uint64_t nextId = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Object>> objects;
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
    }
    return "object";
}

Object::~Object()
{
    for (auto& context : contexts)
    {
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
        if (attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES))
            Fail("%s: WDF_OBJECT_ATTRIBUTES not initialised (WDF_OBJECT_ATTRIBUTES_INIT)", function);
        if (attributes->ParentObject != nullptr)
            parent = Lookup(attributes->ParentObject, function);
        object->cleanup = attributes->EvtCleanupCallback;
        object->destroy = attributes->EvtDestroyCallback;
        if (attributes->ContextTypeInfo != nullptr)
        {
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
    t.objects.emplace(raw->id, std::move(object));
    return raw;
}

void Destroy(Object* object)
{
    auto& t = table();
    std::vector<Object*> children;
    {
        std::lock_guard lock(t.mutex);
        children = object->children;
    }
    object->CheckDeletion();
    for (auto& context : object->contexts)
        RequireUnpinned(context.memory, context.size, "WdfObjectDelete (of an object's context)");
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        Destroy(*it);
    LeaveCollections(object);
    if (object->cleanup != nullptr)
    {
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
        auto found = t.objects.find(object->id);
        owned = std::move(found->second);
        t.objects.erase(found);
    }
    if (owned->destroy != nullptr)
        owned->destroy(owned->Handle());
}

Object* Lookup(WDFOBJECT handle, const char* function)
{
    if (handle == nullptr)
        Fail("%s: null handle", function);
    auto& t = table();
    std::lock_guard lock(t.mutex);
    uint64_t id = IdOf(handle);
    auto found = t.objects.find(id);
    if (id == 0 || found == t.objects.end())
        Fail("%s: handle %p is not a live framework object (deleted, completed or never created)", function,
             handle);
    return found->second.get();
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
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.objects.size();
}

} // namespace vq::kmdf::detail

using namespace vq::kmdf::detail;

extern "C" PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo)
{
    Object* object = Lookup(Handle, "WdfObjectGetTypedContextWorker");
    for (auto& context : object->contexts)
        if (context.type == TypeInfo)
            return context.memory;
    Fail("WdfObjectGetTypedContextWorker: the %s has no context of type %s", KindName(object->kind),
         TypeInfo != nullptr ? TypeInfo->ContextName : "(null)");
}

extern "C" WDFOBJECT WdfObjectContextGetObject(PVOID ContextPointer)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    for (auto& [id, object] : t.objects)
        for (auto& context : object->contexts)
            if (context.memory == ContextPointer)
                return object->Handle();
    Fail("WdfObjectContextGetObject: %p is not the context of a live framework object", ContextPointer);
}

extern "C" void WdfObjectDelete(WDFOBJECT Object)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "WdfObjectDelete");
    vq::kmdf::detail::Object* object = Lookup(Object, "WdfObjectDelete");
    if (!object->driverMayDelete)
        Fail("WdfObjectDelete: the driver may not delete a %s that the framework owns",
             KindName(object->kind));
    Destroy(object);
}
