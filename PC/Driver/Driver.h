#pragma once
// Halvex_UAC2: per-device context and the operations that the driver's source files share.
#include <ntddk.h>
#include <usb.h>
#include <usbdlib.h>
#include <wdf.h>
#include <wdfusb.h>

#include <halvex/ClientRecords.h>
#include <halvex/ControlRecords.h>

#include "ControlReply.h"
#include "Descriptors.h"
#include "EventLog.h"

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
    // The file whose handle registered the client, whose cleanup unregisters it, and the process that
    // opened that file: only requests of that process act on the client (a program may use a second
    // handle for its pending requests).
    WDFFILEOBJECT OwnerFile;
    ULONG OwnerProcess;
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

// The interface's sample clock as the capture packets show it (ClientCapture.cpp), so that a packet
// that was not transferred keeps its place as silence of the frames it would have carried. The part of
// a frame (16.16) that the clock has produced beyond the frames of the packets so far lies between Low
// and High; every packet received narrows the range, and a packet not transferred is sized from its
// middle. NextFrame is where the next URB continues the stream: a URB that starts elsewhere (the first,
// or one after the schedule resynchronised) starts from the whole range. BytesPerFrame is the capture
// side's sample frame (0: nothing to size).
struct CaptureClockEstimate
{
    LONGLONG Low;
    LONGLONG High;
    ULONG NextFrame;
    BOOLEAN Running;
    ULONG BytesPerFrame;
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
    // One capture URB's samples converted once, channel by channel, for every client to copy from
    // (ClientCapture.cpp); it lies in MixMemory behind the accumulator.
    LONG* CaptureStaging;
    size_t CaptureStagingBytes;
    // URBs of each side (0 capture, 1 playback) that the USB stack refused, one after another, since
    // the start or the side's latest URB that it took; at RefusedUrbLimit the side stops (StreamPump.cpp).
    ULONG RefusedUrbs[2];
    // Written by each start before it primes and by the pumps under PumpLock.
    CaptureClockEstimate CaptureClock;
} DEVICE_CONTEXT, *PDEVICE_CONTEXT;

WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, GetDeviceContext)

// ---- Driver and device lifecycle ----
extern "C" DRIVER_INITIALIZE DriverEntry;
EVT_WDF_OBJECT_CONTEXT_CLEANUP EvtDriverContextCleanup;
EVT_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS CreateDevice(PWDFDEVICE_INIT DeviceInit);
EVT_WDF_DEVICE_PREPARE_HARDWARE EvtDevicePrepareHardware;
EVT_WDF_DEVICE_RELEASE_HARDWARE EvtDeviceReleaseHardware;
EVT_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
EVT_WDF_DEVICE_D0_EXIT EvtDeviceD0Exit;
EVT_WDF_DEVICE_SURPRISE_REMOVAL EvtDeviceSurpriseRemoval;

