#pragma once
// Every control request a simulated interface received, byte-exact: the 8 setup bytes, the data
// stage (sent for OUT, returned for IN) and the outcome.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vq/kmdf/HostSync.h>
#include <vq/kmdf/UsbFunction.h>

namespace vq::sim
{

struct ControlRecord
{
    uint64_t sequence = 0;    // per interface, from 1
    uint64_t enumeration = 0; // which enumeration of the interface received it
    uint64_t microframe = 0;  // bus time of the request
    std::array<uint8_t, 8> setup{};
    std::vector<uint8_t> data;
    uint32_t status = 0;
    uint32_t usbdStatus = 0;
    uint32_t transferred = 0;

    kmdf::SetupPacket Setup() const { return kmdf::SetupPacket::FromBytes(setup.data()); }
};

class RequestLog
{
public:
    // Numbers the record and keeps it; returns it as kept.
    ControlRecord Add(ControlRecord record);
    std::vector<ControlRecord> Records() const;
    void Clear();

    // One JSON object per line (the format of the file that VQ_SIM_REQUEST_LOG names).
    static std::string ToJsonLine(const std::string& interfaceName, const ControlRecord& record);

private:
    mutable vq::kmdf::host::Mutex mutex_;
    uint64_t next_ = 1;
    std::vector<ControlRecord> records_;
};

} // namespace vq::sim
