/*
 * Implements a small KMDF test driver that the tests load on the emulated bus, together with the
 * USB function it talks to. DriverEntry registers EvtDeviceAdd, which wires up the PnP, power,
 * file and queue callbacks. Each callback appends a text event under eventsMutex, which the tests
 * read with Events() and reset with ClearEvents(). Control codes sent to the default queue choose
 * a behaviour in EvtIoDeviceControl: fill or echo buffers, pend requests in the device context's
 * four slots and complete them later, drive USB control transfers, or break a rule for the death
 * tests. Settings() exposes the switches the callbacks read to fail, stall or ignore a stop.
 */
#include "TestDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <wdfusb.h>

namespace kmdf_test
{

// Class of the interface each device creates in EvtDeviceAdd. The tests look up interface paths by
// it.
const GUID InterfaceClass = {0x1b2c3d4e, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

namespace
{
// Guards events, filesSeen and prepared, since callbacks on different threads append through
// Record.
std::mutex eventsMutex;
std::vector<std::string> events;
// Set by the tests through Settings() and read by the callbacks without the mutex.
Switches switches;
// The device and USB target from the latest successful target creation in EvtPrepareHardware.
Handles prepared;

void Record(std::string event)
{
    std::lock_guard lock(eventsMutex);
    events.push_back(std::move(event));
}

// Files numbered in the order the driver first saw them, for the record of their callbacks.
std::vector<WDFFILEOBJECT> filesSeen;

// Returns the file's 1-based position in filesSeen, adding the file on first sight. The first file
// seen is "1" and the second is "2".
std::string FileNumber(WDFFILEOBJECT file)
{
    std::lock_guard lock(eventsMutex);
    auto found = std::find(filesSeen.begin(), filesSeen.end(), file);
    if (found == filesSeen.end())
        found = filesSeen.insert(filesSeen.end(), file);
    return std::to_string(found - filesSeen.begin() + 1);
}

// Per-device context: the USB target from prepare, locks parented to the device, and four slots
// for requests the driver keeps pending.
struct DEVICE_CONTEXT
{
    WDFUSBDEVICE UsbDevice;
    WDFSPINLOCK SpinLock;
    WDFWAITLOCK WaitLock;
    struct
    {
        WDFREQUEST Request;
        bool Cancelable;
    } Pending[4];
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, GetContext)

DEVICE_CONTEXT* ContextOf(WDFQUEUE queue)
{
    return GetContext(WdfIoQueueGetDevice(queue));
}

// Stores the request in the first empty slot, under the spin lock. If all four slots are taken,
// the request is not recorded.
void KeepPending(DEVICE_CONTEXT* context, WDFREQUEST request, bool cancelable)
{
    WdfSpinLockAcquire(context->SpinLock);
    for (auto& slot : context->Pending)
        if (slot.Request == nullptr)
        {
            slot.Request = request;
            slot.Cancelable = cancelable;
            break;
        }
    WdfSpinLockRelease(context->SpinLock);
}

// Clears every slot holding the request and reports whether any did. EvtIoStop uses the result to
// tell whether the driver still owned the request.
bool Forget(DEVICE_CONTEXT* context, WDFREQUEST request)
{
    bool found = false;
    WdfSpinLockAcquire(context->SpinLock);
    for (auto& slot : context->Pending)
        if (slot.Request == request)
        {
            slot.Request = nullptr;
            found = true;
        }
    WdfSpinLockRelease(context->SpinLock);
    return found;
}

// Cancel routine. It drops the request from its slot before completing it, so CompleteAllPending
// cannot take it too.
VOID EvtCancel(WDFREQUEST request)
{
    Record("cancel");
    Forget(GetContext(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request))), request);
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Empties the slots one at a time. Each request is taken out under the lock but completed after
// the lock is released.
void CompleteAllPending(DEVICE_CONTEXT* context, ULONG_PTR information)
{
    for (auto& slot : context->Pending)
    {
        WdfSpinLockAcquire(context->SpinLock);
        WDFREQUEST request = slot.Request;
        bool cancelable = slot.Cancelable;
        slot.Request = nullptr;
        WdfSpinLockRelease(context->SpinLock);
        if (request == nullptr)
            continue;
        // If unmarking reports the request already cancelled, EvtCancel owns its completion and it
        // is skipped here.
        if (cancelable && WdfRequestUnmarkCancelable(request) == STATUS_CANCELLED)
            continue;
        // Each completed request gets the caller's word as its information.
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, information);
    }
}

// Reads the 32-bit word at byte index*4 and asks for an input buffer of at least (index+1)*4
// bytes, so word 1 needs 8 bytes. A shorter or missing buffer reads as 0.
ULONG InputWord(WDFREQUEST request, size_t index)
{
    PVOID buffer;
    size_t length;
    if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, (index + 1) * 4, &buffer, &length)))
        return 0;
    ULONG value;
    std::memcpy(&value, static_cast<UCHAR*>(buffer) + index * 4, 4);
    return value;
}

