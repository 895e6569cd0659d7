/*
 * Converts text between UTF-16 and the thread's ANSI code page, formats printf-style argument
 * lists into narrow or wide strings, and loads string resources. Each converter first asks the
 * system for the output size and then fills a buffer of exactly that size. Format retries with a
 * buffer twice as large until the text fits or a size limit is reached. Null or empty input gives
 * an empty string.
 */
#include <afxstr.h>

#include <vector>

namespace vq::mfc::detail
{

std::string NarrowFromWide(const wchar_t* text, size_t length)
{
    if (text == nullptr || length == 0)
        return {};
    // The length is passed explicitly, so the input needs no NUL, and none is counted in the
    // output.
    const int size =
        WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    // A failed measurement (size 0) also gives an empty string.
    std::string result(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(length), result.data(), size, nullptr,
                            nullptr);
    return result;
}

std::wstring WideFromNarrow(const char* text, size_t length)
{
    if (text == nullptr || length == 0)
        return {};
    const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring result(size > 0 ? static_cast<size_t>(size) : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(length), result.data(), size);
    return result;
}

namespace
{

// The runtime's own formatters (not the C99 ones): in a wide format %s is a wide string.
int Print(wchar_t* buffer, size_t size, const wchar_t* format, va_list args)
{
    return _vsnwprintf(buffer, size, format, args);
}

int Print(char* buffer, size_t size, const char* format, va_list args)
{
    return _vsnprintf(buffer, size, format, args);
}

template <class Char> std::basic_string<Char> Format(const Char* format, va_list args)
{
    if (format == nullptr)
        return {};
    std::vector<Char> buffer(256);
    for (;;)
    {
        va_list copy;
        // Each attempt consumes its argument list, so every retry formats from a fresh copy of the
        // caller's list.
        va_copy(copy, args);
        // One slot is held back, and a result is taken only when it is shorter than size - 1: with
        // 256 slots, texts of up to 254 characters are returned, while 255 characters or -1 double
        // the buffer to 512.
        const int written = Print(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < buffer.size() - 1)
            return std::basic_string<Char>(buffer.data(), static_cast<size_t>(written));
        // The runtime also answers -1 for a conversion it cannot make: give up at a size no text reaches.
        if (buffer.size() >= (1u << 24))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::wstring FormatWide(const wchar_t* format, va_list args)
{
    return Format(format, args);
}

std::string FormatNarrow(const char* format, va_list args)
{
    return Format(format, args);
}

std::wstring LoadResourceString(HINSTANCE module, UINT id)
{
    const wchar_t* resource = nullptr;
    // With a buffer length of 0, LoadStringW stores a read-only pointer to the resource text
    // itself and returns its length; that text need not end in a NUL, so the length bounds the
    // copy.
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
    return length > 0 && resource != nullptr ? std::wstring(resource, static_cast<size_t>(length))
                                             : std::wstring();
}

} // namespace vq::mfc::detail
