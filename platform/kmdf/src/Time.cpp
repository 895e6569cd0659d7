// The performance counter and the system time, both read from the bus clock.
#include <wdm.h>

#include "Environment.h"

using namespace vq::kmdf::detail;

extern "C"
{

    LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency)
    {
        if (PerformanceFrequency != nullptr)
            PerformanceFrequency->QuadPart = vq::kmdf::BusClock::PerformanceFrequency;
        LARGE_INTEGER counter;
        counter.QuadPart = Env().clock->PerformanceCounter();
        return counter;
    }

    void KeQuerySystemTimePrecise(PLARGE_INTEGER CurrentTime)
    {
        CurrentTime->QuadPart = Env().clock->SystemTime();
    }

    void KeQuerySystemTime(PLARGE_INTEGER CurrentTime)
    {
        CurrentTime->QuadPart = Env().clock->SystemTime();
    }

} // extern "C"
