// Framework collections: ordered references to framework objects, without locking of their own.
#include <wdf.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <vq/kmdf/HostSync.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"

using namespace vq::kmdf::detail;

namespace
{
// Guards every collection's items and every object's memberships; never destroyed, like the object
// table.
vq::kmdf::host::RecursiveMutex& membershipMutex = *new vq::kmdf::host::RecursiveMutex;

// Each entry in items is matched by this collection's address in that object's collections vector.
// Both sides change together under membershipMutex. users counts the calls in progress on this
// collection.
struct CollectionObject : Object
{
    static constexpr Kind ObjectKind = Kind::Collection;
    CollectionObject() : Object(Kind::Collection) {}
    std::vector<Object*> items;
    std::atomic<int> users{0};
};

// One call on a collection. A collection has no lock of its own: two threads in it at once is the
// driver's missing lock, which the stand-in reports rather than letting the list break.
class Use
{
public:
    // users is checked before the shared mutex is taken. A second thread therefore reaches Fail
    // rather than waiting behind the first.
    Use(WDFCOLLECTION handle, const char* function)
        : collection_(LookupAs<CollectionObject>(handle, function)), lock_(membershipMutex, std::defer_lock)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, function);
        // A nonzero value before the increment means another call is still inside this collection.
        if (collection_->users.fetch_add(1) != 0)
            Fail("%s: the collection is used by two threads at once (guard it with a lock)", function);
        lock_.lock();
    }
    // users drops in the body, before the member lock_ is released.
    ~Use() { collection_->users.fetch_sub(1); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    CollectionObject& operator*() const { return *collection_; }
    CollectionObject* operator->() const { return collection_; }

private:
    CollectionObject* collection_;
    std::unique_lock<vq::kmdf::host::RecursiveMutex> lock_;
};

// An out-of-range index gives null rather than failing. With 3 items, index 3 returns nullptr, and
// index 0 of an empty collection does too.
WDFOBJECT HandleOrNull(const std::vector<Object*>& items, size_t index)
{
    return index < items.size() ? items[index]->Handle() : nullptr;
}
} // namespace

namespace vq::kmdf::detail
{
// An object added twice appears twice in both lists. Each pass erases the first match, so two
// passes remove both entries.
void LeaveCollections(Object* object)
{
    std::lock_guard lock(membershipMutex);
    for (Object* holder : object->collections)
    {
        auto& items = static_cast<CollectionObject*>(holder)->items;
        // The object being in each holder's items is what keeps this erase on a found position.
        items.erase(std::find(items.begin(), items.end(), object));
    }
    object->collections.clear();
    // A collection that goes releases its items, which live on.
    if (object->kind == Kind::Collection)
    {
        for (Object* item : static_cast<CollectionObject*>(object)->items)
            item->collections.erase(std::find(item->collections.begin(), item->collections.end(), object));
        static_cast<CollectionObject*>(object)->items.clear();
    }
}
} // namespace vq::kmdf::detail

extern "C"
{

    NTSTATUS WdfCollectionCreate(PWDF_OBJECT_ATTRIBUTES CollectionAttributes, WDFCOLLECTION* Collection)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfCollectionCreate");
        *Collection = nullptr;
        NTSTATUS injected;
        if (TakeFailure("WdfCollectionCreate", injected))
            return injected;
        // Parented to the loaded driver object taken from the environment.
        Object* raw = Adopt(std::make_unique<CollectionObject>(), CollectionAttributes, Env().driver,
                            "WdfCollectionCreate");
        *Collection = static_cast<WDFCOLLECTION>(raw->Handle());
        return STATUS_SUCCESS;
    }

    ULONG WdfCollectionGetCount(WDFCOLLECTION Collection)
    {
        Use collection(Collection, "WdfCollectionGetCount");
        return static_cast<ULONG>(collection->items.size());
    }

    NTSTATUS WdfCollectionAdd(WDFCOLLECTION Collection, WDFOBJECT Object)
    {
        // The handle lookup runs before failure injection, so a bad handle still fails even while
        // a failure is armed.
        Use collection(Collection, "WdfCollectionAdd");
        vq::kmdf::detail::Object* item = Lookup(Object, "WdfCollectionAdd");
        NTSTATUS injected;
        if (TakeFailure("WdfCollectionAdd", injected))
            return injected;
        // Duplicates are allowed: adding the same object twice stores it twice on both sides.
        collection->items.push_back(item);
        item->collections.push_back(&*collection);
        return STATUS_SUCCESS;
    }

    void WdfCollectionRemove(WDFCOLLECTION Collection, WDFOBJECT Item)
    {
        Use collection(Collection, "WdfCollectionRemove");
        vq::kmdf::detail::Object* item = Lookup(Item, "WdfCollectionRemove");
        auto& items = collection->items;
        // Removes only the first match, so one of two duplicate entries stays.
        auto found = std::find(items.begin(), items.end(), item);
        if (found == items.end())
            Fail("WdfCollectionRemove: the object is not in the collection");
        items.erase(found);
        item->collections.erase(std::find(item->collections.begin(), item->collections.end(), &*collection));
    }

    void WdfCollectionRemoveItem(WDFCOLLECTION Collection, ULONG Index)
    {
        Use collection(Collection, "WdfCollectionRemoveItem");
        auto& items = collection->items;
        // Unlike GetItem, an index past the end fails here instead of returning null.
        if (Index >= items.size())
            Fail("WdfCollectionRemoveItem: index %lu of a collection of %zu items",
                 static_cast<unsigned long>(Index), items.size());
        vq::kmdf::detail::Object* item = items[Index];
        items.erase(items.begin() + Index);
        item->collections.erase(std::find(item->collections.begin(), item->collections.end(), &*collection));
    }

    WDFOBJECT WdfCollectionGetItem(WDFCOLLECTION Collection, ULONG Index)
    {
        Use collection(Collection, "WdfCollectionGetItem");
        return HandleOrNull(collection->items, Index);
    }

    WDFOBJECT WdfCollectionGetFirstItem(WDFCOLLECTION Collection)
    {
        Use collection(Collection, "WdfCollectionGetFirstItem");
        return HandleOrNull(collection->items, 0);
    }

    WDFOBJECT WdfCollectionGetLastItem(WDFCOLLECTION Collection)
    {
        Use collection(Collection, "WdfCollectionGetLastItem");
        const auto& items = collection->items;
        return items.empty() ? nullptr : items.back()->Handle();
    }

} // extern "C"
