#pragma once
// The host's test signal. Every output channel plays a counting pattern that names its channel, so
// that an input which receives it through a loopback can tell where it came from and notice every
// sample lost, repeated or changed on the way.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Vorq::AsioHost
{

// Sample of output channel c in frame n: the 24-bit word (n mod 65536) << 8 | (c mod 255 + 1), left-
// justified in 32 bits as ASIOSTInt32LSB carries 24-bit audio. Never zero, so silence is told apart.
int32_t PatternSample(uint32_t channel, uint64_t frame);

// True for a sample that the pattern can produce (its low byte is 0 and its channel field is set).
bool IsPatternSample(int32_t sample);

void FillPattern(uint32_t channel, uint64_t firstFrame, int32_t* samples, std::size_t count);

// Follows the pattern on each input channel: locks on the first pattern sample after leading silence,
// then expects every following sample to be the next one of the same channel.
class LoopbackChecker
{
public:
    struct Channel
    {
        bool locked = false;
        uint32_t source = 0;         // output channel whose pattern arrives
        uint64_t leadingSilence = 0; // zero samples before the lock
        uint64_t framesChecked = 0;  // samples compared after the lock
        uint64_t errors = 0;         // samples that were not the expected one
        // Of those, the zero samples: silence in the expected sample's place (a packet lost on the
        // way, its place kept), after which the stream goes on where it was. Every other wrong sample
        // is displaced or changed: a sample from another place or channel, or none of the pattern's.
        uint64_t silent = 0;
        // The first displaced or changed samples (at most FirstWrongKept), for the checks' reports.
        struct Wrong
        {
            uint64_t hostFrame; // the host frame it arrived in
            uint16_t expected;  // the counter that was due
            int32_t sample;     // what came
        };
        static constexpr std::size_t FirstWrongKept = 32;
        std::vector<Wrong> firstWrong;
        uint64_t glitches = 0;  // runs of such samples
        int64_t roundTrip = -1; // frames between playing a sample and receiving it, at the lock
        // The expected samples by the round trip they came at: how long the stream kept each.
        std::map<int64_t, uint64_t> roundTrips;
        uint16_t nextCounter = 0;
        bool inGlitch = false;

        uint64_t Displaced() const { return errors - silent; }
        // The round trip that most samples came at, and how many did; {-1, 0} before any.
        std::pair<int64_t, uint64_t> Prevailing() const;
    };

    // Forgets everything; channels 0 to inputs - 1 are followed from now on.
    void Reset(std::size_t inputs);
    // hostFrame: the host's output frame number that it plays in the same period as these samples.
    void Check(uint32_t input, const int32_t* samples, std::size_t count, uint64_t hostFrame);
    Channel Report(uint32_t input) const;

private:
    std::vector<Channel> channels_;
};

} // namespace Vorq::AsioHost
