#pragma once
// Holds a critical section for one scope. A null section is left alone on both ends, so a guard
// never enters what it will not leave.
#include <windows.h>

class CriticalSectionGuard
{
public:
    explicit CriticalSectionGuard(CRITICAL_SECTION* section) : section(section)
    {
        if (section != nullptr)
            EnterCriticalSection(section);
    }
    ~CriticalSectionGuard()
    {
        if (section != nullptr)
            LeaveCriticalSection(section);
    }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CRITICAL_SECTION* section;
};