// Dispatches on the control code. Every case completes the request before returning, except the
// pend cases and the rule-breaking cases.
VOID EvtIoDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                        ULONG code)
{
    DEVICE_CONTEXT* context = ContextOf(queue);
    PVOID output = nullptr;
    PVOID input = nullptr;
    size_t length = 0;
    switch (code)
    {
    case Fill: {
        // Fill: word 0 is the byte count. The output buffer must hold at least that many bytes, or
        // the request is completed with the retrieval status.
        ULONG count = InputWord(request, 0);
        NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, count, &output, &length);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        std::memset(output, 0x11, count);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, count);
        return;
    }
    case Peek: {
        NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 0, &output, &length);
        if (NT_SUCCESS(status))
            status = WdfRequestRetrieveInputBuffer(request, 0, &input, nullptr);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        // The first byte tells whether input and output share one buffer; the rest is what lay there.
        size_t total = std::max(inputLength, outputLength);
        // Copies what lay in the output buffer before anything is written, because the flag byte
        // overwrites its first byte.
        std::vector<UCHAR> seen(static_cast<UCHAR*>(output), static_cast<UCHAR*>(output) + total);
        static_cast<UCHAR*>(output)[0] = input == output ? 1 : 0;
        // The earlier bytes go in from offset 1, cut to the retrieved length minus the flag byte.
        std::memcpy(static_cast<UCHAR*>(output) + 1, seen.data(), std::min(total, length) - 1);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length);
        return;
    }
    // Status: word 0 is the status to complete with, and word 1 is the information claimed.
    case Status:
        WdfRequestCompleteWithInformation(request, static_cast<NTSTATUS>(InputWord(request, 0)),
                                          InputWord(request, 1));
        return;
    case DirectFill: {
        // DirectFill: needs at least one byte and fills the whole retrieved length with 0x22.
        NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 1, &output, &length);
        if (NT_SUCCESS(status))
            std::memset(output, 0x22, length);
        WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? length : 0);
        return;
    }
    case PendCancelable: {
        // Marked cancelable before it is kept. If marking fails, the request is completed with
        // that status and never stored.
        NTSTATUS status = WdfRequestMarkCancelableEx(request, EvtCancel);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        KeepPending(context, request, true);
        return;
    }
    case PendPlain:
        // Kept without a cancel routine, so only CompletePending or EvtIoStop can end it.
        KeepPending(context, request, false);
        return;
    case CompletePending:
        // Completes the kept requests first, with word 0 as their information, then completes the
        // CompletePending request itself.
        CompleteAllPending(context, InputWord(request, 0));
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case Requestor: {
        // Requestor: a 12-byte reply holding the requestor's process id in bytes 0-3 and the file
        // object handle in bytes 4-11. The file also gets its number.
        NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 12, &output, &length);
        if (NT_SUCCESS(status))
        {
            const ULONG process = IoGetRequestorProcessId(WdfRequestWdmGetIrp(request));
            const WDFFILEOBJECT file = WdfRequestGetFileObject(request);
            FileNumber(file);
            std::memcpy(output, &process, 4);
            std::memcpy(static_cast<UCHAR*>(output) + 4, &file, 8);
        }
        WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? 12 : 0);
        return;
    }
    case CompleteBoosted:
        // Word 0 is used as the priority boost.
        WdfRequestCompleteWithPriorityBoost(request, STATUS_SUCCESS,
                                            static_cast<CCHAR>(InputWord(request, 0)));
        return;
    // This case and the ones after it, through ControlTransferAtDispatch, each break a rule that
    // RulesDeathTest expects to end the process.
    case CompleteTwice:
        WdfRequestComplete(request, STATUS_SUCCESS);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case WaitLockAtDispatch:
        // Taking the spin lock raises to DISPATCH_LEVEL, where a wait lock may not be acquired.
        WdfSpinLockAcquire(context->SpinLock);
        WdfWaitLockAcquire(context->WaitLock, nullptr);
        return;
    case CompleteCancelable:
        WdfRequestMarkCancelableEx(request, EvtCancel);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case UseCompletedRequest:
        WdfRequestComplete(request, STATUS_SUCCESS);
        WdfRequestSetInformation(request, 1);
        return;
    case FreeWithWrongTag: {
        PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, 16, 0x74736554);
        ExFreePoolWithTag(block, 0x78546167);
        return;
    }
    case ControlTransferAtDispatch: {
        WDF_USB_CONTROL_SETUP_PACKET setup;
        WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestHostToDevice, BmRequestToInterface, 1, 0,
                                                 0);
        KIRQL old;
        // Raises to DISPATCH_LEVEL before a synchronous transfer, which requires passive level.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        WdfUsbTargetDeviceSendControlTransferSynchronously(context->UsbDevice, request, nullptr, &setup,
                                                           nullptr, nullptr);
        return;
    }
    case Control: {
        // Control: the first 8 input bytes are the setup packet, used as given.
        NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 8, &input, nullptr);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        WDF_USB_CONTROL_SETUP_PACKET setup;
        std::memcpy(setup.Generic.Bytes, input, 8);
        WDF_MEMORY_DESCRIPTOR memory;
        ULONG transferred = 0;
        // Bit 0x80 of the first byte marks a device-to-host transfer. Only then is the output
        // buffer offered as the data stage.
        bool in = (setup.Generic.Bytes[0] & 0x80) != 0;
        if (in && NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 1, &output, &length)))
            WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, output, static_cast<ULONG>(length));
        // Without a data stage the transfer goes with no memory descriptor. The framework's
        // transferred count becomes the information.
        status = WdfUsbTargetDeviceSendControlTransferSynchronously(
            context->UsbDevice, request, nullptr, &setup, in && output != nullptr ? &memory : nullptr,
            &transferred);
        WdfRequestCompleteWithInformation(request, status, transferred);
        return;
    }
    case QueryString: {
        // QueryString: input byte 0 is the string index, and the output must hold at least one
        // 2-byte character.
        NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &input, nullptr);
        if (NT_SUCCESS(status))
            status = WdfRequestRetrieveOutputBuffer(request, 2, &output, &length);
        // Room in whole characters, so a 6-byte buffer gives 3. The query replaces characters with
        // the count it returned.
        USHORT characters = static_cast<USHORT>(length / 2);
        if (NT_SUCCESS(status))
            status = WdfUsbTargetDeviceQueryString(context->UsbDevice, request, nullptr,
                                                   static_cast<PUSHORT>(output), &characters,
                                                   *static_cast<UCHAR*>(input), 0x0409);
        // The information is the characters returned times 2 bytes.
        WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? characters * 2u : 0u);
        return;
    }
    default:
        // Unknown codes are completed as not implemented.
        WdfRequestComplete(request, STATUS_NOT_IMPLEMENTED);
    }
}

