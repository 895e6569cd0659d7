#pragma once
// A vendor-request port that keeps every message sent, for byte-exact checks.
#include <cstdint>
#include <vector>

#include <devicelib/VendorRequestPort.h>

namespace devicelib_test
{

using Bytes = std::vector<uint8_t>;

class RecordingPort final : public Vorq::VendorRequestPort
{
public:
    bool SendVendorRequest(const void* message, uint32_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(message);
        sent.emplace_back(bytes, bytes + size);
        return accept;
    }

    std::vector<Bytes> sent;
    bool accept = true;
};

} // namespace devicelib_test
