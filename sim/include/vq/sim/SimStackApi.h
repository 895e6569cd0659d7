#pragma once
// The simulated stack's Win32-flavoured C API (Windows build, exported by vq_simstack.dll): what the
// device-access seam calls in place of SetupAPI, CreateFileW, DeviceIoControl, CancelIo(Ex),
// CloseHandle and RegisterDeviceNotification, plus the controls of a test or demo process.
#include <windows.h>

#if defined(VQ_SIMSTACK_BUILD)
#define VQ_SIMSTACK_API __declspec(dllexport)
#else
#define VQ_SIMSTACK_API __declspec(dllimport)
#endif

extern "C"
{

    // Device-interface paths of a class as a list of NUL-terminated strings ended by a second NUL.
    // Returns the characters the list needs; writes it only when `capacity` suffices.
    VQ_SIMSTACK_API DWORD WINAPI VqSimGetInterfacePaths(const GUID* interfaceClass, WCHAR* buffer,
                                                        DWORD capacity);

    // Opens a device path (OPEN_EXISTING); FILE_FLAG_OVERLAPPED in `flagsAndAttributes` makes the handle
    // overlapped. INVALID_HANDLE_VALUE and the last error on failure.
    VQ_SIMSTACK_API HANDLE WINAPI VqSimCreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                                                  DWORD flagsAndAttributes);

    // DeviceIoControl: synchronous on a handle opened without FILE_FLAG_OVERLAPPED; on an overlapped
    // handle an OVERLAPPED is required, FALSE with ERROR_IO_PENDING means in flight, and its completion
    // writes Internal (status) and InternalHigh (bytes) and then sets hEvent.
    VQ_SIMSTACK_API BOOL WINAPI VqSimDeviceIoControl(HANDLE file, DWORD ioControlCode, LPVOID inBuffer,
                                                     DWORD inBufferSize, LPVOID outBuffer,
                                                     DWORD outBufferSize, LPDWORD bytesReturned,
                                                     LPOVERLAPPED overlapped);

    VQ_SIMSTACK_API BOOL WINAPI VqSimGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                                         LPDWORD bytesTransferred, BOOL wait);
    VQ_SIMSTACK_API BOOL WINAPI VqSimCancelIo(HANDLE file);
    VQ_SIMSTACK_API BOOL WINAPI VqSimCancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
    VQ_SIMSTACK_API BOOL WINAPI VqSimCloseHandle(HANDLE file);

    // Arrival (DBT_DEVICEARRIVAL, 0x8000) and removal (DBT_DEVICEREMOVECOMPLETE, 0x8004) of interfaces of
    // a class; the callback runs on the stack's PnP thread.
    typedef void(CALLBACK* VQSIM_NOTIFY)(void* context, DWORD eventType, LPCWSTR path);
    VQ_SIMSTACK_API HANDLE WINAPI VqSimRegisterNotification(const GUID* interfaceClass, VQSIM_NOTIFY callback,
                                                            void* context);
    VQ_SIMSTACK_API BOOL WINAPI VqSimUnregisterNotification(HANDLE registration);

    // Which control requests an injected failure hits: the fields whose VQSIM_MATCH_ bit is set in
    // `fields` must equal the request's; the others match any value.
#define VQSIM_MATCH_REQUEST_TYPE 0x1
#define VQSIM_MATCH_REQUEST 0x2
#define VQSIM_MATCH_VALUE 0x4
#define VQSIM_MATCH_INDEX 0x8
    typedef struct VQSIM_REQUEST_MATCH
    {
        DWORD fields;
        BYTE bmRequestType;
        BYTE bRequest;
        WORD wValue;
        WORD wIndex;
    } VQSIM_REQUEST_MATCH;

    // The next `count` control requests of the interface `name` that `match` (NULL: any request) hits
    // fail with the NTSTATUS `status` and the USBD status `usbdStatus`, transferring nothing; a
    // negative count: every one until cleared. STATUS_END_OF_FILE (0xC0000011) on a vendor request
    // makes the driver send the mode request and answer with its one-byte reply. FALSE with
    // ERROR_NOT_FOUND for an unknown name, ERROR_INVALID_PARAMETER for a count of 0.
    VQ_SIMSTACK_API BOOL WINAPI VqSimInjectFailure(const char* name, const VQSIM_REQUEST_MATCH* match,
                                                   DWORD status, LONG count, DWORD usbdStatus);
    // Forgets every failure still pending for the interface `name`.
    VQ_SIMSTACK_API BOOL WINAPI VqSimClearFailures(const char* name);

    // Controls of the stack (scenario format in sim/README.md).
    VQ_SIMSTACK_API BOOL WINAPI VqSimLoadScenario(const char* json);
    VQ_SIMSTACK_API BOOL WINAPI VqSimReset(void);
    VQ_SIMSTACK_API BOOL WINAPI VqSimUnplug(const char* name);
    VQ_SIMSTACK_API BOOL WINAPI VqSimReplug(const char* name);
    VQ_SIMSTACK_API BOOL WINAPI VqSimAdvanceClock(DWORD microframes);

    // How late the bus clock's thread told its microframes over the next `milliseconds` (<vq/sim/
    // ClockLateness.h>); the call returns when they have passed. FALSE with ERROR_INVALID_STATE when
    // the clock is stepped, ERROR_INVALID_PARAMETER for a null record or more than 60000 ms.
    typedef struct VQSIM_CLOCK_LATENESS
    {
        ULONGLONG microframes;
        LONGLONG percentile99Us;
        LONGLONG worstUs;
    } VQSIM_CLOCK_LATENESS;
    VQ_SIMSTACK_API BOOL WINAPI VqSimMeasureClockLateness(DWORD milliseconds, VQSIM_CLOCK_LATENESS* lateness);
    // The same figures since the latest measurement began, read at once without restarting them: how
    // late the clock ran over whatever the caller did after a measurement (a whole stream). FALSE with
    // ERROR_INVALID_STATE when the clock is stepped, ERROR_INVALID_PARAMETER for a null record.
    VQ_SIMSTACK_API BOOL WINAPI VqSimReadClockLateness(VQSIM_CLOCK_LATENESS* lateness);
    // How long the machine held the driver's DPCs since the latest measurement began (BusClock::DpcHold
    // of platform/kmdf): each from the start of the microframe whose completion queued it to its end,
    // less the processor time it used. No DPCs where the machine does not tell a thread's processor
    // time. FALSE with ERROR_INVALID_STATE when the clock is stepped, ERROR_INVALID_PARAMETER for a
    // null record.
    typedef struct VQSIM_DPC_HOLD
    {
        ULONGLONG dpcs;
        LONGLONG worstUs;
    } VQSIM_DPC_HOLD;
    VQ_SIMSTACK_API BOOL WINAPI VqSimReadDpcHold(VQSIM_DPC_HOLD* hold);
    VQ_SIMSTACK_API BOOL WINAPI VqSimWriteRequestLog(LPCWSTR path);

} // extern "C"
