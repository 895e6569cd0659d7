/*
 * Builds CStringT over std::basic_string, with CStringW and CStringA as its two widths. Each width
 * accepts the other's pointers and strings through a Convert overload picked by a tag argument,
 * and null pointers count as empty throughout. Negative indices and counts clamp to zero through
 * Start, and a failed search reports -1 through Position. Case-blind comparison and case changes
 * go to the Win32 locale functions, while formatting, conversion and resource loading go to the
 * functions in vq::mfc::detail.
 */
#pragma once
// The class library's string class: CString (UTF-16), CStringA (bytes in the thread's ANSI code page)
// and CStringW. Converting between the two widths goes through the thread's ANSI code page
// (CP_THREAD_ACP), as the library does.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <string>

// LoadString reads its string resources from the module this returns.
HINSTANCE AfxGetResourceHandle();

namespace vq::mfc::detail
{

std::string NarrowFromWide(const wchar_t* text, size_t length);
std::wstring WideFromNarrow(const char* text, size_t length);
std::wstring FormatWide(const wchar_t* format, va_list args);
std::string FormatNarrow(const char* format, va_list args);
std::wstring LoadResourceString(HINSTANCE module, UINT id);

// Maps each character type to the other width, which gives YCHAR and so the converting
// constructors and assignments.
template <class Char> struct OtherChar;
template <> struct OtherChar<wchar_t>
{
    using type = char;
};
template <> struct OtherChar<char>
{
    using type = wchar_t;
};

// The third argument is only a tag: a null pointer of the target character type picks the
// overload, so the result is std::basic_string of that type.
inline std::wstring Convert(const char* text, size_t length, wchar_t*)
{
    return WideFromNarrow(text, length);
}
inline std::string Convert(const wchar_t* text, size_t length, char*)
{
    return NarrowFromWide(text, length);
}
// A null pointer counts as length 0, so the converting constructors accept null.
inline size_t Length(const wchar_t* text)
{
    return text != nullptr ? wcslen(text) : 0;
}
inline size_t Length(const char* text)
{
    return text != nullptr ? strlen(text) : 0;
}

} // namespace vq::mfc::detail

