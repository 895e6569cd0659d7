#pragma once
// Framework DPC objects: a callback that runs at DISPATCH_LEVEL on one of the bus's processors soon
// after it was queued. A DPC object needs a device or queue as its parent.
#include <wdf.h>

typedef VOID EVT_WDF_DPC(_In_ WDFDPC Dpc);
typedef EVT_WDF_DPC* PFN_WDF_DPC;

typedef struct _WDF_DPC_CONFIG
{
    ULONG Size;
    PFN_WDF_DPC EvtDpcFunc;
    BOOLEAN AutomaticSerialization;
} WDF_DPC_CONFIG, *PWDF_DPC_CONFIG;

inline void WDF_DPC_CONFIG_INIT(PWDF_DPC_CONFIG Config, PFN_WDF_DPC EvtDpcFunc)
{
    RtlZeroMemory(Config, sizeof(WDF_DPC_CONFIG));
    Config->Size = sizeof(WDF_DPC_CONFIG);
    Config->EvtDpcFunc = EvtDpcFunc;
    Config->AutomaticSerialization = TRUE;
}

extern "C"
{
    NTSTATUS WdfDpcCreate(PWDF_DPC_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFDPC* Dpc);
    // TRUE when the DPC was queued, FALSE when it was queued already.
    BOOLEAN WdfDpcEnqueue(WDFDPC Dpc);
    // TRUE when a queued DPC was taken off the queue; with Wait (PASSIVE_LEVEL only) it also waits
    // for a running callback to return.
    BOOLEAN WdfDpcCancel(WDFDPC Dpc, BOOLEAN Wait);
    WDFOBJECT WdfDpcGetParentObject(WDFDPC Dpc);
}
