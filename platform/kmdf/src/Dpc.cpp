// Framework DPC objects: created under a device or queue, queued from any IRQL, run on the bus's
// processors at DISPATCH_LEVEL.
#include <wdf.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Processors.h"

using namespace vq::kmdf::detail;

extern "C"
{

    NTSTATUS WdfDpcCreate(PWDF_DPC_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFDPC* Dpc)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfDpcCreate");
        *Dpc = nullptr;
        // A wrong Size means WDF_DPC_CONFIG_INIT was not used, and the process aborts.
        if (Config == nullptr || Config->Size != sizeof(WDF_DPC_CONFIG))
            Fail("WdfDpcCreate: WDF_DPC_CONFIG not initialised (WDF_DPC_CONFIG_INIT)");
        if (Config->EvtDpcFunc == nullptr)
            Fail("WdfDpcCreate: no EvtDpcFunc");
        if (Attributes == nullptr || Attributes->ParentObject == nullptr)
            Fail("WdfDpcCreate: a DPC object needs a device or queue as its parent (attributes' "
                 "ParentObject)");
        Object* parent = Lookup(Attributes->ParentObject, "WdfDpcCreate");
        // Only a device or a queue may parent a DPC. Any other kind of object aborts, and the
        // message names that kind.
        if (parent->kind != Kind::Device && parent->kind != Kind::Queue)
            Fail("WdfDpcCreate: the parent is a %s; a DPC's parent must be a device or a queue",
                 KindName(parent->kind));
        NTSTATUS injected;
        // An injected failure returns before any object exists, so *Dpc stays null.
        if (TakeFailure("WdfDpcCreate", injected))
            return injected;
        auto dpc = std::make_unique<DpcObject>();
        // The config is copied, so the caller's structure need not outlive the call.
        dpc->config = *Config;
        Object* raw = Adopt(std::move(dpc), Attributes, nullptr, "WdfDpcCreate");
        *Dpc = static_cast<WDFDPC>(raw->Handle());
        return STATUS_SUCCESS;
    }

    BOOLEAN WdfDpcEnqueue(WDFDPC Dpc)
    {
        auto* dpc = LookupAs<DpcObject>(Dpc, "WdfDpcEnqueue");
        return Env().processors->Enqueue(*dpc) ? TRUE : FALSE;
    }

    BOOLEAN WdfDpcCancel(WDFDPC Dpc, BOOLEAN Wait)
    {
        // Waiting for a running DPC to finish needs PASSIVE_LEVEL. Without Wait, this function
        // checks no IRQL.
        if (Wait)
            RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDpcCancel (with Wait)");
        auto* dpc = LookupAs<DpcObject>(Dpc, "WdfDpcCancel");
        return Env().processors->Cancel(*dpc, Wait != FALSE) ? TRUE : FALSE;
    }

    WDFOBJECT WdfDpcGetParentObject(WDFDPC Dpc)
    {
        return LookupAs<DpcObject>(Dpc, "WdfDpcGetParentObject")->parent->Handle();
    }

    void KeFlushQueuedDpcs(void)
    {
        // Flushing waits for queued DPCs, so it is allowed only at PASSIVE_LEVEL.
        RequireIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs");
        Env().processors->Flush();
    }

} // extern "C"
