#pragma once
// CCmdTarget and the message-map tables. Each entry of a map names a message (or a command or
// notification code with a range of control ids) and a handler thunk that unpacks the message's
// parameters into the handler's own signature, so every handler keeps the library's signature.
#include <afx.h>

class CCmdTarget;
struct AFX_DISPMAP;
struct AFX_INTERFACEMAP;

namespace vq::mfc::detail
{
using MessageHandler = LRESULT (*)(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam);
class DispatchPart;
} // namespace vq::mfc::detail

// Messages reflected back to the control that sent them: the original number plus this base.
#define WM_REFLECT_BASE 0xBC00
// Entry marker of ON_REGISTERED_MESSAGE: the number is read from the named variable at dispatch.
#define VQ_MFC_REGISTERED_MESSAGE 0xC000u

#define CN_COMMAND 0

struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;                   // the message; WM_COMMAND or WM_NOTIFY (or a reflection) for controls
    UINT nCode;                      // control or notification code of control entries
    UINT nID;                        // first control id
    UINT nLastID;                    // last control id (nID for a single control)
    const UINT* pnRegisteredMessage; // ON_REGISTERED_MESSAGE: the variable holding the message number
    vq::mfc::detail::MessageHandler pfn;
};

struct AFX_MSGMAP
{
    const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

struct AFX_CMDHANDLERINFO;

// What OnCmdMsg carries for a WM_NOTIFY (nCode = MAKELONG(code, WM_NOTIFY)).
struct AFX_NOTIFY
{
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override;

    // Automation (afxdisp.h; OleDispatch.cpp). The object starts with one reference, its creator's.
    long m_dwRef = 1;
    // Gives the object its IDispatch, which answers through the dispatch map.
    void EnableAutomation();
    // The object's IDispatch (null before EnableAutomation), with a reference added when asked.
    LPDISPATCH GetIDispatch(BOOL addRef);
    ULONG ExternalAddRef();
    ULONG ExternalRelease();
    // IUnknown and IDispatch, then the interface map, most derived first.
    HRESULT ExternalQueryInterface(const void* iid, void** object);
    ULONG InternalAddRef();
    ULONG InternalRelease();
    // Called when the last reference goes: the object deletes itself.
    virtual void OnFinalRelease();
    // The setter of a read-only property in a dispatch map: a put fails with the automation error.
    void SetNotSupported() {}

    // Finds the handler of a command (nCode = a control code, CN_COMMAND for menus and buttons) or of
    // a notification (nCode = MAKELONG(code, WM_NOTIFY), extra = AFX_NOTIFY*) in this object's maps
    // and calls it; FALSE when there is none.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

protected:
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    static const AFX_DISPMAP* PASCAL GetThisDispatchMap();
    virtual const AFX_DISPMAP* GetDispatchMap() const;
    static const AFX_INTERFACEMAP* PASCAL GetThisInterfaceMap();
    virtual const AFX_INTERFACEMAP* GetInterfaceMap() const;

    // The first entry, most derived map first, for a window message; null when none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

private:
    friend class vq::mfc::detail::DispatchPart;
    vq::mfc::detail::DispatchPart* dispatchPart = nullptr;
};

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();                                                     \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap()                                                   \
    {                                                                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        0, 0, 0, 0, nullptr, nullptr                                                                         \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]};             \
    return &messageMap;                                                                                      \
    }
