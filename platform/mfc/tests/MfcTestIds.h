#pragma once
// Resource ids of the stand-in's test program.
#define IDS_GREETING 500
#define IDD_FORM 1000
#define IDC_FIRST 1001
#define IDC_SECOND 1002
#define IDC_GO 1003
#define IDC_LIST 1004
