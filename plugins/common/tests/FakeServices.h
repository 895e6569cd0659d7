// Fixed stand-ins for the host, the clock and the log file, so that tests decide what the detector
// and the log writer see.
#pragma once

#include "kestrum/HostServices.h"

#include <string>

namespace kestrum_test
{

using namespace Vorq;

class FakeHost final : public HostTransport
{
public:
    double SamplePosition() override
    {
        ++positionCalls;
        return position;
    }
    double SampleRate() override { return rate; }

    double position = 0;
    double rate = 44100;
    int positionCalls = 0;
};

class FakeClock final : public LocalClock
{
public:
    SystemTime LocalTime() override
    {
        ++calls;
        return now;
    }

    SystemTime now{2024, 3, 2, 5, 14, 7, 9, 250};
    int calls = 0;
};

class CapturingLogFile final : public LogFileWriter
{
public:
    bool Open(std::string_view path) override
    {
        ++opens;
        openedPath = path;
        if (failOpen)
            return false;
        text.clear();
        return true;
    }
    void Write(std::string_view chunk) override { text += chunk; }
    void Close() override { ++closes; }

    bool failOpen = false;
    int opens = 0;
    int closes = 0;
    std::string openedPath;
    std::string text;
};

} // namespace kestrum_test