template <class Char> class CStringT
{
public:
    using XCHAR = Char;
    using PXSTR = Char*;
    using PCXSTR = const Char*;
    using YCHAR = typename vq::mfc::detail::OtherChar<Char>::type;
    using PCYSTR = const YCHAR*;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    // A null pointer becomes the empty string, because constructing std::basic_string from null is
    // undefined.
    CStringT(PCXSTR text) : text(text != nullptr ? text : empty()) {}
    // A zero or negative length gives an empty string; otherwise length characters are read from
    // text, NULs included.
    CStringT(PCXSTR text, int length) : text(text, length > 0 ? length : 0) {}
    CStringT(PCYSTR text)
        : text(vq::mfc::detail::Convert(text, vq::mfc::detail::Length(text), static_cast<Char*>(nullptr)))
    {
    }
    CStringT(const CStringT<YCHAR>& other)
        : text(vq::mfc::detail::Convert(other.GetString(), other.GetLength(), static_cast<Char*>(nullptr)))
    {
    }
    // A repeat of zero or less gives an empty string; for example, ('x', 3) gives "xxx".
    explicit CStringT(XCHAR ch, int repeat = 1) : text(repeat > 0 ? repeat : 0, ch) {}
    CStringT(const std::basic_string<Char>& text) : text(text) {}

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR other)
    {
        text = other != nullptr ? other : empty();
        return *this;
    }
    // Converts through a temporary CStringT, then move-assigns it.
    CStringT& operator=(PCYSTR other) { return *this = CStringT(other); }
    CStringT& operator=(XCHAR ch)
    {
        text.assign(1, ch);
        return *this;
    }

    // The pointer is always NUL-terminated and stays valid until the string next changes.
    operator PCXSTR() const { return text.c_str(); }
    PCXSTR GetString() const { return text.c_str(); }
    int GetLength() const { return static_cast<int>(text.size()); }
    bool IsEmpty() const { return text.empty(); }
    void Empty() { text.clear(); }
    // at() is used, so an index outside the string throws std::out_of_range; a negative index
    // becomes a huge size_t and throws too.
    XCHAR GetAt(int index) const { return text.at(static_cast<size_t>(index)); }
    XCHAR operator[](int index) const { return GetAt(index); }
    void SetAt(int index, XCHAR ch) { text.at(static_cast<size_t>(index)) = ch; }

    // The buffer stays valid until the next change of the string; ReleaseBuffer takes its length from
    // the first NUL when none is given.
    PXSTR GetBuffer(int minLength = 0)
    {
        // Only grows the string, and the added characters are NUL. For example, "ab" with
        // GetBuffer(10) has length 10 with characters 2 through 9 zero. A smaller minLength leaves
        // the string as it is.
        if (minLength > GetLength())
            text.resize(static_cast<size_t>(minLength));
        return text.data();
    }
    // Sets the exact length, which can cut the string short; a negative length gives an empty
    // string.
    PXSTR GetBufferSetLength(int length)
    {
        text.resize(static_cast<size_t>(length > 0 ? length : 0));
        return text.data();
    }
    void ReleaseBuffer(int newLength = -1)
    {
        // The length is taken from the first NUL. For example, a 10-character buffer holding "abc"
        // followed by a NUL ends up with length 3.
        if (newLength < 0)
            newLength = static_cast<int>(std::char_traits<Char>::length(text.c_str()));
        // Only shrinks the string: a length beyond the current size is ignored.
        if (static_cast<size_t>(newLength) < text.size())
            text.resize(static_cast<size_t>(newLength));
    }

    CStringT& operator+=(const CStringT& other)
    {
        text += other.text;
        return *this;
    }
    // A null pointer appends nothing.
    CStringT& operator+=(PCXSTR other)
    {
        if (other != nullptr)
            text += other;
        return *this;
    }
    CStringT& operator+=(XCHAR ch)
    {
        text += ch;
        return *this;
    }
    void Append(PCXSTR other) { *this += other; }
    void AppendChar(XCHAR ch) { text += ch; }

    // The PCXSTR overloads go through the converting constructor, so a null operand acts as an
    // empty string.
    friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.text + b.text); }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { return a + CStringT(b); }
    friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT(a) + b; }
    friend CStringT operator+(const CStringT& a, XCHAR b) { return CStringT(a.text + b); }
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.text == b.text; }
    // A null pointer compares equal to an empty string.
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.text == (b != nullptr ? b : empty()); }
    // Orders by code-unit values (ordinal, not by locale), which is enough for a key in an ordered
    // container.
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.text < b.text; }

    // Ordinal comparison: the result is negative, zero or positive, and null compares as empty.
    int Compare(PCXSTR other) const { return text.compare(other != nullptr ? other : empty()); }
    int CompareNoCase(PCXSTR other) const;

    // A negative start searches from 0; a start past the end finds nothing and returns -1.
    int Find(XCHAR ch, int start = 0) const { return Position(text.find(ch, Start(start))); }
    int Find(PCXSTR sub, int start = 0) const
    {
        return Position(text.find(sub != nullptr ? sub : empty(), Start(start)));
    }
    // Searches the whole string from the end; -1 when the character is absent.
    int ReverseFind(XCHAR ch) const { return Position(text.rfind(ch)); }
    // A count of zero or less gives an empty string; a count past the end gives the whole string,
    // because substr clamps it.
    CStringT Left(int count) const { return CStringT(text.substr(0, Start(count))); }
    CStringT Right(int count) const
    {
        const size_t n = Start(count);
        // For example, "abcdef".Right(2) gives "ef", and Right(9) gives all of "abcdef".
        return CStringT(n >= text.size() ? text : text.substr(text.size() - n));
    }
    CStringT Mid(int first) const
    {
        // A start at or past the end gives an empty string, where substr would otherwise throw for
        // a start past the end.
        return CStringT(Start(first) < text.size() ? text.substr(Start(first)) : std::basic_string<Char>());
    }
    CStringT Mid(int first, int count) const
    {
        return CStringT(Start(first) < text.size() ? text.substr(Start(first), Start(count))
                                                   : std::basic_string<Char>());
    }

    // Every occurrence, left to right; returns how many were replaced.
    int Replace(PCXSTR oldText, PCXSTR newText)
    {
        const std::basic_string<Char> from = oldText != nullptr ? oldText : empty();
        const std::basic_string<Char> to = newText != nullptr ? newText : empty();
        // An empty search text matches at every position, so it is refused with 0 instead of
        // looping.
        if (from.empty())
            return 0;
        int count = 0;
        // The search resumes after the inserted text, so a replacement that contains the old text
        // is not scanned again. For example, replacing "a" by "aa" in "aa" gives "aaaa" and
        // returns 2.
        for (size_t at = text.find(from); at != std::basic_string<Char>::npos;
             at = text.find(from, at + to.size()))
        {
            text.replace(at, from.size(), to);
            ++count;
        }
        return count;
    }
    int Replace(XCHAR oldChar, XCHAR newChar)
    {
        int count = 0;
        for (Char& c : text)
            if (c == oldChar)
            {
                c = newChar;
                ++count;
            }
        return count;
    }
    int Insert(int index, PCXSTR other)
    {
        // The index is clamped to the range 0 to the length, so a position past the end appends;
        // the new length is returned.
        text.insert(std::min(Start(index), text.size()), other != nullptr ? other : empty());
        return GetLength();
    }
    int Delete(int index, int count = 1)
    {
        // An index past the end deletes nothing; a count that runs past the end erases to the end,
        // because erase clamps it.
        if (Start(index) < text.size())
            text.erase(Start(index), Start(count));
        return GetLength();
    }
    CStringT& TrimRight()
    {
        // IsSpace knows only the six ASCII whitespace characters, not other Unicode spaces.
        while (!text.empty() && IsSpace(text.back()))
            text.pop_back();
        return *this;
    }
    CStringT& TrimLeft()
    {
        size_t n = 0;
        while (n < text.size() && IsSpace(text[n]))
            ++n;
        text.erase(0, n);
        return *this;
    }
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& MakeUpper();
    CStringT& MakeLower();

    // printf-style with the library's rules: in CString, %s is a UTF-16 string and %S a byte string.
    void Format(PCXSTR format, ...)
    {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    void AppendFormat(PCXSTR format, ...)
    {
        va_list args;
        va_start(args, format);
        // Formats into a separate string first, so arguments that point into this string's own
        // buffer stay valid while formatting.
        CStringT more;
        more.FormatV(format, args);
        va_end(args);
        *this += more;
    }
    void FormatV(PCXSTR format, va_list args);

    // The string resource of that id from the resource module; false (and empty) when it is missing.
    BOOL LoadString(UINT id);

private:
    // A static array, so the returned pointer outlives every call; it stands in for null pointers
    // everywhere in the class.
    static PCXSTR empty()
    {
        static const Char nothing[1] = {};
        return nothing;
    }
    // Clamps a negative or zero index or count to 0.
    static size_t Start(int value) { return value > 0 ? static_cast<size_t>(value) : 0; }
    // Turns npos into -1, the library's "not found".
    static int Position(size_t at) { return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at); }
    static bool IsSpace(Char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }

    std::basic_string<Char> text;
};

