// Two clients record and play in real time, their DPCs on two processors: every capture half they get
// holds, per channel, the interface's frame counter and channel number without a frame it delivered
// left out, and every playback packet carries each client's samples in buffer order. A loaded machine
// may make the bus lose packets (they are late), which the driver keeps as silence no longer than the
// frames lost, and the driver re-align a client's playback; the checks allow exactly those gaps and
// the positions the event log names, and only the halves the test read before the driver could come
// back to them count.
#include <algorithm>
#include <optional>
#include <thread>

#include <vq/sim/Streams.h>

#include "EventLog.h"
#include "EventLogTool.h"
#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t FramesPerHalf = 4096; // 85 ms at 48 kHz
constexpr uint32_t PlaybackChannels = 10;
constexpr size_t SubslotBytes = 4;
// A half read within this time of the last look that found its request pending was read before the
// driver could wrap back into it: the request completes as the driver leaves the half, and a half
// lasts 85 ms (after a stall the bus catches up by at most 3 URBs, 6 ms). A look at another half tells
// nothing: a half whose request was not pending as the driver left it completes a whole buffer later,
// while the driver writes it again.
constexpr auto SettledRead = 60ms;
// A busy machine may wake the test's thread too late for many halves to count.
constexpr auto LongestRun = 30s;
constexpr size_t HalvesToCheck = 4;

// The playback sample of a client's k-th channel at a position: the client and channel in the top byte.
int32_t Played(uint32_t client, uint32_t k, uint32_t position)
{
    return static_cast<int32_t>(((client * 2 + k + 1) << 24) | (position << 8));
}

struct IntegrityClient
{
    uint32_t index;
    uint32_t captureMask;
    uint32_t playbackMask;
    bool interleaved;
    std::vector<uint32_t> captureChannels;
    std::vector<uint32_t> playbackChannels;
};

// One capture half as read: every selected channel's samples, and the sample clock when it was read.
struct HalfCopy
{
    uint32_t client;
    std::vector<std::vector<int32_t>> channels;
    uint64_t sampleClock;
};

class StreamIntegrityTest : public StreamingTest
{
protected:
    // The 64-bit sample-clock frame of a 16-bit counter read at sample clock `now` (the newest such frame).
    static uint64_t Unwrap(uint32_t counter, uint64_t now) { return now - ((now - counter) & 0xFFFF); }

    // Whether a frame of [first, end) was delivered.
    bool AnyDelivered(uint64_t first, uint64_t end) const
    {
        if (first >= end)
            return false;
        auto after = std::upper_bound(delivered.begin(), delivered.end(), first,
                                      [](uint64_t f, const auto& range) { return f < range.first; });
        if (after != delivered.begin() && first < std::prev(after)->second)
            return true;
        return after != delivered.end() && after->first < end;
    }

    // Between two frames copied, the frames left out were never delivered, and the silence in their
    // place is no longer than they are (a URB that the schedule skipped leaves no silence).
    void CheckCapture(const HalfCopy& copy, const IntegrityClient& client) const
    {
        const auto& first = copy.channels[0];
        std::optional<uint64_t> previous;
        uint32_t silence = 0;
        for (uint32_t position = 0; position < FramesPerHalf; ++position)
        {
            const bool silent =
                std::all_of(copy.channels.begin(), copy.channels.end(),
                            [position](const auto& channel) { return channel[position] == 0; });
            if (silent)
            {
                ++silence;
                continue;
            }
            const uint64_t frame = Unwrap(static_cast<uint32_t>(first[position]) >> 16, copy.sampleClock);
            for (size_t k = 0; k < client.captureChannels.size(); ++k)
            {
                const uint32_t channel = client.captureChannels[k];
                ASSERT_EQ(copy.channels[k][position],
                          static_cast<int32_t>(((frame & 0xFFFF) << 16) | (channel << 8)))
                    << "client " << client.index << " channel " << channel << " position " << position;
            }
            if (previous)
            {
                ASSERT_GT(frame, *previous) << "client " << client.index << " position " << position;
                ASSERT_FALSE(AnyDelivered(*previous + 1, frame))
                    << "a frame after " << *previous << " was delivered but not copied; client "
                    << client.index;
                ASSERT_LE(silence, frame - *previous - 1)
                    << "silence longer than the frames lost before position " << position << "; client "
                    << client.index;
            }
            previous = frame;
            silence = 0;
        }
    }

    std::vector<std::pair<uint64_t, uint64_t>> delivered; // [first, end) of every capture packet sent
};

