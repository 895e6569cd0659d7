/*
 * Converts UTF-16 text to the thread's ANSI code page in two passes: one call measures the output,
 * a second fills it.
 */
#include "AnsiText.h"

#include <windows.h>

namespace Vorq
{

std::string ToThreadAnsi(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // Empty input and a failed measure both give an empty string.
    if (size <= 0)
        return {};
    std::string converted(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, converted.data(), size, nullptr, nullptr);
    return converted;
}

} // namespace Vorq
