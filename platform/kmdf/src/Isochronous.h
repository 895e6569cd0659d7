#pragma once
// The host controller's isochronous schedule: URBs that the driver sends to isochronous pipes, their
// packets served in their microframes through the function's endpoints, and their completion, with
// the USB stack's rules for start frames, packet counts and late packets. Cancellation by a new
// alternate setting, by WdfRequestCancelSentRequest and by removal of the device.
#include <wdfusb.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <vq/kmdf/BusClock.h>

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

private:
    struct Transfer;
    using Match = std::function<bool(const Transfer&)>;

    void Tick(uint64_t microframe);
    void Serve(Transfer& transfer, uint32_t packet, uint64_t microframe);
    void Deliver(std::unique_ptr<Transfer> transfer);
    void DeliverSoon(uint64_t sequence);
    std::vector<std::unique_ptr<Transfer>> TakeLocked(const Match& match);
    void CompleteNow(const Match& match, uint32_t status, uint32_t usbdStatus);

    BusClock& clock_;
    Processors& processors_;
    int listener_ = 0;
    std::mutex mutex_;
    std::condition_variable delivered_;
    uint64_t nextSequence_ = 1;
    std::list<std::unique_ptr<Transfer>> transfers_; // in submission order
    std::vector<const Transfer*> delivering_;        // taken from the list, completion not yet returned
};

} // namespace vq::kmdf::detail
