// Selects the host adapter that a plug-in class is built on: IPLUG_VST2 or IPLUG_VST3. A plug-in
// derives from IPlug and is compiled once per adapter.
#pragma once

#if defined(IPLUG_VST2)
#include "iplug/IPlugVST.h"
using IPlug = IPlugVST;
#elif defined(IPLUG_VST3)
#include "iplug/IPlugVST3.h"
using IPlug = IPlugVST3;
#else
#error "define IPLUG_VST2 or IPLUG_VST3"
#endif
