#pragma once
// A function with isochronous endpoints and a fixture that drives the framework's isochronous side
// directly (the test driver prepares the device; the tests create, format and send URBs themselves).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <wdfusb.h>

#include <vq/kmdf/Bus.h>
#include <vq/kmdf/NtStatus.h>

#include "TestDriver.h"

namespace kmdf_test
{

// Interface 0: setting 0 without endpoints; setting 1 with isochronous IN 0x82 and OUT 0x03 (24 bytes,
// bInterval 1); setting 2 with isochronous IN 0x84 (24 bytes, bInterval 4). An IN packet carries up to
// 8 bytes: the low bytes of its microframe + 0, 1, 2, ...
class StreamingFunction final : public vq::kmdf::UsbFunction
{
public:
    struct Packet
    {
        uint8_t endpoint;
        uint64_t microframe;
        std::vector<uint8_t> bytes;
    };

    std::vector<uint8_t> DeviceDescriptor() const override
    {
        return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x34, 0x12, 0x79, 0x56, 0x00, 0x01, 0, 0, 0, 1};
    }
    std::vector<uint8_t> ConfigurationDescriptor() const override
    {
        return {9, 2, 57,   0,    1,  1,    0, 0x80, 50, //
                9, 4, 0,    0,    0,  0xFF, 0, 0,    0,  // setting 0
                9, 4, 0,    1,    2,  0xFF, 0, 0,    0,  // setting 1
                7, 5, 0x82, 0x05, 24, 0,    1,           //
                7, 5, 0x03, 0x05, 24, 0,    1,           //
                9, 4, 0,    2,    1,  0xFF, 0, 0,    0,  // setting 2
                7, 5, 0x84, 0x05, 24, 0,    4};
    }
    std::string InstanceId() const override { return "ISO0001"; }
    vq::kmdf::ControlOutcome Control(const vq::kmdf::SetupPacket& setup, uint8_t*) override
    {
        return {0, 0, setup.IsIn() ? 0u : setup.wLength};
    }
    void Attach(vq::kmdf::UsbPort*) override {}

    std::optional<vq::kmdf::IsochronousFault> IsochronousSubmitted(
        const vq::kmdf::IsochronousTransfer& t) override
    {
        std::lock_guard lock(mutex);
        submitted.push_back(t);
        if (urbFaults.empty())
            return std::nullopt;
        auto fault = urbFaults.front();
        urbFaults.erase(urbFaults.begin());
        return fault;
    }
    vq::kmdf::IsochronousPacketResult IsochronousPacket(uint8_t endpoint, uint64_t microframe, uint8_t* data,
                                                        uint32_t length) override
    {
        std::lock_guard lock(mutex);
        uint32_t status = packetFaults.count(microframe) != 0 ? packetFaults[microframe] : 0;
        if (endpoint & 0x80)
        {
            uint32_t count = status != 0 ? 0 : std::min<uint32_t>(length, 8);
            for (uint32_t i = 0; i < count; ++i)
                data[i] = static_cast<uint8_t>(microframe + i);
            packets.push_back({endpoint, microframe, std::vector<uint8_t>(data, data + count)});
            return {status, count};
        }
        packets.push_back({endpoint, microframe, std::vector<uint8_t>(data, data + length)});
        return {status, length};
    }
    void IsochronousCompleted(const vq::kmdf::IsochronousTransfer& t, uint32_t status, uint32_t usbd,
                              uint64_t microframe) override
    {
        std::lock_guard lock(mutex);
        completed.push_back({t.sequence, status, usbd, microframe});
    }

    struct Completed
    {
        uint64_t sequence;
        uint32_t status;
        uint32_t usbdStatus;
        uint64_t microframe;
    };

    std::mutex mutex;
    std::vector<vq::kmdf::IsochronousTransfer> submitted;
    std::vector<Packet> packets;
    std::vector<Completed> completed;
    std::vector<vq::kmdf::IsochronousFault> urbFaults;
    std::map<uint64_t, uint32_t> packetFaults; // by microframe
};

// One request with its URB and data buffer (both parented to the request).
struct Urb
{
    WDFREQUEST request = nullptr;
    WDFMEMORY memory = nullptr;
    PURB urb = nullptr;
    WDFMEMORY bufferMemory = nullptr;
    uint8_t* buffer = nullptr;
    ULONG bufferSize = 0;
    WDFUSBPIPE pipe = nullptr;
    bool resendWhenDone = false; // the completion routine tries to send it again
};

