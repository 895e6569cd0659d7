/*
 * Declares the framework's C entry points together with the plain structs and INIT helpers that a
 * driver fills before calling them. Each object kind is a distinct opaque handle type. A
 * per-object context is reached through a type-info record that the context macros emit once per
 * context type and pass to WdfObjectGetTypedContextWorker. Each config struct follows the same
 * pattern: its INIT helper zeroes it, stores its size and sets the fields whose default is not
 * zero; the driver then sets its callbacks and passes the struct to a create call. The header
 * compiles only as C++, because it uses nullptr, static_cast and unguarded extern "C" blocks.
 */
#pragma once
// The kernel-mode driver framework (version 1.11 names and signatures) of the stand-in: objects with
// typed contexts and parent-owned lifetimes, driver and device objects with their PnP and power
// callbacks, the default queue and its requests, locks, memory objects and the Parameters key; the
// headers included at the end add collections, DPCs and requests sent to I/O targets.
#include <ntddk.h>

#define KMDF_VERSION_MAJOR 1
#define KMDF_VERSION_MINOR 11

// Declares an incomplete struct and a pointer to it. Each handle is therefore its own type:
// passing a WDFQUEUE where a WDFDEVICE is expected fails to compile. Because the struct is never
// defined, a handle cannot be dereferenced.
#define VQ_WDF_HANDLE(name)                                                                                  \
    struct name##__;                                                                                         \
    typedef struct name##__* name

// WDFOBJECT is the generic handle taken by WdfObjectDelete, the context worker and the collection
// calls; the typed handles are passed to it.
typedef HANDLE WDFOBJECT;
typedef PVOID WDFCONTEXT;
typedef WDFOBJECT* PWDFOBJECT;
VQ_WDF_HANDLE(WDFDRIVER);
VQ_WDF_HANDLE(WDFDEVICE);
VQ_WDF_HANDLE(WDFQUEUE);
VQ_WDF_HANDLE(WDFREQUEST);
VQ_WDF_HANDLE(WDFMEMORY);
VQ_WDF_HANDLE(WDFWAITLOCK);
VQ_WDF_HANDLE(WDFSPINLOCK);
VQ_WDF_HANDLE(WDFKEY);
VQ_WDF_HANDLE(WDFCMRESLIST);
VQ_WDF_HANDLE(WDFIOTARGET);
VQ_WDF_HANDLE(WDFFILEOBJECT);
VQ_WDF_HANDLE(WDFUSBDEVICE);
VQ_WDF_HANDLE(WDFUSBINTERFACE);
VQ_WDF_HANDLE(WDFUSBPIPE);
VQ_WDF_HANDLE(WDFCOLLECTION);
VQ_WDF_HANDLE(WDFDPC);
// WdfDeviceCreate takes the address of this pointer, not the pointer itself.
typedef struct WDFDEVICE_INIT* PWDFDEVICE_INIT;

// These expand to nullptr, which is one more reason the header is C++ only.
#define WDF_NO_HANDLE nullptr
#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_CONTEXT nullptr
#define WDF_NO_SEND_OPTIONS nullptr
#define WDFAPI

// WdfUseDefault is a third value beyond FALSE and TRUE. The INIT helpers store it, so a field the
// driver never touches holds 2 rather than 0, which would read as WdfFalse.
typedef enum _WDF_TRI_STATE
{
    WdfFalse = FALSE,
    WdfTrue = TRUE,
    WdfUseDefault = 2
} WDF_TRI_STATE;

// ---- Objects, attributes and typed contexts ----
typedef VOID EVT_WDF_OBJECT_CONTEXT_CLEANUP(_In_ WDFOBJECT Object);
typedef EVT_WDF_OBJECT_CONTEXT_CLEANUP* PFN_WDF_OBJECT_CONTEXT_CLEANUP;
typedef VOID EVT_WDF_OBJECT_CONTEXT_DESTROY(_In_ WDFOBJECT Object);
typedef EVT_WDF_OBJECT_CONTEXT_DESTROY* PFN_WDF_OBJECT_CONTEXT_DESTROY;

// Invalid is 0, so a merely zeroed attributes struct would hold an invalid level. This is why
// WDF_OBJECT_ATTRIBUTES_INIT writes InheritFromParent explicitly; the scope enum below follows the
// same rule.
typedef enum _WDF_EXECUTION_LEVEL
{
    WdfExecutionLevelInvalid = 0,
    WdfExecutionLevelInheritFromParent,
    WdfExecutionLevelPassive,
    WdfExecutionLevelDispatch
} WDF_EXECUTION_LEVEL;

