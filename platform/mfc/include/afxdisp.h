#pragma once
// The class library's automation layer: OLE start and end, application locks, class factories,
// type-library registration, dispatch maps and interface maps.
#include <afxwin.h>

#include <vq/mfc/DispatchMap.h>
#include <vq/mfc/Ole.h>
