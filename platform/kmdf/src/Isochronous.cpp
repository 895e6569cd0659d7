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
constexpr ULONG MostPackets = 1024;

uint64_t FramesOf(uint32_t packets, uint32_t interval)
{
    return (static_cast<uint64_t>(packets) * interval + 7) / 8;
}
} // namespace

struct Isochronous::Transfer
{
    RequestObject* request = nullptr;
    WDFREQUEST handle = nullptr;
    WDFIOTARGET target = nullptr;
    DeviceNode* node = nullptr;
    const UsbPipeObject* pipe = nullptr;
    bool in = false;
    ULONG maxPacket = 0;
    URB* urb = nullptr;
    size_t urbLength = 0; // as pinned
    uint8_t* buffer = nullptr;
    ULONG bufferLength = 0;
    bool bufferPinned = false;
    IsochronousTransfer info;
    uint64_t startMicroframe = 0;
    uint64_t endMicroframe = 0;
    uint32_t next = 0; // the next packet to serve
    std::optional<IsochronousFault> fault;
    // A URB that ends without waiting for its frames (refused, all late, cancelled).
    bool immediate = false;
    uint32_t status = 0;
    uint32_t usbdStatus = 0;

    USBD_ISO_PACKET_DESCRIPTOR& Packet(uint32_t i) { return urb->UrbIsochronousTransfer.IsoPacket[i]; }
};

Isochronous::Isochronous(BusClock& clock, Processors& processors) : clock_(clock), processors_(processors)
{
    listener_ = clock_.AddListener([this](uint64_t microframe) { Tick(microframe); });
}

Isochronous::~Isochronous()
{
    clock_.RemoveListener(listener_);
    std::lock_guard lock(mutex_);
    if (!transfers_.empty())
        Fail("the bus went away with %zu isochronous URB(s) in flight", transfers_.size());
}

