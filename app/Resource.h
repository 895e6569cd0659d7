#pragma once
// Resource ids of the control application (shared by the code and Brevant.rc).
#define IDC_STATIC (-1)

#define IDR_MAINFRAME 128

#define IDD_ABOUTBOX 100
#define IDD_MANAGER 102

#define IDC_DEVICE_LIST 1011

#define IDS_OLE_INIT_FAILED 100
#define IDS_ABOUTBOX 101

// The About item of the device manager's system menu (system commands use the bits above 15).
#define IDM_ABOUTBOX 0x0010
