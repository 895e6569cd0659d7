/*
 * Implements message-map lookup for command targets. Each class's map is a static entry array
 * ending in an entry whose pfn is null, chained to its base class's map through pfnGetBaseMap.
 * FindMessageEntry serves ordinary and registered window messages, and OnCmdMsg serves commands,
 * notifications and their reflections. Both walk the derived map before the base maps, so the
 * first match in the most derived class wins.
 */
#include <afxwin.h>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap()
{
    // This root map holds only the terminator entry and has no base map, so every chain walk stops
    // here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

namespace
{

// Command and notification entries are matched by code and id in OnCmdMsg, so FindMessageEntry
// must skip them even when nMessage matches.
bool IsControlEntry(const AFX_MSGMAP_ENTRY& entry)
{
    return entry.nMessage == WM_COMMAND || entry.nMessage == WM_NOTIFY ||
           entry.nMessage == WM_REFLECT_BASE + WM_COMMAND || entry.nMessage == WM_REFLECT_BASE + WM_NOTIFY;
}

bool IsReflection(UINT message)
{
    return message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY;
}

} // namespace

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
    {
        // The inner loop stops at the terminator entry, whose pfn is null.
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry)
        {
            // Registered-message entries compare the variable's current value; while it is still 0
            // they match nothing. The continue keeps their placeholder nMessage from being
            // compared at all.
            if (entry->pnRegisteredMessage != nullptr)
            {
                if (*entry->pnRegisteredMessage != 0 && *entry->pnRegisteredMessage == message)
                    return entry;
                continue;
            }
            if (!IsControlEntry(*entry) && entry->nMessage == message)
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO*)
{
    // Commands carry their control code alone; notifications and reflections carry the message in the
    // high word.
    const UINT message = HIWORD(nCode) != 0 ? HIWORD(nCode) : WM_COMMAND;
    // For example, a notification whose nCode has WM_NOTIFY in its high word is looked up as
    // WM_NOTIFY with its code from the low word. A button click has a high word of 0 and is looked
    // up as WM_COMMAND with code BN_CLICKED.
    const UINT code = LOWORD(nCode);
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
    {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry)
        {
            if (entry->nMessage != message || LOWORD(entry->nCode) != code)
                continue;
            // Reflected entries store ids of 0, so the id range test applies only to direct
            // commands and notifications.
            if (!IsReflection(message) && (nID < entry->nID || nID > entry->nLastID))
                continue;
            // For notifications, extra must point to an AFX_NOTIFY. The thunk's return value is
            // stored through pResult only when that pointer is set, and the thunk is always called
            // with WM_NOTIFY, even for reflections.
            if (message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_NOTIFY)
            {
                auto* notify = static_cast<AFX_NOTIFY*>(extra);
                const LRESULT result =
                    entry->pfn(this, WM_NOTIFY, nID, reinterpret_cast<LPARAM>(notify->pNMHDR));
                if (notify->pResult != nullptr)
                    *notify->pResult = result;
            }
            else
            {
                // For commands, extra is ignored and the thunk's return value is discarded.
                entry->pfn(this, WM_COMMAND, nID, 0);
            }
            // Only the first matching entry runs; a matching entry further down the base maps is
            // never reached.
            return TRUE;
        }
    }
    return FALSE;
}
