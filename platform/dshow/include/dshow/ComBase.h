#pragma once
// The in-process server kit's object base: a module-wide count of live objects, the non-delegating
// IUnknown through which an object can be aggregated, and the macro that forwards a COM interface's
// IUnknown methods to the object's owner.
#include <objbase.h>

// Counts every live kit object of the module, so that DllCanUnloadNow can tell whether the module is
// still in use.
class CBaseObject
{
public:
    explicit CBaseObject(LPCWSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();
    LPCWSTR Name() const { return m_pName; }

private:
    LPCWSTR m_pName;
    static LONG m_cObjects;
};

// IUnknown under other names, so that an object can answer its outer unknown's calls and its own.
struct INonDelegatingUnknown
{
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// A reference-counted object that forwards its COM interfaces' IUnknown calls to its owner: the
// outer unknown when it is aggregated, else its own non-delegating unknown. It deletes itself when
// its count falls to zero.
class CUnknown : public INonDelegatingUnknown, public CBaseObject
{
public:
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk);

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // Answers IID_IUnknown with the non-delegating unknown; derived classes add their interfaces and
    // pass every other id on to this one.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef = 0;

private:
    LPUNKNOWN const m_pUnknown;
};

// Hands out one interface of an object: AddRef, then store it in *ppv.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of every COM interface of a CUnknown-derived class, forwarded to its owner.
#define DECLARE_IUNKNOWN                                                                                     \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override                               \
    {                                                                                                        \
        return GetOwner()->QueryInterface(riid, ppv);                                                        \
    }                                                                                                        \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                \
    {                                                                                                        \
        return GetOwner()->AddRef();                                                                         \
    }                                                                                                        \
    ULONG STDMETHODCALLTYPE Release() override                                                               \
    {                                                                                                        \
        return GetOwner()->Release();                                                                        \
    }
