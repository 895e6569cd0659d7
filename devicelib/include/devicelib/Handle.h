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

protected:
    // How an owner built on this class stores a new raw handle: Close, then keep raw only when it is
    // a real handle (neither NULL nor INVALID_HANDLE_VALUE); otherwise the object stays empty.
    void Reset(HANDLE raw);

    HANDLE handle = INVALID_HANDLE_VALUE;
};

inline bool IsRealHandle(HANDLE raw)
{
    return raw != nullptr && raw != INVALID_HANDLE_VALUE;
}

} // namespace Vorq
