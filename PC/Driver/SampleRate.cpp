// The interface's sample rate: a USB Audio Class 2.0 clock control. Reading it renews the values that
// streaming derives from it; a change unregisters the exclusive clients, and the streams keep running.
#include "Driver.h"
#include "EventLog.h"

namespace
{

constexpr UCHAR ClassRequestCur = 0x01;
constexpr UCHAR ClassRequestRange = 0x02;
constexpr USHORT SamplingFrequencyControl = 0x0100;
constexpr UCHAR RateClockEntity = 0xC1; // the entity that sets the rate and lists the ranges

// The acceptance window of the measured rate, 16.16 samples per microframe: nominal × 1.0015 and
// × 0.9985, rounded, with nominal = rate / 8000 × 65536.
struct KnownRate
{
    ULONG Rate;
    ULONG WindowHigh;
    ULONG WindowLow;
};

constexpr KnownRate KnownRates[] = {
    {44100, 0x58551, 0x58115},    {48000, 0x6024E, 0x5FDB2},    {88200, 0xB0AA2, 0xB022A},
    {96000, 0xC049C, 0xBFB64},    {176400, 0x161544, 0x160455}, {192000, 0x180938, 0x17F6C8},
    {352800, 0x2C2A88, 0x2C08AA}, {384000, 0x301270, 0x2FED90},
};

// wIndex of a clock request: the entity in the high byte, the audio-control interface in the low byte
// (0 when the walk found none).
USHORT ClockRequestIndex(const DEVICE_CONTEXT* Context, UCHAR Entity)
{
    const UCHAR controlInterface =
        Context->AcInterface != nullptr ? Context->AcInterface->bInterfaceNumber : 0;
    return static_cast<USHORT>(Entity << 8 | controlInterface);
}

const KnownRate* FindKnownRate(ULONG Rate)
{
    for (const KnownRate& known : KnownRates)
        if (known.Rate == Rate)
            return &known;
    return nullptr;
}

} // namespace

NTSTATUS QueryClockSampleRate(PDEVICE_CONTEXT Context)
{
    if (Context->ClockSelector == nullptr || FindKnownRate(Context->SampleRate) != nullptr)
        return STATUS_SUCCESS;

    const UCHAR clockId = DescriptorByte(Context->ClockSelector, ClockSelectorFirstSourceOffset);
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&setup, BmRequestDeviceToHost, BmRequestToInterface,
                                            ClassRequestCur, SamplingFrequencyControl,
                                            ClockRequestIndex(Context, clockId));
    ULONG rate = 0;
    ULONG transferred = 0;
    const NTSTATUS status =
        SendControlTransfer(Context, WDF_NO_HANDLE, &setup, &rate, sizeof(rate), &transferred);
    LogEvent(EventSampleRateRead, static_cast<ULONG>(status), rate);
    // A reply shorter than the four bytes of the rate is no rate at all.
    if (!NT_SUCCESS(status) || transferred != sizeof(rate))
        return STATUS_SUCCESS;

    Context->SampleRate = rate;
    Context->SamplesPerMs = rate / 1000;
    if (const KnownRate* known = FindKnownRate(rate))
    {
        // The measured-rate thread reads the window and the value while they change.
        WriteULongNoFence(&Context->WindowHigh, known->WindowHigh);
        WriteULongNoFence(&Context->WindowLow, known->WindowLow);
    }
    if (Context->SamplesPerMicroframe > Context->WindowHigh ||
        Context->SamplesPerMicroframe < Context->WindowLow)
        WriteULongNoFence(&Context->SamplesPerMicroframe, (Context->WindowLow + Context->WindowHigh) / 2);
    return STATUS_SUCCESS;
}

NTSTATUS SetClockSampleRate(PDEVICE_CONTEXT Context, const SetSampleRateRequest& Request)
{
    ULONG rate = Request.Rate & ~ULONG{1};
    QueryClockSampleRate(Context);
    if (Context->SampleRate == rate)
        return STATUS_SUCCESS;
    if (HasOtherExclusiveClient(Context, Request.ClientId))
        return STATUS_UNSUCCESSFUL;
    UnregisterExclusiveClients(Context);
    Context->SampleRate = 0;
    Context->SamplesPerBuffer = 0;

    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&setup, BmRequestHostToDevice, BmRequestToInterface,
                                            ClassRequestCur, SamplingFrequencyControl,
                                            ClockRequestIndex(Context, RateClockEntity));
    NTSTATUS status = SendControlTransfer(Context, WDF_NO_HANDLE, &setup, &rate, sizeof(rate), nullptr);
    if (NT_SUCCESS(status))
    {
        QueryClockSampleRate(Context);
        status = ReadSamplesPerBuffer(Context);
    }
    LogEvent(EventSampleRateSet, rate, Request.ClientId, static_cast<ULONG>(status));
    return status;
}

ControlReply HandleGetSampleRateRanges(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&setup, BmRequestDeviceToHost, BmRequestToInterface,
                                            ClassRequestRange, SamplingFrequencyControl,
                                            ClockRequestIndex(Context, RateClockEntity));
    return ControlReadReply(Context, Request, &setup);
}

ControlReply HandleGetSampleRate(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = WdfRequestRetrieveOutputBuffer(Request, sizeof(ULONG), &buffer, nullptr);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    QueryClockSampleRate(Context);
    RtlCopyMemory(buffer, &Context->SampleRate, sizeof(ULONG));
    return {STATUS_SUCCESS, sizeof(ULONG)};
}

ControlReply HandleSetSampleRate(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    const NTSTATUS status =
        WdfRequestRetrieveInputBuffer(Request, sizeof(SetSampleRateRequest), &buffer, nullptr);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    SetSampleRateRequest rateRequest;
    RtlCopyMemory(&rateRequest, buffer, sizeof(rateRequest));
    // Only the client's own process may name it as the caller's client (and so as the exclusive one).
    if (ClientOfOtherProcess(Context, rateRequest.ClientId, Request))
        return StatusReply(STATUS_INVALID_PARAMETER);
    return StatusReply(SetClockSampleRate(Context, rateRequest));
}
