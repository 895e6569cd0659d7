// What every start of streaming builds and every stop deletes: the isochronous requests with their
// URBs and data buffers, the DPCs of the pump, the playback mix accumulator and the capture staging.
// Nothing of it is allocated while the streams run; the pools are framework collections guarded by
// PoolLock.
#include "Driver.h"
#include "EventLog.h"

namespace
{

constexpr USHORT HighBandwidthBits = 0xF800;
constexpr USHORT MaxPacketMask = 0x07FF;
constexpr ULONG MicroframesPerFrame = 8;
constexpr UCHAR LongestInterval = 16;
constexpr ULONG PlaybackRequestsPerUrb = 16;
// Room for 480 signed 64-bit values per channel per millisecond frame: every rate up to 384 kHz.
constexpr ULONG MixBytesPerChannelPerFrame = 3840;

ULONG PacketsPerFrame(UCHAR Interval)
{
    switch (Interval)
    {
    case 1:
        return 8;
    case 2:
        return 4;
    case 3:
        return 2;
    default:
        return 1;
    }
}

NTSTATUS CreatePoolCollection(WDFCOLLECTION* Collection)
{
    return WdfCollectionCreate(WDF_NO_OBJECT_ATTRIBUTES, Collection);
}

// Creates Count requests of the side into its pool; the first failure ends it.
NTSTATUS FillRequestPool(PDEVICE_CONTEXT Context, StreamInterface& Side, ULONG Count)
{
    for (ULONG index = 0; index < Count; ++index)
    {
        WDFREQUEST request;
        NTSTATUS status = CreateIsocRequest(Context, Side, &request);
        if (!NT_SUCCESS(status))
            return status;
        status = WdfCollectionAdd(Side.RequestPool, request);
        if (!NT_SUCCESS(status))
        {
            WdfObjectDelete(request);
            return status;
        }
    }
    return STATUS_SUCCESS;
}

WDFOBJECT TakeFirst(WDFCOLLECTION Pool)
{
    if (Pool == nullptr || WdfCollectionGetCount(Pool) == 0)
        return nullptr;
    WDFOBJECT item = WdfCollectionGetFirstItem(Pool);
    WdfCollectionRemoveItem(Pool, 0);
    return item;
}

// The data buffers of a pool as a diagnostic tool reads them: all of them together, one URB's, and
// its packets.
VOID LogPoolBuffers(PDEVICE_CONTEXT Context, const StreamInterface& Side, ULONG Requests,
                    VOID (*Log)(ULONG64, ULONG, ULONG))
{
    ISOC_CONTEXT sizes = {};
    if (EventLogRecording() && NT_SUCCESS(ComputeIsocSizes(Context, Side, &sizes)))
        Log(static_cast<ULONG64>(sizes.BufferSize) * Requests, sizes.BufferSize, sizes.PacketCount);
}

// The oldest request of the pool whose Unsent mark is as asked.
WDFREQUEST TakeFirstWhere(WDFCOLLECTION Pool, BOOLEAN Unsent)
{
    if (Pool == nullptr)
        return nullptr;
    const ULONG count = WdfCollectionGetCount(Pool);
    for (ULONG index = 0; index < count; ++index)
    {
        auto request = static_cast<WDFREQUEST>(WdfCollectionGetItem(Pool, index));
        if (GetIsocContext(request)->Unsent == Unsent)
        {
            WdfCollectionRemoveItem(Pool, index);
            return request;
        }
    }
    return nullptr;
}

VOID DeletePool(WDFCOLLECTION* Pool)
{
    if (*Pool == nullptr)
        return;
    while (WDFOBJECT item = TakeFirst(*Pool))
        WdfObjectDelete(item);
    WdfObjectDelete(*Pool);
    *Pool = nullptr;
}

} // namespace

NTSTATUS ComputeIsocSizes(PDEVICE_CONTEXT Context, const StreamInterface& Side, PISOC_CONTEXT Isoc)
{
    if (Side.Endpoint == nullptr)
        return STATUS_UNSUCCESSFUL;
    // An isochronous endpoint's bInterval is its polling period, 1 to 16; outside that it names no
    // period that URBs could be scheduled to, and the USB stack would refuse every one of them.
    const UCHAR interval = Side.Endpoint->bInterval;
    if (interval == 0 || interval > LongestInterval)
        return STATUS_NOT_SUPPORTED;
    const USHORT maxPacketSize = Side.Endpoint->wMaxPacketSize;
    if ((maxPacketSize & HighBandwidthBits) != 0)
        return STATUS_NOT_IMPLEMENTED;
    const ULONG maxPacket = maxPacketSize & MaxPacketMask;
    if (maxPacket == 0)
        return STATUS_UNSUCCESSFUL;
    const ULONG packetsPerFrame = PacketsPerFrame(Side.Endpoint->bInterval);
    const ULONG packetCount = packetsPerFrame * Context->FramesPerUrb;
    const ULONG bufferSize = maxPacket * packetCount;
    // The sizes are 16-bit; a combination beyond them is refused rather than cut.
    if (bufferSize > 0xFFFF || packetCount == 0)
        return STATUS_NOT_SUPPORTED;
    Isoc->MaxPacket = static_cast<USHORT>(maxPacket);
    Isoc->PacketCount = static_cast<USHORT>(packetCount);
    Isoc->BufferSize = static_cast<USHORT>(bufferSize);
    Isoc->UrbSize = static_cast<USHORT>(GET_ISO_URB_SIZE(packetCount));
    Isoc->MicroframesPerPacket = static_cast<USHORT>(MicroframesPerFrame / packetsPerFrame);
    return STATUS_SUCCESS;
}