typedef enum _WDF_SYNCHRONIZATION_SCOPE
{
    WdfSynchronizationScopeInvalid = 0,
    WdfSynchronizationScopeInheritFromParent,
    WdfSynchronizationScopeDevice,
    WdfSynchronizationScopeQueue,
    WdfSynchronizationScopeNone
} WDF_SYNCHRONIZATION_SCOPE;

typedef struct _WDF_OBJECT_CONTEXT_TYPE_INFO WDF_OBJECT_CONTEXT_TYPE_INFO, *PWDF_OBJECT_CONTEXT_TYPE_INFO;
typedef const WDF_OBJECT_CONTEXT_TYPE_INFO* PCWDF_OBJECT_CONTEXT_TYPE_INFO;
typedef PCWDF_OBJECT_CONTEXT_TYPE_INFO (*PFN_GET_UNIQUE_CONTEXT_TYPE)(void);

// One constant record per context type, emitted by WDF_DECLARE_CONTEXT_TYPE_WITH_NAME, whose
// UniqueType points back at the record itself. The macros pass UniqueType to the worker and to
// ContextTypeInfo, so the record's address is what identifies the type.
struct _WDF_OBJECT_CONTEXT_TYPE_INFO
{
    ULONG Size;
    const CHAR* ContextName;
    size_t ContextSize;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO UniqueType;
    PFN_GET_UNIQUE_CONTEXT_TYPE EvtDriverGetUniqueContextType;
};

typedef struct _WDF_OBJECT_ATTRIBUTES
{
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
} WDF_OBJECT_ATTRIBUTES, *PWDF_OBJECT_ATTRIBUTES;

// Wipes the whole struct, so call it before setting any field. Callbacks, parent and context type
// start null and ContextSizeOverride starts at 0.
inline void WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES Attributes)
{
    RtlZeroMemory(Attributes, sizeof(WDF_OBJECT_ATTRIBUTES));
    Attributes->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
    Attributes->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    Attributes->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}

// The type name is token-pasted. For DEVICE_CONTEXT the record is _WDF_DEVICE_CONTEXT_TYPE_INFO,
// so the type must be a single identifier: no namespace qualifier, pointer or template.
#define WDF_TYPE_NAME_TO_TYPE_INFO(type) _WDF_##type##_TYPE_INFO
#define WDF_GET_CONTEXT_TYPE_INFO(type) (&WDF_TYPE_NAME_TO_TYPE_INFO(type))

// The type's record must already be declared by WDF_DECLARE_CONTEXT_TYPE before this macro is
// used.
#define WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type)                                             \
    ((attributes)->ContextTypeInfo = WDF_GET_CONTEXT_TYPE_INFO(type)->UniqueType)

// Expands to two statements with no enclosing block. After an unbraced if, only the zeroing would
// be conditional and the context type would always be set, so brace such uses.
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, type)                                            \
    WDF_OBJECT_ATTRIBUTES_INIT(attributes);                                                                  \
    WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type)

extern "C"
{
    PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo);
    // The object that owns a context (the pointer a context accessor returned).
    WDFOBJECT WdfObjectContextGetObject(PVOID ContextPointer);
    void WdfObjectDelete(WDFOBJECT Object);
}

// Performs the same lookup as the accessor that WDF_DECLARE_CONTEXT_TYPE generates, reaching the
// record by name instead of through a generated function.
#define WdfObjectGetTypedContext(handle, type)                                                               \
    (static_cast<type*>(                                                                                     \
        WdfObjectGetTypedContextWorker((handle), WDF_GET_CONTEXT_TYPE_INFO(type)->UniqueType)))

// The record is a C++17 inline variable, so including the header in several translation units
// still yields one object with one address program-wide, which keeps the UniqueType pointer the
// same everywhere. Example: WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, GetDeviceContext)
// emits a record with ContextName "DEVICE_CONTEXT", ContextSize sizeof(DEVICE_CONTEXT) and a null
// EvtDriverGetUniqueContextType, plus GetDeviceContext(handle) returning DEVICE_CONTEXT*.
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, castingFunction)                                            \
    typedef type* WDF_TYPE_NAME_POINTER_TYPE_##type;                                                         \
    inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_TYPE_NAME_TO_TYPE_INFO(type) = {                           \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #type, sizeof(type), &WDF_TYPE_NAME_TO_TYPE_INFO(type),        \
        nullptr};                                                                                            \
    inline type* castingFunction(WDFOBJECT Handle)                                                           \
    {                                                                                                        \
        return static_cast<type*>(                                                                           \
            WdfObjectGetTypedContextWorker(Handle, WDF_GET_CONTEXT_TYPE_INFO(type)->UniqueType));            \
    }

