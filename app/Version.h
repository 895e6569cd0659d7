#pragma once
// The control application's version, used by the version resource and the About dialog.
#define BREVANT_VERSION_MAJOR 1
#define BREVANT_VERSION_MINOR 0
#define BREVANT_VERSION_PATCH 0
#define BREVANT_VERSION_BUILD 0
#define BREVANT_VERSION_TEXT "1.0.0.0"
#define BREVANT_ABOUT_LINE "Version 1.0.0"
