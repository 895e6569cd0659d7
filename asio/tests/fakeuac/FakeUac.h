#pragma once
// A pretend kernel driver with its interfaces, behind the device-access seam, for the ASIO driver's
// tests that need what the real kernel driver on the simulated stack cannot give (README.md). It answers the
// control codes that the ASIO driver and the control application use with the kernel driver's layouts, byte
// counts and statuses, and it speaks the streaming-client protocol: registration, the attached buffer worked
// in place, pended half waits completed as the interface's clock passes the halves, cancellation, and
// unregistration (by the client, by a rate or buffer-size change for exclusive clients, by removal of the
// interface).
//
// It lives in its own DLL, vq_asio_fakeuac.dll, so that a test program and the driver DLL it loads share
// one instance. The clock is stepped by the test (Advance) or runs in real time on a thread of its own.
// With the loopback on, every input channel receives what the same output channel played.
#include "../ControlCall.h"

#include <devicelib/DeviceAccess.h>
#include <devicelib/StateBlock.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef VQ_FAKE_UAC_BUILD
#define VQ_FAKE_UAC_API __declspec(dllexport)
#else
#define VQ_FAKE_UAC_API __declspec(dllimport)
#endif

namespace asio_test::fakeuac
{

using namespace Vorq;

struct InterfaceSetup
{
    std::wstring path = L"\\\\?\\usb#vid_2b5a&pid_0102#fake1#{7db3a8bb-c4a9-47c4-833f-964619c160be}";
    uint16_t productId = 0x0102;
    std::wstring productName = L"Halvex Nimbra 2";
    uint16_t serialNumber = 42;
    uint8_t inputs = 8;
    uint8_t outputs = 8;
    // Channel names by channel; channels without one are "Input n" and "Output n" (n from 1).
    std::vector<std::wstring> inputNames;
    std::vector<std::wstring> outputNames;
    StateBlock state{};
    std::vector<uint32_t> rates = {44100, 48000, 88200, 96000};
    uint32_t sampleRate = 48000;
    uint16_t samplesPerBuffer = 256;
    uint8_t framesPerUrb = 2;
    uint8_t urbsInQueue = 3;
};

// One completion of a pended request.
struct Completion
{
    enum class Kind
    {
        Half0,
        Half1,
        Attach
    };
    uint32_t clientId = 0;
    Kind kind = Kind::Half0;
    bool cancelled = false;
    DWORD information = 0;
    uint64_t frame = 0; // the interface's frame count when it completed
};

// A registered client as the kernel driver holds it.
struct ClientView
{
    uint32_t id = 0;
    uint32_t captureMask = 0;
    uint32_t playbackMask = 0;
    uint32_t flags = 0;
    bool attached = false;
    uint32_t bufferBytes = 0;
    uint32_t framesPerHalf = 0;
    bool halfPending[2] = {false, false};
    uint32_t expectedHalf = 0;
    uint32_t position = 0; // frames into the double buffer, 0 to 2m - 1
    bool started = false;
};

class Kernel : public DeviceAccess
{
public:
    // Unplugs every interface, stops the clock, turns the loopback off and forgets every record.
    virtual void Reset() = 0;
    // An interface plugged in at the path of an earlier one takes its place.
    virtual void Plug(const InterfaceSetup& setup) = 0;
    // Removal: the kernel driver unregisters the interface's clients, and its handles fail from then on.
    virtual void Unplug(const std::wstring& path) = 0;

    // Streams this many frames on every interface, on the calling thread.
    virtual void Advance(uint32_t frames) = 0;
    // Streams in real time on a thread of the kernel's own, each interface at its sample rate. A patient
    // clock does not run into a half that a streaming client's host is still working on: it waits at
    // the half's start until the host asks for it, then catches up, so that a loaded test machine's
    // scheduling delays cannot turn into lost audio while the mean rate stays exact.
    virtual void RunRealTime(bool on, bool patient = false) = 0;
    virtual void SetLoopback(bool on, uint32_t delayFrames) = 0;
    // While stuck, cancellation and unregistration leave the requests pending, as a kernel driver that
    // has stopped answering would; leaving the state completes them all.
    virtual void SetStuck(bool stuck) = 0;
    // Cancels the attach request of a client, as CancelIoEx on that request does: the kernel driver
    // completes it and frees the slot, and the client's half requests stay pending.
    virtual void CancelAttach(const std::wstring& path, uint32_t clientId) = 0;
    // The next count requests with this control code fail with ERROR_GEN_FAILURE.
    virtual void FailNext(DWORD code, uint32_t count) = 0;

    virtual std::vector<ControlCall> Calls() const = 0;
    virtual void ClearCalls() = 0;
    virtual std::vector<Completion> Completions() const = 0;
    virtual std::vector<ClientView> Clients(const std::wstring& path) const = 0;
    // Breaches of the protocol by the caller: an OVERLAPPED issued again while pending, a handle closed
    // with requests pending, a pended code on a handle opened without overlapped I/O.
    virtual std::vector<std::string> Violations() const = 0;
    virtual uint64_t FramesStreamed(const std::wstring& path) const = 0;
    virtual uint32_t SampleRateOf(const std::wstring& path) const = 0;
    virtual uint16_t SamplesPerBufferOf(const std::wstring& path) const = 0;

protected:
    ~Kernel() override = default;
};

// The process's one kernel. On first use it reads VQ_FAKE_UAC, a comma-separated list of "plug" (plug
// the default interface), "loopback" and "realtime", for programs that a test starts.
VQ_FAKE_UAC_API Kernel& Instance();

} // namespace asio_test::fakeuac
