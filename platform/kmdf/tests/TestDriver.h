#pragma once
// A small framework driver that exercises the stand-in: control codes that copy, pend, complete with
// a given status, and break the kernel's rules on purpose; callbacks that record their order.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <vq/kmdf/Bus.h>
#include <vq/kmdf/UsbFunction.h>

struct WDFDEVICE__;
struct WDFUSBDEVICE__;

namespace kmdf_test
{

constexpr uint32_t Code(uint32_t function, uint32_t method)
{
    return (0x8000u << 16) | (3u << 14) | (function << 2) | method;
}

// Input u32 N: writes N bytes of 0x11 and completes with Information N.
constexpr uint32_t Fill = Code(0x900, 0);
// Reports where the input and output buffers lie and the system buffer as the driver first sees it.
constexpr uint32_t Peek = Code(0x901, 0);
// Input u32 status, u32 information: completes with them (no write to the buffer).
constexpr uint32_t Status = Code(0x902, 0);
// Out direct: fills the caller's output buffer with 0x22 in place; Information = its length.
constexpr uint32_t DirectFill = Code(0x903, 2);
// Stays pending, cancelable; the cancel routine completes it with STATUS_CANCELLED.
constexpr uint32_t PendCancelable = Code(0x904, 0);
// Stays pending, not cancelable.
constexpr uint32_t PendPlain = Code(0x905, 0);
// Completes every pending request with success and Information = the input's u32.
constexpr uint32_t CompletePending = Code(0x906, 0);
// Input u32 boost: completes with success and that priority boost.
constexpr uint32_t CompleteBoosted = Code(0x907, 0);
// Rule breakers.
constexpr uint32_t CompleteTwice = Code(0x910, 0);
constexpr uint32_t WaitLockAtDispatch = Code(0x911, 0);
constexpr uint32_t CompleteCancelable = Code(0x912, 0);
constexpr uint32_t UseCompletedRequest = Code(0x913, 0);
constexpr uint32_t FreeWithWrongTag = Code(0x914, 0);
constexpr uint32_t ControlTransferAtDispatch = Code(0x915, 0);
// Output: u32 the requestor's process id, then the request's file object handle (8 bytes).
constexpr uint32_t Requestor = Code(0x908, 0);
// Sends the 8 input bytes as a setup packet (OUT data none, IN into the output buffer).
constexpr uint32_t Control = Code(0x920, 0);
// Queries string index input[0] into the output buffer.
constexpr uint32_t QueryString = Code(0x921, 0);

extern const GUID InterfaceClass;
// The driver's pool tag, "Tdrv" in memory.
constexpr uint32_t DriverPoolTag = 0x76726454;

// What the driver did, in order ("add", "prepare", "d0entry:5", "stop:0x2", ...).
std::vector<std::string> Events();
void ClearEvents();

// Behaviour switches the tests set before plugging.
struct Switches
{
    int32_t prepareStatus = 0;
    int32_t d0EntryStatus = 0;
    bool ignoreStop = false;         // EvtIoStop neither completes nor acknowledges
    bool stopCompletes = true;       // EvtIoStop completes the request; else acknowledges it
    bool fileCallbacks = false;      // EvtFileCleanup and EvtFileClose record "cleanup:<n>" and "close:<n>",
                                     // n counting files from 1 in the order the driver first saw them
                                     // (a Requestor request or a callback)
    uint32_t d0ExitMilliseconds = 0; // EvtDeviceD0Exit takes this long
};
Switches& Settings();

// How long the PnP manager had held the device's dispatch gate as the last EvtDeviceD0Exit returned.
std::chrono::nanoseconds GateHeldAtD0Exit();

int32_t DriverEntry(_DRIVER_OBJECT* driverObject, _UNICODE_STRING* registryPath);

// The device object and USB target of the last hardware preparation, for tests that call the
// framework themselves (at PASSIVE_LEVEL, as the driver's own threads would).
struct Handles
{
    WDFDEVICE__* device = nullptr;
    WDFUSBDEVICE__* usb = nullptr;
};
Handles Prepared();

// A USB function with one vendor interface; it answers every IN request with wLength bytes
// 0, 1, 2, ... and records the setup bytes it saw.
class Function final : public vq::kmdf::UsbFunction
{
public:
    std::vector<uint8_t> DeviceDescriptor() const override;
    std::vector<uint8_t> ConfigurationDescriptor() const override;
    std::string InstanceId() const override { return "TEST0001"; }
    vq::kmdf::ControlOutcome Control(const vq::kmdf::SetupPacket& setup, uint8_t* data) override;
    void Attach(vq::kmdf::UsbPort* port) override { port_ = port; }

    std::vector<std::array<uint8_t, 8>> setups;
    vq::kmdf::UsbPort* port_ = nullptr;
};

} // namespace kmdf_test
