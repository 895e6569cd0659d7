// The process-wide store of control bitmaps, and the small helpers for page backgrounds and the
// panels' fonts. GUI thread only.
#pragma once

#include <afxwin.h>

#include <cstdint>
#include <memory>

namespace Vorq
{

// Owns the panel's font; controls keep the slot's address and select whatever font it holds when
// they paint.
using FontSlot = std::unique_ptr<CFont>;

class BitmapCache
{
public:
    // The bitmap of a resource id, loaded from the resource module once and shared by every control
    // until the process ends. Null when the resource is missing; a later call tries again.
    static CBitmap* Get(uint32_t id);
    // Deletes every cached bitmap; the cache's destruction at process exit runs it.
    static void Clear();
};

// Attaches the resource bitmap of that id to the object, which owns it from then on (a bitmap it held
// before is deleted); false when the resource is missing.
bool LoadResourceBitmap(CBitmap& bitmap, uint32_t id);

// Replaces the slot's font by a copy of the source font (its full LOGFONT); false when the copy
// cannot be made. The caller keeps and deletes the source.
bool CloneFont(FontSlot& slot, CFont& source);

// Replaces the slot's font by the panels' font: Arial, height -11, weight 400.
void CreatePanelFont(FontSlot& slot);

} // namespace Vorq