// The accessor is named by pasting: WDF_DECLARE_CONTEXT_TYPE(DEVICE_CONTEXT) yields
// WdfObjectGet_DEVICE_CONTEXT.
#define WDF_DECLARE_CONTEXT_TYPE(type) WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, WdfObjectGet_##type)

// ---- Driver ----
typedef NTSTATUS EVT_WDF_DRIVER_DEVICE_ADD(_In_ WDFDRIVER Driver, _Inout_ PWDFDEVICE_INIT DeviceInit);
typedef EVT_WDF_DRIVER_DEVICE_ADD* PFN_WDF_DRIVER_DEVICE_ADD;
typedef VOID EVT_WDF_DRIVER_UNLOAD(_In_ WDFDRIVER Driver);
typedef EVT_WDF_DRIVER_UNLOAD* PFN_WDF_DRIVER_UNLOAD;

// The values are single bits so they can be combined in the ULONG DriverInitFlags. For example,
// WdfDriverInitNonPnpDriver | WdfVerifierOn gives 0x9.
typedef enum _WDF_DRIVER_INIT_FLAGS
{
    WdfDriverInitNonPnpDriver = 0x00000001,
    WdfDriverInitNoDispatchOverride = 0x00000002,
    WdfVerifyOn = 0x00000004,
    WdfVerifierOn = 0x00000008
} WDF_DRIVER_INIT_FLAGS;

typedef struct _WDF_DRIVER_CONFIG
{
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
    PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
    ULONG DriverInitFlags;
    ULONG DriverPoolTag;
} WDF_DRIVER_CONFIG, *PWDF_DRIVER_CONFIG;

// Only the add-device callback is taken here. EvtDriverUnload, DriverInitFlags and DriverPoolTag
// stay 0 until set after this call.
inline void WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG Config, PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd)
{
    RtlZeroMemory(Config, sizeof(WDF_DRIVER_CONFIG));
    Config->Size = sizeof(WDF_DRIVER_CONFIG);
    Config->EvtDriverDeviceAdd = EvtDriverDeviceAdd;
}

extern "C"
{
    NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                             PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig,
                             WDFDRIVER* Driver);
    WDFDRIVER WdfGetDriver(void);
    PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER Driver);
    NTSTATUS WdfDriverOpenParametersRegistryKey(WDFDRIVER Driver, ACCESS_MASK DesiredAccess,
                                                PWDF_OBJECT_ATTRIBUTES KeyAttributes, WDFKEY* Key);
}

// ---- Registry ----
extern "C"
{
    NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value);
    NTSTATUS WdfRegistryAssignULong(WDFKEY Key, PCUNICODE_STRING ValueName, ULONG Value);
    void WdfRegistryClose(WDFKEY Key);
}

// ---- Device, PnP and power ----
typedef enum _WDF_POWER_DEVICE_STATE
{
    // D0 is 1, not 0, because Invalid takes 0. The numeric value is the D-level plus one, so
    // WdfPowerDeviceD3 is 4, and a zeroed state reads as Invalid rather than D0.
    WdfPowerDeviceInvalid = 0,
    WdfPowerDeviceD0,
    WdfPowerDeviceD1,
    WdfPowerDeviceD2,
    WdfPowerDeviceD3,
    WdfPowerDeviceD3Final,
    WdfPowerDevicePrepareForHibernation,
    WdfPowerDeviceMaximum
} WDF_POWER_DEVICE_STATE;

// Entry receives the state the device is leaving; exit, below, receives the state it is going to.
typedef NTSTATUS EVT_WDF_DEVICE_D0_ENTRY(_In_ WDFDEVICE Device, _In_ WDF_POWER_DEVICE_STATE PreviousState);
typedef EVT_WDF_DEVICE_D0_ENTRY* PFN_WDF_DEVICE_D0_ENTRY;
typedef NTSTATUS EVT_WDF_DEVICE_D0_EXIT(_In_ WDFDEVICE Device, _In_ WDF_POWER_DEVICE_STATE TargetState);
typedef EVT_WDF_DEVICE_D0_EXIT* PFN_WDF_DEVICE_D0_EXIT;
typedef NTSTATUS EVT_WDF_DEVICE_PREPARE_HARDWARE(_In_ WDFDEVICE Device, _In_ WDFCMRESLIST ResourcesRaw,
                                                 _In_ WDFCMRESLIST ResourcesTranslated);
