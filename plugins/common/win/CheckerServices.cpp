/*
 * Implements the Windows services declared beside it. The clock copies the local time field by
 * field into the portable SystemTime. The log file writes through a C stream opened from a UTF-16
 * path. LogSnapshot copies a monitor's kind, events and first detector's total under the plug-in
 * lock, so that Write can later print them through a fresh Win32LogFile while that lock is free.
 */
#include "CheckerServices.h"

#include "iplug/Utf8.h"

#include <windows.h>

namespace Vorq
{

SystemTime Win32LocalClock::LocalTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    SystemTime time;
    time.wYear = now.wYear;
    time.wMonth = now.wMonth;
    time.wDayOfWeek = now.wDayOfWeek;
    time.wDay = now.wDay;
    time.wHour = now.wHour;
    time.wMinute = now.wMinute;
    time.wSecond = now.wSecond;
    time.wMilliseconds = now.wMilliseconds;
    return time;
}

Win32LogFile::~Win32LogFile()
{
    Close();
}

bool Win32LogFile::Open(std::string_view path)
{
    // Reopening closes any earlier stream first, so one object never holds two.
    Close();
    const std::wstring widePath = Utf8ToWide(std::string(path));
    // An empty wide path opens nothing and reports failure.
    if (widePath.empty())
        return false;
    // Text mode "w" makes the runtime write each '\n' as "\r\n", which gives the log the Windows
    // line ends the tests expect.
    mFile = _wfopen(widePath.c_str(), L"w");
    return mFile != nullptr;
}

void Win32LogFile::Write(std::string_view text)
{
    if (mFile != nullptr)
        std::fwrite(text.data(), 1, text.size(), mFile);
}

void Win32LogFile::Close()
{
    if (mFile != nullptr)
        std::fclose(mFile);
    mFile = nullptr;
}

void LogSnapshot::Take(const KestrumMonitor& monitor)
{
    mKind = monitor.Kind();
    const auto events = monitor.Events().Events();
    // The vector was reserved to the event list's capacity on construction, so this copy fits the
    // reserved storage.
    mEvents.assign(events.begin(), events.end());
    // The count comes from detector 0 only, whatever the checker's channel count.
    mTotalErrors = monitor.Detector(0).totalErrors;
}

void LogSnapshot::Write(const std::string& path, ModuleFormat format, LocalClock& clock) const
{
    Win32LogFile file;
    WriteKestrumLog(path, KestrumLogContent{mKind, format, mEvents, mTotalErrors}, clock, file);
}

} // namespace Vorq
