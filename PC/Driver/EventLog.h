#pragma once
// Debug event log: timestamped entries written into a ring in a buffer that a diagnostic tool lends the
// driver with IOCTL_START_EVENT_LOG. One log serves every interface the driver handles.
#include <ntddk.h>
#include <wdf.h>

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
// Fixed codes of the writers that take 64-bit values.
constexpr ULONG EventBufferAddress = 0x2000020E;
constexpr ULONG EventBufferLayout = 0x2000020F;
constexpr ULONG EventCaptureMemory = 0x20200041;
constexpr ULONG EventPlaybackMemory = 0x2000802D;

NTSTATUS InitializeEventLog();
BOOLEAN EventLogRecording();

// IOCTL_START_EVENT_LOG and IOCTL_STOP_EVENT_LOG; both complete their request or leave it pending.
VOID StartEventLog(WDFREQUEST Request, size_t OutputLength);
VOID StopEventLog(WDFREQUEST Request);

// The queue's stop callback for the log's pending start request: a power-down leaves it pending, a purge
// ends the log and completes it. Returns FALSE for any other request.
BOOLEAN StopQueueEventLogRequest(WDFREQUEST Request, ULONG ActionFlags);

// Writers. Each records nothing unless the log is running and the code passes the enable mask.
VOID LogEvent(ULONG Code);
VOID LogEvent(ULONG Code, ULONG A);
VOID LogEvent(ULONG Code, ULONG A, ULONG B);
VOID LogEvent(ULONG Code, ULONG A, ULONG B, ULONG C);
VOID LogEvent(ULONG Code, ULONG A, ULONG B, ULONG C, ULONG D);
VOID LogBufferAddress(ULONG64 A);
VOID LogBufferLayout(ULONG64 A, ULONG64 B);
VOID LogCaptureMemory(ULONG64 A, ULONG B, ULONG C);
VOID LogPlaybackMemory(ULONG64 A, ULONG B, ULONG C);