typedef EVT_WDF_DEVICE_PREPARE_HARDWARE* PFN_WDF_DEVICE_PREPARE_HARDWARE;
typedef NTSTATUS EVT_WDF_DEVICE_RELEASE_HARDWARE(_In_ WDFDEVICE Device,
                                                 _In_ WDFCMRESLIST ResourcesTranslated);
typedef EVT_WDF_DEVICE_RELEASE_HARDWARE* PFN_WDF_DEVICE_RELEASE_HARDWARE;
typedef VOID EVT_WDF_DEVICE_SURPRISE_REMOVAL(_In_ WDFDEVICE Device);
typedef EVT_WDF_DEVICE_SURPRISE_REMOVAL* PFN_WDF_DEVICE_SURPRISE_REMOVAL;
typedef NTSTATUS EVT_WDF_DEVICE_SELF_MANAGED_IO_INIT(_In_ WDFDEVICE Device);
typedef EVT_WDF_DEVICE_SELF_MANAGED_IO_INIT* PFN_WDF_DEVICE_SELF_MANAGED_IO_INIT;
typedef VOID EVT_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP(_In_ WDFDEVICE Device);
typedef EVT_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP* PFN_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP;

// Only the callbacks this stand-in calls have a place of their own; the others must stay null.
typedef struct _WDF_PNPPOWER_EVENT_CALLBACKS
{
    // The untyped PVOID slots keep every callback at its fixed position, so the typed fields after
    // them keep their offsets.
    ULONG Size;
    PFN_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
    PVOID EvtDeviceD0EntryPostInterruptsEnabled;
    PFN_WDF_DEVICE_D0_EXIT EvtDeviceD0Exit;
    PVOID EvtDeviceD0ExitPreInterruptsDisabled;
    PFN_WDF_DEVICE_PREPARE_HARDWARE EvtDevicePrepareHardware;
    PFN_WDF_DEVICE_RELEASE_HARDWARE EvtDeviceReleaseHardware;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP EvtDeviceSelfManagedIoCleanup;
    PVOID EvtDeviceSelfManagedIoFlush;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_INIT EvtDeviceSelfManagedIoInit;
    PVOID EvtDeviceSelfManagedIoSuspend;
    PVOID EvtDeviceSelfManagedIoRestart;
    PFN_WDF_DEVICE_SURPRISE_REMOVAL EvtDeviceSurpriseRemoval;
    PVOID EvtDeviceQueryRemove;
    PVOID EvtDeviceQueryStop;
    PVOID EvtDeviceUsageNotification;
    PVOID EvtDeviceRelationsQuery;
    PVOID EvtDeviceUsageNotificationEx;
} WDF_PNPPOWER_EVENT_CALLBACKS, *PWDF_PNPPOWER_EVENT_CALLBACKS;

// Zeroing leaves every callback null; set only the ones needed after this call.
inline void WDF_PNPPOWER_EVENT_CALLBACKS_INIT(PWDF_PNPPOWER_EVENT_CALLBACKS Callbacks)
{
    RtlZeroMemory(Callbacks, sizeof(WDF_PNPPOWER_EVENT_CALLBACKS));
    Callbacks->Size = sizeof(WDF_PNPPOWER_EVENT_CALLBACKS);
}

typedef struct _WDF_DEVICE_PNP_CAPABILITIES
{
    ULONG Size;
    WDF_TRI_STATE LockSupported;
    WDF_TRI_STATE EjectSupported;
    WDF_TRI_STATE Removable;
    WDF_TRI_STATE DockDevice;
    WDF_TRI_STATE UniqueID;
    WDF_TRI_STATE SilentInstall;
    WDF_TRI_STATE SurpriseRemovalOK;
    WDF_TRI_STATE HardwareDisabled;
    WDF_TRI_STATE NoDisplayInUI;
    ULONG Address;
    ULONG UINumber;
} WDF_DEVICE_PNP_CAPABILITIES, *PWDF_DEVICE_PNP_CAPABILITIES;

// Address and UINumber become static_cast<ULONG>(-1), which is 0xFFFFFFFF, so an untouched field
// can be told apart from an explicit 0.
inline void WDF_DEVICE_PNP_CAPABILITIES_INIT(PWDF_DEVICE_PNP_CAPABILITIES Caps)
{
    RtlZeroMemory(Caps, sizeof(WDF_DEVICE_PNP_CAPABILITIES));
    Caps->Size = sizeof(WDF_DEVICE_PNP_CAPABILITIES);
    Caps->LockSupported = WdfUseDefault;
    Caps->EjectSupported = WdfUseDefault;
    Caps->Removable = WdfUseDefault;
    Caps->DockDevice = WdfUseDefault;
    Caps->UniqueID = WdfUseDefault;
    Caps->SilentInstall = WdfUseDefault;
    Caps->SurpriseRemovalOK = WdfUseDefault;
    Caps->HardwareDisabled = WdfUseDefault;
    Caps->NoDisplayInUI = WdfUseDefault;
    Caps->Address = static_cast<ULONG>(-1);
    Caps->UINumber = static_cast<ULONG>(-1);
}

