// Tuning values of the Parameters key. One set serves every interface; an interface of model code 8
// keeps its URB and buffer values under names that begin with "Sefira_".
#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

// Each reader opens the Parameters key afresh through a RegistryKey that closes it at the end of
// its scope, and any value that cannot be read gives way to a default. ReadSamplesPerBuffer uses
// the FramesPerUrb that ReadUrbSettings stored. A new buffer size is read back at once after it is
// written, while a new FramesPerUrb reaches the context only at the next ReadUrbSettings.
// DriverDebugSettings is one global shared by every device.
DebugSettings DriverDebugSettings;

namespace
{

DECLARE_CONST_UNICODE_STRING(FramesPerUrbName, L"FramesPerUrb");
DECLARE_CONST_UNICODE_STRING(SefiraFramesPerUrbName, L"Sefira_FramesPerUrb");
DECLARE_CONST_UNICODE_STRING(UrbsInQueueName, L"UrbsInQueue");
DECLARE_CONST_UNICODE_STRING(SefiraUrbsInQueueName, L"Sefira_UrbsInQueue");
DECLARE_CONST_UNICODE_STRING(SamplesPerBufferName, L"SamplesPerBuffer");
DECLARE_CONST_UNICODE_STRING(SefiraSamplesPerBufferName, L"Sefira_SamplesPerBuffer");
DECLARE_CONST_UNICODE_STRING(DebugControlWordName, L"DebugControlWord");
DECLARE_CONST_UNICODE_STRING(DebugDORampChannelName, L"DebugDORampChannel");
DECLARE_CONST_UNICODE_STRING(DebugDIRampChannelName, L"DebugDIRampChannel");

constexpr ULONG DefaultFramesPerUrb = 2;
constexpr ULONG MaximumFramesPerUrb = 8;
constexpr USHORT FixedUrbsInQueue = 3;
constexpr ULONG DefaultSamplesPerBuffer = 4096;
constexpr USHORT SamplesPerBufferMargin = 4;

// Reads the cached device descriptor, so it gives the right answer only after the preparation has
// fetched it.
bool IsSefira(PDEVICE_CONTEXT Context)
{
    return Context->DeviceDescriptor.idProduct == SefiraProductId;
}

NTSTATUS OpenParametersKey(ACCESS_MASK Access, RegistryKey& Key)
{
    return WdfDriverOpenParametersRegistryKey(WdfGetDriver(), Access, WDF_NO_OBJECT_ATTRIBUTES,
                                              Key.Receive());
}

// A missing value or any other failed query gives Default; a stored 0 is returned as 0.
ULONG QueryOrDefault(const RegistryKey& Key, PCUNICODE_STRING Name, ULONG Default)
{
    ULONG value = 0;
    return NT_SUCCESS(WdfRegistryQueryULong(Key.Get(), Name, &value)) ? value : Default;
}

} // namespace

// Every device's preparation overwrites the global; when the key will not open, the earlier values
// stay.
NTSTATUS ReadDebugSettings()
{
    RegistryKey key;
    const NTSTATUS status = OpenParametersKey(KEY_READ, key);
    if (!NT_SUCCESS(status))
        return status;
    DriverDebugSettings.DebugControlWord = QueryOrDefault(key, &DebugControlWordName, 0);
    DriverDebugSettings.DebugDORampChannel = QueryOrDefault(key, &DebugDORampChannelName, 0);
    DriverDebugSettings.DebugDIRampChannel = QueryOrDefault(key, &DebugDIRampChannelName, 0);
    return STATUS_SUCCESS;
}

