/*
 * Generates and checks a loopback test signal. Each 32-bit pattern sample carries the low 16 bits
 * of the frame number in its top half, a channel tag from 1 to 255 in bits 8 to 15 and zero in its
 * low byte. It is therefore never zero and can be told apart from silence. FillPattern writes this
 * signal; LoopbackChecker, reset to the number of inputs, locks each input onto the first pattern
 * sample it sees. It then expects the counter to rise by one per frame and tallies errors,
 * glitches and round-trip delays for Report.
 */
#include <asiohost/SignalPattern.h>

namespace Vorq::AsioHost
{

namespace
{

constexpr uint32_t CounterShift = 16; // of the 32-bit sample
constexpr uint32_t ChannelShift = 8;

uint16_t CounterOf(int32_t sample)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(sample) >> CounterShift);
}

uint32_t ChannelFieldOf(int32_t sample)
{
    return (static_cast<uint32_t>(sample) >> ChannelShift) & 0xFF;
}

// Frames between the host frame in which a pattern sample was played and the one it arrived in; the
// counter's 16 bits bound it.
int64_t RoundTrip(uint64_t arrivedIn, int32_t sample)
{
    // The subtraction wraps in 16 bits: a sample with counter 65534 arriving in frame 3 gives 5.
    return static_cast<uint16_t>(static_cast<uint16_t>(arrivedIn & 0xFFFF) - CounterOf(sample));
}

} // namespace

int32_t PatternSample(uint32_t channel, uint64_t frame)
{
    const uint32_t counter = static_cast<uint32_t>(frame & 0xFFFF);
    // Channel tags run from 1 to 255 and repeat, so channels 0 and 255 share tag 1; channel 2 at
    // frame 0x10005 gives 0x00050300.
    const uint32_t field = channel % 255 + 1;
    return static_cast<int32_t>(counter << CounterShift | field << ChannelShift);
}

bool IsPatternSample(int32_t sample)
{
    return (static_cast<uint32_t>(sample) & 0xFF) == 0 && ChannelFieldOf(sample) != 0;
}

void FillPattern(uint32_t channel, uint64_t firstFrame, int32_t* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = PatternSample(channel, firstFrame + i);
}

std::pair<int64_t, uint64_t> LoopbackChecker::Channel::Prevailing() const
{
    // Gives the most frequent round trip with its frame count, or -1 with 0 when nothing has
    // matched yet; on a tie the first entry met wins.
    std::pair<int64_t, uint64_t> prevailing{-1, 0};
    for (const auto& [roundTrip, frames] : roundTrips)
        if (frames > prevailing.second)
            prevailing = {roundTrip, frames};
    return prevailing;
}

void LoopbackChecker::Reset(std::size_t inputs)
{
    channels_.assign(inputs, Channel{});
}

void LoopbackChecker::Check(uint32_t input, const int32_t* samples, std::size_t count, uint64_t hostFrame)
{
    if (input >= channels_.size())
        return;
    Channel& channel = channels_[input];
    for (std::size_t i = 0; i < count; ++i)
    {
        const int32_t sample = samples[i];
        if (!channel.locked)
        {
            // Before locking, silence counts as leading silence, and anything else that is not a
            // pattern sample counts as an error.
            if (sample == 0)
            {
                ++channel.leadingSilence;
                continue;
            }
            if (!IsPatternSample(sample))
            {
                ++channel.errors;
                continue;
            }
            channel.locked = true;
            channel.source = ChannelFieldOf(sample) - 1;
            channel.roundTrip = RoundTrip(hostFrame + i, sample);
            channel.nextCounter = static_cast<uint16_t>(CounterOf(sample) + 1);
            continue;
        }
        ++channel.framesChecked;
        if (sample == PatternSample(channel.source, channel.nextCounter))
        {
            ++channel.nextCounter;
            ++channel.roundTrips[RoundTrip(hostFrame + i, sample)];
            channel.inGlitch = false;
            continue;
        }
        ++channel.errors;
        if (sample == 0)
            ++channel.silent;
        else if (channel.firstWrong.size() < Channel::FirstWrongKept)
            channel.firstWrong.push_back({hostFrame + i, channel.nextCounter, sample});
        if (!channel.inGlitch)
            ++channel.glitches;
        channel.inGlitch = true;
        // Follow the stream from where it now is, so one glitch counts once, not for ever after.
        channel.nextCounter = IsPatternSample(sample) && ChannelFieldOf(sample) - 1 == channel.source
                                  ? static_cast<uint16_t>(CounterOf(sample) + 1)
                                  : static_cast<uint16_t>(channel.nextCounter + 1);
    }
}

LoopbackChecker::Channel LoopbackChecker::Report(uint32_t input) const
{
    return input < channels_.size() ? channels_[input] : Channel{};
}

} // namespace Vorq::AsioHost
