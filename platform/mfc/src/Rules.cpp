#include <vq/mfc/detail/Rules.h>

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace vq::mfc::detail
{

void Fail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    fprintf(stderr, "class library: %s\n", text);
    fflush(stderr);
    OutputDebugStringA(text);
    // No abort(): its run-time message box would hold a headless run.
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;)
        Sleep(INFINITE);
}

} // namespace vq::mfc::detail