// ---- File objects ----
typedef VOID EVT_WDF_DEVICE_FILE_CREATE(_In_ WDFDEVICE Device, _In_ WDFREQUEST Request,
                                        _In_ WDFFILEOBJECT FileObject);
typedef EVT_WDF_DEVICE_FILE_CREATE* PFN_WDF_DEVICE_FILE_CREATE;
typedef VOID EVT_WDF_FILE_CLEANUP(_In_ WDFFILEOBJECT FileObject);
typedef EVT_WDF_FILE_CLEANUP* PFN_WDF_FILE_CLEANUP;
typedef VOID EVT_WDF_FILE_CLOSE(_In_ WDFFILEOBJECT FileObject);
typedef EVT_WDF_FILE_CLOSE* PFN_WDF_FILE_CLOSE;

typedef enum _WDF_FILEOBJECT_CLASS
{
    WdfFileObjectInvalid = 0,
    WdfFileObjectNotRequired = 1,
    WdfFileObjectWdfCanUseFsContext = 2,
    WdfFileObjectWdfCanUseFsContext2 = 3,
    WdfFileObjectWdfCannotUseFsContexts = 4
} WDF_FILEOBJECT_CLASS;

// Every open of the device's interface makes a WDFFILEOBJECT, the device's child. EvtFileCleanup runs
// when the file's last handle closes (also when the process that held it ends), EvtFileClose once the
// file's last request has completed after that. The stand-in completes every create itself, so
// EvtDeviceFileCreate must stay null.
typedef struct _WDF_FILEOBJECT_CONFIG
{
    ULONG Size;
    PFN_WDF_DEVICE_FILE_CREATE EvtDeviceFileCreate;
    PFN_WDF_FILE_CLOSE EvtFileClose;
    PFN_WDF_FILE_CLEANUP EvtFileCleanup;
    WDF_TRI_STATE AutoForwardCleanupClose;
    WDF_FILEOBJECT_CLASS FileObjectClass;
} WDF_FILEOBJECT_CONFIG, *PWDF_FILEOBJECT_CONFIG;

// The argument order is create, close, cleanup, while the struct lists close before cleanup; match
// each callback to its parameter by name. FileObjectClass is set to
// WdfFileObjectWdfCannotUseFsContexts (4).
inline void WDF_FILEOBJECT_CONFIG_INIT(PWDF_FILEOBJECT_CONFIG FileEventCallbacks,
                                       PFN_WDF_DEVICE_FILE_CREATE EvtDeviceFileCreate,
                                       PFN_WDF_FILE_CLOSE EvtFileClose, PFN_WDF_FILE_CLEANUP EvtFileCleanup)
{
    RtlZeroMemory(FileEventCallbacks, sizeof(WDF_FILEOBJECT_CONFIG));
    FileEventCallbacks->Size = sizeof(WDF_FILEOBJECT_CONFIG);
    FileEventCallbacks->EvtDeviceFileCreate = EvtDeviceFileCreate;
    FileEventCallbacks->EvtFileClose = EvtFileClose;
    FileEventCallbacks->EvtFileCleanup = EvtFileCleanup;
    FileEventCallbacks->FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
    FileEventCallbacks->AutoForwardCleanupClose = WdfUseDefault;
}

extern "C"
{
    // Both DeviceInit setters take PWDFDEVICE_INIT while WdfDeviceCreate takes its address, so
    // call them on DeviceInit before the device is created from it. WdfDeviceSetPnpCapabilities
    // and WdfDeviceCreateDeviceInterface take the created WDFDEVICE instead.
    void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                                PWDF_PNPPOWER_EVENT_CALLBACKS PnpPowerEventCallbacks);
    NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes,
                             WDFDEVICE* Device);
    void WdfDeviceSetPnpCapabilities(WDFDEVICE Device, PWDF_DEVICE_PNP_CAPABILITIES PnpCapabilities);
    NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE Device, const GUID* InterfaceClassGUID,
                                            PCUNICODE_STRING ReferenceString);
    void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT DeviceInit, PWDF_FILEOBJECT_CONFIG FileObjectConfig,
                                          PWDF_OBJECT_ATTRIBUTES FileObjectAttributes);
    WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT FileObject);
}

