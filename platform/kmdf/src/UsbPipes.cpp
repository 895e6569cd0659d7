// The configured pipes' I/O side: pipe type and direction, the pipe's I/O target and handle, requests
// formatted for a URB, and isochronous URBs allocated by the USB target.
#include <wdfusb.h>

#include <algorithm>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"
#include "Isochronous.h"
#include "UsbObjects.h"

using namespace vq::kmdf::detail;

namespace vq::kmdf::detail
{
void UsbPipeObject::CheckDeletion() const
{
    // Ends the process if the isochronous engine still has URBs in flight on this pipe.
    // ConfigurePipes cancels every pipe's URBs before it destroys any pipe.
    if (Env().isochronous->Busy(*this))
        Fail("a WDFUSBPIPE is being deleted (with its USB target) while URBs are in flight on it: stop "
             "streaming (select setting 0) first");
}

ULONG UsbPipeObject::PacketInterval() const
{
    // bInterval 0 gives exponent 0, so one microframe, and values above 16 are clamped to 16. For
    // example, bInterval 4 gives 2^3 = 8 microframes and 20 gives 2^15.
    const unsigned exponent = endpoint.bInterval == 0 ? 0 : std::min<unsigned>(endpoint.bInterval, 16) - 1;
    return 1u << exponent;
}
} // namespace vq::kmdf::detail

namespace
{
// Resolves a pipe handle through LookupAs, passing the DDI's name on for its diagnostics.
UsbPipeObject* PipeOf(WDFUSBPIPE handle, const char* function)
{
    return LookupAs<UsbPipeObject>(handle, function);
}
} // namespace