template <> inline int CStringT<wchar_t>::CompareNoCase(PCXSTR other) const
{
    // lstrcmpiW compares by the user locale's rules, not ordinally; a null argument compares as
    // "".
    return lstrcmpiW(text.c_str(), other != nullptr ? other : L"");
}
template <> inline int CStringT<char>::CompareNoCase(PCXSTR other) const
{
    return lstrcmpiA(text.c_str(), other != nullptr ? other : "");
}
template <> inline CStringT<wchar_t>& CStringT<wchar_t>::MakeUpper()
{
    // Converts in place over the stored length, so an embedded NUL does not stop the conversion;
    // an empty string skips the call.
    if (!text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return *this;
}
template <> inline CStringT<wchar_t>& CStringT<wchar_t>::MakeLower()
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return *this;
}
template <> inline CStringT<char>& CStringT<char>::MakeUpper()
{
    if (!text.empty())
        CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return *this;
}
template <> inline CStringT<char>& CStringT<char>::MakeLower()
{
    if (!text.empty())
        CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return *this;
}
template <> inline void CStringT<wchar_t>::FormatV(PCXSTR format, va_list args)
{
    // Replaces the whole contents with the formatted text.
    text = vq::mfc::detail::FormatWide(format, args);
}
template <> inline void CStringT<char>::FormatV(PCXSTR format, va_list args)
{
    text = vq::mfc::detail::FormatNarrow(format, args);
}
template <> inline BOOL CStringT<wchar_t>::LoadString(UINT id)
{
    text = vq::mfc::detail::LoadResourceString(AfxGetResourceHandle(), id);
    // A missing resource and an empty resource string both return FALSE.
    return text.empty() ? FALSE : TRUE;
}
template <> inline BOOL CStringT<char>::LoadString(UINT id)
{
    // Resources are loaded as UTF-16, then converted to bytes through the thread's ANSI code page.
    const std::wstring wide = vq::mfc::detail::LoadResourceString(AfxGetResourceHandle(), id);
    text = vq::mfc::detail::NarrowFromWide(wide.c_str(), wide.size());
    return text.empty() ? FALSE : TRUE;
}

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;