// ---- Queues and requests ----
typedef enum _WDF_IO_QUEUE_DISPATCH_TYPE
{
    // Invalid is 0, so the dispatch type must come through WDF_IO_QUEUE_CONFIG_INIT rather than
    // bare zeroing.
    WdfIoQueueDispatchInvalid = 0,
    WdfIoQueueDispatchSequential,
    WdfIoQueueDispatchParallel,
    WdfIoQueueDispatchManual,
    WdfIoQueueDispatchMax
} WDF_IO_QUEUE_DISPATCH_TYPE;

// These are bit values that can arrive OR-ed in EvtIoStop's ActionFlags. For example, Suspend |
// RequestCancelable is 0x10000001, so test each flag with & rather than ==.
typedef enum _WDF_REQUEST_STOP_ACTION_FLAGS
{
    WdfRequestStopActionInvalid = 0,
    WdfRequestStopActionSuspend = 0x01,
    WdfRequestStopActionPurge = 0x2,
    WdfRequestStopRequestCancelable = 0x10000000
} WDF_REQUEST_STOP_ACTION_FLAGS;

typedef VOID EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL(_In_ WDFQUEUE Queue, _In_ WDFREQUEST Request,
                                                _In_ size_t OutputBufferLength, _In_ size_t InputBufferLength,
                                                _In_ ULONG IoControlCode);
typedef EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL* PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL;
typedef VOID EVT_WDF_IO_QUEUE_IO_STOP(_In_ WDFQUEUE Queue, _In_ WDFREQUEST Request, _In_ ULONG ActionFlags);
typedef EVT_WDF_IO_QUEUE_IO_STOP* PFN_WDF_IO_QUEUE_IO_STOP;
typedef VOID EVT_WDF_IO_QUEUE_IO_RESUME(_In_ WDFQUEUE Queue, _In_ WDFREQUEST Request);
typedef EVT_WDF_IO_QUEUE_IO_RESUME* PFN_WDF_IO_QUEUE_IO_RESUME;

// Only device-control requests reach this stand-in's queues; the other dispatch callbacks must stay null.
typedef struct _WDF_IO_QUEUE_CONFIG
{
    ULONG Size;
    WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
    WDF_TRI_STATE PowerManaged;
    BOOLEAN AllowZeroLengthRequests;
    BOOLEAN DefaultQueue;
    PVOID EvtIoDefault;
    PVOID EvtIoRead;
    PVOID EvtIoWrite;
    PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
    PVOID EvtIoInternalDeviceControl;
    PFN_WDF_IO_QUEUE_IO_STOP EvtIoStop;
    PFN_WDF_IO_QUEUE_IO_RESUME EvtIoResume;
    PVOID EvtIoCanceledOnQueue;
    union {
        struct
        {
            ULONG NumberOfPresentedRequests;
        } Parallel;
    } Settings;
} WDF_IO_QUEUE_CONFIG, *PWDF_IO_QUEUE_CONFIG;

// Only a parallel queue gets NumberOfPresentedRequests, set to 0xFFFFFFFF. For any other dispatch
// type the Settings union stays zero. DefaultQueue stays FALSE and PowerManaged is WdfUseDefault.
inline void WDF_IO_QUEUE_CONFIG_INIT(PWDF_IO_QUEUE_CONFIG Config, WDF_IO_QUEUE_DISPATCH_TYPE DispatchType)
{
    RtlZeroMemory(Config, sizeof(WDF_IO_QUEUE_CONFIG));
    Config->Size = sizeof(WDF_IO_QUEUE_CONFIG);
    Config->PowerManaged = WdfUseDefault;
    Config->DispatchType = DispatchType;
    if (DispatchType == WdfIoQueueDispatchParallel)
        Config->Settings.Parallel.NumberOfPresentedRequests = static_cast<ULONG>(-1);
}

// DefaultQueue is set after the full INIT because that call zeroes the struct and would otherwise
// erase it.
inline void WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(PWDF_IO_QUEUE_CONFIG Config,
                                                   WDF_IO_QUEUE_DISPATCH_TYPE DispatchType)
{
    WDF_IO_QUEUE_CONFIG_INIT(Config, DispatchType);
    Config->DefaultQueue = TRUE;
}