NTSTATUS CreateIsocRequest(PDEVICE_CONTEXT Context, const StreamInterface& Side, WDFREQUEST* Request)
{
    if (Side.Pipe == nullptr)
        return STATUS_UNSUCCESSFUL;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, ISOC_CONTEXT);
    WDFREQUEST request;
    NTSTATUS status = WdfRequestCreate(&attributes, WdfUsbTargetPipeGetIoTarget(Side.Pipe), &request);
    if (!NT_SUCCESS(status))
        return status;

    PISOC_CONTEXT isoc = GetIsocContext(request);
    isoc->Unsent = FALSE;
    status = ComputeIsocSizes(Context, Side, isoc);
    // The data buffer and the URB belong to the request and go with it.
    WDF_OBJECT_ATTRIBUTES childAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&childAttributes);
    childAttributes.ParentObject = request;
    if (NT_SUCCESS(status))
    {
        WDFMEMORY bufferMemory;
        PVOID buffer = nullptr;
        status = WdfMemoryCreate(&childAttributes, NonPagedPoolNx, DriverPoolTag, isoc->BufferSize,
                                 &bufferMemory, &buffer);
        isoc->Buffer = static_cast<PUCHAR>(buffer);
    }
    if (NT_SUCCESS(status))
        status = WdfUsbTargetDeviceCreateIsochUrb(Context->UsbDevice, &childAttributes, isoc->PacketCount,
                                                  &isoc->UrbMemory, &isoc->Urb);
    if (NT_SUCCESS(status))
    {
        // Each build clears and describes no more than the target allocated.
        size_t allocated = 0;
        WdfMemoryGetBuffer(isoc->UrbMemory, &allocated);
        if (allocated < isoc->UrbSize)
            isoc->UrbSize = static_cast<USHORT>(allocated);
    }
    if (!NT_SUCCESS(status))
    {
        WdfObjectDelete(request);
        return status;
    }
    *Request = request;
    return STATUS_SUCCESS;
}

size_t CaptureStagingBytesFor(const ISOC_CONTEXT& Sizes)
{
    // A frame of n channels takes at least n bytes of the buffer and n samples of the staging.
    return static_cast<size_t>(Sizes.BufferSize) * sizeof(LONG);
}

NTSTATUS AllocateMixAccumulator(PDEVICE_CONTEXT Context)
{
    const StreamInterface& playback = Context->Playback;
    const StreamInterface& capture = Context->Capture;
    Context->MixChannels = playback.InputTerminal != nullptr
                               ? DescriptorByte(playback.InputTerminal, InputTerminalChannelsOffset)
                               : 0;
    Context->MixBuffer = nullptr;
    Context->CaptureStaging = nullptr;
    Context->CaptureStagingBytes = 0;
    const size_t mixBytes =
        static_cast<size_t>(Context->FramesPerUrb) * Context->MixChannels * MixBytesPerChannelPerFrame;
    // The capture pool's sizes; a capture side whose sizes fail fails its pool, and the start with it.
    ISOC_CONTEXT captureSizes = {};
    const size_t stagingBytes = capture.InputTerminal != nullptr && capture.Endpoint != nullptr &&
                                        capture.Pipe != nullptr &&
                                        NT_SUCCESS(ComputeIsocSizes(Context, capture, &captureSizes))
                                    ? CaptureStagingBytesFor(captureSizes)
                                    : 0;
    // Without playback channels there is nothing to mix, and without capture nothing to stage.
    if (mixBytes + stagingBytes == 0)
        return STATUS_SUCCESS;
    PVOID buffer = nullptr;
    const NTSTATUS status = WdfMemoryCreate(WDF_NO_OBJECT_ATTRIBUTES, NonPagedPoolNx, DriverPoolTag,
                                            mixBytes + stagingBytes, &Context->MixMemory, &buffer);
    if (NT_SUCCESS(status))
    {
        if (mixBytes != 0)
        {
            Context->MixBuffer = static_cast<LONGLONG*>(buffer);
            LogEvent(EventMixAccumulator, static_cast<ULONG>(mixBytes), Context->MixChannels);
        }
        if (stagingBytes != 0)
        {
            Context->CaptureStaging = reinterpret_cast<LONG*>(static_cast<PUCHAR>(buffer) + mixBytes);
            Context->CaptureStagingBytes = stagingBytes;
        }
    }
    return status;
}