VOID EvtIoStop(WDFQUEUE queue, WDFREQUEST request, ULONG flags)
{
    char text[32];
    // Records the flags in hex, for example stop:0x1.
    std::snprintf(text, sizeof text, "stop:0x%lx", static_cast<unsigned long>(flags));
    Record(text);
    // With ignoreStop set, EvtIoStop returns having neither completed nor acknowledged the
    // request, which the death test expects to end the process.
    if (switches.ignoreStop)
        return;
    DEVICE_CONTEXT* context = ContextOf(queue);
    if (switches.stopCompletes)
    {
        // Not in a slot, so the driver no longer owns the request here and only acknowledges it.
        if (!Forget(context, request))
        {
            WdfRequestStopAcknowledge(request, FALSE);
            return;
        }
        // A cancelable request whose unmark reports it cancelled is left for EvtCancel.
        if ((flags & WdfRequestStopRequestCancelable) &&
            WdfRequestUnmarkCancelable(request) == STATUS_CANCELLED)
            return;
        WdfRequestComplete(request, STATUS_CANCELLED);
        return;
    }
    // With stopCompletes off, acknowledging without requeue leaves the request in its slot to be
    // completed later.
    WdfRequestStopAcknowledge(request, FALSE);
}

NTSTATUS EvtPrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST)
{
    Record("prepare");
    DEVICE_CONTEXT* context = GetContext(device);
    WDF_USB_DEVICE_CREATE_CONFIG config;
    // Contract version 602, which the bus reports as 0x602.
    WDF_USB_DEVICE_CREATE_CONFIG_INIT(&config, USBD_CLIENT_CONTRACT_VERSION_602);
    NTSTATUS status = WdfUsbTargetDeviceCreateWithParameters(device, &config, WDF_NO_OBJECT_ATTRIBUTES,
                                                             &context->UsbDevice);
    if (!NT_SUCCESS(status))
        return status;
    {
        std::lock_guard lock(eventsMutex);
        // Published before a configuration is selected, so Prepared() names this device even if
        // later steps fail.
        prepared = {device, context->UsbDevice};
    }
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS select;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&select, 0, nullptr);
    status = WdfUsbTargetDeviceSelectConfig(context->UsbDevice, WDF_NO_OBJECT_ATTRIBUTES, &select);
    if (!NT_SUCCESS(status))
        return status;
    WDFKEY key;
    // The Seed value is optional: a missing key or value records nothing.
    status = WdfDriverOpenParametersRegistryKey(WdfGetDriver(), KEY_READ, WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (NT_SUCCESS(status))
    {
        DECLARE_CONST_UNICODE_STRING(name, L"Seed");
        ULONG value = 0;
        if (NT_SUCCESS(WdfRegistryQueryULong(key, &name, &value)))
            Record("seed:" + std::to_string(value));
        WdfRegistryClose(key);
    }
    // Returns the configured status only after all the work, so a failed prepare still leaves the
    // target created and the seed recorded.
    return switches.prepareStatus;
}

