#pragma once
// Framework collections: ordered lists of framework objects. A collection holds a reference to each
// item, not ownership; deleting an item takes it out of every collection. Collections do no locking of
// their own: the stand-in ends the process when two threads use one collection at the same time.
#include <wdf.h>

extern "C"
{
    NTSTATUS WdfCollectionCreate(PWDF_OBJECT_ATTRIBUTES CollectionAttributes, WDFCOLLECTION* Collection);
    ULONG WdfCollectionGetCount(WDFCOLLECTION Collection);
    NTSTATUS WdfCollectionAdd(WDFCOLLECTION Collection, WDFOBJECT Object);
    void WdfCollectionRemove(WDFCOLLECTION Collection, WDFOBJECT Item);
    void WdfCollectionRemoveItem(WDFCOLLECTION Collection, ULONG Index);
    WDFOBJECT WdfCollectionGetItem(WDFCOLLECTION Collection, ULONG Index);
    WDFOBJECT WdfCollectionGetFirstItem(WDFCOLLECTION Collection);
    WDFOBJECT WdfCollectionGetLastItem(WDFCOLLECTION Collection);
}