bool Isochronous::Submit(RequestObject& request, UsbPipeObject& pipe, URB* urb, size_t urbCapacity,
                         NTSTATUS& status)
{
    DeviceNode& node = *pipe.iface->usb->node;
    if (urbCapacity < sizeof(_URB_ISOCH_TRANSFER))
        Fail("WdfRequestSend: the URB's memory (%zu bytes) cannot hold an isochronous URB", urbCapacity);
    auto& iso = urb->UrbIsochronousTransfer;
    const bool isochronous = iso.Hdr.Function == URB_FUNCTION_ISOCH_TRANSFER;
    const size_t packetRoom =
        1 + (urbCapacity - sizeof(_URB_ISOCH_TRANSFER)) / sizeof(USBD_ISO_PACKET_DESCRIPTOR);
    if (iso.Hdr.Length > urbCapacity)
        Fail("WdfRequestSend: the URB's length (%u) is beyond the %zu bytes of its memory", iso.Hdr.Length,
             urbCapacity);
    if (isochronous && iso.NumberOfPackets > packetRoom)
        Fail("WdfRequestSend: the URB has %lu packets but its memory holds %zu",
             static_cast<unsigned long>(iso.NumberOfPackets), packetRoom);

    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.request = &request;
    t.handle = static_cast<WDFREQUEST>(request.Handle());
    t.target = static_cast<WDFIOTARGET>(pipe.target->Handle());
    t.node = &node;
    t.pipe = &pipe;
    t.in = pipe.IsIn();
    t.maxPacket = pipe.MaxPacket();
    t.urb = urb;
    t.info.endpoint = pipe.endpoint.bEndpointAddress;
    t.info.packets = isochronous ? iso.NumberOfPackets : 0;
    t.info.packetInterval = pipe.PacketInterval();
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
        if (t.bufferLength != 0 && !IsLiveBuffer(t.buffer, t.bufferLength))
            Fail("WdfRequestSend: the URB's transfer buffer (%p, %lu bytes) is not live memory of the driver "
                 "(freed, or not from pool, a memory object or a context)",
                 static_cast<void*>(t.buffer), static_cast<unsigned long>(t.bufferLength));
        for (uint32_t i = 0; i < packets && !t.immediate; ++i)
        {
            const auto& packet = t.Packet(i);
            const ULONG end = i + 1 < packets ? t.Packet(i + 1).Offset : t.bufferLength;
            const bool fits =
                t.in ? packet.Offset < t.bufferLength && end >= packet.Offset && end <= t.bufferLength
                     : packet.Offset <= t.bufferLength && packet.Length <= t.bufferLength - packet.Offset &&
                           packet.Length <= t.maxPacket;
            if (!fits)
                refuse(static_cast<uint32_t>(USBD_STATUS_INVALID_PARAMETER));
        }
        t.bufferPinned = !t.immediate && t.bufferLength != 0;
    }

    std::unique_lock lock(mutex_);
    {
        std::lock_guard nodeLock(node.mutex);
        if (node.removed || pipe.closing)
        {
            status = STATUS_INVALID_DEVICE_STATE;
            return false;
        }
    }
    t.info.sequence = nextSequence_++;
    const uint64_t now = clock_.Microframe();
    t.info.submittedMicroframe = now;
    if (!t.immediate)
    {
        const uint64_t frame = now / 8;
        uint64_t startFrame = frame + 1;
        if ((iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0)
        {
            for (auto& other : transfers_)
                if (other->pipe == &pipe && !other->immediate)
                    startFrame = std::max(startFrame, other->endMicroframe / 8);
            iso.StartFrame = static_cast<ULONG>(startFrame);
        }
        else
        {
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
        t.endMicroframe = (startFrame + FramesOf(packets, interval)) * 8;
    }
    if (!t.immediate)
    {
        for (uint32_t i = 0; i < packets; ++i)
        {
            auto& packet = t.Packet(i);
            if (t.in)
                packet.Length = 0;
            else
                t.info.lengths.push_back(packet.Length);
            packet.Status = USBD_STATUS_SUCCESS;
            // A packet whose microframe has begun already can no longer be scheduled.
            if (t.startMicroframe + static_cast<uint64_t>(i) * interval < now)
            {
                packet.Status = USBD_STATUS_ISO_NA_LATE_USBPORT;
                t.next = i + 1;
            }
        }
        if (t.next == packets)
        {
            t.immediate = true;
            t.status = static_cast<uint32_t>(STATUS_UNSUCCESSFUL);
            t.usbdStatus = static_cast<uint32_t>(USBD_STATUS_ISOCH_REQUEST_FAILED);
        }
        else
            t.fault = node.function.IsochronousSubmitted(t.info);
    }
    t.urbLength = iso.Hdr.Length;
    PinBuffer(urb, t.urbLength);
    if (t.bufferPinned)
        PinBuffer(t.buffer, t.bufferLength);
    const uint64_t sequence = t.info.sequence;
    const bool immediate = t.immediate;
    transfers_.push_back(std::move(transfer));
    lock.unlock();
    if (immediate)
        DeliverSoon(sequence);
    status = STATUS_SUCCESS;
    return true;
}

void Isochronous::DeliverSoon(uint64_t sequence)
{
    processors_.Post([this, sequence] {
        auto taken = [&] {
            std::lock_guard lock(mutex_);
            return TakeLocked([sequence](const Transfer& t) { return t.info.sequence == sequence; });
        }();
        for (auto& transfer : taken)
            Deliver(std::move(transfer));
    });
}

std::vector<std::unique_ptr<Isochronous::Transfer>> Isochronous::TakeLocked(const Match& match)
{
    std::vector<std::unique_ptr<Transfer>> taken;
    for (auto it = transfers_.begin(); it != transfers_.end();)
    {
        if (match(**it))
        {
            delivering_.push_back(it->get());
            taken.push_back(std::move(*it));
            it = transfers_.erase(it);
        }
        else
            ++it;
    }
    return taken;
}

void Isochronous::Tick(uint64_t microframe)
{
    std::vector<std::unique_ptr<Transfer>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto& transfer : transfers_)
        {
            Transfer& t = *transfer;
            if (t.immediate)
                continue;
            const uint32_t interval = t.info.packetInterval;
            while (t.next < t.info.packets)
            {
                const uint64_t at = t.startMicroframe + static_cast<uint64_t>(t.next) * interval;
                if (at >= microframe)
                    break;
                if (at + 1 == microframe && !t.fault)
                    Serve(t, t.next, at);
                else if (!t.fault)
                    t.Packet(t.next).Status = USBD_STATUS_ISO_NOT_ACCESSED_LATE; // the clock jumped past it
                ++t.next;
            }
        }
        done = TakeLocked(
            [microframe](const Transfer& t) { return !t.immediate && t.endMicroframe <= microframe; });
    }
    const bool stepped = clock_.GetMode() == BusClock::Mode::Stepped;
    if (stepped)
        processors_.Hold();
    for (auto& transfer : done)
        Deliver(std::move(transfer));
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
        const ULONG capacity = std::min<ULONG>(end - packet.Offset, t.maxPacket);
        auto result =
            function.IsochronousPacket(t.info.endpoint, microframe, t.buffer + packet.Offset, capacity);
        packet.Length = std::min<ULONG>(result.length, capacity);
        packet.Status = static_cast<USBD_STATUS>(result.usbdStatus);
    }
    else
    {
        auto result =
            function.IsochronousPacket(t.info.endpoint, microframe, t.buffer + packet.Offset, packet.Length);
        packet.Status = static_cast<USBD_STATUS>(result.usbdStatus);
    }
}

