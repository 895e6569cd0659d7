#pragma once
// The simulated stack of this process (vq_simstack.dll: the bus, the kernel driver and the simulated
// interfaces), as the tests on the real kernel driver set it up: one interface named "desk", whose
// outputs can be looped back to its inputs, on a bus clock stepped by the test or running in real
// time. The driver DLL that a test loads shares this stack.
#include <windows.h>

#include <vq/sim/ClockLateness.h>

#include <cstdint>
#include <string>
#include <vector>

namespace asio_test
{

inline constexpr char DeskName[] = "desk";

// The desk: a Nimbra 2 (8 inputs, 10 outputs, 4-byte subslots) at 44.1 or 48 kHz. The settings give a
// machine busy elsewhere the most room the kernel driver allows: eight frames a URB, so that a
// streaming DPC may run up to 16 ms late before its URBs miss their frames; buffers of 768 frames, so
// that a host has 8 ms after a buffer switch before the kernel driver mixes what it wrote (the half
// less the two frames of lead and one URB); and a packet a millisecond on both endpoints (bInterval
// 4), an eighth of the simulated bus's work of a packet every microframe.
struct DeskSetup
{
    bool realTime = true;
    uint32_t sampleRate = 48000;
    bool loopback = true;
    uint32_t framesPerUrb = 8;
    uint32_t samplesPerBuffer = 768;
    uint32_t urbsInQueue = 3;
    uint8_t outputs = 10;
    std::vector<uint32_t> rates = {44100, 48000};
    // Channel names by channel; channels without one are "Input n" and "Output n" (n from 1).
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    // The state block, when not the preset's.
    std::vector<uint8_t> stateBlock;
};

// The scenario file's text for the desk.
std::string DeskScenario(const DeskSetup& setup);
// Empties the stack and loads the scenario; false when the stack refused it.
bool LoadScenario(const std::string& scenario);
// The device path of the first interface the stack lists; empty when there is none.
std::wstring FirstDevicePath();
// Waits until the stack lists an interface again (its arrival runs on the stack's own thread); false
// when none comes within the time.
bool WaitForInterface(DWORD milliseconds);
// The kernel driver's count of registered clients of the interface at path, or -1.
int64_t ClientCount(const std::wstring& path);
// How late the stack's real-time clock told its microframes over the next second, with whatever this
// process and the machine run meanwhile; no microframes when the clock is stepped.
vq::sim::ClockLateness MeasureBusLateness();
// The sequence number of the latest request the desk received (0 for none).
uint64_t LastDeskRequest();
// The vendor writes the desk received after the request numbered `after`, each as the input of the
// IOCTL_VENDOR_WRITE that carried it: request, value, index, data.
std::vector<std::vector<uint8_t>> DeskVendorWrites(uint64_t after);

} // namespace asio_test
