/*
 * Drives a KestrumMonitor through the fake host and clock with samples from one MarkingEncoder per
 * channel. Run takes count samples from each encoder and hands them to RunSamples. RunSamples sets
 * the host position, calls CheckBlock, advances position by the block length and expects every
 * output to equal its input. RunBlocks splits a total into such blocks.
 */
#include "MonitorRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrum_test
{

using namespace Vorq;

// host and clock are declared before monitor, so they are built before the monitor that is given
// them.
MonitorRig::MonitorRig(CheckerKind kind, std::vector<MarkingEncoder> channelEncoders)
    : monitor(std::make_unique<KestrumMonitor>(kind, host, clock)), encoders(std::move(channelEncoders))
{
    // Missing channels get noise seeded with channel + 1, so each added channel differs from the
    // others.
    for (auto i = encoders.size(); i < static_cast<size_t>(monitor->ChannelCount()); ++i)
        encoders.emplace_back(NoiseAudio(static_cast<uint32_t>(i + 1)));
}

bool MonitorRig::Run(int32_t count)
{
    std::vector<std::vector<double>> channels;
    for (int c = 0; c < monitor->ChannelCount(); ++c)
        channels.push_back(Encoder(c).Take(count));
    return RunSamples(channels);
}

int MonitorRig::RunBlocks(int64_t total, int32_t blockSize)
{
    int updates = 0;
    // The last block takes the rest: 1000 samples in blocks of 256 run as 256, 256, 256 and 232.
    for (int64_t done = 0; done < total; done += blockSize)
        updates += Run(static_cast<int32_t>(std::min<int64_t>(blockSize, total - done))) ? 1 : 0;
    return updates;
}

bool MonitorRig::RunSamples(const std::vector<std::vector<double>>& channels)
{
    const auto frames = static_cast<int32_t>(channels[0].size());
    const auto count = static_cast<size_t>(monitor->ChannelCount());
    // Outputs start at 7.0, so a channel the monitor leaves unwritten fails the comparison below.
    std::vector<std::vector<double>> outputs(count, std::vector<double>(channels[0].size(), 7.0));
    std::vector<const double*> in;
    std::vector<double*> out;
    for (size_t c = 0; c < count; ++c)
    {
        in.push_back(channels[c].data());
        out.push_back(outputs[c].data());
    }
    host.position = static_cast<double>(position);
    const bool update = monitor->CheckBlock(in.data(), out.data(), frames);
    position += frames;
    for (size_t c = 0; c < count; ++c)
        EXPECT_EQ(0, std::memcmp(channels[c].data(), outputs[c].data(), channels[c].size() * sizeof(double)))
            << "channel " << c << " was not passed through";
    return update;
}

std::vector<std::string> DescribeEvents(const KestrumEventList& events, int onlyChannel)
{
    static const char* const kNames[] = {"Start", "Stop", "MarkingFound", "ErrorStart", "GapFound", "Error"};
    std::vector<std::string> described;
    for (const KestrumEvent& event : events.Events())
    {
        if (onlyChannel != kAllChannels && event.channel != onlyChannel)
            continue;
        // Types beyond EventError print as TypeN instead of indexing past the names.
        std::string text =
            event.type <= EventError ? kNames[event.type] : "Type" + std::to_string(event.type);
        text += "@" + std::to_string(event.position) + " ch" + std::to_string(event.channel) + " len" +
                std::to_string(event.length);
        described.push_back(text);
    }
    return described;
}

SystemTime TimeAt(uint16_t hour, uint16_t minute, uint16_t second, uint16_t milliseconds)
{
    return SystemTime{2024, 3, 2, 5, hour, minute, second, milliseconds};
}

} // namespace kestrum_test