TEST_F(StreamIntegrityTest, TwoClientsRecordAndPlayExactlyInRealTime)
{
    bench.Parameters().Set("DebugControlWord", 0x10000400); // client positions
    PlugAt(Nimbra2());
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    EventLogTool log;
    ASSERT_EQ(log.Start(overlapped, EventLogTool::HeaderSize + 20000 * EventLogTool::EntrySize).status,
              nt::Pending);
    std::vector<IntegrityClient> clients = {{0, 0x0F, 0x003, false, {0, 1, 2, 3}, {0, 1}},
                                            {1, 0xF0, 0x00C, true, {4, 5, 6, 7}, {2, 3}}};
    std::vector<ClientBuffer> buffers;
    std::vector<uint32_t> ids;
    std::vector<std::unique_ptr<vq::sim::PendingIoctl>> attaches;
    std::vector<std::array<std::unique_ptr<vq::sim::PendingIoctl>, 2>> halves(clients.size());
    for (const auto& client : clients)
        buffers.emplace_back(client.captureMask, client.playbackMask, FramesPerHalf, client.interleaved);
    for (size_t c = 0; c < clients.size(); ++c)
    {
        for (uint32_t position = 0; position < 2 * FramesPerHalf; ++position)
            for (uint32_t k = 0; k < clients[c].playbackChannels.size(); ++k)
                buffers[c].Playback(k, position) = Played(clients[c].index, k, position);
        ids.push_back(Register(clients[c].captureMask, clients[c].playbackMask));
        attaches.push_back(Attach(ids[c], buffers[c], clients[c].interleaved ? CLIENT_FLAG_INTERLEAVED : 0));
        halves[c][0] = Arm(ids[c], 0);
        halves[c][1] = Arm(ids[c], 1);
    }

    bench.RunInRealTime(true, 2);
    std::vector<HalfCopy> copies;
    std::vector<size_t> checked(clients.size(), 0);
    const auto start = Clock::now();
    std::vector<std::array<Clock::time_point, 2>> seenPending(clients.size(), {start, start});
    while (Clock::now() - start < LongestRun &&
           (Clock::now() - start < 1s || *std::min_element(checked.begin(), checked.end()) < HalvesToCheck))
    {
        for (size_t c = 0; c < clients.size(); ++c)
            for (uint8_t half = 0; half < 2; ++half)
            {
                if (!halves[c][half]->Done())
                {
                    seenPending[c][half] = Clock::now();
                    continue;
                }
                HalfCopy copy{clients[c].index, {}, 0};
                for (uint32_t k = 0; k < clients[c].captureChannels.size(); ++k)
                {
                    copy.channels.emplace_back();
                    for (uint32_t position = half * FramesPerHalf; position < (half + 1) * FramesPerHalf;
                         ++position)
                        copy.channels.back().push_back(buffers[c].Capture(k, position));
                }
                copy.sampleClock = device->SampleClock(bench.Clock().Microframe());
                const bool settled = Clock::now() - seenPending[c][half] < SettledRead;
                EXPECT_EQ(halves[c][half]->Result().status, nt::Success);
                halves[c][half] = Arm(ids[c], half);
                if (settled)
                {
                    copies.push_back(std::move(copy));
                    ++checked[c];
                }
            }
        std::this_thread::sleep_for(1ms);
    }
    for (size_t c = 0; c < clients.size(); ++c)
        EXPECT_EQ(Unregister(ids[c]).status, nt::Success);
    bench.RunInRealTime(false);

    for (const auto& packet : device->CapturePackets())
        if (packet.usbdStatus == 0 && packet.frames != 0)
            delivered.emplace_back(packet.firstFrame, packet.firstFrame + packet.frames);
    std::sort(delivered.begin(), delivered.end());
    for (size_t c = 0; c < clients.size(); ++c)
        EXPECT_GE(checked[c], HalvesToCheck) << "client " << c;
    for (const auto& copy : copies)
        CheckCapture(copy, clients[copy.client]);

    // Playback: in each frame a client's channels carry one position of its buffer; within a packet and
    // from one packet to the next microframe's the positions follow each other, unless the driver
    // re-aligned the client's playback to a position it logged. Only a lost packet (late, never
    // received) lets them jump elsewhere.
    ASSERT_LT(log.NextIndex(), 20000u) << "the ring must not wrap";
    std::vector<std::vector<uint32_t>> realigned(clients.size());
    for (const auto& entry : log.EntriesOf(EventClientRealigned))
        for (size_t c = 0; c < clients.size(); ++c)
            if (entry.arguments[0] == ids[c])
                realigned[c].push_back(entry.arguments[2]);
    struct Last
    {
        uint64_t microframe = 0;
        int64_t position = -1;
    };
    std::vector<Last> last(clients.size());
    std::vector<size_t> sounding(clients.size(), 0);
    for (const auto& packet : device->PlaybackPackets())
    {
        ASSERT_EQ(packet.usbdStatus, 0u);
        const size_t frames = packet.bytes.size() / (PlaybackChannels * SubslotBytes);
        for (size_t frame = 0; frame < frames; ++frame)
            for (size_t c = 0; c < clients.size(); ++c)
            {
                const auto& client = clients[c];
                auto sample = [&](uint32_t k) {
                    const size_t at = (frame * PlaybackChannels + client.playbackChannels[k]) * SubslotBytes;
                    return vq::sim::SubslotSample(packet.bytes.data() + at, SubslotBytes);
                };
                if (sample(0) == 0 && sample(1) == 0)
                    continue;
                const auto position = static_cast<uint32_t>(sample(0) >> 8) & 0xFFFF;
                ASSERT_LT(position, 2 * FramesPerHalf) << "client " << c;
                for (uint32_t k = 0; k < 2; ++k)
                    ASSERT_EQ(sample(k), Played(client.index, k, position))
                        << "client " << c << " microframe " << packet.microframe << " frame " << frame;
                const bool follows = frame != 0 || packet.microframe == last[c].microframe + 1;
                const bool next = position == (last[c].position + 1) % (2 * FramesPerHalf);
                const bool realignedHere =
                    std::find(realigned[c].begin(), realigned[c].end(), position) != realigned[c].end();
                if (last[c].position >= 0 && follows)
                {
                    ASSERT_TRUE(next || (frame == 0 && realignedHere))
                        << "client " << c << " microframe " << packet.microframe << " frame " << frame
                        << ": position " << position << " after " << last[c].position;
                }
                last[c] = {packet.microframe, position};
                ++sounding[c];
            }
    }
    for (size_t c = 0; c < clients.size(); ++c)
        EXPECT_GT(sounding[c], 2 * FramesPerHalf) << "client " << c << " played little";
}

} // namespace
} // namespace driver_test
