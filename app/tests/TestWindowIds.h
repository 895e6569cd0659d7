#pragma once
// Templates of the stand-in device windows that the manager tests use.
#define IDD_TEST_PANEL 4001
#define IDD_TEST_BOOTLOADER 4002
