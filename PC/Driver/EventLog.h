#pragma once
// Debug event log: timestamped entries written into a ring in a buffer that a diagnostic tool lends the
// driver with IOCTL_START_EVENT_LOG. One log serves every interface the driver handles.
#include <ntddk.h>
#include <wdf.h>

#include <halvex/EventLogRecords.h>

#include "ControlReply.h"

// The layout of the tool's buffer (common/include/halvex, shared with the tools that read it).
using Halvex::EventLogEntry;
using Halvex::EventLogHeader;

// Event codes: bits 28-31 level (1 detail, 2 normal, 8 error), bits 8-27 area, bits 0-7 number.
// PnP and power.
constexpr ULONG EventPrepareHardware = 0x20000811;
constexpr ULONG EventReleaseHardware = 0x20000812;
constexpr ULONG EventD0Entry = 0x20000813;
constexpr ULONG EventD0Exit = 0x20000814;
constexpr ULONG EventSurpriseRemoval = 0x20000815;
// Descriptors.
constexpr ULONG EventConfigDescriptorRead = 0x20001016;
constexpr ULONG EventAudioControlParsed = 0x20001017;
constexpr ULONG EventStreamSideFound = 0x20001018;
constexpr ULONG EventStreamEndpoint = 0x20001019;
constexpr ULONG EventStreamFormat = 0x2000101A;
constexpr ULONG EventDescriptorWalkEnded = 0x2000101B;
// Sample rate and tuning values.
constexpr ULONG EventUrbSettingsRead = 0x2000202D;
constexpr ULONG EventSamplesPerBufferRead = 0x2000202E;
constexpr ULONG EventSampleRateRead = 0x2000202F;
constexpr ULONG EventSampleRateSet = 0x20002030;
constexpr ULONG EventSamplesPerBufferWritten = 0x20002031;
constexpr ULONG EventFramesPerUrbWritten = 0x20002032;
// Control-code dispatch.
constexpr ULONG EventControlCode = 0x2002003B;
// Client registry and half requests.
constexpr ULONG EventClientRegistered = 0x20000101;
constexpr ULONG EventClientUnregistered = 0x20000102;
constexpr ULONG EventClientAttached = 0x2000020D;
constexpr ULONG EventHalfArmed = 0x20000507;
constexpr ULONG EventHalfCompleted = 0x20000508;
constexpr ULONG EventHalfCancelled = 0x20000509;
constexpr ULONG EventAttachCancelled = 0x2000050A;
// Client positions.
constexpr ULONG EventClientRealigned = 0x1000040D;
constexpr ULONG EventClientAdjusted = 0x1000040E;
constexpr ULONG EventClientInSync = 0x10000410;
// Capture and playback data of the clients.
constexpr ULONG EventCaptureRamp = 0x20004024;
constexpr ULONG EventPlaybackRamp = 0x20008023;
constexpr ULONG EventPlaybackFourthValue = 0x2000802E;
constexpr ULONG EventCaptureUrbDropped = 0x2000401D;
constexpr ULONG EventPlaybackUrbDropped = 0x20008024;
constexpr ULONG EventPlaybackSendFailed = 0x20008026;
constexpr ULONG EventCaptureSendFailed = 0x2000401E;
// Measured rate.
constexpr ULONG EventRateAccepted = 0x20010036;
constexpr ULONG EventRatePollFailed = 0x80010036;
constexpr ULONG EventRateBelowWindow = 0x80010037;
constexpr ULONG EventRateAboveWindow = 0x80010038;
// Stream start, stop and schedule.
constexpr ULONG EventStreamResynchronised = 0x10040040;
constexpr ULONG EventStreamStarted = 0x2004003D;
constexpr ULONG EventStreamStopped = 0x2004003E;
constexpr ULONG EventStreamSettingRefused = 0x8004003F; // side, terminal's and setting's channels, setting
constexpr ULONG EventStreamSideRefused = 0x80040042; // side, the last refusal's status and USBD status, count
// Pool creation.
constexpr ULONG EventCapturePoolCreated = 0x2010401C;
constexpr ULONG EventPlaybackPoolCreated = 0x20108025;
constexpr ULONG EventDpcPoolCreated = 0x2014003C;
// The streams' memory: the fixed codes of the writers that take 64-bit values (sizes in bytes, never
// addresses), and the mix accumulator's entry.
constexpr ULONG EventClientBufferLength = 0x2000020E; // an attached ClientBuffer's length
constexpr ULONG EventClientBufferLayout = 0x2000020F; // its capture block's and playback block's bytes
constexpr ULONG EventCaptureBuffers = 0x20200041;     // the capture pool's data bytes; one URB's; packets
constexpr ULONG EventMixAccumulator = 0x20300040;     // the mix accumulator's bytes; its channels
constexpr ULONG EventPlaybackBuffers = 0x2000802D;    // the playback pool's data bytes; one URB's; packets

_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS InitializeEventLog();
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN EventLogRecording();

// IOCTL_START_EVENT_LOG: completes its request, or leaves it pending while the log runs.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID StartEventLog(WDFREQUEST Request, size_t OutputLength);
// IOCTL_STOP_EVENT_LOG: ends the log and completes the pending start request; the stop itself succeeds.
_IRQL_requires_max_(DISPATCH_LEVEL) ControlReply StopEventLog();

// The queue's stop callback for the log's pending start request: a power-down leaves it pending, a purge
// ends the log and completes it. Returns FALSE for any other request.
_IRQL_requires_max_(DISPATCH_LEVEL) BOOLEAN StopQueueEventLogRequest(WDFREQUEST Request, ULONG ActionFlags);

// Writers. Each records nothing unless the log is running and the code passes the enable mask.
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogEvent(ULONG Code);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogEvent(ULONG Code, ULONG A);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogEvent(ULONG Code, ULONG A, ULONG B);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogEvent(ULONG Code, ULONG A, ULONG B, ULONG C);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogEvent(ULONG Code, ULONG A, ULONG B, ULONG C, ULONG D);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogClientBufferLength(ULONG64 A);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogClientBufferLayout(ULONG64 A, ULONG64 B);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogCaptureBuffers(ULONG64 A, ULONG B, ULONG C);
_IRQL_requires_max_(DISPATCH_LEVEL) VOID LogPlaybackBuffers(ULONG64 A, ULONG B, ULONG C);
