#pragma once
// USB bus-driver records: USBD status codes, pipe handles and the isochronous URB. The stand-in's bus
// serves isochronous URBs on a high-speed schedule of 125 us microframes: an endpoint with bInterval b
// has one packet every 2^(b-1) microframes, a URB's NumberOfPackets must be a whole number of frames
// of such packets (at most 1024 packets), and its packets cover consecutive frames from StartFrame.
#include <usbspec.h>

typedef LONG USBD_STATUS;
typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

#define USBD_SUCCESS(status) (static_cast<USBD_STATUS>(status) >= 0)
#define USBD_PENDING(status) ((static_cast<ULONG>(status) >> 30) == 1)
#define USBD_ERROR(status) (static_cast<USBD_STATUS>(status) < 0)

#define VQ_USBD_STATUS(value) (static_cast<USBD_STATUS>(static_cast<ULONG>(value)))
#define USBD_STATUS_SUCCESS VQ_USBD_STATUS(0x00000000)
#define USBD_STATUS_PENDING VQ_USBD_STATUS(0x40000000)
#define USBD_STATUS_CRC VQ_USBD_STATUS(0xC0000001)
#define USBD_STATUS_STALL_PID VQ_USBD_STATUS(0xC0000004)
#define USBD_STATUS_DEV_NOT_RESPONDING VQ_USBD_STATUS(0xC0000005)
#define USBD_STATUS_BAD_START_FRAME VQ_USBD_STATUS(0xC0000A00)
#define USBD_STATUS_ISOCH_REQUEST_FAILED VQ_USBD_STATUS(0xC0000B00)
#define USBD_STATUS_DEVICE_GONE VQ_USBD_STATUS(0xC0007000)
#define USBD_STATUS_CANCELED VQ_USBD_STATUS(0xC0010000)
#define USBD_STATUS_ISO_NOT_ACCESSED_BY_HW VQ_USBD_STATUS(0xC0020000)
#define USBD_STATUS_ISO_TD_ERROR VQ_USBD_STATUS(0xC0030000)
#define USBD_STATUS_ISO_NA_LATE_USBPORT VQ_USBD_STATUS(0xC0040000)
#define USBD_STATUS_ISO_NOT_ACCESSED_LATE VQ_USBD_STATUS(0xC0050000)
#define USBD_STATUS_INVALID_URB_FUNCTION VQ_USBD_STATUS(0x80000200)
#define USBD_STATUS_INVALID_PARAMETER VQ_USBD_STATUS(0x80000300)
#define USBD_STATUS_INVALID_PIPE_HANDLE VQ_USBD_STATUS(0x80000600)

// An explicit start frame must lie within this many frames of the current frame.
#define USBD_ISO_START_FRAME_RANGE 1024

typedef enum _USBD_PIPE_TYPE
{
    UsbdPipeTypeControl,
    UsbdPipeTypeIsochronous,
    UsbdPipeTypeBulk,
    UsbdPipeTypeInterrupt
} USBD_PIPE_TYPE;

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_SELECT_INTERFACE 0x0001
#define URB_FUNCTION_ISOCH_TRANSFER 0x000A
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008

#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2
#define USBD_START_ISO_TRANSFER_ASAP 4

struct _URB_HEADER
{
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

typedef struct _USBD_ISO_PACKET_DESCRIPTOR
{
    ULONG Offset;
    ULONG Length;
    USBD_STATUS Status;
} USBD_ISO_PACKET_DESCRIPTOR, *PUSBD_ISO_PACKET_DESCRIPTOR;

struct _URB_HCD_AREA
{
    PVOID Reserved8[8];
};

struct _URB_ISOCH_TRANSFER
{
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

typedef struct _URB
{
    union {
        struct _URB_HEADER UrbHeader;
        struct _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
    };
} URB, *PURB;

#define GET_ISO_URB_SIZE(packets)                                                                            \
    (sizeof(struct _URB_ISOCH_TRANSFER) + ((packets) ? (packets)-1 : 0) * sizeof(USBD_ISO_PACKET_DESCRIPTOR))