// The values are not contiguous (0x0, 0x2, 0x3, 0x4, 0xE, 0xF, 0x1C, 0xFF), so they cannot index a
// small table.
typedef enum _WDF_REQUEST_TYPE
{
    WdfRequestTypeCreate = 0x0,
    WdfRequestTypeClose = 0x2,
    WdfRequestTypeRead = 0x3,
    WdfRequestTypeWrite = 0x4,
    WdfRequestTypeDeviceControl = 0xE,
    WdfRequestTypeDeviceControlInternal = 0xF,
    WdfRequestTypeOther = 0x1C,
    WdfRequestTypeUsb = 0xFF
} WDF_REQUEST_TYPE;

// The union has only the DeviceIoControl member; check Type before reading
// Parameters.DeviceIoControl.
typedef struct _WDF_REQUEST_PARAMETERS
{
    USHORT Size;
    UCHAR MinorFunction;
    WDF_REQUEST_TYPE Type;
    union {
        struct
        {
            size_t OutputBufferLength;
            size_t InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
    } Parameters;
} WDF_REQUEST_PARAMETERS, *PWDF_REQUEST_PARAMETERS;

inline void WDF_REQUEST_PARAMETERS_INIT(PWDF_REQUEST_PARAMETERS Parameters)
{
    RtlZeroMemory(Parameters, sizeof(WDF_REQUEST_PARAMETERS));
    Parameters->Size = sizeof(WDF_REQUEST_PARAMETERS);
}

typedef VOID EVT_WDF_REQUEST_CANCEL(_In_ WDFREQUEST Request);
typedef EVT_WDF_REQUEST_CANCEL* PFN_WDF_REQUEST_CANCEL;

// These are bit flags, combined in the ULONG Flags of the send options.
typedef enum _WDF_REQUEST_SEND_OPTIONS_FLAGS
{
    WDF_REQUEST_SEND_OPTION_TIMEOUT = 0x00000001,
    WDF_REQUEST_SEND_OPTION_SYNCHRONOUS = 0x00000002,
    WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE = 0x00000004,
    WDF_REQUEST_SEND_OPTION_SEND_AND_FORGET = 0x00000008
} WDF_REQUEST_SEND_OPTIONS_FLAGS;

typedef struct _WDF_REQUEST_SEND_OPTIONS
{
    ULONG Size;
    ULONG Flags;
    LONGLONG Timeout;
} WDF_REQUEST_SEND_OPTIONS, *PWDF_REQUEST_SEND_OPTIONS;

// Flags are stored as given, and Timeout starts at 0.
inline void WDF_REQUEST_SEND_OPTIONS_INIT(PWDF_REQUEST_SEND_OPTIONS Options, ULONG Flags)
{
    RtlZeroMemory(Options, sizeof(WDF_REQUEST_SEND_OPTIONS));
    Options->Size = sizeof(WDF_REQUEST_SEND_OPTIONS);
    Options->Flags = Flags;
}

// ORs the timeout bit into the existing flags instead of replacing them. INIT with
// WDF_REQUEST_SEND_OPTION_SYNCHRONOUS (0x2) followed by this call leaves Flags at 0x3.
inline void WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(PWDF_REQUEST_SEND_OPTIONS Options, LONGLONG Timeout)
{
    Options->Flags |= WDF_REQUEST_SEND_OPTION_TIMEOUT;
    Options->Timeout = Timeout;
}

// Converts to 100-nanosecond units and makes the value negative, which the kernel reads as an
// interval relative to now rather than an absolute time. For example, 5 ms gives 5 * -10000 =
// -50000.
inline LONGLONG WDF_REL_TIMEOUT_IN_MS(ULONGLONG Time)
{
    return static_cast<LONGLONG>(Time) * -10000;
}
// Microseconds: 1 µs is 10 units, so 250 µs gives -2500.
inline LONGLONG WDF_REL_TIMEOUT_IN_US(ULONGLONG Time)
{
    return static_cast<LONGLONG>(Time) * -10;
}
// Seconds: 1 s is 10,000,000 units, so 2 s gives -20000000.
inline LONGLONG WDF_REL_TIMEOUT_IN_SEC(ULONGLONG Time)
{
    return static_cast<LONGLONG>(Time) * -10000000;
}

extern "C"
{
    NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config,
                              PWDF_OBJECT_ATTRIBUTES QueueAttributes, WDFQUEUE* Queue);
    WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE Queue);

    NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredLength, PVOID* Buffer,
                                           size_t* Length);
    NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize, PVOID* Buffer,
                                            size_t* Length);
    NTSTATUS WdfRequestRetrieveOutputWdmMdl(WDFREQUEST Request, PMDL* Mdl);
    void WdfRequestGetParameters(WDFREQUEST Request, PWDF_REQUEST_PARAMETERS Parameters);
    WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST Request);
    // The file object of the handle that issued the request (null for a request the driver created).
    WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST Request);
    // The I/O request packet under a request the I/O manager presented.
    PIRP WdfRequestWdmGetIrp(WDFREQUEST Request);
    void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status);
    void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information);
    void WdfRequestCompleteWithPriorityBoost(WDFREQUEST Request, NTSTATUS Status, CCHAR PriorityBoost);
    void WdfRequestSetInformation(WDFREQUEST Request, ULONG_PTR Information);
    NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST Request, PFN_WDF_REQUEST_CANCEL EvtRequestCancel);
    NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST Request);
    BOOLEAN WdfRequestIsCanceled(WDFREQUEST Request);
    void WdfRequestStopAcknowledge(WDFREQUEST Request, BOOLEAN Requeue);
}

