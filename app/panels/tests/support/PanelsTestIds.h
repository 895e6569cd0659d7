/* Templates of the panels' tests. */
#ifndef VQ_PANELS_TEST_IDS_H
#define VQ_PANELS_TEST_IDS_H

#define IDD_HARNESS 1000
#define IDD_SKIN_TEST 1001
#define IDS_ITEM_FROM_TABLE 1002

#endif
