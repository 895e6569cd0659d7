#pragma once
// Software tracing: one session from DriverEntry until the driver object is cleaned up. Each source file
// has its own message GUID in a traced build; this build compiles the messages away and keeps no texts.
#include <vq/kmdf/WppTracing.h>
