// A checker's monitor with a fake host and clock, fed block by block from one marking encoder per
// channel, the host position following the samples processed.
#pragma once

#include "FakeServices.h"
#include "MarkingEncoder.h"

#include "kestrum/KestrumMonitor.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrum_test
{

using namespace Vorq;

class MonitorRig
{
public:
    explicit MonitorRig(CheckerKind kind, std::vector<MarkingEncoder> channelEncoders = {});

    // The next count samples of every channel's encoder as one block. Returns CheckBlock's result.
    bool Run(int32_t count);
    // Runs blocks of blockSize until total samples are processed; returns the number of blocks for
    // which CheckBlock reported a window update.
    int RunBlocks(int64_t total, int32_t blockSize);
    // The given samples (one vector per channel, at least ChannelCount()) as one block.
    bool RunSamples(const std::vector<std::vector<double>>& channels);

    MarkingEncoder& Encoder(int channel) { return encoders[static_cast<size_t>(channel)]; }
    const ChannelDetector& Detector(int channel) const { return monitor->Detector(channel); }

    FakeHost host;
    FakeClock clock;
    std::unique_ptr<KestrumMonitor> monitor;
    std::vector<MarkingEncoder> encoders;
    int64_t position = 0; // host position of the next block
};

inline constexpr int kAllChannels = -2;

// "Type@position chN lenL" for each event (of one channel, or all), for readable comparisons.
std::vector<std::string> DescribeEvents(const KestrumEventList& events, int onlyChannel = kAllChannels);

SystemTime TimeAt(uint16_t hour, uint16_t minute, uint16_t second, uint16_t milliseconds);

} // namespace kestrum_test
