#pragma once
// Framework objects: a table of live objects by handle, parent-owned lifetimes, typed contexts and
// cleanup callbacks. Handles are never reused, so a stale handle is always recognised.
#include <wdf.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vq::kmdf::detail
{

enum class Kind
{
    Driver,
    Device,
    Queue,
    Request,
    Memory,
    WaitLock,
    SpinLock,
    Key,
    ResourceList,
    IoTarget,
    UsbDevice,
    UsbInterface,
    UsbPipe,
    Collection,
    Dpc,
    FileObject,
};

const char* KindName(Kind kind);

struct Object
{
    explicit Object(Kind kind) : kind(kind) {}
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    WDFOBJECT Handle() const;
    // Runs before the object and its children are deleted; ends the process when the object may not
    // go yet, such as a request still in flight or a DPC still queued.
    virtual void CheckDeletion() const {}

    Kind kind;
    uint64_t id = 0;
    Object* parent = nullptr;
    std::vector<Object*> children;
    struct Context
    {
        PCWDF_OBJECT_CONTEXT_TYPE_INFO type;
        void* memory;
        size_t size;
    };
    std::vector<Context> contexts;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup = nullptr;
    PFN_WDF_OBJECT_CONTEXT_DESTROY destroy = nullptr;
    bool driverMayDelete = true;
    std::vector<Object*> collections; // the collections that hold this object
};

// Takes ownership of a new object: applies the attributes (context, callbacks, parent; `parent` when
// the attributes name none) and enters it in the table.
Object* Adopt(std::unique_ptr<Object> object, PWDF_OBJECT_ATTRIBUTES attributes, Object* parent,
              const char* function);
// Deletes an object and its children (children first), running cleanup and destroy callbacks.
void Destroy(Object* object);

// The live object of a handle; aborts for a null, deleted or foreign handle or one of another kind.
Object* Lookup(WDFOBJECT handle, const char* function);
Object* Lookup(WDFOBJECT handle, Kind kind, const char* function);
template <typename T> T* LookupAs(WDFOBJECT handle, const char* function)
{
    return static_cast<T*>(Lookup(handle, T::ObjectKind, function));
}

size_t LiveObjectCount();

// Takes a deleted object out of the collections that hold it, and a deleted collection's items out of
// it (Collection.cpp).
void LeaveCollections(Object* object);

} // namespace vq::kmdf::detail