// What a completion routine saw.
struct Done
{
    Urb* urb;
    NTSTATUS status;
    USBD_STATUS usbdStatus;
    WDF_USB_REQUEST_TYPE type;
    ULONG frame;
    KIRQL irql;
    std::thread::id thread;
    LONGLONG counter;
    ULONG startFrame;
    ULONG errorCount;
    USBD_STATUS urbStatus;
    std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
    BOOLEAN resent;
    NTSTATUS resendStatus;
};

struct Recorder
{
    std::mutex mutex;
    std::vector<Done> done;
    WDFUSBDEVICE usb = nullptr;
};
Recorder& Record();

void Format(Urb& urb, bool in, ULONG startFrame, ULONG packets, ULONG packetLength);
BOOLEAN Send(Urb& urb);

class IsochronousTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Record().done.clear();
        kmdf_test::ClearEvents();
        bus.Clock().SetFrame(1000);
        bus.Plug(function);
        usb = kmdf_test::Prepared().usb;
        Record().usb = usb;
        iface = WdfUsbTargetDeviceGetInterface(usb, 0);
    }

    // Selects a setting of interface 0; the pipe at `pipeIndex` of it (null when it has none).
    WDFUSBPIPE Select(UCHAR setting, UCHAR pipeIndex = 0)
    {
        WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
        WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, setting);
        EXPECT_EQ(WdfUsbInterfaceSelectSetting(iface, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
        return WdfUsbInterfaceGetConfiguredPipe(iface, pipeIndex, nullptr);
    }

    // A request with a URB of `packets` packets and a buffer of packets x 24 bytes.
    Urb& Make(WDFUSBPIPE pipe, ULONG packets)
    {
        auto urb = std::make_unique<Urb>();
        urb->pipe = pipe;
        EXPECT_EQ(
            WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, WdfUsbTargetPipeGetIoTarget(pipe), &urb->request),
            STATUS_SUCCESS);
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = urb->request;
        EXPECT_EQ(WdfUsbTargetDeviceCreateIsochUrb(usb, &attributes, packets, &urb->memory, &urb->urb),
                  STATUS_SUCCESS);
        urb->bufferSize = packets * 24;
        void* buffer = nullptr;
        EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, 0x4F537354, urb->bufferSize,
                                  &urb->bufferMemory, &buffer),
                  STATUS_SUCCESS);
        urb->buffer = static_cast<uint8_t*>(buffer);
        urbs.push_back(std::move(urb));
        return *urbs.back();
    }

    std::vector<Done> Completions()
    {
        std::lock_guard lock(Record().mutex);
        return Record().done;
    }

    // Two IN URBs of 8 packets each, sent for consecutive frames from `firstFrame`; the first is kept in
    // `first` when asked for.
    void SendTwoInUrbs(WDFUSBPIPE pipe, ULONG firstFrame, Urb** first = nullptr)
    {
        Urb& one = Make(pipe, 8);
        Urb& two = Make(pipe, 8);
        Format(one, true, firstFrame, 8, 0);
        Format(two, true, firstFrame + 1, 8, 0);
        if (first != nullptr)
            *first = &one;
        ASSERT_TRUE(Send(one));
        ASSERT_TRUE(Send(two));
    }

    // Both URBs came back cancelled, at DISPATCH_LEVEL.
    static void ExpectBothCancelled(const std::vector<Done>& done)
    {
        ASSERT_EQ(done.size(), 2u);
        for (const Done& d : done)
        {
            EXPECT_EQ(d.status, STATUS_CANCELLED);
            EXPECT_EQ(d.usbdStatus, USBD_STATUS_CANCELED);
            EXPECT_EQ(d.irql, DISPATCH_LEVEL);
        }
    }

    // The URBs outlive the bus, whose removal of the device still completes them.
    std::vector<std::unique_ptr<Urb>> urbs;
    StreamingFunction function;
    vq::kmdf::Bus bus{kmdf_test::DriverEntry};
    WDFUSBDEVICE usb = nullptr;
    WDFUSBINTERFACE iface = nullptr;
};

} // namespace kmdf_test
