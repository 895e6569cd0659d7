/*
 * Keeps the host controller's isochronous schedule for URBs sent to isochronous pipes. Submit
 * validates a URB into a pooled Transfer while it is off every list, schedules it under mutex_ and
 * splices it onto transfers_. The bus clock calls Tick each microframe; it serves due packets
 * through the function and takes transfers whose frames have ended. Taken transfers are chained
 * through nextTaken and delivered outside mutex_: Deliver writes the URB's statuses, unpins its
 * memory, runs the driver's completion routine and moves the node to spare_. Immediate transfers
 * are delivered by a posted task, and CompleteNow delivers on the calling thread and then waits
 * for matching deliveries running elsewhere.
 */
#include "Isochronous.h"

#include <algorithm>
#include <chrono>

#include <vq/kmdf/UsbFunction.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Pnp.h"
#include "Processors.h"

namespace vq::kmdf::detail
{
namespace
{
// Upper bound on packets per URB; Validate refuses a larger count with
// USBD_STATUS_INVALID_PARAMETER.
constexpr ULONG MostPackets = 1024;

// Whole frames of eight microframes spanned by the packets, rounded up: 5 packets at interval 2
// take 10 microframes, and (10 + 7) / 8 gives 2 frames. The product is taken in 64 bits so that it
// cannot overflow.
uint64_t FramesOf(uint32_t packets, uint32_t interval)
{
    return (static_cast<uint64_t>(packets) * interval + 7) / 8;
}
} // namespace

Isochronous::Isochronous(BusClock& clock, Processors& processors) : clock_(clock), processors_(processors)
{
    // The listener captures this, so the destructor removes it before any member is destroyed.
    listener_ = clock_.AddListener([this](uint64_t microframe) { Tick(microframe); });
}

Isochronous::~Isochronous()
{
    // Removing the listener first stops Tick; any transfer still listed after that ends the
    // process through Fail.
    clock_.RemoveListener(listener_);
    std::lock_guard lock(mutex_);
    if (!transfers_.empty())
        Fail("the bus went away with %zu isochronous URB(s) in flight", transfers_.size());
}

// Caller holds mutex_. Reuses the front node of spare_, creating one when spare_ is empty; the
// node stays in spare_ and the caller moves it out through its self iterator.
Isochronous::Transfer& Isochronous::NewTransferLocked()
{
    if (spare_.empty())
    {
        spare_.emplace_back();
        // A list splice keeps iterators valid, so a node can be moved between lists through self
        // without any search.
        spare_.back().self = std::prev(spare_.end());
    }
    Transfer& t = spare_.front();
    // A fresh transfer that keeps its node and the room of its packet lengths.
    std::vector<uint32_t> lengths = std::move(t.info.lengths);
    lengths.clear();
    const auto self = t.self;
    // Assigning Transfer{} clears every field, so self and the lengths vector are saved first and
    // put back afterwards.
    t = Transfer{};
    t.self = self;
    t.info.lengths = std::move(lengths);
    return t;
}

void Isochronous::RecycleLocked(Transfer& t)
{
    // Caller holds mutex_; the node goes to the front of spare_, where NewTransferLocked takes the
    // next one.
    spare_.splice(spare_.begin(), transfers_, t.self);
}

bool Isochronous::Submit(RequestObject& request, UsbPipeObject& pipe, URB* urb, size_t urbCapacity,
                         NTSTATUS& status)
{
    // The transfer is prepared in a list of its own, off the schedule, and joins it in one splice.
    std::list<Transfer> staging;
    {
        std::lock_guard lock(mutex_);
        Transfer& fresh = NewTransferLocked();
        // Out of both lists, the half-filled transfer cannot be seen by Tick or TakeLocked while
        // Validate runs without the mutex.
        staging.splice(staging.end(), spare_, fresh.self);
    }
    Transfer& t = staging.front();
    // Breaches end the process through Fail; refusals only mark the transfer immediate.
    Validate(t, request, pipe, urb, urbCapacity);

    std::unique_lock lock(mutex_);
    if (!ScheduleLocked(t, status))
    {
        // The request was never scheduled, so no completion runs for it and the node goes straight
        // back to spare_.
        spare_.splice(spare_.begin(), staging, t.self);
        return false;
    }
    // Read before the splice and the unlock: once t is listed and unlocked, Tick or a cancel may
    // deliver and recycle it.
    const uint64_t sequence = t.info.sequence;
    const bool immediate = t.immediate;
    transfers_.splice(transfers_.end(), staging, t.self);
    lock.unlock();
    // Tick never takes immediate transfers, so only this posted delivery completes them.
    if (immediate)
        DeliverSoon(sequence);
    status = STATUS_SUCCESS;
    return true;
}

void Isochronous::Validate(Transfer& t, RequestObject& request, UsbPipeObject& pipe, URB* urb,
                           size_t urbCapacity)
{
    // This check comes before any field of the URB is read.
    if (urbCapacity < sizeof(_URB_ISOCH_TRANSFER))
        Fail("WdfRequestSend: the URB's memory (%zu bytes) cannot hold an isochronous URB", urbCapacity);
    auto& iso = urb->UrbIsochronousTransfer;
    const bool isochronous = iso.Hdr.Function == URB_FUNCTION_ISOCH_TRANSFER;
    // The struct already holds one packet descriptor, so each further descriptor's size of memory
    // adds one more packet.
    const size_t packetRoom =
        1 + (urbCapacity - sizeof(_URB_ISOCH_TRANSFER)) / sizeof(USBD_ISO_PACKET_DESCRIPTOR);
    if (iso.Hdr.Length > urbCapacity)
        Fail("WdfRequestSend: the URB's length (%u) is beyond the %zu bytes of its memory", iso.Hdr.Length,
             urbCapacity);
    if (isochronous && iso.NumberOfPackets > packetRoom)
        Fail("WdfRequestSend: the URB has %lu packets but its memory holds %zu",
             static_cast<unsigned long>(iso.NumberOfPackets), packetRoom);

    t.request = &request;
    t.handle = static_cast<WDFREQUEST>(request.Handle());
    t.target = static_cast<WDFIOTARGET>(pipe.target->Handle());
    t.node = pipe.iface->usb->node;
    t.pipe = &pipe;
    t.in = pipe.IsIn();
    t.maxPacket = pipe.MaxPacket();
    t.urb = urb;
    t.urbLength = iso.Hdr.Length;
    t.info.endpoint = pipe.endpoint.bEndpointAddress;
    t.info.packets = isochronous ? iso.NumberOfPackets : 0;
    t.info.packetInterval = pipe.PacketInterval();
    // The MDL's address is used when an MDL is given, otherwise the plain TransferBuffer.
    t.buffer = static_cast<uint8_t*>(iso.TransferBufferMDL != nullptr
                                         ? MdlAddress(iso.TransferBufferMDL, "WdfRequestSend")
                                         : iso.TransferBuffer);
    t.bufferLength = iso.TransferBufferLength;

    // What the USB stack refuses completes soon with its status; nothing of it reaches the function.
    auto refuse = [&t](uint32_t usbd) {
        t.immediate = true;
        t.status = static_cast<uint32_t>(STATUS_INVALID_PARAMETER);
        t.usbdStatus = usbd;
    };
    const uint32_t interval = t.info.packetInterval;
    const uint32_t packets = t.info.packets;
    // For an interval below 8, the packets must fill whole frames: at interval 2 a frame holds 4
    // packets, so a count of 6 is refused while 8 is accepted.
    if (!isochronous)
        refuse(static_cast<uint32_t>(USBD_STATUS_INVALID_URB_FUNCTION));
    else if (iso.PipeHandle != static_cast<USBD_PIPE_HANDLE>(pipe.Handle()))
        refuse(static_cast<uint32_t>(USBD_STATUS_INVALID_PIPE_HANDLE));
    else if (iso.Hdr.Length < GET_ISO_URB_SIZE(packets) || !pipe.IsIsochronous() ||
             ((iso.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) != t.in || packets == 0 ||
             packets > MostPackets || (interval < 8 && packets % (8 / interval) != 0) ||
             (t.buffer == nullptr && t.bufferLength != 0))
        refuse(static_cast<uint32_t>(USBD_STATUS_INVALID_PARAMETER));
    else
    {
        // Only accepted URBs with a nonempty buffer are checked for live memory.
        if (t.bufferLength != 0 && !IsLiveBuffer(t.buffer, t.bufferLength, request.liveBuffer))
            Fail("WdfRequestSend: the URB's transfer buffer (%p, %lu bytes) is not live memory of the driver "
                 "(freed, or not from pool, a memory object or a context)",
                 static_cast<void*>(t.buffer), static_cast<unsigned long>(t.bufferLength));
        for (uint32_t i = 0; i < packets && !t.immediate; ++i)
        {
            const auto& packet = t.Packet(i);
            // A packet's room ends at the next packet's offset, or at the buffer's end for the
            // last one. For IN, with a buffer of 100 bytes and offsets 0 and 40, the rooms are 40
            // and 60. For OUT, only the packet's own Length is checked, against the buffer and
            // maxPacket.
            const ULONG end = i + 1 < packets ? t.Packet(i + 1).Offset : t.bufferLength;
            const bool fits =
                t.in ? packet.Offset < t.bufferLength && end >= packet.Offset && end <= t.bufferLength
                     : packet.Offset <= t.bufferLength && packet.Length <= t.bufferLength - packet.Offset &&
                           packet.Length <= t.maxPacket;
            if (!fits)
                refuse(static_cast<uint32_t>(USBD_STATUS_INVALID_PARAMETER));
        }
        // InUse reports overlaps with the buffer only while it is pinned, which needs an accepted
        // URB and a nonempty buffer.
        t.bufferPinned = !t.immediate && t.bufferLength != 0;
    }
}

// Caller holds mutex_, and node->mutex is taken inside it, so the lock order is mutex_ first, then
// the node's mutex.
bool Isochronous::ScheduleLocked(Transfer& t, NTSTATUS& status)
{
    {
        std::lock_guard nodeLock(t.node->mutex);
        if (t.node->removed || t.pipe->closing)
        {
            status = STATUS_INVALID_DEVICE_STATE;
            return false;
        }
    }
    auto& iso = t.urb->UrbIsochronousTransfer;
    // Refused transfers get a sequence too, because DeliverSoon finds its transfer by sequence.
    t.info.sequence = nextSequence_++;
    const uint64_t now = clock_.Microframe();
    t.info.submittedMicroframe = now;
    const uint32_t interval = t.info.packetInterval;
    const uint32_t packets = t.info.packets;
    if (!t.immediate)
    {
        const uint64_t frame = now / 8;
        uint64_t startFrame = frame + 1;
        // ASAP starts at the latest end frame of other scheduled transfers on the pipe, and no
        // earlier than the next frame. At microframe 100 (frame 12) the start is 13; if another
        // transfer ends at microframe 128, the start is 16. The chosen frame is written back into
        // the URB.
        if ((iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0)
        {
            for (const Transfer& other : transfers_)
                if (other.pipe == t.pipe && !other.immediate && !other.delivering)
                    startFrame = std::max(startFrame, other.endMicroframe / 8);
            iso.StartFrame = static_cast<ULONG>(startFrame);
        }
        else
        {
            // The difference is read as signed 32-bit, so a StartFrame that has wrapped still
            // counts as near. A start more than USBD_ISO_START_FRAME_RANGE away either way, or
            // before frame 0, fails with USBD_STATUS_BAD_START_FRAME.
            const auto ahead = static_cast<int32_t>(iso.StartFrame - static_cast<uint32_t>(frame));
            if (ahead > USBD_ISO_START_FRAME_RANGE || ahead < -USBD_ISO_START_FRAME_RANGE ||
                static_cast<int64_t>(frame) + ahead < 0)
            {
                t.immediate = true;
                t.status = static_cast<uint32_t>(STATUS_UNSUCCESSFUL);
                t.usbdStatus = static_cast<uint32_t>(USBD_STATUS_BAD_START_FRAME);
            }
            else
                startFrame = static_cast<uint64_t>(static_cast<int64_t>(frame) + ahead);
        }
        t.info.startFrame = iso.StartFrame;
        t.startMicroframe = startFrame * 8;
        // Start 13 with 5 packets at interval 2 gives (13 + 2) * 8 = microframe 120.
        t.endMicroframe = (startFrame + FramesOf(packets, interval)) * 8;
    }
    if (!t.immediate)
    {
        for (uint32_t i = 0; i < packets; ++i)
        {
            auto& packet = t.Packet(i);
            // IN lengths start at zero until served; OUT lengths are copied into info for the
            // function.
            if (t.in)
                packet.Length = 0;
            else
                t.info.lengths.push_back(packet.Length);
            packet.Status = USBD_STATUS_SUCCESS;
            // A packet whose microframe has begun already can no longer be scheduled.
            if (t.startMicroframe + static_cast<uint64_t>(i) * interval < now)
            {
                packet.Status = USBD_STATUS_ISO_NA_LATE_USBPORT;
                // Late packets form a prefix, because their microframes rise with the index, so
                // next ends just past the last late one.
                t.next = i + 1;
            }
        }
        // When every packet is late, the URB fails as a whole without reaching the function.
        if (t.next == packets)
        {
            t.immediate = true;
            t.status = static_cast<uint32_t>(STATUS_UNSUCCESSFUL);
            t.usbdStatus = static_cast<uint32_t>(USBD_STATUS_ISOCH_REQUEST_FAILED);
        }
        else
            t.fault = t.node->function.IsochronousSubmitted(t.info);
    }
    // Immediate transfers are pinned as well; the pin holds until Deliver clears it.
    t.pinned = true;
    t.bufferPinned = t.bufferPinned && !t.immediate;
    return true;
}

void Isochronous::DeliverSoon(uint64_t sequence)
{
    processors_.Post([this, sequence] {
        Transfer* taken;
        {
            std::lock_guard lock(mutex_);
            // Finds nothing when the transfer was taken first, for example by CompleteNow;
            // DeliverChain then does nothing.
            taken = TakeLocked([sequence](const Transfer& t) { return t.info.sequence == sequence; });
        }
        DeliverChain(taken);
    });
}

// Caller holds mutex_. Each match that is not yet delivering is marked and chained in list order;
// marked transfers are skipped by Tick, Cancel and later takes, so each transfer is delivered
// once.
template <typename Match> Isochronous::Transfer* Isochronous::TakeLocked(const Match& match)
{
    Transfer* first = nullptr;
    Transfer** link = &first;
    for (Transfer& t : transfers_)
    {
        if (t.delivering || !match(t))
            continue;
        t.delivering = true;
        t.nextTaken = nullptr;
        *link = &t;
        link = &t.nextTaken;
    }
    return first;
}

void Isochronous::Tick(uint64_t microframe)
{
    Transfer* done;
    {
        std::lock_guard lock(mutex_);
        for (Transfer& t : transfers_)
        {
            if (t.immediate || t.delivering)
                continue;
            const uint32_t interval = t.info.packetInterval;
            while (t.next < t.info.packets)
            {
                const uint64_t at = t.startMicroframe + static_cast<uint64_t>(t.next) * interval;
                if (at >= microframe)
                    break;
                // A packet due at microframe at is served when the tick reports at + 1. With start
                // 104, interval 1 and a tick of 106, packet 0 (at 104) is marked late, packet 1
                // (at 105) is served, and packet 2 waits. Under a fault the packets are only
                // skipped.
                if (at + 1 == microframe && !t.fault)
                    Serve(t, t.next, at);
                else if (!t.fault)
                    t.Packet(t.next).Status = USBD_STATUS_ISO_NOT_ACCESSED_LATE; // the clock jumped past it
                ++t.next;
            }
        }
        // Takes the scheduled transfers whose last frame has ended.
        done = TakeLocked(
            [microframe](const Transfer& t) { return !t.immediate && t.endMicroframe <= microframe; });
    }
    // In stepped mode the processors are held during delivery, then released and drained.
    const bool stepped = clock_.GetMode() == BusClock::Mode::Stepped;
    if (stepped)
        processors_.Hold();
    else if (done != nullptr)
    {
        // The host controller's completions reach the serving processors in turn, an idle one first,
        // so that the DPCs they queue run on each of them.
        SetThreadProcessor(processors_.NextInterruptProcessor());
    }
    DeliverChain(done);
    if (stepped)
        processors_.ReleaseAndDrain();
}
void Isochronous::Serve(Transfer& t, uint32_t index, uint64_t microframe)
{
    auto& packet = t.Packet(index);
    UsbFunction& function = t.node->function;
    if (t.in)
    {
        const ULONG end = index + 1 < t.info.packets ? t.Packet(index + 1).Offset : t.bufferLength;
        // The room is limited by the next packet's offset and by maxPacket: offsets 0 and 200 with
        // maxPacket 192 give 192. A reported length of 300 is then cut to 192.
        const ULONG capacity = std::min<ULONG>(end - packet.Offset, t.maxPacket);
        auto result =
            function.IsochronousPacket(t.info.endpoint, microframe, t.buffer + packet.Offset, capacity);
        packet.Length = std::min<ULONG>(result.length, capacity);
        packet.Status = static_cast<USBD_STATUS>(result.usbdStatus);
    }
    else
    {
        // OUT sends the Length that Validate checked against the buffer and maxPacket.
        auto result =
            function.IsochronousPacket(t.info.endpoint, microframe, t.buffer + packet.Offset, packet.Length);
        packet.Status = static_cast<USBD_STATUS>(result.usbdStatus);
    }
}

void Isochronous::DeliverChain(Transfer* first)
{
    while (first != nullptr)
    {
        // Read first: the delivered transfer is kept for the next send.
        Transfer* next = first->nextTaken;
        Deliver(*first);
        first = next;
    }
}

void Isochronous::Deliver(Transfer& t)
{
    auto& iso = t.urb->UrbIsochronousTransfer;
    uint32_t status = t.status;
    uint32_t usbd = t.usbdStatus;
    // A URB that failed as a whole carries its status in every packet it did not serve.
    const uint32_t first = t.fault ? 0 : t.next;
    if (t.fault)
    {
        status = t.fault->status;
        usbd = t.fault->usbdStatus;
    }
    // An immediate transfer keeps the statuses of packets before next, whether served or late; the
    // rest take usbd.
    if (t.fault || t.immediate)
        for (uint32_t i = first; i < t.info.packets; ++i)
        {
            t.Packet(i).Status = static_cast<USBD_STATUS>(usbd);
            if (t.in)
                t.Packet(i).Length = 0;
        }
    // Every failed packet counts, late ones included.
    ULONG errors = 0;
    for (uint32_t i = 0; i < t.info.packets; ++i)
        if (!USBD_SUCCESS(t.Packet(i).Status))
            ++errors;
    if (!t.fault && !t.immediate)
    {
        // A scheduled transfer without a fault fails as a whole only when every packet failed.
        const bool allFailed = errors == t.info.packets;
        status = allFailed ? static_cast<uint32_t>(STATUS_UNSUCCESSFUL) : 0;
        usbd = allFailed ? static_cast<uint32_t>(USBD_STATUS_ISOCH_REQUEST_FAILED) : 0;
    }
    iso.Hdr.Status = static_cast<USBD_STATUS>(usbd);
    iso.ErrorCount = errors;
    {
        // From here the completion routine may free the URB and its buffer.
        std::lock_guard lock(mutex_);
        t.pinned = false;
        t.bufferPinned = false;
    }
    t.node->function.IsochronousCompleted(t.info, status, usbd, clock_.Microframe());

    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine;
    WDFCONTEXT context;
    WDF_REQUEST_COMPLETION_PARAMS* params;
    {
        // The outcome is stored in the request's SentState under sentMutex, and the routine is
        // called after the lock is released.
        std::lock_guard lock(t.request->sentMutex);
        SentState& sent = *t.request->sent;
        sent.phase = SentState::Phase::Completed;
        sent.status = static_cast<NTSTATUS>(status);
        WDF_REQUEST_COMPLETION_PARAMS_INIT(&sent.params);
        sent.params.Type = WdfRequestTypeUsb;
        sent.params.IoStatus.Status = static_cast<NTSTATUS>(status);
        sent.params.IoStatus.Information = 0;
        sent.usb = {};
        sent.usb.UsbdStatus = static_cast<USBD_STATUS>(usbd);
        sent.usb.Type = WdfUsbRequestTypePipeUrb;
        sent.usb.Parameters.PipeUrb.Buffer = sent.urbMemory;
        sent.params.Parameters.Usb.Completion = &sent.usb;
        routine = sent.routine;
        context = sent.context;
        params = &sent.params;
    }
    const WDFREQUEST handle = t.handle;
    const WDFIOTARGET target = t.target;
    if (routine != nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            // The routine runs at DISPATCH_LEVEL, and its time is added to the dispatch time.
            IrqlScope dispatch(DISPATCH_LEVEL, "EvtRequestCompletionRoutine");
            routine(handle, target, params, context);
        }
        AddDispatchTime(std::chrono::steady_clock::now() - start);
    }
    bool waiters;
    {
        std::lock_guard lock(mutex_);
        // The node is recycled only after the routine returns, so Busy and CompleteNow's wait
        // still see the transfer until then.
        RecycleLocked(t);
        waiters = deliveredWaiters_ > 0;
    }
    // Notifies only when a CompleteNow is waiting.
    if (waiters)
        delivered_.notify_all();
}

template <typename Match>
void Isochronous::CompleteNow(const Match& match, uint32_t status, uint32_t usbdStatus)
{
    Transfer* taken;
    {
        std::lock_guard lock(mutex_);
        taken = TakeLocked(match);
    }
    for (Transfer* t = taken; t != nullptr; t = t->nextTaken)
    {
        // Transfers already immediate keep their own status. The fault is cleared so that it does
        // not override the forced status.
        if (!t->immediate)
        {
            t->immediate = true;
            t->status = status;
            t->usbdStatus = usbdStatus;
            t->fault.reset();
        }
    }
    {
        // Matches are delivered on this thread at DISPATCH_LEVEL.
        IrqlScope dispatch(DISPATCH_LEVEL, "the bus's cancellation");
        DeliverChain(taken);
    }
    std::unique_lock lock(mutex_);
    ++deliveredWaiters_;
    // Also waits for matching transfers that Tick or a posted task is still delivering; Deliver's
    // notify wakes this wait.
    delivered_.wait(lock, [&] {
        return std::none_of(transfers_.begin(), transfers_.end(),
                            [&](const Transfer& t) { return t.delivering && match(t); });
    });
    --deliveredWaiters_;
}

bool Isochronous::Cancel(const RequestObject& request)
{
    std::unique_lock lock(mutex_);
    for (Transfer& t : transfers_)
    {
        // A transfer already delivering cannot be cancelled; if no other transfer matches, the
        // result is false.
        if (t.request != &request || t.delivering)
            continue;
        const bool wasImmediate = t.immediate;
        if (!wasImmediate)
        {
            t.immediate = true;
            t.status = static_cast<uint32_t>(STATUS_CANCELLED);
            t.usbdStatus = static_cast<uint32_t>(USBD_STATUS_CANCELED);
            t.fault.reset();
        }
        const uint64_t sequence = t.info.sequence;
        lock.unlock();
        // An immediate transfer already has a delivery posted, so none is added, though the result
        // is still true.
        if (!wasImmediate)
            DeliverSoon(sequence);
        return true;
    }
    return false;
}

void Isochronous::CancelPipe(UsbPipeObject& pipe)
{
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_, which ScheduleLocked holds while it checks closing, so any Submit
        // scheduled after this is refused.
        pipe.closing = true;
    }
    CompleteNow([&pipe](const Transfer& t) { return t.pipe == &pipe; },
                static_cast<uint32_t>(STATUS_CANCELLED), static_cast<uint32_t>(USBD_STATUS_CANCELED));
}

void Isochronous::DeviceGone(const DeviceNode& node)
{
    // Completes the node's transfers with STATUS_NO_SUCH_DEVICE and waits for those completing
    // elsewhere.
    CompleteNow([&node](const Transfer& t) { return t.node == &node; },
                static_cast<uint32_t>(STATUS_NO_SUCH_DEVICE), static_cast<uint32_t>(USBD_STATUS_DEVICE_GONE));
}

void Isochronous::Purge(const DeviceNode& node)
{
    // Completes the node's transfers with STATUS_CANCELLED and waits for those completing
    // elsewhere.
    CompleteNow([&node](const Transfer& t) { return t.node == &node; },
                static_cast<uint32_t>(STATUS_CANCELLED), static_cast<uint32_t>(USBD_STATUS_CANCELED));
}

bool Isochronous::Busy(const UsbPipeObject& pipe)
{
    std::lock_guard lock(mutex_);
    // Transfers stay listed until their completion routine returns, so a pipe stays busy through
    // its completion.
    return std::any_of(transfers_.begin(), transfers_.end(),
                       [&pipe](const Transfer& t) { return t.pipe == &pipe; });
}

bool Isochronous::InUse(const void* address, size_t size)
{
    const auto start = reinterpret_cast<uintptr_t>(address);
    // A size of zero counts as one byte, so a single address still matches. Ranges are half-open:
    // 0x100 with size 0x10 overlaps a buffer at 0x108, but not one at 0x110.
    const uintptr_t end = start + (size == 0 ? 1 : size);
    auto overlaps = [start, end](const void* used, size_t length) {
        const auto from = reinterpret_cast<uintptr_t>(used);
        return from < end && start < from + length;
    };
    std::lock_guard lock(mutex_);
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return (t.pinned && overlaps(t.urb, t.urbLength)) ||
               (t.bufferPinned && overlaps(t.buffer, t.bufferLength));
    });
}

} // namespace vq::kmdf::detail
