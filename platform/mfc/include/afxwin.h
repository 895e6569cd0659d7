#pragma once
// The class library's core: command targets and message maps, windows, dialogs, the standard
// controls, GDI wrappers and the application object.
#include <afx.h>

#include <vq/mfc/CmdTarget.h>
#include <vq/mfc/Controls.h>
#include <vq/mfc/Dialog.h>
#include <vq/mfc/Gdi.h>
#include <vq/mfc/Geometry.h>
#include <vq/mfc/WinApp.h>
#include <vq/mfc/Wnd.h>
#include <vq/mfc/detail/MessageThunks.h>

#define ID_HELP 0xE146
