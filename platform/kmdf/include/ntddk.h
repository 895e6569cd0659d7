#pragma once
// The driver's view of the kernel: in the stand-in everything it needs lives in wdm.h.
#include <wdm.h>
