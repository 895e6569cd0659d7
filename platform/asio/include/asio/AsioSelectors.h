#pragma once
// Selector values of the two open-ended calls of the ASIO interface: the host's asioMessage callback
// (driver to host) and the driver's future method (host to driver), and the flag words of the time
// records.
#include <asio/AsioTypes.h>

// Selectors of ASIOCallbacks::asioMessage.
enum : long
{
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioMMCCommand = 9,
    kAsioSupportsInputMonitor = 10,
    kAsioSupportsInputGain = 11,
    kAsioSupportsInputMeter = 12,
    kAsioSupportsOutputGain = 13,
    kAsioSupportsOutputMeter = 14,
    kAsioOverload = 15,
    kAsioNumMessageSelectors = 16
};

// Selectors of IASIO::future.
enum : long
{
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead = 2,
    kAsioSetInputMonitor = 3,
    kAsioTransport = 4,
    kAsioSetInputGain = 5,
    kAsioGetInputMeter = 6,
    kAsioSetOutputGain = 7,
    kAsioGetOutputMeter = 8,
    kAsioCanInputMonitor = 9,
    kAsioCanTimeInfo = 10,
    kAsioCanTimeCode = 11,
    kAsioCanTransport = 12,
    kAsioCanInputGain = 13,
    kAsioCanInputMeter = 14,
    kAsioCanOutputGain = 15,
    kAsioCanOutputMeter = 16,
    kAsioOptionalOne = 17
};

// Commands of ASIOTransportParameters::command (future kAsioTransport).
enum : long
{
    kTransStart = 1,
    kTransStop = 2,
    kTransLocate = 3,
    kTransPunchIn = 4,
    kTransPunchOut = 5,
    kTransArmOn = 6,
    kTransArmOff = 7,
    kTransMonitorOn = 8,
    kTransMonitorOff = 9,
    kTransArm = 10,
    kTransMonitor = 11
};

// AsioTimeInfo::flags.
enum : unsigned long
{
    kSystemTimeValid = 1u << 0,
    kSamplePositionValid = 1u << 1,
    kSampleRateValid = 1u << 2,
    kSpeedValid = 1u << 3,
    kSampleRateChanged = 1u << 4,
    kClockSourceChanged = 1u << 5
};

// ASIOTimeCode::flags.
enum : unsigned long
{
    kTcValid = 1u << 0,
    kTcRunning = 1u << 1,
    kTcReverse = 1u << 2,
    kTcOnspeed = 1u << 3,
    kTcStill = 1u << 4,
    kTcSpeedValid = 1u << 8
};