NTSTATUS EvtReleaseHardware(WDFDEVICE, WDFCMRESLIST)
{
    Record("release");
    return STATUS_SUCCESS;
}

NTSTATUS EvtD0Entry(WDFDEVICE, WDF_POWER_DEVICE_STATE previous)
{
    // Records the previous power state as a number, for example d0entry:5.
    Record("d0entry:" + std::to_string(previous));
    return switches.d0EntryStatus;
}

// Nanoseconds the PnP gate had been held when EvtD0Exit last ran.
std::atomic<int64_t> gateHeldAtD0Exit{0};

NTSTATUS EvtD0Exit(WDFDEVICE, WDF_POWER_DEVICE_STATE target)
{
    Record("d0exit:" + std::to_string(target));
    // Stalls for d0ExitMilliseconds before sampling, so the sample covers at least that long.
    std::this_thread::sleep_for(std::chrono::milliseconds(switches.d0ExitMilliseconds));
    gateHeldAtD0Exit = vq::kmdf::Bus::PnpGateHeldFor().count();
    return STATUS_SUCCESS;
}

VOID EvtSurpriseRemoval(WDFDEVICE)
{
    Record("surprise");
}

VOID EvtFileCleanup(WDFFILEOBJECT file)
{
    // Cleanup should run at passive level on the device that prepare recorded. Otherwise a warning
    // event is recorded before the usual one.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL || WdfFileObjectGetDevice(file) != Prepared().device)
        Record("cleanup: wrong IRQL or device");
    Record("cleanup:" + FileNumber(file));
}

VOID EvtFileClose(WDFFILEOBJECT file)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        Record("close: wrong IRQL");
    Record("close:" + FileNumber(file));
}

