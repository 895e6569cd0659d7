/*
 * Wraps one interface's driver handle. Every driver call goes through IoControl, which holds the
 * device's critical section, opens the handle on first use and reports how many bytes came back.
 * Construction reads the model, then tries the identity query and the status-block read up to five
 * times each, a millisecond apart. A successful status read replaces the cached StateBlock and
 * rebuilds the route table that the section views and routes read. Settings go out as vendor
 * requests through the nested Port, which forwards to SendVendorRequest. Methods that take the
 * lock also call others that take it again, which a Windows critical section allows for the thread
 * that already owns it.
 */
#include <devicelib/Device.h>

#include <atomic>

#include <devicelib/ByteOrder.h>
#include <devicelib/CriticalSectionGuard.h>
#include <halvex/ControlCodes.h>
#include <halvex/ControlRecords.h>

namespace Vorq
{

namespace
{

// Tries for each of the identity and state reads in the constructor. After five failures the
// identity stays empty and the state keeps its value-initialized bytes.
constexpr int ConstructionTries = 5;
constexpr uint32_t ProductNameChars = 256;
// Output sizes passed to the driver are in bytes: 256 bytes hold 128 UTF-16 characters, half of
// the buffer's 256, so a full reply fits.
constexpr uint32_t ProductNameOutputBytes = 256;
constexpr uint32_t ChannelNameChars = 32;
// Likewise, 32 bytes are 16 UTF-16 characters of a 32-character buffer.
constexpr uint32_t ChannelNameOutputBytes = 32;

// A namespace-scope atomic rather than a member, so it counts buffer-size and frames-per-URB
// writes across every Device. A write counts whether or not the driver accepted it.
std::atomic<uint32_t> driverSettingWrites{0};

// The characters of a UTF-16 string reply before the first NUL, within the bytes that arrived.
std::wstring TextOfReply(const wchar_t* buffer, uint32_t bytes)
{
    // An odd byte count drops the trailing byte, and a reply with no NUL keeps every character
    // that arrived; for example, 10 bytes give at most 5 characters.
    const uint32_t chars = bytes / sizeof(wchar_t);
    uint32_t length = 0;
    while (length < chars && buffer[length] != L'\0')
        ++length;
    return std::wstring(buffer, length);
}

} // namespace

bool Device::Port::SendVendorRequest(const void* message, uint32_t size)
{
    return device->SendVendorRequest(message, size);
}

// A null path becomes an empty string. The views hold references to port and state, so they see
// whatever ReadState later stores.
Device::Device(const wchar_t* path, DeviceAccess& access)
    : path(path != nullptr ? path : L""), driver(access), port(*this), analog(port, state, model),
      digital(port, state), adat(port, state), routes(port, state, model)
{
    // The lock must exist before ReadModel and the reads below, each of which takes it.
    InitializeCriticalSection(&lock);
    ReadModel();
    for (int attempt = 0; attempt < ConstructionTries; ++attempt)
    {
        if (ReadIdentity())
            break;
        Sleep(1);
    }
    for (int attempt = 0; attempt < ConstructionTries; ++attempt)
    {
        if (ReadState())
            break;
        Sleep(1);
    }
}

Device::~Device()
{
    DeleteCriticalSection(&lock);
}

bool Device::IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output,
                       uint32_t outputSize, uint32_t* bytesReturned)
{
    CriticalSectionGuard guard(&lock);
    // Zeroed first, so a failed open or call reports no bytes.
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    // The handle, once open, stays open for the object's life: an interface that has gone away keeps
    // failing until its object is destroyed.
    if (!driver.Open(path.c_str(), false))
        return false;
    DWORD bytes = 0;
    if (!driver.Access().Control(driver.Get(), code, input, inputSize, output, outputSize, &bytes, nullptr))
        return false;
    if (bytesReturned != nullptr)
        *bytesReturned = bytes < outputSize ? bytes : outputSize;
    return true;
}

