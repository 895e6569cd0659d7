#pragma once
// An interface in its bootloader behind the device-access seam, for the window's tests: it reports a
// product id outside the family, answers the identity, firmware and module information requests,
// accepts every other request-0 message, records each one byte for byte and fails chosen ones.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <devicelib/DeviceAccess.h>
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

class FakeBootloaderAccess final : public Vorq::DeviceAccess
{
public:
    // What the bootloader reports.
    void SetIdentity(uint16_t serial, uint16_t model);
    void SetFirmware(const FirmwareHeader& header);
    // The module information (header, then 8 bytes) answered at the selector; none answers elsewhere.
    void SetModule(uint32_t selector, const FirmwareHeader& header);
    // The next count requests with this setup word fail (count < 0: all of them).
    void Fail(uint32_t setupWord, int count);
    // Runs on the requesting thread before each request-0 message is answered.
    void OnRequest(std::function<void(const BootCall&)> hook);

    std::vector<BootCall> Calls() const;
    std::vector<uint32_t> SetupWords() const;
    void ClearCalls();

    bool EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths) override;
    HANDLE OpenDevice(const wchar_t* path, bool overlapped) override;
    void CloseDevice(HANDLE device) override;
    BOOL Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                 DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped) override;
    BOOL GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) override;
    BOOL CancelThreadRequests(HANDLE device) override;
    BOOL CancelRequest(HANDLE device, OVERLAPPED* overlapped) override;
    HDEVNOTIFY RegisterNotices(HWND window, const GUID& interfaceClass) override;
    void UnregisterNotices(HDEVNOTIFY notices) override;

private:
    bool Answer(DWORD code, const Bytes& input, Bytes& reply);

    mutable std::mutex mutex;
    Bytes identity = Bytes(8);
    Bytes firmware = Bytes(sizeof(FirmwareHeader));
    std::map<uint32_t, Bytes> modules;
    std::map<uint32_t, int> failures;
    std::function<void(const BootCall&)> hook;
    std::vector<BootCall> calls;
};

} // namespace bootloader_test
