/*
 * Converts int32 control values to display text and back, in plain, microphone, volume, mixer gain
 * and pan notations. Each notation offers some of three steps: Text renders a value, Filter
 * reshapes the edit field while the user types, and Commit turns the finished text into a value.
 * Filter returns a replacement only when the reshaped text differs from what was typed, and
 * nullopt otherwise. Writing the replacement back therefore produces text that the next Filter
 * call keeps. All number reading goes through IntegerParse, which takes a leading signed decimal
 * and saturates it to the int32 range.
 */
#include "panels/Notation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorq
{
namespace
{

// Shown for a volume or mixer value at its minimum. Filter leaves any case-insensitive beginning
// of it alone, such as "-i", and Commit maps such text to the minimum.
constexpr std::wstring_view Infinity = L"-INF";
// Shown for the pan centre; while typing, any beginning of it is left as typed.
constexpr std::wstring_view PanCentre = L">0<";

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Only ASCII letters are folded, so IsBeginningOf compares every other character exactly.
wchar_t Upper(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

std::wstring Decimal(int32_t value)
{
    return std::to_wstring(value);
}

// Sign handling happens in int64, so a magnitude of 2^31 with a minus sign lands exactly on
// INT32_MIN instead of wrapping.
int32_t Saturated(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Nothing is returned when the reshaped text already matches, which is what stops the repeated
// update that ApplyFilter's write-back starts.
std::optional<std::wstring> Replacement(std::wstring wanted, std::wstring_view typed)
{
    if (wanted == typed)
    {
        return std::nullopt;
    }
    return wanted;
}

// The pan text while typing: a leading "<" or "-" is kept before the number of the rest.
std::wstring PanTyping(std::wstring_view typed)
{
    // For example "<05" becomes "<5", "-" and "<0" both become just the marker, and "12>" becomes
    // "12".
    if (!typed.empty() && (typed.front() == L'<' || typed.front() == L'-'))
    {
        const int32_t n = IntegerParse(typed.substr(1));
        return std::wstring(1, typed.front()) + (n == 0 ? L"" : Decimal(n));
    }
    return Decimal(IntegerParse(typed));
}

// The mixer gain text while typing: a whole part that always carries a sign, then the point and
// the fraction as typed, without its leading zeros unless it is zero.
std::wstring MixTyping(std::wstring_view typed)
{
    // Only the part before the point counts, because IntegerParse stops at the first non-digit;
    // "-3.050" gives -3.
    const int32_t whole = IntegerParse(typed);
    // A zero whole part is shown as "-0", so an empty field, "0" or a lone "-" all become "-0",
    // keeping the sign that every mixer gain carries.
    std::wstring text = whole == 0 ? L"-0" : Decimal(whole);
    const auto point = typed.find(L'.');
    if (point == std::wstring_view::npos)
    {
        return text;
    }
    text += L'.';
    const std::wstring_view fraction = typed.substr(point + 1);
    // With a non-zero fraction its leading zeros go: "-3.050" parses the fraction as 50 and yields
    // "-3.50".
    const int32_t f = IntegerParse(fraction);
    if (f != 0)
    {
        return text + Decimal(f);
    }
    // An all-zero fraction keeps its zeros up to the first other character, so "-0.00" stays, and
    // "-1.0x" becomes "-1.0".
    for (wchar_t c : fraction)
    {
        if (c != L'0')
        {
            break;
        }
        text += L'0';
    }
    return text;
}

} // namespace

// Leading whitespace and one sign are skipped, and the digits are read up to the first non-digit.
// Text without digits gives 0, and larger magnitudes saturate, so "99999999999" gives INT32_MAX.
int32_t IntegerParse(std::wstring_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
    {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
    {
        negative = text[i] == L'-';
        ++i;
    }
    int64_t magnitude = 0;
    // The cap is 2^31 rather than INT32_MAX, so "-2147483648" still reaches INT32_MIN; a positive
    // 2^31 is then clamped by Saturated.
    constexpr int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    {
        // Capping after every digit keeps magnitude * 10 far inside int64, however many digits
        // follow.
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - L'0'), limit);
    }
    return Saturated(negative ? -magnitude : magnitude);
}

// True when text is a case-insensitive prefix of word; text longer than word is never a prefix.
bool IsBeginningOf(std::wstring_view text, std::wstring_view word)
{
    if (text.size() > word.size())
    {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (Upper(text[i]) != Upper(word[i]))
        {
            return false;
        }
    }
    return true;
}

std::wstring PlainNotation::Text(int32_t value)
{
    return Decimal(value);
}

std::optional<std::wstring> PlainNotation::Filter(std::wstring_view typed)
{
    // A lone minus is kept so a negative number can be started; parsing it would otherwise turn it
    // into "0".
    if (typed == L"-")
    {
        return std::nullopt;
    }
    // Typed "007" is replaced by "7", and "12a" by "12".
    return Replacement(Decimal(IntegerParse(typed)), typed);
}

int32_t PlainNotation::Commit(std::wstring_view text)
{
    return IntegerParse(text);
}

std::wstring MicNotation::Text(int32_t value)
{
    return Decimal(value) + L".00";
}

std::wstring VolNotation::Text(int32_t value, int32_t minimum)
{
    // For example, -12 shows as "-12.0" unless it equals the given minimum.
    return value == minimum ? std::wstring(Infinity) : Decimal(value) + L".0";
}

std::optional<std::wstring> VolNotation::Filter(std::wstring_view typed)
{
    if (IsBeginningOf(typed, Infinity))
    {
        return std::nullopt;
    }
    return Replacement(Decimal(IntegerParse(typed)), typed);
}

int32_t VolNotation::Commit(std::wstring_view text)
{
    // The minimum here is VolNotation::Silence itself, not a minimum passed in by the control.
    return IsBeginningOf(text, Infinity) ? Silence : IntegerParse(text);
}

std::wstring MixNotation::Text(int32_t value, int32_t minimum)
{
    if (value == minimum)
    {
        return std::wstring(Infinity);
    }
    // The high byte is a signed whole part and the low byte a step code. The codes 191, 127 and 63
    // are shown as a quarter, a half and three quarters below the next whole number. For example
    // -577 is -3 * 256 + 191, so it is shown as "-2.25". Any other low byte is ignored and shown
    // as ".00".
    const int32_t whole = static_cast<int8_t>(value >> 8);
    int32_t shownWhole = whole;
    int32_t hundredths = 0;
    switch (value & 0xFF)
    {
    case 191:
        shownWhole = whole + 1;
        hundredths = 25;
        break;
    case 127:
        shownWhole = whole + 1;
        hundredths = 50;
        break;
    case 63:
        shownWhole = whole + 1;
        hundredths = 75;
        break;
    default:
        break;
    }
    // Decimal(0) carries no sign, so a value just below zero gets one added: -65 (-1 * 256 + 191)
    // shows as "-0.25".
    std::wstring text = shownWhole == 0 && hundredths != 0 ? L"-" : L"";
    text += Decimal(shownWhole) + L'.';
    text += static_cast<wchar_t>(L'0' + hundredths / 10);
    text += static_cast<wchar_t>(L'0' + hundredths % 10);
    return text;
}

std::optional<std::wstring> MixNotation::Filter(std::wstring_view typed)
{
    if (IsBeginningOf(typed, Infinity))
    {
        return std::nullopt;
    }
    return Replacement(MixTyping(typed), typed);
}

int32_t MixNotation::Commit(std::wstring_view text, int32_t minimum)
{
    // Text that begins "-INF" takes the whole part of the given minimum; other text is clamped to
    // -128..0 next.
    int32_t whole = IsBeginningOf(text, Infinity) ? (minimum >> 8) : IntegerParse(text);
    whole = std::clamp(whole, -128, 0);
    int32_t code = 0;
    const auto point = text.find(L'.');
    if (point != std::wstring_view::npos && point + 1 < text.size())
    {
        const std::wstring_view fraction = text.substr(point + 1);
        const int32_t digits = IntegerParse(fraction);
        // The fraction is snapped to one of the three codes. For "-2.25", trunc(0.75 * 255) = 191
        // gives code 191. The whole part then drops to -3, giving -577, which Text shows again as
        // "-2.25". For ".5", 127.5 truncates to 127 and gives code 127. For ".75", 63.75 gives 63.
        if (digits != 0)
        {
            // Compared as a truncated double, so that no fraction can overflow an integer.
            const double level =
                std::trunc((1.0 - digits / std::pow(10.0, static_cast<double>(fraction.size()))) * 255.0);
            code = level <= 63 ? 63 : level >= 191 ? 191 : 127;
            // The code adds a positive low byte, so the whole part must be one lower for the sum
            // to stay below the typed number.
            whole -= 1;
        }
    }
    // Without a fraction, "-6" gives -1536.
    return whole * 256 + code;
}

std::wstring PanNotation::Text(int32_t value)
{
    if (value == Centre)
    {
        return std::wstring(PanCentre);
    }
    // Centre - 5 shows as "<5" and Centre + 3 as "3>".
    return value < Centre ? L"<" + Decimal(Centre - value) : Decimal(value - Centre) + L">";
}

std::optional<std::wstring> PanNotation::Filter(std::wstring_view typed)
{
    if (IsBeginningOf(typed, PanCentre))
    {
        return std::nullopt;
    }
    return Replacement(PanTyping(typed), typed);
}

int32_t PanNotation::Commit(std::wstring_view text)
{
    // "<5" and "-5" both mean five to the left. Plain digits, with or without a trailing ">", mean
    // to the right, because IntegerParse stops at the ">".
    if (!text.empty() && (text.front() == L'<' || text.front() == L'-'))
    {
        // The subtraction is done in int64 and saturated, so an extreme typed number cannot
        // overflow.
        return Saturated(int64_t{Centre} - IntegerParse(text.substr(1)));
    }
    return Saturated(int64_t{Centre} + IntegerParse(text));
}

} // namespace Vorq
