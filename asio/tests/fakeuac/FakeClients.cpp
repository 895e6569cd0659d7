// The fake kernel's streaming clients: registration, the attached buffer, the pended half waits, their
// completion and cancellation, and unregistration.
#include "FakeKernel.h"

#include <devicelib/ByteOrder.h>

#include <atomic>
#include <bit>
#include <cstring>

namespace asio_test::fakeuac
{

using namespace Vorq;

namespace
{

// Channel count of a mask is its number of set bits: 0b1011 gives 3.
uint32_t Channels(uint32_t mask)
{
    return static_cast<uint32_t>(std::popcount(mask));
}

// Linear search by id. The returned pointer lives inside device.clients, so it goes stale once
// that vector grows or has an element erased.
Client* FindClient(Interface& device, uint32_t id)
{
    for (Client& client : device.clients)
        if (client.id == id)
            return &client;
    return nullptr;
}

Completion::Kind HalfKind(uint32_t half)
{
    return half == 0 ? Completion::Kind::Half0 : Completion::Kind::Half1;
}

} // namespace

// Rejects a short input, and refuses once MaximumClients are registered. It reads the capture mask
// at offset 0 and the playback mask at offset 4, then replies with the new id in 4 bytes.
uint32_t KernelImpl::RegisterClient(Interface& device, const Bytes& input, Bytes& reply)
{
    if (input.size() < sizeof(Halvex::RegisterClientRequest))
        return StatusBufferTooSmall;
    if (device.clients.size() >= Halvex::MaximumClients)
        return StatusUnsuccessful;
    Client client;
    client.captureMask = LoadU32(input.data());
    client.playbackMask = LoadU32(input.data() + 4);
    client.id = ++device.nextClientId;
    // Id 0 is skipped on wraparound. Orphaned half requests are completed under client id 0.
    if (client.id == 0)
        client.id = ++device.nextClientId;
    device.clients.push_back(client);
    reply.resize(4);
    StoreU32(reply.data(), client.id);
    return StatusSuccess;
}

// Attach stays pending for the client's whole life and is completed only by unregistration or
// cancellation. A second attach on the same client fails.
uint32_t KernelImpl::AttachBuffer(Interface& device, const Bytes& input, const PendedRequest& request)
{
    if (input.size() < sizeof(Halvex::AttachBufferRequest))
        return StatusBufferTooSmall;
    Client* client = FindClient(device, LoadU32(input.data()));
    if (client == nullptr)
        return StatusInvalidParameter;
    if (client->attach)
        return StatusUnsuccessful;
    const uint32_t channels = Channels(client->captureMask) + Channels(client->playbackMask);
    const uint32_t bytes = request.outputSize;
    // Samples are 4 bytes, so the buffer must be a whole number of 4-byte samples per channel. A
    // client with no channels is refused.
    if (channels == 0 || bytes % (channels * 4) != 0)
        return StatusUnsuccessful;
    // Two halves of 4-byte samples: 4 channels and 4096 bytes give 4096 / 32 = 128 frames per
    // half. That result must reach MinimumBufferSize.
    const uint32_t frames = bytes / (channels * 8);
    if (frames < MinimumBufferSize(device) || request.output == nullptr)
        return StatusInvalidParameter;
    client->buffer = static_cast<int32_t*>(request.output);
    client->bufferBytes = bytes;
    client->framesPerHalf = frames;
    client->flags = LoadU32(input.data() + 4);
    client->attach = request;
    // A fresh attach clears any armed halves and the phase state. The first ArmHalf then decides
    // where streaming begins.
    client->halves[0].reset();
    client->halves[1].reset();
    client->expectedHalf = 0;
    client->position = 0;
    client->armed = false;
    client->started = false;
    return StatusPending;
}

// Reads the half number from its byte in HalfBufferRequest. It needs an attached client with no
// request already pending for that half.
uint32_t KernelImpl::ArmHalf(Interface& device, const Bytes& input, const PendedRequest& request)
{
    if (input.size() < Halvex::HalfBufferRequestMinimumBytes)
        return StatusBufferTooSmall;
    const uint32_t half = input[offsetof(Halvex::HalfBufferRequest, Half)];
    if (half > 1)
        return StatusInvalidParameter;
    Client* client = FindClient(device, LoadU32(input.data()));
    if (client == nullptr || !client->attach || client->halves[half])
        return StatusUnsuccessful;
    if (!client->started && !client->armed)
    {
        // The client runs from the next frame, starting in the half asked for first.
        client->expectedHalf = half;
        // Position counts frames across the whole buffer. Starting in half 1 puts it at
        // framesPerHalf, for example 128.
        client->position = half == 0 ? 0 : client->framesPerHalf;
        client->armed = true;
    }
    client->halves[half] = request;
    // A newly pended half means the host has a request waiting again.
    client->hostBehind = false;
    return StatusPending;
}

// For an attached client with channels, it zeroes the whole buffer and ends any pending halves
// with information 5. It then ends the attach with the buffer's byte size: 2+2 channels at 128
// frames gives 1024 samples, so 4096 bytes. While stuck, these completions queue until
// SetStuck(false).
void KernelImpl::UnregisterClient(Interface& device, uint32_t id)
{
    for (auto slot = device.clients.begin(); slot != device.clients.end(); ++slot)
    {
        if (slot->id != id)
            continue;
        Client& client = *slot;
        if ((client.captureMask | client.playbackMask) != 0 && client.attach)
        {
            const uint32_t samples =
                (Channels(client.captureMask) + Channels(client.playbackMask)) * 2 * client.framesPerHalf;
            std::memset(client.buffer, 0, samples * sizeof(int32_t));
            for (uint32_t half = 0; half < 2; ++half)
                if (client.halves[half])
                {
                    const Completion ended{id, HalfKind(half), false, 5, device.frames};
                    if (stuck)
                        stuckRequests.emplace_back(*client.halves[half], ended);
                    else
                        Complete(*client.halves[half], StatusSuccess, 5, id, HalfKind(half), false,
                                 device.frames);
                }
            const Completion ended{id, Completion::Kind::Attach, false, samples * 4, device.frames};
            if (stuck)
                stuckRequests.emplace_back(*client.attach, ended);
            else
                Complete(*client.attach, StatusSuccess, samples * 4, id, Completion::Kind::Attach, false,
                         device.frames);
        }
        // Ids are unique, so the loop stops at the first match, before the erase invalidates the
        // iterator.
        device.clients.erase(slot);
        return;
    }
}

// Walks from the back because UnregisterClient erases. Indices below the one just removed stay
// valid.
void KernelImpl::UnregisterExclusiveClients(Interface& device)
{
    for (std::size_t i = device.clients.size(); i > 0; --i)
        if ((device.clients[i - 1].flags & CLIENT_FLAG_EXCLUSIVE) != 0)
            UnregisterClient(device, device.clients[i - 1].id);
}

// The requester's own id does not count as another exclusive client.
bool KernelImpl::HasOtherExclusiveClient(const Interface& device, uint32_t id) const
{
    for (const Client& client : device.clients)
        if ((client.flags & CLIENT_FLAG_EXCLUSIVE) != 0 && client.id != id)
            return true;
    return false;
}

// Completes the pending request for half only when half is the one due, and hands the next turn to
// the other half.
void KernelImpl::CompleteHalf(Interface& device, Client& client, uint32_t half)
{
    // A half that ends while its request is not pending is skipped: the next completion is the same
    // half one buffer later.
    if (half != client.expectedHalf || !client.halves[half])
        return;
    client.expectedHalf = 1 - half;
    const PendedRequest request = *client.halves[half];
    client.halves[half].reset();
    // The host is behind when the other half has no request waiting at the moment this one
    // completes.
    client.hostBehind = !client.halves[1 - half];
    // An output that cannot hold the whole record gets none of it, as the kernel driver answers.
    const DWORD information = request.outputSize >= HalfRecordSize ? HalfRecordSize : 0;
    Complete(request, StatusSuccess, information, client.id, HalfKind(half), true, device.frames);
}

// The zeroed half record, when record is set, is written before the status. Internal is stored
// last through an atomic reference, so a GetResult poller that sees the status also sees
// InternalHigh and the record. Every call is logged, and a completion counts as cancelled only
// when its status is StatusCancelled.
void KernelImpl::Complete(const PendedRequest& request, uint32_t status, DWORD information, uint32_t clientId,
                          Completion::Kind kind, bool record, uint64_t frame)
{
    if (record && request.output != nullptr && request.outputSize >= HalfRecordSize)
        std::memset(request.output, 0, HalfRecordSize);
    request.overlapped->InternalHigh = information;
    std::atomic_ref<ULONG_PTR>(request.overlapped->Internal).store(status);
    if (request.overlapped->hEvent != nullptr)
        SetEvent(request.overlapped->hEvent);
    completions.push_back(Completion{clientId, kind, status == StatusCancelled, information, frame});
}

// A null overlapped matches every request on the file. callerThreadOnly narrows the match further
// to requests issued by this thread. The return value tells whether anything matched.
bool KernelImpl::CancelWhere(HANDLE file, OVERLAPPED* overlapped, bool callerThreadOnly)
{
    const DWORD caller = GetCurrentThreadId();
    auto matches = [&](const PendedRequest& request) {
        return request.file == file && (overlapped == nullptr || request.overlapped == overlapped) &&
               (!callerThreadOnly || request.thread == caller);
    };
    bool found = false;
    auto cancel = [&](const PendedRequest& request, uint32_t id, Completion::Kind kind, uint64_t frame) {
        found = true;
        if (stuck)
            stuckRequests.emplace_back(request, Completion{id, kind, true, 0, frame});
        else
            Complete(request, StatusCancelled, 0, id, kind, false, frame);
    };
    for (Interface& device : interfaces)
    {
        // The index advances only when no client was erased, so the element that shifts into slot
        // i is not skipped.
        for (std::size_t i = 0; i < device.clients.size();)
        {
            Client& client = device.clients[i];
            for (uint32_t half = 0; half < 2; ++half)
                if (client.halves[half] && matches(*client.halves[half]))
                {
                    const PendedRequest request = *client.halves[half];
                    client.halves[half].reset();
                    client.hostBehind = false;
                    cancel(request, client.id, HalfKind(half), device.frames);
                }
            // Cancelling the attach removes the client. Its still-pending halves move to the
            // orphans list.
            if (client.attach && matches(*client.attach))
            {
                // The slot goes without zeroing the buffer; its half requests stay until cancelled.
                const PendedRequest request = *client.attach;
                for (const auto& half : client.halves)
                    if (half)
                        device.orphans.push_back(*half);
                const uint32_t id = client.id;
                device.clients.erase(device.clients.begin() + static_cast<std::ptrdiff_t>(i));
                cancel(request, id, Completion::Kind::Attach, device.frames);
                continue;
            }
            ++i;
        }
        // Orphans are scanned after the clients, so halves orphaned earlier in this same call are
        // cancelled too when they match.
        for (auto orphan = device.orphans.begin(); orphan != device.orphans.end();)
            if (matches(*orphan))
            {
                const PendedRequest request = *orphan;
                orphan = device.orphans.erase(orphan);
                cancel(request, 0, Completion::Kind::Half0, device.frames);
            }
            else
                ++orphan;
    }
    return found;
}

// Cancels by the attach's own file and OVERLAPPED. This removes the client and orphans its half
// requests.
void KernelImpl::CancelAttach(const std::wstring& path, uint32_t clientId)
{
    std::lock_guard guard(lock);
    Interface* device = Find(path);
    Client* client = device != nullptr ? FindClient(*device, clientId) : nullptr;
    if (client != nullptr && client->attach)
        CancelWhere(client->attach->file, client->attach->overlapped, false);
}

// Looks for the OVERLAPPED among attaches, halves, orphans and requests held while stuck. Control
// uses it to refuse reusing an OVERLAPPED that is still pending.
bool KernelImpl::IsPending(const OVERLAPPED* overlapped) const
{
    auto same = [&](const PendedRequest& request) { return request.overlapped == overlapped; };
    for (const Interface& device : interfaces)
    {
        for (const Client& client : device.clients)
            if ((client.attach && same(*client.attach)) || (client.halves[0] && same(*client.halves[0])) ||
                (client.halves[1] && same(*client.halves[1])))
                return true;
        for (const PendedRequest& orphan : device.orphans)
            if (same(orphan))
                return true;
    }
    for (const auto& entry : stuckRequests)
        if (same(entry.first))
            return true;
    return false;
}

// Same search as IsPending, but by file handle. CloseDevice uses it to detect a close with
// requests still pending.
bool KernelImpl::HasPendingOn(HANDLE file) const
{
    auto on = [&](const PendedRequest& request) { return request.file == file; };
    for (const Interface& device : interfaces)
    {
        for (const Client& client : device.clients)
            if ((client.attach && on(*client.attach)) || (client.halves[0] && on(*client.halves[0])) ||
                (client.halves[1] && on(*client.halves[1])))
                return true;
        for (const PendedRequest& orphan : device.orphans)
            if (on(orphan))
                return true;
    }
    for (const auto& entry : stuckRequests)
        if (on(entry.first))
            return true;
    return false;
}

} // namespace asio_test::fakeuac
