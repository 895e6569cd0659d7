#pragma once
// The changes that end the stream while a host streams, as one table that each stand runs: the test
// build of the driver on the fake kernel (HostResetTest.cpp) and on the real kernel driver over the
// simulated stack (sim/SimHostChangesTest.cpp). Each change asks the host for exactly one reset, after
// which the host that sets the driver up again streams with the new values; a change the kernel driver
// refuses asks for none.
#include <asiohost/Host.h>
#include <devicelib/Device.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace asio_test
{

// What a fixture brings: a host streaming on every channel at 48 kHz, the stand's values, and the
// steps and checks that differ between the fake kernel and the real one.
class ResetStand
{
public:
    struct Values
    {
        double otherRate;                  // a rate of the interface other than 48 kHz
        long preferredSize;                // the buffer size in force
        long otherSize;                    // a buffer size the control path sets
        std::vector<int64_t> removalCodes; // the reset codes a removal may end the stream with
        DWORD settleMs;                    // time for whatever else would follow a reset
        uint64_t switchesAgain;            // buffer switches that show the host streaming again
    };

    virtual const Values& StandValues() const = 0;
    virtual Vorq::AsioHost::Host& StreamingHost() = 0;
    // The driver loaded and initialised by name, buffers for every channel and a start.
    virtual void LoadAndStart() = 0;
    // A device object of the control application on the streaming interface.
    virtual std::unique_ptr<Vorq::Device> ControlDevice() = 0;
    virtual void Unplug() = 0;
    // The interface back at its path, present to the driver.
    virtual void Replug() = 0;
    // What the stand hears of the audio once the host streams again.
    virtual void ExpectAudioIntact(long bufferSize) = 0;

protected:
    ~ResetStand() = default;
};

struct ResetScenario
{
    const char* name;
    void (*run)(ResetStand& stand);
};

const std::vector<ResetScenario>& ResetScenarios();

// For the parameterised tests' failure messages.
inline void PrintTo(const ResetScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

} // namespace asio_test
