/*
 * Builds the fake bootloader on the device library's scripted seam. The constructor routes the
 * product-id, vendor read and vendor write codes to Answer, and hangs the test's hook on the
 * seam's request callback. Setters store replies and failure counts under one mutex, which Answer
 * also takes on the requesting thread. Calls are not stored here: Calls rereads the seam's own
 * record through BootCallOf and IsRecorded, so the list and the hook see the same messages, with
 * the identity query left out of both.
 */
#include "FakeBootloader.h"

#include <optional>

#include <devicelib/ByteOrder.h>
#include <devicelib/VendorRequest.h>
#include <halvex/ControlCodes.h>

#include "../BootRequest.h"

namespace bootloader_test
{

namespace
{

constexpr uint16_t BootloaderProductId = 0x0200;

Bytes HeaderBytes(const FirmwareHeader& header)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    return Bytes(bytes, bytes + sizeof header);
}

// A request-0 message as the bootloader reads it; the identity query is not one the tests look at.
std::optional<BootCall> BootCallOf(const devicelib_test::ControlCall& call)
{
    // Only request-0 vendor messages count: byte 0 must be zero and the setup word is read from
    // bytes 1 to 4. Any other code or a short message yields nothing.
    if ((call.code != IOCTL_VENDOR_READ && call.code != IOCTL_VENDOR_WRITE) ||
        call.input.size() < VendorRequest::HeaderSize || call.input[0] != 0)
        return std::nullopt;
    return BootCall{call.code == IOCTL_VENDOR_READ, Vorq::LoadU32(&call.input[1]), call.input};
}

bool IsRecorded(const std::optional<BootCall>& call)
{
    return call && call->setupWord != Halvex::BootIdentityWord;
}

} // namespace

FakeBootloader::FakeBootloader()
{
    access.ClearScripts();
    const auto answer = [this](const devicelib_test::ControlCall& call, Bytes& reply) {
        return Answer(call, reply);
    };
    for (DWORD code : {IOCTL_GET_PRODUCT_ID, IOCTL_VENDOR_READ, IOCTL_VENDOR_WRITE})
        access.Script(code, answer);
    access.OnRequest([this](const devicelib_test::ControlCall& call) {
        const auto bootCall = BootCallOf(call);
        if (!IsRecorded(bootCall))
            return;
        // The hook is copied under the lock and run outside it, so a hook may call Fail, a setter
        // or OnRequest without locking the non-recursive mutex twice.
        std::function<void(const BootCall&)> before;
        {
            std::lock_guard lock(mutex);
            before = hook;
        }
        if (before)
            before(*bootCall);
    });
}

void FakeBootloader::SetIdentity(uint16_t serial, uint16_t model)
{
    std::lock_guard lock(mutex);
    // Serial fills bytes 0 and 1 and model bytes 3 and 4; the other identity bytes stay zero.
    Vorq::StoreU16(&identity[0], serial);
    Vorq::StoreU16(&identity[3], model);
}

void FakeBootloader::SetFirmware(const FirmwareHeader& header)
{
    std::lock_guard lock(mutex);
    firmware = HeaderBytes(header);
}

void FakeBootloader::SetModule(uint32_t selector, const FirmwareHeader& header)
{
    std::lock_guard lock(mutex);
    Bytes info = HeaderBytes(header);
    // Pads or cuts the header bytes to the module-information size, filling any added bytes with
    // 0xEE.
    info.resize(sizeof(ModuleInfo), 0xEE);
    modules[selector] = info;
}

void FakeBootloader::Fail(uint32_t setupWord, int count)
{
    std::lock_guard lock(mutex);
    failures[setupWord] = count;
}

void FakeBootloader::OnRequest(std::function<void(const BootCall&)> newHook)
{
    std::lock_guard lock(mutex);
    hook = std::move(newHook);
}

std::vector<BootCall> FakeBootloader::Calls() const
{
    std::vector<BootCall> calls;
    for (const devicelib_test::ControlCall& call : access.Calls())
        if (const auto bootCall = BootCallOf(call); IsRecorded(bootCall))
            calls.push_back(*bootCall);
    return calls;
}

std::vector<uint32_t> FakeBootloader::SetupWords() const
{
    std::vector<uint32_t> words;
    for (const BootCall& call : Calls())
        words.push_back(call.setupWord);
    return words;
}

void FakeBootloader::ClearCalls()
{
    access.ClearCalls();
}

bool FakeBootloader::Answer(const devicelib_test::ControlCall& request, Bytes& reply)
{
    if (request.code == IOCTL_GET_PRODUCT_ID)
    {
        reply = Bytes(2);
        Vorq::StoreU16(reply.data(), BootloaderProductId);
        return true;
    }
    const auto call = BootCallOf(request);
    if (!call)
        return false;
    std::lock_guard lock(mutex);
    // A positive count is used up one request at a time, a negative one fails every request, and a
    // zero entry lets requests through. After Fail(w, 2) the first two requests with w fail and
    // the third is answered.
    if (auto failing = failures.find(call->setupWord); failing != failures.end() && failing->second != 0)
    {
        if (failing->second > 0)
            --failing->second;
        return false;
    }
    // Write messages that pass the failure check are accepted with no reply.
    if (!call->in)
        return true;
    if (call->setupWord == Halvex::BootIdentityWord)
        reply = identity;
    else if (call->setupWord == Halvex::BootFirmwareWord)
        reply = firmware;
    else if ((call->setupWord & 0xFF) == Halvex::BootModuleCode && modules.contains(call->setupWord >> 8))
        reply = modules[call->setupWord >> 8];
    else
        return false;
    // Longer than the caller asked for fails rather than being cut, so that a short request shows.
    return reply.size() <= request.outputSize;
}

} // namespace bootloader_test
