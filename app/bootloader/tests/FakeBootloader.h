#pragma once
// An interface in its bootloader, scripted on the device library's fake seam for the window's tests:
// it reports a product id outside the family, answers the identity, firmware and module information
// requests, accepts every other request-0 message, records each one byte for byte and fails chosen ones.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <FakeDeviceAccess.h>
#include <files/FirmwareFile.h>

namespace bootloader_test
{

using Bytes = std::vector<uint8_t>;

struct BootCall
{
    bool in;
    uint32_t setupWord;
    Bytes message;
};

class FakeBootloader
{
public:
    FakeBootloader();
    FakeBootloader(const FakeBootloader&) = delete;
    FakeBootloader& operator=(const FakeBootloader&) = delete;

    // The seam the window is given.
    Vorq::DeviceAccess& Access() { return access; }

    // What the bootloader reports.
    void SetIdentity(uint16_t serial, uint16_t model);
    void SetFirmware(const FirmwareHeader& header);
    // The module information (header, then 8 bytes) answered at the selector; none answers elsewhere.
    void SetModule(uint32_t selector, const FirmwareHeader& header);
    // The next count requests with this setup word fail (count < 0: all of them).
    void Fail(uint32_t setupWord, int count);
    // Runs on the requesting thread before each request-0 message is answered.
    void OnRequest(std::function<void(const BootCall&)> hook);

    // The request-0 messages but the identity query, in the order they came.
    std::vector<BootCall> Calls() const;
    std::vector<uint32_t> SetupWords() const;
    void ClearCalls();

private:
    bool Answer(const devicelib_test::ControlCall& call, Bytes& reply);

    mutable std::mutex mutex;
    Bytes identity = Bytes(8);
    Bytes firmware = Bytes(sizeof(FirmwareHeader));
    std::map<uint32_t, Bytes> modules;
    std::map<uint32_t, int> failures;
    std::function<void(const BootCall&)> hook;
    devicelib_test::FakeDeviceAccess access;
};

} // namespace bootloader_test