// ---- Configuration descriptor ----
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS ReadConfigDescriptor(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) VOID FreeConfigDescriptor(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS ParseConfigDescriptor(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    ParseInterfaceDescriptor(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    ParseAudioControl(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    ParseAudioStreaming(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface);
// Whether a streaming setting's AS_GENERAL carries as many channels as the side's input terminal, from
// which the packets are sized; TRUE when either count is missing, for then nothing tells them apart.
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN
    SettingCarriesTerminalChannels(const StreamInterface& Side, const UCHAR* General);
// Channel counts as the descriptors give them (0 without the descriptor or the field).
_IRQL_requires_max_(DISPATCH_LEVEL) ULONG InputTerminalChannels(const StreamInterface& Side);
_IRQL_requires_max_(DISPATCH_LEVEL) ULONG SettingChannels(const UCHAR* General);

// ---- Queue and control codes ----
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS CreateDefaultQueue(WDFDEVICE Device);
EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
EVT_WDF_IO_QUEUE_IO_STOP EvtIoStop;
_IRQL_requires_(PASSIVE_LEVEL) ControlReply QueryStringDescriptor(WDFREQUEST Request, PDEVICE_CONTEXT Context,
                                                                  size_t OutputLength, UCHAR StringIndex);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply SendDeviceCommand(PDEVICE_CONTEXT Context, WDFREQUEST Request);

// wLength is 16 bits: a control code whose data stage would be longer is refused, never cut.
constexpr size_t MaximumControlTransferLength = 0xFFFF;

// A synchronous control transfer through the USB target; Request may be null (sent on the driver's own
// behalf), Length 0 means no data stage.
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    SendControlTransfer(PDEVICE_CONTEXT Context, WDFREQUEST Request, PWDF_USB_CONTROL_SETUP_PACKET Setup,
                        PVOID Buffer, size_t Length, PULONG Transferred);
// The answer of a control code after its transfer: STATUS_END_OF_FILE hands it to the device command,
// another failure answers with that status, success with Information.
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    TransferReply(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information);
// Answers a control code with the data stage of one IN control transfer read into its output buffer:
// the output must hold at least a byte, and one longer than a control transfer carries is refused.
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    ControlReadReply(PDEVICE_CONTEXT Context, WDFREQUEST Request, PWDF_USB_CONTROL_SETUP_PACKET Setup);
// A buffered reply's byte count is what the I/O manager copies back into a caller's output buffer, so a
// count that a code takes from its input (or the device command's 1) may not reach past that buffer.
// Without an output buffer nothing is copied back and the count stands as it is.
_IRQL_requires_max_(DISPATCH_LEVEL) ULONG_PTR ReplyLengthWithin(WDFREQUEST Request, ULONG_PTR Count);

// Handlers of the codes that run under IoctlLock. Each returns its answer for the dispatch to complete
// the request with, but the attachment's, which completes its request or leaves it pending.
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleGetProductId(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleSetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleReadStateBlock(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleVendorWrite(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleVendorRead(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleGetChannelName(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleGetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleGetUrbSettings(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleSetFramesPerUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleGetClientCount(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleGetSampleRateRanges(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleGetSampleRate(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleSetSampleRate(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleGetChannelMasks(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply HandleRegisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) ControlReply
    HandleUnregisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(PASSIVE_LEVEL) VOID
    HandleAttachBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength);

// ---- Sample rate ----
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS QueryClockSampleRate(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    SetClockSampleRate(PDEVICE_CONTEXT Context, const SetSampleRateRequest& Request);

// ---- Registry tuning values ----
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS ReadDebugSettings();
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS ReadUrbSettings(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS ReadSamplesPerBuffer(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS WriteSamplesPerBuffer(PDEVICE_CONTEXT Context, USHORT Value);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS WriteFramesPerUrb(PDEVICE_CONTEXT Context, UCHAR Value);

// The driver-wide debug values of the Parameters key, as the latest hardware preparation read them.
struct DebugSettings
{
    ULONG DebugControlWord;
    ULONG DebugDIRampChannel;
    ULONG DebugDORampChannel;
};
extern DebugSettings DriverDebugSettings;

// ---- Streaming clients ----
_IRQL_requires_max_(DISPATCH_LEVEL) ULONG CountClients(PDEVICE_CONTEXT Context);
// The client belongs to the file and the process of Request.
_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS
    RegisterClient(PDEVICE_CONTEXT Context, const RegisterClientRequest& Registration, WDFREQUEST Request,
                   ULONG* ClientId);
_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS
    AttachClientBuffer(PDEVICE_CONTEXT Context, const AttachBufferRequest& Attach, WDFREQUEST Request,
                       size_t Length);
// STATUS_INVALID_PARAMETER, and nothing changes, when the client belongs to another process than
// Request's; an id that names no client succeeds.
_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS
    UnregisterClient(PDEVICE_CONTEXT Context, ULONG ClientId, WDFREQUEST Request);
// The process that issued the request.
_IRQL_requires_max_(DISPATCH_LEVEL) ULONG RequestorProcess(WDFREQUEST Request);
// Whether ClientId names a client of another process than Request's.
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN
    ClientOfOtherProcess(PDEVICE_CONTEXT Context, ULONG ClientId, WDFREQUEST Request);
// The file's last handle has closed: its clients are unregistered, the last first.
EVT_WDF_FILE_CLEANUP EvtFileCleanup;
_IRQL_requires_max_(DISPATCH_LEVEL) VOID UnregisterExclusiveClients(PDEVICE_CONTEXT Context);
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN HasOtherExclusiveClient(PDEVICE_CONTEXT Context, ULONG ClientId);
_IRQL_requires_(DISPATCH_LEVEL) ClientSlot* FindClientSlot(PDEVICE_CONTEXT Context, ULONG ClientId);
_IRQL_requires_(DISPATCH_LEVEL) VOID RemoveClientSlot(PDEVICE_CONTEXT Context, ULONG ClientId);
EVT_WDF_REQUEST_CANCEL EvtAttachRequestCancel;
// The table takes clients from the entry into D0 on; the queue's stop and the exit from D0 close it,
// so that a request still on its way in is refused instead of being held past the unregistration.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID OpenClientTable(PDEVICE_CONTEXT Context);
// Closes the table and unregisters every client, the last first. Returns TRUE when Request was a
// client's attach or half request at its unregistration: it is then completed (by the unregistration
// or by its cancel routine) and must not be touched again.
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN CloseClientTable(PDEVICE_CONTEXT Context, WDFREQUEST Request);

// ---- Buffer halves ----
_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS ArmHalfRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(DISPATCH_LEVEL) VOID StartClient(PDEVICE_CONTEXT Context, ClientSlot* Slot, ULONG Half);
_IRQL_requires_(DISPATCH_LEVEL) VOID RealignClient(PDEVICE_CONTEXT Context, ClientSlot* Slot);
_IRQL_requires_(DISPATCH_LEVEL) VOID CompleteHalfRequest(ClientSlot* Slot, ULONG Half);
EVT_WDF_REQUEST_CANCEL EvtHalfRequestCancel;
// Requests that left the table while pending; the caller holds ClientLock exclusive throughout.
_IRQL_requires_(DISPATCH_LEVEL) VOID DetachRequestLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request);
_IRQL_requires_(DISPATCH_LEVEL) BOOLEAN ForgetDetachedLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request);
// Ends a request that the caller has taken out of the table: completes it unless its cancel routine
// has claimed it; a claimed request is kept as detached, so that the queue's stop callback can still
// acknowledge it (EndDetachedRequestsLocked) and its cancel routine still find it.
_IRQL_requires_(DISPATCH_LEVEL) VOID
    EndHeldRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information);
// Ends the detached requests that are still cancelable and acknowledges Stopping when its cancel
// routine has claimed it; returns TRUE when Stopping was detached.
_IRQL_requires_(DISPATCH_LEVEL) BOOLEAN
    EndDetachedRequestsLocked(PDEVICE_CONTEXT Context, WDFREQUEST Stopping);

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
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS StartStreamingLocked(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS StartStreaming(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS StopStreaming(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    SelectStreamingSetting(StreamInterface* Side, PUSB_INTERFACE_DESCRIPTOR Setting);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS InitializeStreamLocks(WDFDEVICE Device, PDEVICE_CONTEXT Context);

_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS
    ComputeIsocSizes(PDEVICE_CONTEXT Context, const StreamInterface& Side, PISOC_CONTEXT Isoc);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS
    CreateIsocRequest(PDEVICE_CONTEXT Context, const StreamInterface& Side, WDFREQUEST* Request);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS CreatePlaybackPool(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS CreateCapturePool(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS CreateDpcPool(PDEVICE_CONTEXT Context);
// The mix accumulator and, when capture can stream, the capture staging behind it, in one memory object.
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS AllocateMixAccumulator(PDEVICE_CONTEXT Context);
// The staging that one capture URB of these sizes needs for any channel layout: a 32-bit sample for
// every byte of the URB's buffer.
_IRQL_requires_max_(DISPATCH_LEVEL) size_t CaptureStagingBytesFor(const ISOC_CONTEXT& Sizes);
// Deletes what a start made; the caller has made sure that no URB is in flight and no pump runs.
_IRQL_requires_(PASSIVE_LEVEL) VOID FreeStreamPools(PDEVICE_CONTEXT Context);
// The pools are taken from and given back to under PoolLock, oldest first. A capture request is one
// that completed (one whose send failed waits for TakeUnsentRequest).
_IRQL_requires_max_(DISPATCH_LEVEL) WDFREQUEST TakeCaptureRequest(PDEVICE_CONTEXT Context);
_IRQL_requires_max_(DISPATCH_LEVEL) WDFREQUEST TakePlaybackRequest(PDEVICE_CONTEXT Context);
_IRQL_requires_max_(DISPATCH_LEVEL) WDFREQUEST TakeUnsentRequest(WDFCOLLECTION Pool);
_IRQL_requires_max_(DISPATCH_LEVEL) WDFDPC TakeStreamDpc(PDEVICE_CONTEXT Context);
// FALSE when the item could not be added (it then belongs to the caller).
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN ReturnToPool(WDFCOLLECTION Pool, WDFOBJECT Item);
// Frames per channel that MixBuffer holds for one URB. The accumulator is kept channel by channel:
// channel c's value of frame f is MixBuffer[c * MixFramesPerUrb + f], so that a client's channel is
// added in one run.
_IRQL_requires_max_(DISPATCH_LEVEL) ULONG MixFramesPerUrb(const DEVICE_CONTEXT* Context);

_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS
    SubmitCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame);
// Recording: whether the event log records, read once per pump.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    FillPlaybackUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame,
                    BOOLEAN Recording = EventLogRecording());
_IRQL_requires_max_(DISPATCH_LEVEL) NTSTATUS
    SubmitPlaybackUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    ConvertPlaybackSamples(PDEVICE_CONTEXT Context, ULONG Frames, ULONG SubslotSize, PUCHAR Destination);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID PumpStream(PDEVICE_CONTEXT Context);
EVT_WDF_DPC EvtStreamDpc;
EVT_WDF_REQUEST_COMPLETION_ROUTINE EvtCaptureUrbCompletion;
EVT_WDF_REQUEST_COMPLETION_ROUTINE EvtPlaybackUrbCompletion;
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN IsCaptureStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus);
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN IsPlaybackStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus);
// Ends one unit of stream activity (an URB's completion or a pump); wakes a waiting stop at the last.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID EndStreamActivity(PDEVICE_CONTEXT Context, volatile LONG* Count);

// The packet sizing and the mix of one playback URB without the request around it: the pump and the
// benchmark call it with the URB and buffer of an ISOC_CONTEXT.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    FillPlaybackPackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, ULONG Frame,
                        BOOLEAN Recording = EventLogRecording());

// ---- Client capture, mix and position tracking ----
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    DistributeCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, BOOLEAN Recording);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID DistributeCapturePackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc,
                                                                  BOOLEAN Recording = EventLogRecording());
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    MixPlayback(PDEVICE_CONTEXT Context, ULONG Frames, ULONG UrbFrame, BOOLEAN Recording);
// A boundary stamp of a side: the capture stamp lies 3 URBs of frames after its URB's start frame, the
// playback stamp at its URB's start frame, each plus the whole milliseconds of the sample's index.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    StampHalfBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG UrbFrame, ULONG SampleIndex);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID
    StampPlaybackBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG UrbFrame, ULONG SampleIndex);

// ---- Measured-rate polling ----
_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS StartRatePollThread(PDEVICE_CONTEXT Context);
_IRQL_requires_(PASSIVE_LEVEL) VOID StopRatePollThread(PDEVICE_CONTEXT Context);
KSTART_ROUTINE RatePollThread;
_IRQL_requires_(PASSIVE_LEVEL) VOID PollDeviceRate(PDEVICE_CONTEXT Context);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID RatePollTick(PDEVICE_CONTEXT Context);
