#pragma once
// Client side of the USB bus driver: the contract version that a USB target is created with.
#include <usb.h>

#define USBD_CLIENT_CONTRACT_VERSION_INVALID 0xFFFFFFFFUL
#define USBD_CLIENT_CONTRACT_VERSION_602 0x602UL

typedef struct _USBD_HANDLE* USBD_HANDLE;
