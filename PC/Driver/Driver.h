#pragma once
// Halvex_UAC2: per-device context and the operations that the driver's source files share.
#include <ntddk.h>
#include <usb.h>
#include <usbdlib.h>
#include <wdf.h>
#include <wdfusb.h>

#include <halvex/ClientRecords.h>
#include <halvex/ControlRecords.h>

#include "Descriptors.h"

// Pool tags as they lie in memory ("AC02" for the driver's own objects, "CSED" for the descriptor copy).
constexpr ULONG MakePoolTag(char first, char second, char third, char fourth)
{
    return static_cast<ULONG>(static_cast<UCHAR>(first)) |
           (static_cast<ULONG>(static_cast<UCHAR>(second)) << 8) |
           (static_cast<ULONG>(static_cast<UCHAR>(third)) << 16) |
           (static_cast<ULONG>(static_cast<UCHAR>(fourth)) << 24);
}
constexpr ULONG DriverPoolTag = MakePoolTag('A', 'C', '0', '2');
constexpr ULONG ConfigDescriptorPoolTag = MakePoolTag('C', 'S', 'E', 'D');

constexpr USHORT SefiraProductId = 0x0108;
using Halvex::MaximumClients;
// The priority boost of a completed half request, so that the client's audio thread runs at once.
constexpr CCHAR HalfRequestPriorityBoost = IO_SOUND_INCREMENT;

// ---- Records exchanged with user mode (common/include/halvex, shared with the driver's callers) ----
using Halvex::AttachBufferRequest;
using Halvex::ChannelMasks;
using Halvex::ChannelNameRequest;
using Halvex::HalfBufferRecord;
using Halvex::HalfBufferRequest;
using Halvex::RegisterClientRequest;
using Halvex::SetSampleRateRequest;
using Halvex::UrbSettings;
using Halvex::VendorRequest;

// ---- Streaming sides and clients ----

// One streaming direction of the interface. The descriptor fields point into the context's copy of the
// configuration descriptor and are null when that copy does not hold them.
struct StreamInterface
{
    WDFUSBINTERFACE Interface;
    PUSB_INTERFACE_DESCRIPTOR Setting0;
    PUSB_INTERFACE_DESCRIPTOR StreamingSetting;
    PUCHAR General;
    PUSB_ENDPOINT_DESCRIPTOR Endpoint;
    WDFUSBPIPE Pipe;
    UCHAR PipeIndex;
    PUCHAR InputTerminal;
    PUCHAR OutputTerminal;
    PUCHAR Format;
    WDFCOLLECTION RequestPool;
};

struct BoundaryStamp
{
    ULONG Frame;
    ULONG Offset;
};

struct ClientSide
{
    ULONG Mask;
    ULONG DeviceChannels;
    LONG* Block;
    ULONG Position;
    ULONG FrameStep;
    ULONG ChannelStep;
    ULONG SubslotSize;
    ULONG BytesPerFrame;
    BoundaryStamp History[4];
};

struct ClientSlot
{
    ULONG ClientId;
    ClientSide CaptureSide;
    UCHAR CaptureStarted;
    ClientSide PlaybackSide;
    ULONG GenerationSeen;
    UCHAR PlaybackStarted;
    WDFREQUEST AttachRequest;
    WDFREQUEST HalfRequest[2];
    ULONG ExpectedHalf;
    ULONG FramesPerHalf;
    ULONG Flags;
    HalfBufferRecord Record;
    ULONG StartFrame;
    LONG PendingAdjust;
};

struct MeasuredRateReply
{
    ULONG MeasuredRate;
    ULONG Generation;
};
static_assert(sizeof(MeasuredRateReply) == 8);

