#pragma once
// The host controller's isochronous schedule: URBs that the driver sends to isochronous pipes, their
// packets served in their microframes through the function's endpoints, and their completion, with
// the USB stack's rules for start frames, packet counts and late packets. Cancellation by a new
// alternate setting, by WdfRequestCancelSentRequest and by removal of the device.
#include <wdfusb.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/UsbFunction.h>

#include "Framework.h"
#include "UsbObjects.h"

namespace vq::kmdf::detail
{

class Processors;

class Isochronous
{
public:
    Isochronous(BusClock& clock, Processors& processors);
    ~Isochronous();
    Isochronous(const Isochronous&) = delete;
    Isochronous& operator=(const Isochronous&) = delete;

    // WdfRequestSend of a request formatted with `urb` (in memory of `urbCapacity` bytes) for an
    // isochronous pipe. False, with the status, when the target no longer takes requests.
    bool Submit(RequestObject& request, UsbPipeObject& pipe, URB* urb, size_t urbCapacity, NTSTATUS& status);
    // WdfRequestCancelSentRequest: true when the request was in flight; it completes soon with
    // STATUS_CANCELLED.
    bool Cancel(const RequestObject& request);
    // A new alternate setting: completes what is in flight on the pipe with STATUS_CANCELLED on this
    // thread and waits for completions running elsewhere.
    void CancelPipe(UsbPipeObject& pipe);
    // The device is gone: completes everything in flight on its pipes with STATUS_NO_SUCH_DEVICE and
    // USBD_STATUS_DEVICE_GONE.
    void DeviceGone(const DeviceNode& node);
    // The device object goes while the device stays (a failed start): what is still in flight on its
    // pipes completes with STATUS_CANCELLED.
    void Purge(const DeviceNode& node);
    // True while a URB of the pipe is in flight or completing.
    bool Busy(const UsbPipeObject& pipe);
    // True while a URB in flight, or its transfer buffer, overlaps [address, address + size).
    bool InUse(const void* address, size_t size);

private:
    // One URB from its send to the return of its completion routine. Transfers are kept for the next
    // send once they are done, so that sending allocates nothing once the bus has run for a while.
    struct Transfer
    {
        RequestObject* request = nullptr;
        WDFREQUEST handle = nullptr;
        WDFIOTARGET target = nullptr;
        DeviceNode* node = nullptr;
        const UsbPipeObject* pipe = nullptr;
        bool in = false;
        ULONG maxPacket = 0;
        URB* urb = nullptr;
        size_t urbLength = 0;
        uint8_t* buffer = nullptr;
        ULONG bufferLength = 0;
        // The URB's memory (and its buffer, when bufferPinned) is in use until the completion.
        bool pinned = false;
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
        // Taken from the schedule for its completion, which has not returned yet.
        bool delivering = false;
        // The next transfer taken together with this one (Take), in submission order.
        Transfer* nextTaken = nullptr;
        std::list<Transfer>::iterator self;

        USBD_ISO_PACKET_DESCRIPTOR& Packet(uint32_t i) { return urb->UrbIsochronousTransfer.IsoPacket[i]; }
    };
    template <typename Match> Transfer* TakeLocked(const Match& match);

    // The rules a URB must keep (breaches end the process) and what the USB stack refuses (the URB then
    // completes soon with the refusal's status); fills the transfer from the URB.
    void Validate(Transfer& t, RequestObject& request, UsbPipeObject& pipe, URB* urb, size_t urbCapacity);
    // Places a validated URB on the schedule: its start frame, its late packets, the function's say.
    // False, with the status, when the device or the pipe takes no more URBs.
    bool ScheduleLocked(Transfer& t, NTSTATUS& status);
    Transfer& NewTransferLocked();
    void RecycleLocked(Transfer& t);

    void Tick(uint64_t microframe);
    void Serve(Transfer& transfer, uint32_t packet, uint64_t microframe);
    void Deliver(Transfer& transfer);
    void DeliverChain(Transfer* first);
    void DeliverSoon(uint64_t sequence);
    template <typename Match> void CompleteNow(const Match& match, uint32_t status, uint32_t usbdStatus);

    BusClock& clock_;
    Processors& processors_;
    int listener_ = 0;
    std::mutex mutex_;
    std::condition_variable delivered_;
    int deliveredWaiters_ = 0;
    uint64_t nextSequence_ = 1;
    std::list<Transfer> transfers_; // in flight and completing, in submission order
    std::list<Transfer> spare_;     // done, kept for the next send
};

} // namespace vq::kmdf::detail
