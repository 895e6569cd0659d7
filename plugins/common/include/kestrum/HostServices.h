// What the checkers' portable code needs from the plug-in framework and from Windows, each behind a
// small interface so that the plug-in supplies the real ones and tests supply fixed ones.
#pragma once

#include "kestrum/SystemTime.h"

#include <string_view>

namespace Vorq
{

// The host's timeline as the plug-in framework reports it.
class HostTransport
{
public:
    // The host's sample position of the first sample of the block being processed (or of now,
    // outside processing); 0 when the host gives no time information. Hosts report it as an
    // integer or as a double; either form is accepted, and odd values are made whole by
    // WholeSamplePosition.
    virtual double SamplePosition() = 0;
    // The framework's current sample rate in Hz (44100 until the host sets one).
    virtual double SampleRate() = 0;

protected:
    ~HostTransport() = default;
};

// The local wall-clock time (GetLocalTime on Windows).
class LocalClock
{
public:
    virtual SystemTime LocalTime() = 0;

protected:
    ~LocalClock() = default;
};

// The one text file that a log save writes. The text handed to Write uses "\n" line ends; an
// implementation writes it as the C runtime's text mode does on its platform (on Windows "\r\n").
class LogFileWriter
{
public:
    // Creates the file at path (UTF-8), or empties an existing one, for writing. False when it
    // cannot be opened; then neither Write nor Close is called.
    virtual bool Open(std::string_view path) = 0;
    // Errors are the implementation's to ignore: a save reports nothing.
    virtual void Write(std::string_view text) = 0;
    virtual void Close() = 0;

protected:
    ~LogFileWriter() = default;
};

} // namespace Vorq