// The framework context of every isochronous request. MicroframesPerPacket is what one packet of the
// endpoint's interval spans (8 / packets per frame), so that playback packets carry the samples of
// every microframe they stand for. Unsent marks a request whose latest send failed: it went back to its
// pool without data, and the pump sends it again rather than handing it to the clients.
typedef struct _ISOC_CONTEXT
{
    PUCHAR Buffer;
    PURB Urb;
    WDFMEMORY UrbMemory;
    USHORT UrbSize;
    USHORT BufferSize;
    USHORT PacketCount;
    USHORT MaxPacket;
    USHORT MicroframesPerPacket;
    BOOLEAN Unsent;
} ISOC_CONTEXT, *PISOC_CONTEXT;

WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(ISOC_CONTEXT, GetIsocContext)

// Which completions queue the stream pump: capture when the interface streams its inputs, else
// playback; none for a capture terminal without channels, which primes nothing in either direction.
enum class DrivingSide : UCHAR
{
    None,
    Capture,
    Playback
};

typedef struct _DEVICE_CONTEXT
{
    WDFUSBDEVICE UsbDevice;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    PUCHAR ConfigDescriptor;
    USHORT ConfigLength;
    USHORT ParseOffset;
    WDFWAITLOCK StreamLock;
    BOOLEAN Streaming;
    WDFSPINLOCK PoolLock;
    WDFWAITLOCK IoctlLock;
    EX_SPIN_LOCK ClientLock;
    PUSB_INTERFACE_DESCRIPTOR AcInterface;
    PUCHAR AcHeader;
    PUCHAR ClockSelector;
    StreamInterface Capture;
    StreamInterface Playback;
    ULONG SamplesPerMicroframe;
    ULONG PacketAccumulator;
    ULONG WindowHigh;
    ULONG WindowLow;
    MeasuredRateReply RateReply;
    ULONG PollCountdown;
    PKTHREAD PollThread;
    KEVENT PollEvent;
    WDF_USB_CONTROL_SETUP_PACKET PollSetup;
    BOOLEAN PollRunning;
    WDFMEMORY MixMemory;
    ULONG MixChannels;
    LONGLONG* MixBuffer;
    ULONG SampleRate;
    ULONG SamplesPerMs;
    ULONG NextUrbFrame;
    USHORT UrbsInQueue;
    USHORT FramesPerUrb;
    USHORT SamplesPerBuffer;
    USHORT SamplesPerBufferMinimum;
    ULONG ClientCount;
    ClientSlot Clients[MaximumClients];
    ULONG NextClientId;
    WDFCOLLECTION DpcPool;

    // Beyond the fields above, what keeps the streams and the client table sound across threads.
    DrivingSide Driving;        // chosen at each start of streaming
    WDFSPINLOCK PumpLock;       // one pump at a time: they share MixBuffer, PacketAccumulator, positions
    volatile LONG UrbsInFlight; // sent isochronous requests whose completion has not finished
    volatile LONG PumpsQueued;  // DPCs taken from DpcPool and not yet back in it
    KEVENT StreamIdle;          // signalled when either count reaches 0 while Streaming is false
    BOOLEAN ClientsOpen;        // the table takes new clients, attachments and half waits (D0 only)
    // Client requests that left the table while still pending (DetachedRequests.cpp).
    WDFREQUEST DetachedRequests[4 * MaximumClients];
} DEVICE_CONTEXT, *PDEVICE_CONTEXT;

WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, GetDeviceContext)

// ---- Driver and device lifecycle ----
extern "C" DRIVER_INITIALIZE DriverEntry;
EVT_WDF_OBJECT_CONTEXT_CLEANUP EvtDriverContextCleanup;
EVT_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
NTSTATUS CreateDevice(PWDFDEVICE_INIT DeviceInit);
EVT_WDF_DEVICE_PREPARE_HARDWARE EvtDevicePrepareHardware;
EVT_WDF_DEVICE_RELEASE_HARDWARE EvtDeviceReleaseHardware;
EVT_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
EVT_WDF_DEVICE_D0_EXIT EvtDeviceD0Exit;
EVT_WDF_DEVICE_SURPRISE_REMOVAL EvtDeviceSurpriseRemoval;

