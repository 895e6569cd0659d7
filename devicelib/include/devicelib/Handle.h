#pragma once
// Owner of one Windows handle. Empty is INVALID_HANDLE_VALUE; a null handle is never a valid one,
// so neither is ever closed.
#include <windows.h>

namespace Vorq
{

class Handle
{
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    virtual ~Handle();

    virtual void Close();
    virtual HANDLE Get() const;
    virtual bool IsValid() const;

    // Closes the handle held, then takes ownership of raw when it is a real handle (neither NULL nor
    // INVALID_HANDLE_VALUE); otherwise the object stays empty.
    void Reset(HANDLE raw);

protected:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

inline bool IsRealHandle(HANDLE raw)
{
    return raw != nullptr && raw != INVALID_HANDLE_VALUE;
}

} // namespace Vorq
