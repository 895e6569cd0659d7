#pragma once
// The records that cross the ASIO interface, in the 4-byte packing that every host and driver is
// built with. Each size and each offset a host relies on is checked here, so that a change of
// compiler or flags cannot silently move a field.
#include <asio/AsioTypes.h>

#include <cstddef>

#pragma pack(push, 4)

// 64-bit counts split into two 32-bit words, high word first.
struct ASIOSamples
{
    unsigned long hi;
    unsigned long lo;
};

// Nanoseconds of system time, split like ASIOSamples.
struct ASIOTimeStamp
{
    unsigned long hi;
    unsigned long lo;
};

struct ASIOClockSource
{
    long index;
    long associatedChannel;
    long associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo
{
    long channel;      // set by the host
    ASIOBool isInput;  // set by the host
    ASIOBool isActive; // the rest is the driver's answer
    long channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo
{
    ASIOBool isInput; // set by the host
    long channelNum;  // set by the host
    void* buffers[2]; // the driver's two halves of this channel
};

struct AsioTimeInfo
{
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    unsigned long flags;
    char reserved[12];
};

struct ASIOTimeCode
{
    double speed;
    ASIOSamples timeCodeSamples;
    unsigned long flags;
    char future[64];
};

struct ASIOTime
{
    long reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

// The host's entry points, called by the driver; none of them carries a context pointer.
struct ASIOCallbacks
{
    void (*bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex, ASIOBool directProcess);
};

// Argument of future(kAsioSetInputMonitor): gain 0x20000000 is 0 dB, pan 0 (left) to 0x7FFFFFFF (right).
struct ASIOInputMonitor
{
    long input;  // -1: all inputs
    long output; // an output, or -1 for the default
    long gain;
    ASIOBool state;
    long pan;
};

// Argument of the gain and meter selectors of future().
struct ASIOChannelControls
{
    long channel;
    ASIOBool isInput;
    long gain;
    long meter;
    char future[32];
};

// Argument of future(kAsioTransport).
struct ASIOTransportParameters
{
    long command;
    ASIOSamples samplePosition;
    long track;
    long trackSwitches[16];
    char future[64];
};

#pragma pack(pop)

static_assert(sizeof(ASIOSamples) == 8 && offsetof(ASIOSamples, lo) == 4);
static_assert(sizeof(ASIOTimeStamp) == 8 && offsetof(ASIOTimeStamp, lo) == 4);

static_assert(sizeof(ASIOClockSource) == 48);
static_assert(offsetof(ASIOClockSource, isCurrentSource) == 12 && offsetof(ASIOClockSource, name) == 16);

static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(offsetof(ASIOChannelInfo, isActive) == 8 && offsetof(ASIOChannelInfo, channelGroup) == 12);
static_assert(offsetof(ASIOChannelInfo, type) == 16 && offsetof(ASIOChannelInfo, name) == 20);

static_assert(sizeof(ASIOBufferInfo) == 24);
static_assert(offsetof(ASIOBufferInfo, channelNum) == 4 && offsetof(ASIOBufferInfo, buffers) == 8);

static_assert(sizeof(AsioTimeInfo) == 48);
static_assert(offsetof(AsioTimeInfo, systemTime) == 8 && offsetof(AsioTimeInfo, samplePosition) == 16);
static_assert(offsetof(AsioTimeInfo, sampleRate) == 24 && offsetof(AsioTimeInfo, flags) == 32);
static_assert(offsetof(AsioTimeInfo, reserved) == 36);

// 84, not 88: the 4-byte packing drops the tail padding that natural alignment would add.
static_assert(sizeof(ASIOTimeCode) == 84);
static_assert(offsetof(ASIOTimeCode, timeCodeSamples) == 8 && offsetof(ASIOTimeCode, flags) == 16);
static_assert(offsetof(ASIOTimeCode, future) == 20);

static_assert(sizeof(ASIOTime) == 148);
static_assert(offsetof(ASIOTime, timeInfo) == 16 && offsetof(ASIOTime, timeCode) == 64);

static_assert(sizeof(ASIOCallbacks) == 32);
static_assert(offsetof(ASIOCallbacks, sampleRateDidChange) == 8 &&
              offsetof(ASIOCallbacks, asioMessage) == 16);
static_assert(offsetof(ASIOCallbacks, bufferSwitchTimeInfo) == 24);

static_assert(sizeof(ASIOInputMonitor) == 20);
static_assert(offsetof(ASIOInputMonitor, gain) == 8 && offsetof(ASIOInputMonitor, state) == 12);
static_assert(offsetof(ASIOInputMonitor, pan) == 16);

static_assert(sizeof(ASIOChannelControls) == 48 && offsetof(ASIOChannelControls, future) == 16);

static_assert(sizeof(ASIOTransportParameters) == 144);
static_assert(offsetof(ASIOTransportParameters, samplePosition) == 4);
static_assert(offsetof(ASIOTransportParameters, track) == 12);
static_assert(offsetof(ASIOTransportParameters, trackSwitches) == 16);
static_assert(offsetof(ASIOTransportParameters, future) == 80);