void Isochronous::Deliver(std::unique_ptr<Transfer> transfer)
{
    Transfer& t = *transfer;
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
    if (t.fault || t.immediate)
        for (uint32_t i = first; i < t.info.packets; ++i)
        {
            t.Packet(i).Status = static_cast<USBD_STATUS>(usbd);
            if (t.in)
                t.Packet(i).Length = 0;
        }
    ULONG errors = 0;
    for (uint32_t i = 0; i < t.info.packets; ++i)
        if (!USBD_SUCCESS(t.Packet(i).Status))
            ++errors;
    if (!t.fault && !t.immediate)
    {
        const bool allFailed = errors == t.info.packets;
        status = allFailed ? static_cast<uint32_t>(STATUS_UNSUCCESSFUL) : 0;
        usbd = allFailed ? static_cast<uint32_t>(USBD_STATUS_ISOCH_REQUEST_FAILED) : 0;
    }
    iso.Hdr.Status = static_cast<USBD_STATUS>(usbd);
    iso.ErrorCount = errors;
    UnpinBuffer(t.urb, t.urbLength);
    if (t.bufferPinned)
        UnpinBuffer(t.buffer, t.bufferLength);
    t.node->function.IsochronousCompleted(t.info, status, usbd, clock_.Microframe());

    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine;
    WDFCONTEXT context;
    WDF_REQUEST_COMPLETION_PARAMS* params;
    {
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
    if (routine != nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            IrqlScope dispatch(DISPATCH_LEVEL, "EvtRequestCompletionRoutine");
            routine(t.handle, t.target, params, context);
        }
        AddDispatchTime(std::chrono::steady_clock::now() - start);
    }
    {
        std::lock_guard lock(mutex_);
        delivering_.erase(std::find(delivering_.begin(), delivering_.end(), &t));
    }
    delivered_.notify_all();
}

void Isochronous::CompleteNow(const Match& match, uint32_t status, uint32_t usbdStatus)
{
    std::vector<std::unique_ptr<Transfer>> taken;
    {
        std::lock_guard lock(mutex_);
        taken = TakeLocked(match);
    }
    for (auto& transfer : taken)
    {
        if (!transfer->immediate)
        {
            transfer->immediate = true;
            transfer->status = status;
            transfer->usbdStatus = usbdStatus;
            transfer->fault.reset();
        }
        IrqlScope dispatch(DISPATCH_LEVEL, "the bus's cancellation");
        Deliver(std::move(transfer));
    }
    std::unique_lock lock(mutex_);
    delivered_.wait(lock, [&] {
        return std::none_of(delivering_.begin(), delivering_.end(),
                            [&](const Transfer* t) { return match(*t); });
    });
}

bool Isochronous::Cancel(const RequestObject& request)
{
    std::unique_lock lock(mutex_);
    for (auto& transfer : transfers_)
    {
        if (transfer->request != &request)
            continue;
        const bool wasImmediate = transfer->immediate;
        if (!wasImmediate)
        {
            transfer->immediate = true;
            transfer->status = static_cast<uint32_t>(STATUS_CANCELLED);
            transfer->usbdStatus = static_cast<uint32_t>(USBD_STATUS_CANCELED);
            transfer->fault.reset();
        }
        const uint64_t sequence = transfer->info.sequence;
        lock.unlock();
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
        pipe.closing = true;
    }
    CompleteNow([&pipe](const Transfer& t) { return t.pipe == &pipe; },
                static_cast<uint32_t>(STATUS_CANCELLED), static_cast<uint32_t>(USBD_STATUS_CANCELED));
}

void Isochronous::DeviceGone(const DeviceNode& node)
{
    CompleteNow([&node](const Transfer& t) { return t.node == &node; },
                static_cast<uint32_t>(STATUS_NO_SUCH_DEVICE), static_cast<uint32_t>(USBD_STATUS_DEVICE_GONE));
}

void Isochronous::Purge(const DeviceNode& node)
{
    CompleteNow([&node](const Transfer& t) { return t.node == &node; },
                static_cast<uint32_t>(STATUS_CANCELLED), static_cast<uint32_t>(USBD_STATUS_CANCELED));
}

bool Isochronous::Busy(const UsbPipeObject& pipe)
{
    std::lock_guard lock(mutex_);
    auto uses = [&pipe](const Transfer* t) { return t->pipe == &pipe; };
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const auto& t) { return uses(t.get()); }) ||
           std::any_of(delivering_.begin(), delivering_.end(), uses);
}

} // namespace vq::kmdf::detail
