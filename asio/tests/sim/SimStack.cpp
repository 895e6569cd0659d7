/*
 * Helpers over the simulated stack's C API. DeskScenario turns a DeskSetup into the JSON that
 * LoadScenario loads after a reset. The path, wait and client-count helpers then find and query
 * the plugged desk through the system device access. Request history comes from having the stack
 * write its log to a temp file and keeping only this desk's lines, so a sequence mark from
 * LastDeskRequest bounds the later vendor writes.
 */
#include "SimStack.h"

#include <devicelib/DeviceAccess.h>
#include <devicelib/DeviceHandle.h>
#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/sim/SimStackApi.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <vector>

namespace asio_test
{

using namespace Vorq;

namespace
{

constexpr int DeskInputs = 8;
// Each channel's sample takes four bytes in a packet.
constexpr int SubslotBytes = 4;
// A packet a millisecond holds 48 or 49 frames at 48 kHz.
constexpr int FramesPerPacket = 49;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes)
    {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0xF]);
    }
    return text;
}

std::vector<uint8_t> Unhex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // Reads two digits at a time; a trailing odd digit is dropped, and a pair that isn't hex makes
    // stoul throw.
    for (std::size_t at = 0; at + 1 < text.size(); at += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The desk's entries of the stack's request log.
std::vector<nlohmann::json> DeskRequests()
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::filesystem::path file = std::filesystem::path(folder) /
                                       ("vq-asio-requests-" + std::to_string(GetCurrentProcessId()) + ".log");
    std::vector<nlohmann::json> requests;
    if (VqSimWriteRequestLog(file.c_str()))
    {
        std::ifstream log(file);
        std::string line;
        while (std::getline(log, line))
        {
            // Parses without exceptions, so a malformed line comes back discarded and is skipped
            // rather than ending the read.
            const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_discarded() && entry.value("interface", "") == DeskName)
                requests.push_back(entry);
        }
    }
    std::error_code ignored;
    // A removal error goes into the error code and is ignored, including when no log was written.
    std::filesystem::remove(file, ignored);
    return requests;
}

} // namespace

vq::sim::ClockLateness MeasureBusLateness()
{
    constexpr DWORD Second = 1000;
    VQSIM_CLOCK_LATENESS measured{};
    if (!VqSimMeasureClockLateness(Second, &measured))
        return {};
    return {measured.microframes, measured.percentile99Us, measured.worstUs};
}

uint64_t LastDeskRequest()
{
    const auto requests = DeskRequests();
    // With no requests the mark is 0, so DeskVendorWrites then keeps every write whose sequence is
    // above zero.
    return requests.empty() ? 0 : requests.back().value("sequence", uint64_t{0});
}

std::vector<std::vector<uint8_t>> DeskVendorWrites(uint64_t after)
{
    constexpr uint8_t VendorToInterface = 0x41;
    std::vector<std::vector<uint8_t>> writes;
    for (const nlohmann::json& request : DeskRequests())
    {
        const std::vector<uint8_t> setup = Unhex(request.value("setup", ""));
        // Only 8-byte setup packets with request type 0x41 (vendor, host to device, to an
        // interface) that came after the mark count.
        if (request.value("sequence", uint64_t{0}) <= after || setup.size() != 8 ||
            setup[0] != VendorToInterface)
            continue;
        // Keeps bRequest, wValue and wIndex (setup bytes 1 to 5) and drops the type byte and
        // wLength. Appending the data stage gives, for example, {4, 5, 0, 0x00, 0x03, 20}.
        std::vector<uint8_t> write(setup.begin() + 1, setup.begin() + 6);
        const std::vector<uint8_t> data = Unhex(request.value("data", ""));
        write.insert(write.end(), data.begin(), data.end());
        writes.push_back(write);
    }
    return writes;
}

std::string DeskScenario(const DeskSetup& setup)
{
    nlohmann::json rates = nlohmann::json::array();
    for (uint32_t rate : setup.rates)
        rates.push_back({rate, rate, 0});
    // Capture is sized for the fixed eight inputs and playback for setup.outputs, so a desk with
    // fewer outputs gets smaller playback packets.
    nlohmann::json desk = {{"name", DeskName},
                           {"preset", "nimbra2"},
                           {"playbackChannels", setup.outputs},
                           {"sampleRate", setup.sampleRate},
                           {"rates", rates},
                           {"quirks",
                            {{"bInterval", 4},
                             {"captureMaxPacket", FramesPerPacket * DeskInputs * SubslotBytes},
                             {"playbackMaxPacket", FramesPerPacket * setup.outputs * SubslotBytes}}},
                           {"loopback", setup.loopback}};
    if (!setup.inputNames.empty())
        desk["captureChannelNames"] = setup.inputNames;
    if (!setup.outputNames.empty())
        desk["playbackChannelNames"] = setup.outputNames;
    if (!setup.stateBlock.empty())
        desk["stateBlock"] = Hex(setup.stateBlock);
    const nlohmann::json scenario = {{"clock", setup.realTime ? "realtime" : "stepped"},
                                     {"parameters",
                                      {{"FramesPerUrb", setup.framesPerUrb},
                                       {"SamplesPerBuffer", setup.samplesPerBuffer},
                                       {"UrbsInQueue", setup.urbsInQueue}}},
                                     {"interfaces", {desk}}};
    return scenario.dump();
}

bool LoadScenario(const std::string& scenario)
{
    // Resets first so each scenario loads onto an empty stack; if the reset fails, the load isn't
    // tried.
    return VqSimReset() && VqSimLoadScenario(scenario.c_str());
}

std::wstring FirstDevicePath()
{
    std::vector<std::wstring> paths;
    DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths);
    // Empty when no UAC2 interface is present; a failed enumeration can't be told apart from none.
    return paths.empty() ? std::wstring() : paths.front();
}

bool WaitForInterface(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (FirstDevicePath().empty())
    {
        // Checked only after a failed lookup, so a zero timeout still tries once.
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(10);
    }
    return true;
}

int64_t ClientCount(const std::wstring& path)
{
    DeviceHandle handle(DeviceAccess::System());
    if (!handle.Open(path.c_str(), false))
        return -1;
    uint32_t count = 0;
    DWORD bytes = 0;
    // A reply of any size other than four bytes counts as failure and gives the same -1 as a path
    // that won't open.
    if (!DeviceAccess::System().Control(handle.Get(), IOCTL_GET_CLIENT_COUNT, nullptr, 0, &count,
                                        sizeof count, &bytes, nullptr) ||
        bytes != sizeof count)
        return -1;
    return count;
}

} // namespace asio_test