NTSTATUS EvtDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    Record("add");
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&callbacks);
    callbacks.EvtDevicePrepareHardware = EvtPrepareHardware;
    callbacks.EvtDeviceReleaseHardware = EvtReleaseHardware;
    callbacks.EvtDeviceD0Entry = EvtD0Entry;
    callbacks.EvtDeviceD0Exit = EvtD0Exit;
    callbacks.EvtDeviceSurpriseRemoval = EvtSurpriseRemoval;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &callbacks);
    // File callbacks are set only when the switch is on, and file numbering restarts with each
    // device added.
    if (Settings().fileCallbacks)
    {
        WDF_FILEOBJECT_CONFIG files;
        WDF_FILEOBJECT_CONFIG_INIT(&files, nullptr, EvtFileClose, EvtFileCleanup);
        WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
        std::lock_guard lock(eventsMutex);
        filesSeen.clear();
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    // Each device gets a DEVICE_CONTEXT, read through GetContext.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DEVICE_CONTEXT);
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status))
        return status;
    DEVICE_CONTEXT* context = GetContext(device);
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // Both locks are parented to the device, so they go with it.
    attributes.ParentObject = device;
    if (!NT_SUCCESS(status = WdfSpinLockCreate(&attributes, &context->SpinLock)) ||
        !NT_SUCCESS(status = WdfWaitLockCreate(&attributes, &context->WaitLock)))
        return status;
    // A failure to create the interface fails the add.
    status = WdfDeviceCreateDeviceInterface(device, &InterfaceClass, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    WDF_IO_QUEUE_CONFIG queue;
    // With parallel dispatch, several requests can be in EvtIoDeviceControl at once, which is why
    // the slots are guarded by the spin lock.
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
    queue.EvtIoDeviceControl = EvtIoDeviceControl;
    queue.EvtIoStop = EvtIoStop;
    // The queue's creation status is the result of the add.
    return WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
}
} // namespace

std::vector<std::string> Events()
{
    std::lock_guard lock(eventsMutex);
    // Returns a copy taken under the lock.
    return events;
}

void ClearEvents()
{
    std::lock_guard lock(eventsMutex);
    events.clear();
}

std::chrono::nanoseconds GateHeldAtD0Exit()
{
    return std::chrono::nanoseconds(gateHeldAtD0Exit.load());
}

Switches& Settings()
{
    // Returned by reference without the lock, so changes made through it show in later callbacks.
    return switches;
}

Handles Prepared()
{
    std::lock_guard lock(eventsMutex);
    return prepared;
}

int32_t DriverEntry(_DRIVER_OBJECT* driverObject, _UNICODE_STRING* registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, EvtDeviceAdd);
    // The bus reports this tag as the driver's own.
    config.DriverPoolTag = DriverPoolTag;
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}

std::vector<uint8_t> Function::DeviceDescriptor() const
{
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 0, 1, 0, 1};
}

std::vector<uint8_t> Function::ConfigurationDescriptor() const
{
    return {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 0x03, 8, 0, 1};
}

// Records every setup packet in setups, then answers it. A request matching these three fields
// gets a fixed string descriptor, other IN requests get counting bytes, and OUT requests are
// accepted at full length.
vq::kmdf::ControlOutcome Function::Control(const vq::kmdf::SetupPacket& setup, uint8_t* data)
{
    setups.push_back(setup.Bytes());
    if (setup.bmRequestType == 0x80 && setup.bRequest == 6 && (setup.wValue >> 8) == 3)
    {
        static const uint8_t text[] = {12, 3, 'T', 0, 'e', 0, 's', 0, 't', 0, '!', 0};
        // Cut to wLength; with 255 requested, all 12 bytes are copied.
        size_t count = std::min<size_t>(sizeof text, setup.wLength);
        std::memcpy(data, text, count);
        return {0, 0, static_cast<uint32_t>(count)};
    }
    if (setup.IsIn())
    {
        // Fills 0, 1, 2 and so on up to wLength, so a request for 4 gives 0, 1, 2, 3.
        for (uint16_t i = 0; i < setup.wLength; ++i)
            data[i] = static_cast<uint8_t>(i);
        return {0, 0, setup.wLength};
    }
    return {0, 0, setup.wLength};
}

} // namespace kmdf_test
