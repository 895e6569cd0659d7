/*
 * Keeps one CBitmap per resource id for the whole process, loaded on first request, and fills font
 * slots, each of which gets a new CFont whenever it is set. Pointers from Get stay valid until
 * Clear or process exit.
 */
#include "panels/BitmapCache.h"

#include <map>

namespace Vorq
{
namespace
{

// Exists from first use until process exit, when its destruction deletes every bitmap.
struct Store
{
    std::map<uint32_t, std::unique_ptr<CBitmap>> bitmaps;
    ~Store() { bitmaps.clear(); }
};

Store& TheStore()
{
    static Store store;
    return store;
}

void Replace(FontSlot& slot, const LOGFONTW& font)
{
    slot.reset();
    slot = std::make_unique<CFont>();
    slot->CreateFontIndirect(&font);
}

} // namespace

CBitmap* BitmapCache::Get(uint32_t id)
{
    auto& bitmaps = TheStore().bitmaps;
    // lower_bound both finds a cached entry and gives the insertion hint, so a miss needs no
    // second search.
    const auto found = bitmaps.lower_bound(id);
    if (found != bitmaps.end() && found->first == id)
    {
        return found->second.get();
    }
    auto bitmap = std::make_unique<CBitmap>();
    if (!bitmap->LoadBitmap(static_cast<UINT>(id)))
    {
        // A failed load is not cached, so a later Get of that id tries again.
        return nullptr;
    }
    return bitmaps.emplace_hint(found, id, std::move(bitmap))->second.get();
}

void BitmapCache::Clear()
{
    TheStore().bitmaps.clear();
}

bool LoadResourceBitmap(CBitmap& bitmap, uint32_t id)
{
    const HBITMAP handle = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
    if (handle == nullptr)
    {
        return false;
    }
    // The old bitmap is released only once the new handle has loaded, so a failed load leaves it
    // as it was.
    bitmap.DeleteObject();
    return bitmap.Attach(handle) != FALSE;
}

bool CloneFont(FontSlot& slot, CFont& source)
{
    LOGFONTW font{};
    source.GetLogFont(&font);
    Replace(slot, font);
    return slot->GetSafeHandle() != nullptr;
}

void CreatePanelFont(FontSlot& slot)
{
    LOGFONTW font{};
    // A negative height asks for an 11-pixel character height, not cell height.
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    wcscpy_s(font.lfFaceName, L"Arial");
    Replace(slot, font);
}

} // namespace Vorq