bool Device::IoControlFull(uint32_t code, const void* input, uint32_t inputSize, void* output,
                           uint32_t outputSize)
{
    // The kernel driver answers a failed transfer with the re-enumeration command's one-byte success,
    // so only a complete reply counts.
    uint32_t bytes = 0;
    return IoControl(code, input, inputSize, output, outputSize, &bytes) && bytes == outputSize;
}

bool Device::ReadModel()
{
    CriticalSectionGuard guard(&lock);
    uint8_t reply[2] = {};
    const bool read = IoControlFull(IOCTL_GET_PRODUCT_ID, nullptr, 0, reply, sizeof reply);
    // A failed read leaves model 0; an id outside the known range becomes Bootloader through
    // ModelFromProductId.
    model = read ? ModelFromProductId(LoadU16(reply)) : 0;
    return read;
}

bool Device::ReadIdentity()
{
    CriticalSectionGuard guard(&lock);
    // Cleared before the query, so a failed read leaves an empty identity rather than the previous
    // one.
    identity = DeviceIdentity{};
    const VendorRequest header = IdentityRequest();
    DeviceIdentity reply;
    if (!IoControlFull(IOCTL_VENDOR_READ, header.Data(), header.Size(), reply.bytes.data(),
                       DeviceIdentity::Size))
        return false;
    identity = reply;
    return true;
}

std::wstring Device::ReadProductName()
{
    wchar_t buffer[ProductNameChars] = {};
    uint32_t bytes = 0;
    // Unlike the numeric reads, a short reply is accepted here; TextOfReply keeps only the
    // characters that arrived.
    if (!IoControl(IOCTL_GET_PRODUCT_STRING, nullptr, 0, buffer, ProductNameOutputBytes, &bytes))
        return {};
    return TextOfReply(buffer, bytes);
}

std::wstring Device::DisplayName()
{
    CriticalSectionGuard guard(&lock);
    // Cached after the first call, since FormatDisplayName never returns an empty string.
    if (displayName.empty())
        displayName = FormatDisplayName(ReadProductName(), GetSerialNumber());
    return displayName;
}

bool Device::ReadState()
{
    CriticalSectionGuard guard(&lock);
    // Read into a local, so a failed or short read leaves the cached state untouched.
    StateBlock reply;
    if (!IoControlFull(IOCTL_READ_STATE_BLOCK, nullptr, 0, reply.bytes.data(),
                       Halvex::StateBlockLayout::Size))
        return false;
    state = reply;
    // Route entries cache which source slots are present, so the table is rebuilt from each new
    // state.
    BuildRouteTable();
    return true;
}

void Device::BuildRouteTable()
{
    routes.Build();
}

bool Device::ReadRateList()
{
    CriticalSectionGuard guard(&lock);
    // Cleared first, so a failure at either step leaves an empty list, and then every rate counts
    // as unsupported.
    rates.clear();
    uint8_t countReply[Halvex::RateRangeCountBytes] = {};
    if (!IoControlFull(IOCTL_GET_SAMPLE_RATE_RANGES, nullptr, 0, countReply, sizeof countReply))
        return false;
    // The first reply carries only the count. The second call asks for the whole block sized for
    // that count.
    const uint16_t count = LoadU16(countReply);
    std::vector<uint8_t> reply(RateRangeBlockSize(count));
    uint32_t bytes = 0;
    if (!IoControl(IOCTL_GET_SAMPLE_RATE_RANGES, nullptr, 0, reply.data(),
                   static_cast<uint32_t>(reply.size()), &bytes))
        return false;
    // DecodeRateSubranges rejects a reply whose length differs from the size expected for count.
    return DecodeRateSubranges(reply.data(), bytes, count, rates);
}

std::vector<RateSubrange> Device::GetRateList()
{
    CriticalSectionGuard guard(&lock);
    return rates;
}

bool Device::IsRateSupported(uint32_t rate)
{
    CriticalSectionGuard guard(&lock);
    return IsRateInList(rates, rate);
}

bool Device::SetSampleRate(uint32_t rate)
{
    return SetSampleRate(rate, 0);
}

