#pragma once
// A worker thread started on a target object. The owner that started it waits for it and closes its
// handle; the target must outlive the thread.
#include <cstdint>
#include <windows.h>

namespace Vorq
{

class Thread
{
public:
    class Target
    {
    public:
        // Runs on the worker thread; the result becomes the thread's exit code.
        virtual uint32_t Run() = 0;

    protected:
        ~Target() = default;
    };

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual void ClearId();
    virtual bool IsStarted() const;

    // Starts Run of target on a new thread through the C runtime; false, storing nothing, for a null
    // target or a thread that could not be created. A restart overwrites the stored handle, so the
    // owner closes the previous thread's handle first.
    bool Start(Target* target);

    // The id may be read and cleared from the worker thread and the owner alike.
    uint32_t GetId() const;
    HANDLE GetHandle() const { return handle; }

private:
    static unsigned __stdcall Entry(void* target);

    unsigned id = 0;
    HANDLE handle = nullptr;
};

} // namespace Vorq