// ---- Configuration descriptor ----
NTSTATUS ReadConfigDescriptor(PDEVICE_CONTEXT Context);
VOID FreeConfigDescriptor(PDEVICE_CONTEXT Context);
NTSTATUS ParseConfigDescriptor(PDEVICE_CONTEXT Context);
NTSTATUS ParseInterfaceDescriptor(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface);
NTSTATUS ParseAudioControl(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface);
NTSTATUS ParseAudioStreaming(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface);

// ---- Queue and control codes ----
NTSTATUS CreateDefaultQueue(WDFDEVICE Device);
EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
EVT_WDF_IO_QUEUE_IO_STOP EvtIoStop;
VOID QueryStringDescriptor(WDFREQUEST Request, PDEVICE_CONTEXT Context, size_t OutputLength,
                           UCHAR StringIndex);
VOID SendDeviceCommand(PDEVICE_CONTEXT Context, WDFREQUEST Request);

// wLength is 16 bits: a control code whose data stage would be longer is refused, never cut.
constexpr size_t MaximumControlTransferLength = 0xFFFF;

// A synchronous control transfer through the USB target; Request may be null (sent on the driver's own
// behalf), Length 0 means no data stage.
NTSTATUS SendControlTransfer(PDEVICE_CONTEXT Context, WDFREQUEST Request, PWDF_USB_CONTROL_SETUP_PACKET Setup,
                             PVOID Buffer, size_t Length, PULONG Transferred);
// Completes a control code's request after its transfer: STATUS_END_OF_FILE hands it to the device
// command, another failure completes it with that status, success with Information.
VOID CompleteTransferRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status,
                             ULONG_PTR Information);
// Answers a control code with the data stage of one IN control transfer read into its output buffer:
// the output must hold at least a byte, and one longer than a control transfer carries is refused.
VOID CompleteWithControlRead(PDEVICE_CONTEXT Context, WDFREQUEST Request,
                             PWDF_USB_CONTROL_SETUP_PACKET Setup);
// A buffered reply's byte count is what the I/O manager copies back into a caller's output buffer, so a
// count that a code takes from its input (or the device command's 1) may not reach past that buffer.
// Without an output buffer nothing is copied back and the count stands as it is.
ULONG_PTR ReplyLengthWithin(WDFREQUEST Request, ULONG_PTR Count);

