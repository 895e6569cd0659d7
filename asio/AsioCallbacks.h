#pragma once
// The driver object's observer of its audio object: it turns the audio object's reports into calls of
// the host's ASIOCallbacks and keeps the ASIO time record that the host receives with
// bufferSwitchTimeInfo and reads with getSamplePosition.
#include "Audio.h"

#include <asio/Asio.h>

#include <atomic>
#include <cstdint>

namespace Vorq
{

class AsioCallbacks : public Audio::Observer
{
public:
    explicit AsioCallbacks(const ASIOCallbacks& host);

    void Started(Audio* audio) override;
    void ResetRequest(Audio* audio, uint32_t code) override;

    // The position and system time of the latest buffer switch, for getSamplePosition on a host thread.
    void ReadPosition(ASIOSamples* position, ASIOTimeStamp* time) const;

protected:
    // Before the host is called: the system time of this switch.
    void Stamp();
    // After the host has returned: the position moves on by one buffer.
    void Advance();

    const ASIOCallbacks host;
    ASIOTime time{};

private:
    uint32_t bufferSize = 0;
    std::atomic<uint64_t> samplePosition{0};
    std::atomic<uint64_t> systemTime{0};
};

// For hosts without time information: bufferSwitch.
class AsioLegacyCallbacks final : public AsioCallbacks
{
public:
    using AsioCallbacks::AsioCallbacks;
    void BufferSwitch(Audio* audio, uint8_t half) override;
};

// For hosts that take time information: bufferSwitchTimeInfo with the time record.
class AsioTimeCallbacks final : public AsioCallbacks
{
public:
    using AsioCallbacks::AsioCallbacks;
    void BufferSwitch(Audio* audio, uint8_t half) override;
};

} // namespace Vorq
