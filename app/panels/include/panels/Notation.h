// How the number displays write their values, correct the user's typing keystroke by keystroke,
// and read a committed text back as a value. One notation per display class. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vorq
{

// The integer that the text begins with: optional white space, an optional sign, then decimal
// digits; 0 when there are none. Saturates at the limits of int32.
int32_t IntegerParse(std::wstring_view text);

// Whether the text is a case-insensitive beginning of the word (the empty text included); a text
// longer than the word never is.
bool IsBeginningOf(std::wstring_view text, std::wstring_view word);

// Filter: the text that replaces the typed text, or nothing when the typed text stands.

// Plain numbers ("%d"), as the base number display and the microphone gain use them.
struct PlainNotation
{
    static std::wstring Text(int32_t value);
    static std::optional<std::wstring> Filter(std::wstring_view typed);
    static int32_t Commit(std::wstring_view text);
};

// Microphone gain in whole dB, shown "%d.00"; typed and committed as plain numbers.
struct MicNotation
{
    static std::wstring Text(int32_t value);
};

// Volume in whole dB, "-INF" at the minimum, else "%d.0".
struct VolNotation
{
    static constexpr int32_t Silence = -128;
    static std::wstring Text(int32_t value, int32_t minimum);
    static std::optional<std::wstring> Filter(std::wstring_view typed);
    static int32_t Commit(std::wstring_view text);
};

// Mixer gain in 1/256 dB with quarter-dB steps: "-INF" at the minimum, else "%d.%02d" of the
// whole dB and the quarter; a quarter below w is stored as (w - 1) x 256 + 191, 127 or 63.
struct MixNotation
{
    static std::wstring Text(int32_t value, int32_t minimum);
    static std::optional<std::wstring> Filter(std::wstring_view typed);
    static int32_t Commit(std::wstring_view text, int32_t minimum);
};

// Pan and balance 0 .. 40 about the centre 20: ">0<" at the centre, "<n" to the left, "n>" to the
// right.
struct PanNotation
{
    static constexpr int32_t Centre = 20;
    static std::wstring Text(int32_t value);
    static std::optional<std::wstring> Filter(std::wstring_view typed);
    static int32_t Commit(std::wstring_view text);
};

} // namespace Vorq