// Handlers of the codes that run under IoctlLock; each completes its request or leaves it pending.
VOID HandleGetProductId(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleSetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleReadStateBlock(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleVendorWrite(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleVendorRead(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleGetChannelName(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength);
VOID HandleGetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleGetUrbSettings(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleSetFramesPerUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleGetClientCount(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength);
VOID HandleGetSampleRateRanges(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleGetSampleRate(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleSetSampleRate(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleGetChannelMasks(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleRegisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleUnregisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID HandleAttachBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength);

// ---- Sample rate ----
NTSTATUS QueryClockSampleRate(PDEVICE_CONTEXT Context);
NTSTATUS SetClockSampleRate(PDEVICE_CONTEXT Context, const SetSampleRateRequest& Request);

// ---- Registry tuning values ----
NTSTATUS ReadDebugSettings();
NTSTATUS ReadUrbSettings(PDEVICE_CONTEXT Context);
NTSTATUS ReadSamplesPerBuffer(PDEVICE_CONTEXT Context);
NTSTATUS WriteSamplesPerBuffer(PDEVICE_CONTEXT Context, USHORT Value);
NTSTATUS WriteFramesPerUrb(PDEVICE_CONTEXT Context, UCHAR Value);

// The driver-wide debug values of the Parameters key, as the latest hardware preparation read them.
struct DebugSettings
{
    ULONG DebugControlWord;
    ULONG DebugDIRampChannel;
    ULONG DebugDORampChannel;
};
extern DebugSettings DriverDebugSettings;

// ---- Streaming clients ----
ULONG CountClients(PDEVICE_CONTEXT Context);
NTSTATUS RegisterClient(PDEVICE_CONTEXT Context, const RegisterClientRequest& Request, ULONG* ClientId);
NTSTATUS AttachClientBuffer(PDEVICE_CONTEXT Context, const AttachBufferRequest& Attach, WDFREQUEST Request,
                            size_t Length);
VOID UnregisterClient(PDEVICE_CONTEXT Context, ULONG ClientId);
VOID UnregisterExclusiveClients(PDEVICE_CONTEXT Context);
BOOLEAN HasOtherExclusiveClient(PDEVICE_CONTEXT Context, ULONG ClientId);
ClientSlot* FindClientSlot(PDEVICE_CONTEXT Context, ULONG ClientId);
VOID RemoveClientSlot(PDEVICE_CONTEXT Context, ULONG ClientId);
EVT_WDF_REQUEST_CANCEL EvtAttachRequestCancel;
// The table takes clients from the entry into D0 on; the queue's stop and the exit from D0 close it,
// so that a request still on its way in is refused instead of being held past the unregistration.
VOID OpenClientTable(PDEVICE_CONTEXT Context);
// Closes the table and unregisters every client, the last first. Returns TRUE when Request was a
// client's attach or half request at its unregistration: it is then completed (by the unregistration
// or by its cancel routine) and must not be touched again.
BOOLEAN CloseClientTable(PDEVICE_CONTEXT Context, WDFREQUEST Request);

// ---- Buffer halves ----
NTSTATUS ArmHalfRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID StartClient(PDEVICE_CONTEXT Context, ClientSlot* Slot, ULONG Half);
VOID RealignClient(PDEVICE_CONTEXT Context, ClientSlot* Slot);
VOID CompleteHalfRequest(ClientSlot* Slot, ULONG Half);
EVT_WDF_REQUEST_CANCEL EvtHalfRequestCancel;
// Requests that left the table while pending; the caller holds ClientLock exclusive throughout.
VOID DetachRequestLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request);
BOOLEAN ForgetDetachedLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request);
// Ends a request that the caller has taken out of the table: completes it unless its cancel routine
// has claimed it; a claimed request is kept as detached, so that the queue's stop callback can still
// acknowledge it (EndDetachedRequestsLocked) and its cancel routine still find it.
VOID EndHeldRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information);
// Ends the detached requests that are still cancelable and acknowledges Stopping when its cancel
// routine has claimed it; returns TRUE when Stopping was detached.
BOOLEAN EndDetachedRequestsLocked(PDEVICE_CONTEXT Context, WDFREQUEST Stopping);

// A client is clocked by its capture side when it takes capture channels and the interface streams
// them to it; otherwise by its playback side.
inline BOOLEAN ClientHasCapture(const DEVICE_CONTEXT* Context, const ClientSlot& Slot)
{
    return Slot.CaptureSide.Mask != 0 && Slot.CaptureSide.BytesPerFrame != 0 &&
           Context->Driving == DrivingSide::Capture;
}

inline BOOLEAN ClientHasPlayback(const ClientSlot& Slot)
{
    return Slot.PlaybackSide.Mask != 0;
}

// Frame numbers wrap at 2^32: a frame is reached when it lies no more than 2^31 frames ahead.
inline BOOLEAN FrameReached(ULONG Frame, ULONG Now)
{
    return static_cast<LONG>(Frame - Now) <= 0;
}

// ---- Streaming engine ----
NTSTATUS StartStreamingLocked(PDEVICE_CONTEXT Context);
NTSTATUS StartStreaming(PDEVICE_CONTEXT Context);
NTSTATUS StopStreaming(PDEVICE_CONTEXT Context);
NTSTATUS SelectStreamingSetting(StreamInterface* Side, PUSB_INTERFACE_DESCRIPTOR Setting);
NTSTATUS InitializeStreamLocks(WDFDEVICE Device, PDEVICE_CONTEXT Context);

NTSTATUS ComputeIsocSizes(PDEVICE_CONTEXT Context, const StreamInterface& Side, PISOC_CONTEXT Isoc);
NTSTATUS CreateIsocRequest(PDEVICE_CONTEXT Context, const StreamInterface& Side, WDFREQUEST* Request);
NTSTATUS CreatePlaybackPool(PDEVICE_CONTEXT Context);
NTSTATUS CreateCapturePool(PDEVICE_CONTEXT Context);
NTSTATUS CreateDpcPool(PDEVICE_CONTEXT Context);
NTSTATUS AllocateMixAccumulator(PDEVICE_CONTEXT Context);
// Deletes what a start made; the caller has made sure that no URB is in flight and no pump runs.
VOID FreeStreamPools(PDEVICE_CONTEXT Context);
// The pools are taken from and given back to under PoolLock, oldest first. A capture request is one
// that completed (one whose send failed waits for TakeUnsentRequest).
WDFREQUEST TakeCaptureRequest(PDEVICE_CONTEXT Context);
WDFREQUEST TakePlaybackRequest(PDEVICE_CONTEXT Context);
WDFREQUEST TakeUnsentRequest(WDFCOLLECTION Pool);
WDFDPC TakeStreamDpc(PDEVICE_CONTEXT Context);
// FALSE when the item could not be added (it then belongs to the caller).
BOOLEAN ReturnToPool(WDFCOLLECTION Pool, WDFOBJECT Item);
// Frames per channel that MixBuffer holds for one URB.
ULONG MixFramesPerUrb(const DEVICE_CONTEXT* Context);

NTSTATUS SubmitCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame);
VOID FillPlaybackUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame);
NTSTATUS SubmitPlaybackUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame);
VOID ConvertPlaybackSamples(PDEVICE_CONTEXT Context, ULONG Frames, ULONG SubslotSize, PUCHAR Destination);
VOID PumpStream(PDEVICE_CONTEXT Context);
EVT_WDF_DPC EvtStreamDpc;
EVT_WDF_REQUEST_COMPLETION_ROUTINE EvtCaptureUrbCompletion;
EVT_WDF_REQUEST_COMPLETION_ROUTINE EvtPlaybackUrbCompletion;
BOOLEAN IsCaptureStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus);
BOOLEAN IsPlaybackStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus);
// Ends one unit of stream activity (an URB's completion or a pump); wakes a waiting stop at the last.
VOID EndStreamActivity(PDEVICE_CONTEXT Context, volatile LONG* Count);

// The packet sizing and the mix of one playback URB without the request around it: the pump and the
// benchmark call it with the URB and buffer of an ISOC_CONTEXT.
VOID FillPlaybackPackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, ULONG Frame);

// ---- Client capture, mix and position tracking ----
VOID DistributeCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request);
VOID DistributeCapturePackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc);
VOID MixPlayback(PDEVICE_CONTEXT Context, ULONG Frames, ULONG UrbFrame);
// A boundary stamp of a side: the capture stamp lies 3 URBs of frames after its URB's start frame, the
// playback stamp at its URB's start frame, each plus the whole milliseconds of the sample's index.
VOID StampHalfBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG UrbFrame, ULONG SampleIndex);
VOID StampPlaybackBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG UrbFrame, ULONG SampleIndex);

// ---- Measured-rate polling ----
NTSTATUS StartRatePollThread(PDEVICE_CONTEXT Context);
VOID StopRatePollThread(PDEVICE_CONTEXT Context);
KSTART_ROUTINE RatePollThread;
VOID PollDeviceRate(PDEVICE_CONTEXT Context);
VOID RatePollTick(PDEVICE_CONTEXT Context);
