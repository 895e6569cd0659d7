/*
 * Shared helpers for the isochronous tests. Format rebuilds a request's URB in place. Send formats
 * the request for its pipe, installs OnComplete with the Urb as context and sends it. OnComplete
 * snapshots what the completion saw into a Done and appends it to the process-wide Recorder.
 * OnComplete reads the current frame through Record().usb, so the fixture sets that field before
 * any URB completes.
 */
#include "IsochronousFixture.h"

namespace kmdf_test
{
namespace
{
VOID OnComplete(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context)
{
    // The context is the Urb that Send passed, so the Urb must outlive the request's completion.
    auto* urb = static_cast<Urb*>(context);
    auto& iso = urb->urb->UrbIsochronousTransfer;
    Done done{};
    done.urb = urb;
    done.status = params->IoStatus.Status;
    done.usbdStatus = params->Parameters.Usb.Completion->UsbdStatus;
    done.type = params->Parameters.Usb.Completion->Type;
    WdfUsbTargetDeviceRetrieveCurrentFrameNumber(Record().usb, &done.frame);
    done.irql = KeGetCurrentIrql();
    done.thread = std::this_thread::get_id();
    done.counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    done.startFrame = iso.StartFrame;
    done.errorCount = iso.ErrorCount;
    done.urbStatus = iso.Hdr.Status;
    // Copied so that a later Format of the same URB leaves the record unchanged.
    done.packets.assign(iso.IsoPacket, iso.IsoPacket + iso.NumberOfPackets);
    if (urb->resendWhenDone)
    {
        WDF_REQUEST_REUSE_PARAMS reuse;
        WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
        // The request must be reused before it can be formatted and sent again; the outcome of
        // that send is kept, and the removal test expects it to be refused.
        WdfRequestReuse(request, &reuse);
        WdfUsbTargetPipeFormatRequestForUrb(urb->pipe, request, urb->memory, nullptr);
        done.resent = WdfRequestSend(request, WdfUsbTargetPipeGetIoTarget(urb->pipe), WDF_NO_SEND_OPTIONS);
        done.resendStatus = WdfRequestGetStatus(request);
    }
    // Only the append is locked; the snapshot above reads the URB without the recorder's lock.
    std::lock_guard lock(Record().mutex);
    Record().done.push_back(std::move(done));
}
} // namespace

Recorder& Record()
{
    static Recorder recorder;
    return recorder;
}

void Format(Urb& urb, bool in, ULONG startFrame, ULONG packets, ULONG packetLength)
{
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    // Reuse comes first, so a request that already completed may be formatted again.
    WdfRequestReuse(urb.request, &reuse);
    auto& iso = urb.urb->UrbIsochronousTransfer;
    RtlZeroMemory(urb.urb, GET_ISO_URB_SIZE(packets));
    iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(urb.pipe);
    iso.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT;
    iso.TransferBuffer = urb.buffer;
    // IN packets each get 24 bytes and ignore packetLength; 8 IN packets need 192 bytes, which is
    // the buffer Make allocates for 8.
    iso.TransferBufferLength = in ? packets * 24 : packets * packetLength;
    iso.StartFrame = startFrame;
    iso.NumberOfPackets = packets;
    for (ULONG i = 0; i < packets; ++i)
    {
        iso.IsoPacket[i].Offset = i * (in ? 24 : packetLength);
        iso.IsoPacket[i].Length = in ? 0 : packetLength;
        if (!in)
            for (ULONG b = 0; b < packetLength; ++b)
                urb.buffer[i * packetLength + b] = static_cast<uint8_t>(16 * i + b);
    }
}

BOOLEAN Send(Urb& urb)
{
    EXPECT_EQ(WdfUsbTargetPipeFormatRequestForUrb(urb.pipe, urb.request, urb.memory, nullptr),
              STATUS_SUCCESS);
    WdfRequestSetCompletionRoutine(urb.request, OnComplete, &urb);
    return WdfRequestSend(urb.request, WdfUsbTargetPipeGetIoTarget(urb.pipe), WDF_NO_SEND_OPTIONS);
}

} // namespace kmdf_test