NTSTATUS ReadUrbSettings(PDEVICE_CONTEXT Context)
{
    RegistryKey key;
    const NTSTATUS status = OpenParametersKey(KEY_READ, key);
    if (!NT_SUCCESS(status))
        return status;

    ULONG frames = QueryOrDefault(key, IsSefira(Context) ? &SefiraFramesPerUrbName : &FramesPerUrbName,
                                  DefaultFramesPerUrb);
    // Clamped into 1 to 8: a stored 0 becomes 1 and a stored 12 becomes 8.
    if (frames == 0)
        frames = 1;
    if (frames > MaximumFramesPerUrb)
        frames = MaximumFramesPerUrb;

    USHORT urbs = FixedUrbsInQueue;
    if (IsSefira(Context))
        urbs = static_cast<USHORT>(QueryOrDefault(key, &SefiraUrbsInQueueName, FixedUrbsInQueue));
    else
        QueryOrDefault(key, &UrbsInQueueName, FixedUrbsInQueue); // looked at, but only model 8 may change it

    Context->FramesPerUrb = static_cast<USHORT>(frames);
    Context->UrbsInQueue = urbs;
    LogEvent(EventUrbSettingsRead, Context->FramesPerUrb, Context->UrbsInQueue);
    return STATUS_SUCCESS;
}

NTSTATUS ReadSamplesPerBuffer(PDEVICE_CONTEXT Context)
{
    // Nonzero means already read: the preparation clears it first, and WriteSamplesPerBuffer
    // clears it to force this read.
    if (Context->SamplesPerBuffer != 0)
        return STATUS_SUCCESS;
    RegistryKey key;
    const NTSTATUS status = OpenParametersKey(KEY_READ, key);
    if (!NT_SUCCESS(status))
        return status;

    const ULONG stored =
        QueryOrDefault(key, IsSefira(Context) ? &SefiraSamplesPerBufferName : &SamplesPerBufferName,
                       DefaultSamplesPerBuffer);
    // Run for SamplesPerMs, with its status ignored; with 48 samples per ms and 2 frames per URB
    // the minimum is 48 × 2 + 4 = 100.
    QueryClockSampleRate(Context);
    const USHORT minimum =
        static_cast<USHORT>(Context->SamplesPerMs * Context->FramesPerUrb + SamplesPerBufferMargin);
    Context->SamplesPerBufferMinimum = minimum;
    // The value is held in 16 bits; cutting it before the comparison keeps the minimum, so that a stored
    // 65536 can neither hold the buffer below one URB nor leave 0, which means "read again".
    USHORT samples = static_cast<USHORT>(stored);
    // With that minimum, a stored 64 gives 100 and a stored 512 stays 512.
    if (samples < minimum)
        samples = minimum;
    Context->SamplesPerBuffer = samples;
    LogEvent(EventSamplesPerBufferRead, stored, minimum, samples);
    return STATUS_SUCCESS;
}

NTSTATUS WriteSamplesPerBuffer(PDEVICE_CONTEXT Context, USHORT Value)
{
    // A value equal to the one in force is refused before anything is written.
    if (Value == Context->SamplesPerBuffer)
        return STATUS_UNSUCCESSFUL;
    // Cleared so the re-read below runs; if the key cannot be opened or written it stays 0, and
    // the next ReadSamplesPerBuffer reads again.
    Context->SamplesPerBuffer = 0;

    NTSTATUS status;
    {
        // Scoped so the writable key is closed before ReadSamplesPerBuffer opens its own.
        RegistryKey key;
        status = OpenParametersKey(GENERIC_ALL, key);
        if (NT_SUCCESS(status))
            status = WdfRegistryAssignULong(
                key.Get(), IsSefira(Context) ? &SefiraSamplesPerBufferName : &SamplesPerBufferName, Value);
    }
    if (NT_SUCCESS(status))
        status = ReadSamplesPerBuffer(Context);
    LogEvent(EventSamplesPerBufferWritten, Value, static_cast<ULONG>(status));
    return status;
}

NTSTATUS WriteFramesPerUrb(PDEVICE_CONTEXT Context, UCHAR Value)
{
    // The same 1 to 8 range that ReadUrbSettings enforces; the context's FramesPerUrb is left
    // unchanged here.
    if (Value == Context->FramesPerUrb || Value == 0 || Value > MaximumFramesPerUrb)
        return STATUS_UNSUCCESSFUL;
    RegistryKey key;
    NTSTATUS status = OpenParametersKey(GENERIC_ALL, key);
    if (NT_SUCCESS(status))
        status = WdfRegistryAssignULong(
            key.Get(), IsSefira(Context) ? &SefiraFramesPerUrbName : &FramesPerUrbName, Value);
    LogEvent(EventFramesPerUrbWritten, Value, static_cast<ULONG>(status));
    return status;
}