bool Device::SetSampleRate(uint32_t rate, uint32_t clientId)
{
    CriticalSectionGuard guard(&lock);
    // Only a rate listed as a single point by the last ReadRateList passes; otherwise nothing is
    // sent.
    if (!IsRateSupported(rate))
        return false;
    const auto request = EncodeSetSampleRateRequest(rate, clientId);
    return IoControl(IOCTL_SET_SAMPLE_RATE, request.data(), static_cast<uint32_t>(request.size()), nullptr,
                     0);
}

uint32_t Device::ReadSampleRate()
{
    uint8_t reply[4] = {};
    return IoControlFull(IOCTL_GET_SAMPLE_RATE, nullptr, 0, reply, sizeof reply) ? LoadU32(reply) : 0;
}

uint32_t Device::ReadBufferSize()
{
    CriticalSectionGuard guard(&lock);
    uint8_t reply[4] = {};
    return IoControlFull(IOCTL_GET_SAMPLES_PER_BUFFER, nullptr, 0, reply, sizeof reply) ? LoadU32(reply) : 0;
}

bool Device::SetBufferSize(uint16_t samples)
{
    CriticalSectionGuard guard(&lock);
    uint8_t request[2];
    StoreU16(request, samples);
    const bool sent = IoControl(IOCTL_SET_SAMPLES_PER_BUFFER, request, sizeof request, nullptr, 0);
    // Counted even when the call fails.
    driverSettingWrites.fetch_add(1);
    return sent;
}

uint8_t Device::ReadFramesPerUrb()
{
    CriticalSectionGuard guard(&lock);
    Halvex::UrbSettings reply{};
    // Both URB reads ask for the whole UrbSettings record and return 0 on a short reply.
    return IoControlFull(IOCTL_GET_URB_SETTINGS, nullptr, 0, &reply, sizeof reply) ? reply.FramesPerUrb : 0;
}

bool Device::SetFramesPerUrb(uint8_t frames)
{
    CriticalSectionGuard guard(&lock);
    const bool sent = IoControl(IOCTL_SET_FRAMES_PER_URB, &frames, sizeof frames, nullptr, 0);
    driverSettingWrites.fetch_add(1);
    return sent;
}

uint32_t Device::DriverSettingWrites()
{
    return driverSettingWrites.load();
}

uint8_t Device::ReadUrbsInQueue()
{
    CriticalSectionGuard guard(&lock);
    Halvex::UrbSettings reply{};
    return IoControlFull(IOCTL_GET_URB_SETTINGS, nullptr, 0, &reply, sizeof reply) ? reply.UrbsInQueue : 0;
}

std::wstring Device::ReadChannelName(uint8_t input, uint8_t channel)
{
    const auto request = EncodeChannelNameRequest(input, channel);
    wchar_t buffer[ChannelNameChars] = {};
    uint32_t bytes = 0;
    if (!IoControl(IOCTL_GET_CHANNEL_NAME, request.data(), static_cast<uint32_t>(request.size()), buffer,
                   ChannelNameOutputBytes, &bytes))
        return {};
    return TextOfReply(buffer, bytes);
}

bool Device::SendVendorRequest(const void* message, uint32_t size)
{
    // Anything shorter than the 5-byte header is refused before the driver is called.
    if (message == nullptr || size < VendorRequest::HeaderSize)
        return false;
    return IoControl(IOCTL_VENDOR_WRITE, message, size, nullptr, 0);
}

RouteEntry* Device::FindRoute(OutputKind kind, uint32_t index)
{
    CriticalSectionGuard guard(&lock);
    // The lock covers only the lookup, not later use of the returned entry.
    return routes.Find(kind, index);
}

RouteEntry* Device::GetRoute(uint32_t position)
{
    CriticalSectionGuard guard(&lock);
    return routes.At(position);
}

uint32_t Device::GetRouteCount()
{
    return routes.Count();
}

RouteEntry* Device::FindRouteByRecord(uint32_t record)
{
    return routes.FindByRecord(record);
}

} // namespace Vorq
