// Start and stop of the two streams: each side runs on its streaming alternate setting and returns to
// the setting at which the descriptor walk entered its interface.
#include "Driver.h"
#include "Locks.h"

NTSTATUS SelectStreamingSetting(StreamInterface* Side, PUSB_INTERFACE_DESCRIPTOR Setting)
{
    if (Setting == nullptr)
        return STATUS_SUCCESS;
    if (Side->Interface == nullptr)
    {
        // The descriptor names an interface that the configured USB target does not have.
        Side->Pipe = nullptr;
        return STATUS_INVALID_DEVICE_STATE;
    }
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_DESCRIPTOR(&params, Setting);
    const NTSTATUS status = WdfUsbInterfaceSelectSetting(Side->Interface, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status))
    {
        Side->Pipe = nullptr;
        return status;
    }
    Side->Pipe = WdfUsbInterfaceGetConfiguredPipe(Side->Interface, Side->PipeIndex, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS StartStreaming(PDEVICE_CONTEXT Context)
{
    if (Context->Playback.StreamingSetting == nullptr)
        return STATUS_UNSUCCESSFUL;
    if (Context->Streaming)
        return STATUS_SUCCESS;
    if (Context->Capture.StreamingSetting != nullptr)
    {
        const NTSTATUS status = SelectStreamingSetting(&Context->Capture, Context->Capture.StreamingSetting);
        if (!NT_SUCCESS(status))
            return status;
    }
    return SelectStreamingSetting(&Context->Playback, Context->Playback.StreamingSetting);
}

NTSTATUS StartStreamingLocked(PDEVICE_CONTEXT Context)
{
    WaitLockGuard guard(Context->StreamLock);
    const NTSTATUS status = StartStreaming(Context);
    Context->Streaming = NT_SUCCESS(status);
    if (!NT_SUCCESS(status))
    {
        SelectStreamingSetting(&Context->Capture, Context->Capture.Setting0);
        SelectStreamingSetting(&Context->Playback, Context->Playback.Setting0);
    }
    return status;
}

NTSTATUS StopStreaming(PDEVICE_CONTEXT Context)
{
    WaitLockGuard guard(Context->StreamLock);
    SelectStreamingSetting(&Context->Capture, Context->Capture.Setting0);
    const NTSTATUS status = SelectStreamingSetting(&Context->Playback, Context->Playback.Setting0);
    Context->Streaming = FALSE;
    return status;
}