extern "C"
{

    WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE Pipe)
    {
        // The two low bits of bmAttributes give the transfer type: 0 control, 1 isochronous, 2
        // bulk. The only value left is 3, interrupt, so the default case covers it.
        switch (PipeOf(Pipe, "WdfUsbTargetPipeGetType")->endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK)
        {
        case 0:
            return WdfUsbPipeTypeControl;
        case 1:
            return WdfUsbPipeTypeIsochronous;
        case 2:
            return WdfUsbPipeTypeBulk;
        default:
            return WdfUsbPipeTypeInterrupt;
        }
    }

    BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE Pipe)
    {
        return PipeOf(Pipe, "WdfUsbTargetPipeIsInEndpoint")->IsIn() ? TRUE : FALSE;
    }

    BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE Pipe)
    {
        // Any pipe whose endpoint address lacks bit 7 counts as OUT, so every pipe is exactly one
        // of IN or OUT.
        return PipeOf(Pipe, "WdfUsbTargetPipeIsOutEndpoint")->IsIn() ? FALSE : TRUE;
    }

    WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE Pipe)
    {
        // ConfigurePipes gives each pipe its target as it creates the pipe, so target is set for
        // every configured pipe.
        return static_cast<WDFIOTARGET>(PipeOf(Pipe, "WdfUsbTargetPipeGetIoTarget")->target->Handle());
    }

    USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE UsbPipe)
    {
        // The USBD pipe handle is the same value as the WDFUSBPIPE handle; there is no separate
        // USBD object behind it.
        return static_cast<USBD_PIPE_HANDLE>(PipeOf(UsbPipe, "WdfUsbTargetPipeWdmGetPipeHandle")->Handle());
    }

    // Only validates the request and records the pipe, URB memory and offset in its sent state,
    // moving it to Formatted. The URB bytes are not read here.
    NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE PIPE, WDFREQUEST Request, WDFMEMORY UrbMemory,
                                                 PWDFMEMORY_OFFSET UrbMemoryOffset)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetPipeFormatRequestForUrb");
        // Called only to validate the pipe handle; the object it returns is not used.
        PipeOf(PIPE, "WdfUsbTargetPipeFormatRequestForUrb");
        auto* request = LookupAs<RequestObject>(Request, "WdfUsbTargetPipeFormatRequestForUrb");
        // A request without sent state was not created by the driver and ends the process.
        if (request->sent == nullptr)
            Fail(
                "WdfUsbTargetPipeFormatRequestForUrb: the stand-in formats only requests the driver created");
        size_t size;
        MemoryBuffer(UrbMemory, &size, "WdfUsbTargetPipeFormatRequestForUrb");
        size_t offset = UrbMemoryOffset != nullptr ? UrbMemoryOffset->BufferOffset : 0;
        // The URB header must fit after the offset, and an explicit BufferLength must fit in what
        // remains. For example, 64 bytes with offset 64 leaves 0 and returns
        // STATUS_INVALID_PARAMETER. Testing offset > size first keeps size - offset from wrapping.
        if (offset > size || size - offset < sizeof(_URB_HEADER) ||
            (UrbMemoryOffset != nullptr && UrbMemoryOffset->BufferLength > size - offset))
            return STATUS_INVALID_PARAMETER;
        // The phase checks and the update happen under sentMutex, so nothing else changes the
        // phase between them.
        std::lock_guard lock(request->sentMutex);
        SentState& sent = *request->sent;
        if (sent.phase == SentState::Phase::Pending)
            Fail("WdfUsbTargetPipeFormatRequestForUrb: the request is in flight");
        if (sent.phase == SentState::Phase::Completed)
            Fail("WdfUsbTargetPipeFormatRequestForUrb: the request completed and was not reused "
                 "(WdfRequestReuse first)");
        NTSTATUS injected;
        // An injected failure is taken only after the misuse checks, so misuse still ends the
        // process, and the request keeps its former phase.
        if (TakeFailure("WdfUsbTargetPipeFormatRequestForUrb", injected))
            return injected;
        sent.phase = SentState::Phase::Formatted;
        sent.pipe = PIPE;
        sent.urbMemory = UrbMemory;
        sent.urbOffset = offset;
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfUsbTargetDeviceCreateIsochUrb(WDFUSBDEVICE UsbDevice, PWDF_OBJECT_ATTRIBUTES Attributes,
                                              ULONG NumberOfIsochPackets, WDFMEMORY* UrbMemory, PURB* Urb)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceCreateIsochUrb");
        auto* usb = LookupAs<UsbDeviceObject>(UsbDevice, "WdfUsbTargetDeviceCreateIsochUrb");
        *UrbMemory = nullptr;
        // Like UrbMemory above, Urb is cleared before any check, so the early failure returns
        // leave both outputs null.
        if (Urb != nullptr)
            *Urb = nullptr;
        // Isochronous URBs need the 602 client contract, chosen when the USB target was created.
        if (usb->contractVersion != USBD_CLIENT_CONTRACT_VERSION_602)
            Fail("WdfUsbTargetDeviceCreateIsochUrb: the USB target was not created with "
                 "WdfUsbTargetDeviceCreateWithParameters and USBD_CLIENT_CONTRACT_VERSION_602");
        // Zero packets is reported as a status, not a process failure.
        if (NumberOfIsochPackets == 0)
            return STATUS_INVALID_PARAMETER;
        NTSTATUS injected;
        if (TakeFailure("WdfUsbTargetDeviceCreateIsochUrb", injected))
            return injected;
        void* buffer;
        // GET_ISO_URB_SIZE gives the isochronous URB with room for one packet descriptor per
        // packet.
        NTSTATUS status = CreateMemory(Attributes, usb, GET_ISO_URB_SIZE(NumberOfIsochPackets), true,
                                       UrbMemory, &buffer, "WdfUsbTargetDeviceCreateIsochUrb");
        // Urb is optional; when given, it points at the start of the new memory's buffer.
        if (NT_SUCCESS(status) && Urb != nullptr)
            *Urb = static_cast<PURB>(buffer);
        return status;
    }

} // extern "C"
