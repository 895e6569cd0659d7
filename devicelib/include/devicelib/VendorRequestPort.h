#pragma once
// Where section views and route entries send their vendor requests: the owning device's single
// locked control path (IOCTL_VENDOR_WRITE). Keeping it abstract lets the portable views build and
// send byte-exact messages without any Windows header.
#include <cstdint>

#include <devicelib/VendorRequest.h>

namespace Vorq
{

class VendorRequestPort
{
public:
    // Sends one whole message; true when the driver accepted the request.
    virtual bool SendVendorRequest(const void* message, uint32_t size) = 0;

    bool Send(const VendorRequest& request) { return SendVendorRequest(request.Data(), request.Size()); }

protected:
    ~VendorRequestPort() = default;
};

} // namespace Vorq