// ---- Memory ----
typedef enum _WDF_MEMORY_DESCRIPTOR_TYPE
{
    WdfMemoryDescriptorTypeInvalid = 0,
    WdfMemoryDescriptorTypeBuffer,
    WdfMemoryDescriptorTypeMdl,
    WdfMemoryDescriptorTypeHandle
} WDF_MEMORY_DESCRIPTOR_TYPE;

// Selects a sub-range of a memory object: BufferOffset bytes from its start, BufferLength bytes
// long.
typedef struct _WDFMEMORY_OFFSET
{
    size_t BufferOffset;
    size_t BufferLength;
} WDFMEMORY_OFFSET, *PWDFMEMORY_OFFSET;

// Type says which member of u is valid. Both length fields are ULONG, unlike the size_t sizes
// taken by WdfMemoryCreate.
typedef struct _WDF_MEMORY_DESCRIPTOR
{
    WDF_MEMORY_DESCRIPTOR_TYPE Type;
    union {
        struct
        {
            PVOID Buffer;
            ULONG Length;
        } BufferType;
        struct
        {
            PMDL Mdl;
            ULONG BufferLength;
        } MdlType;
        struct
        {
            WDFMEMORY Memory;
            PWDFMEMORY_OFFSET Offsets;
        } HandleType;
    } u;
} WDF_MEMORY_DESCRIPTOR, *PWDF_MEMORY_DESCRIPTOR;

// The length is a ULONG, so a size_t length must be cast down when it is passed here.
inline void WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(PWDF_MEMORY_DESCRIPTOR Descriptor, PVOID Buffer,
                                              ULONG BufferLength)
{
    RtlZeroMemory(Descriptor, sizeof(WDF_MEMORY_DESCRIPTOR));
    Descriptor->Type = WdfMemoryDescriptorTypeBuffer;
    Descriptor->u.BufferType.Buffer = Buffer;
    Descriptor->u.BufferType.Length = BufferLength;
}

// Only the pointer to Offsets is stored, not the struct it points to, so that struct must stay
// alive as long as the descriptor is used.
inline void WDF_MEMORY_DESCRIPTOR_INIT_HANDLE(PWDF_MEMORY_DESCRIPTOR Descriptor, WDFMEMORY Memory,
                                              PWDFMEMORY_OFFSET Offsets)
{
    RtlZeroMemory(Descriptor, sizeof(WDF_MEMORY_DESCRIPTOR));
    Descriptor->Type = WdfMemoryDescriptorTypeHandle;
    Descriptor->u.HandleType.Memory = Memory;
    Descriptor->u.HandleType.Offsets = Offsets;
}

extern "C"
{
    // Returns both the memory handle and, through Buffer, a pointer to its storage, so a caller
    // can fill the buffer without a separate WdfMemoryGetBuffer call.
    NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES Attributes, POOL_TYPE PoolType, ULONG PoolTag,
                             size_t BufferSize, WDFMEMORY* Memory, PVOID* Buffer);
    PVOID WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize);
}

// ---- Locks ----
extern "C"
{
    // The Timeout parameter takes the address of a LONGLONG, such as one that
    // WDF_REL_TIMEOUT_IN_MS produced.
    NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES LockAttributes, WDFWAITLOCK* Lock);
    NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK Lock, PLONGLONG Timeout);
    void WdfWaitLockRelease(WDFWAITLOCK Lock);
    NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES SpinLockAttributes, WDFSPINLOCK* SpinLock);
    void WdfSpinLockAcquire(WDFSPINLOCK SpinLock);
    void WdfSpinLockRelease(WDFSPINLOCK SpinLock);
}

// Collections, DPCs, and requests that the driver creates and sends to I/O targets.
#include <wdfcollection.h>
#include <wdfdpc.h>
#include <wdfiotarget.h>