ULONG MixFramesPerUrb(const DEVICE_CONTEXT* Context)
{
    return Context->FramesPerUrb * (MixBytesPerChannelPerFrame / sizeof(LONGLONG));
}

NTSTATUS CreatePlaybackPool(PDEVICE_CONTEXT Context)
{
    const ULONG requests = Context->UrbsInQueue * PlaybackRequestsPerUrb;
    NTSTATUS status = AllocateMixAccumulator(Context);
    if (NT_SUCCESS(status))
        status = CreatePoolCollection(&Context->Playback.RequestPool);
    if (NT_SUCCESS(status))
        status = FillRequestPool(Context, Context->Playback, requests);
    LogEvent(EventPlaybackPoolCreated, static_cast<ULONG>(status), requests);
    if (NT_SUCCESS(status))
        LogPoolBuffers(Context, Context->Playback, requests, LogPlaybackBuffers);
    return status;
}

NTSTATUS CreateCapturePool(PDEVICE_CONTEXT Context)
{
    StreamInterface& capture = Context->Capture;
    // A capture side that cannot stream (no input terminal, no data endpoint) is left out; the
    // playback side then clocks the streams.
    if (capture.InputTerminal == nullptr || capture.Endpoint == nullptr || capture.Pipe == nullptr)
        return STATUS_SUCCESS;
    NTSTATUS status = CreatePoolCollection(&capture.RequestPool);
    if (NT_SUCCESS(status))
        status = FillRequestPool(Context, capture, Context->UrbsInQueue);
    LogEvent(EventCapturePoolCreated, static_cast<ULONG>(status), Context->UrbsInQueue);
    if (NT_SUCCESS(status))
        LogPoolBuffers(Context, capture, Context->UrbsInQueue, LogCaptureBuffers);
    return status;
}

NTSTATUS CreateDpcPool(PDEVICE_CONTEXT Context)
{
    NTSTATUS status = CreatePoolCollection(&Context->DpcPool);
    for (ULONG index = 0; NT_SUCCESS(status) && index < Context->UrbsInQueue; ++index)
    {
        WDF_DPC_CONFIG config;
        WDF_DPC_CONFIG_INIT(&config, EvtStreamDpc);
        config.AutomaticSerialization = TRUE;
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = WdfObjectContextGetObject(Context);
        WDFDPC dpc;
        status = WdfDpcCreate(&config, &attributes, &dpc);
        if (!NT_SUCCESS(status))
            break;
        status = WdfCollectionAdd(Context->DpcPool, dpc);
        if (!NT_SUCCESS(status))
            WdfObjectDelete(dpc);
    }
    LogEvent(EventDpcPoolCreated, static_cast<ULONG>(status), Context->UrbsInQueue);
    return status;
}

VOID FreeStreamPools(PDEVICE_CONTEXT Context)
{
    DeletePool(&Context->Capture.RequestPool);
    DeletePool(&Context->Playback.RequestPool);
    if (Context->DpcPool != nullptr)
    {
        while (WDFOBJECT item = TakeFirst(Context->DpcPool))
        {
            WDFDPC dpc = static_cast<WDFDPC>(item);
            WdfDpcCancel(dpc, TRUE);
            WdfObjectDelete(dpc);
        }
        WdfObjectDelete(Context->DpcPool);
        Context->DpcPool = nullptr;
    }
    if (Context->MixMemory != nullptr)
    {
        WdfObjectDelete(Context->MixMemory);
        Context->MixMemory = nullptr;
    }
    Context->MixBuffer = nullptr;
    Context->CaptureStaging = nullptr;
    Context->CaptureStagingBytes = 0;
}

WDFREQUEST TakeCaptureRequest(PDEVICE_CONTEXT Context)
{
    return TakeFirstWhere(Context->Capture.RequestPool, FALSE);
}

WDFREQUEST TakePlaybackRequest(PDEVICE_CONTEXT Context)
{
    return static_cast<WDFREQUEST>(TakeFirst(Context->Playback.RequestPool));
}

WDFREQUEST TakeUnsentRequest(WDFCOLLECTION Pool)
{
    return TakeFirstWhere(Pool, TRUE);
}

WDFDPC TakeStreamDpc(PDEVICE_CONTEXT Context)
{
    return static_cast<WDFDPC>(TakeFirst(Context->DpcPool));
}

BOOLEAN ReturnToPool(WDFCOLLECTION Pool, WDFOBJECT Item)
{
    return Pool != nullptr && NT_SUCCESS(WdfCollectionAdd(Pool, Item));
}
