// The number displays' notations: text shown, typing filters and committed values.
#include "panels/Notation.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Vorq;

namespace
{

// A filter case: what was typed and what the field holds afterwards.
struct Typing
{
    // The text the field holds after a keystroke, as the filter receives it.
    const wchar_t* typed;
    // What the field must hold once the filter has run, whether the filter replaced the text or
    // left it alone.
    const wchar_t* result;
};

// Runs the filter on each typed text. A returned value is the replacement and an empty one means
// the typed text stands; the case passes when the resulting text equals the expected one.
template <typename Filter> void ExpectTyping(Filter filter, std::initializer_list<Typing> cases)
{
    for (const Typing& c : cases)
    {
        const auto replaced = filter(c.typed);
        const std::wstring shown = replaced ? *replaced : std::wstring(c.typed);
        EXPECT_EQ(std::wstring(c.result), shown)
            << "typed \"" << std::wstring(c.typed).size()
            << "\" chars: " << testing::PrintToString(std::wstring(c.typed));
        // A text that should stay as typed must also come back with no replacement, so a filter
        // that rewrites an accepted keystroke with the same characters still fails.
        if (std::wstring(c.typed) == c.result)
        {
            EXPECT_FALSE(replaced.has_value()) << testing::PrintToString(std::wstring(c.typed));
        }
    }
}

} // namespace

TEST(IntegerParse, LeadingNumberOrZero)
{
    // Leading spaces and tabs are skipped and a sign must touch its first digit ("- 4" gives 0).
    // Parsing stops at the first non-digit ("3.75" gives 3), no digit gives 0, and an overflow
    // saturates at INT_MAX or INT_MIN.
    const std::pair<const wchar_t*, int32_t> cases[] = {
        {L"", 0},
        {L"42", 42},
        {L"  -17x", -17},
        {L"+8", 8},
        {L"x5", 0},
        {L"-", 0},
        {L"\t 3.75", 3},
        {L"- 4", 0},
        {L"99999999999", INT_MAX},
        {L"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases)
    {
        EXPECT_EQ(value, IntegerParse(text)) << testing::PrintToString(std::wstring(text));
    }
}

// The first text is tested as a prefix of the second regardless of case. The empty text is a
// prefix of anything; a longer or differing text is not.
TEST(IsBeginningOf, CaseInsensitivePrefixesOnly)
{
    EXPECT_TRUE(IsBeginningOf(L"", L"-INF"));
    EXPECT_TRUE(IsBeginningOf(L"-", L"-INF"));
    EXPECT_TRUE(IsBeginningOf(L"-in", L"-INF"));
    EXPECT_TRUE(IsBeginningOf(L"-Inf", L"-INF"));
    EXPECT_FALSE(IsBeginningOf(L"-INFx", L"-INF"));
    EXPECT_FALSE(IsBeginningOf(L"-1", L"-INF"));
    EXPECT_TRUE(IsBeginningOf(L">0", L">0<"));
}

TEST(Notation, TextsShown)
{
    // Mic shows two decimals and Vol one, and Vol shows "-INF" when the value equals the minimum
    // given as its second argument.
    EXPECT_EQ(L"-5", PlainNotation::Text(-5));
    EXPECT_EQ(L"40.00", MicNotation::Text(40));
    EXPECT_EQ(L"-12.0", VolNotation::Text(-12, -128));
    EXPECT_EQ(L"0.0", VolNotation::Text(0, -128));
    EXPECT_EQ(L"-INF", VolNotation::Text(-128, -128));
    // Pan centres on 20: 15 is 5 to the left ("<5"), 25 is 5 to the right ("5>"), and 0 and 40 are
    // the ends, 20 either side.
    EXPECT_EQ(L">0<", PanNotation::Text(20));
    EXPECT_EQ(L"<5", PanNotation::Text(15));
    EXPECT_EQ(L"<20", PanNotation::Text(0));
    EXPECT_EQ(L"5>", PanNotation::Text(25));
    EXPECT_EQ(L"20>", PanNotation::Text(40));
}

TEST(MixNotation, TextShownForWholeAndQuarterValues)
{
    // Values count 256 per dB below zero: -833 lies 3 × 256 + 65 below it and shows -3.25.
    // Fractions of 65, 129 and 193 below a whole dB give .25, .50 and .75, and the minimum passed
    // as the second argument shows "-INF".
    const std::pair<int32_t, const wchar_t*> cases[] = {
        {0, L"0.00"},         {-65, L"-0.25"},   {-129, L"-0.50"}, {-193, L"-0.75"},   {-256, L"-1.00"},
        {-833, L"-3.25"},     {-897, L"-3.50"},  {-961, L"-3.75"}, {-5120, L"-20.00"}, {-5313, L"-20.75"},
        {-32512, L"-127.00"}, {-32768, L"-INF"}, {-800, L"-4.00"}, // another fraction byte: the whole dB
                                                                   // below
    };
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(std::wstring(text), MixNotation::Text(value, -32768)) << "value " << value;
    }
}

TEST(PlainNotation, TypingKeepsAMinusAndOtherwiseTheNumber)
{
    // Apart from a lone minus, any text becomes the integer it begins with, so "40.00" becomes
    // "40" and an empty or letter-only text becomes "0".
    ExpectTyping(PlainNotation::Filter, {{L"-", L"-"},
                                         {L"40", L"40"},
                                         {L"40.00", L"40"},
                                         {L"4x", L"4"},
                                         {L"", L"0"},
                                         {L"-3", L"-3"},
                                         {L"x", L"0"}});
}

TEST(VolNotation, TypingKeepsBeginningsOfInf)
{
    // The empty text and any case-insensitive beginning of "-INF" stay. Other texts become their
    // leading integer, so "-INFx", which parses no digits, becomes "0".
    ExpectTyping(VolNotation::Filter, {{L"", L""},
                                       {L"-", L"-"},
                                       {L"-i", L"-i"},
                                       {L"-INF", L"-INF"},
                                       {L"-12", L"-12"},
                                       {L"-12.", L"-12"},
                                       {L"-INFx", L"0"},
                                       {L"-1x", L"-1"}});
}

TEST(MixNotation, TypingCorrectsKeystrokeByKeystroke)
{
    // In these cases a bare "0" gains a minus, a letter after the point is dropped, and "-3.05"
    // loses its zero to read "-3.5", while "-3.00" and a positive "5" stay as typed.
    ExpectTyping(MixNotation::Filter, {{L"", L""},
                                       {L"-", L"-"},
                                       {L"-in", L"-in"},
                                       {L"-3", L"-3"},
                                       {L"-3.", L"-3."},
                                       {L"-3.0", L"-3.0"},
                                       {L"-3.25", L"-3.25"},
                                       {L"-0.5", L"-0.5"},
                                       {L"0", L"-0"},
                                       {L"-3.x", L"-3."},
                                       {L"-3.05", L"-3.5"},
                                       {L"-3.00", L"-3.00"},
                                       {L"5", L"5"},
                                       {L"-3.0x", L"-3.0"}});
}

TEST(PanNotation, TypingKeepsTheSideMark)
{
    // A leading "<", "-" or any beginning of ">0<" stays. A trailing ">" is dropped ("5>" becomes
    // "5"), "<0" drops its zero, and a letter becomes "0".
    ExpectTyping(PanNotation::Filter, {{L"", L""},
                                       {L">", L">"},
                                       {L">0", L">0"},
                                       {L">0<", L">0<"},
                                       {L"<", L"<"},
                                       {L"<5", L"<5"},
                                       {L"-", L"-"},
                                       {L"-5", L"-5"},
                                       {L"5>", L"5"},
                                       {L"<0", L"<"},
                                       {L"x", L"0"},
                                       {L"12", L"12"}});
}

TEST(Notation, CommittedValues)
{
    EXPECT_EQ(70, PlainNotation::Commit(L"70"));
    EXPECT_EQ(0, PlainNotation::Commit(L"abc"));
    // Vol commits the empty text, a lone minus and "-INF" alike to its minimum of -128.
    EXPECT_EQ(-12, VolNotation::Commit(L"-12"));
    EXPECT_EQ(-128, VolNotation::Commit(L"-INF"));
    EXPECT_EQ(-128, VolNotation::Commit(L""));
    EXPECT_EQ(-128, VolNotation::Commit(L"-"));
    // Pan commits relative to 20: "<5" and "-5" give 15, "5" gives 25, and the empty text and a
    // bare "<" give the centre. "<30" gives -10, with no clamping at this level.
    const std::pair<const wchar_t*, int32_t> pans[] = {{L"<5", 15}, {L"-5", 15},   {L"5", 25}, {L">0<", 20},
                                                       {L"", 20},   {L"<30", -10}, {L"<", 20}};
    for (const auto& [text, value] : pans)
    {
        EXPECT_EQ(value, PanNotation::Commit(text)) << testing::PrintToString(std::wstring(text));
    }
}

TEST(MixNotation, CommitCountsEveryFractionDownwardsToAQuarter)
{
    // Committed with the minimum -32768, a fraction lands on a quarter: "-3.1" and "-3.3" give
    // -833 and -897 (-3.25 and -3.50), and "-3.8" gives -961 (-3.75). A missing minus is assumed
    // ("0.5" is -129), "5" gives 0, and "-200" or a text with no number gives the minimum.
    const std::pair<const wchar_t*, int32_t> cases[] = {
        {L"-3.25", -833},
        {L"-3.3", -897},
        {L"-3.5", -897},
        {L"-3.75", -961},
        {L"-3.1", -833},
        {L"-3.8", -961},
        {L"0.5", -129},
        {L"-0.5", -129},
        {L"-0.25", -65},
        {L"-200", -32768},
        {L"", -32768},
        {L"-in", -32768},
        {L"-", -32768},
        {L"5", 0},
        {L"-3", -768},
        {L"-3.", -768},
        {L"-3.0", -768},
        {L"-20.75", -5313},
        {L"-128.5", -32897},
        // A fraction too long for an integer parses saturated and still lands on a quarter.
        {L"-1.99999999999999999", -321},
    };
    for (const auto& [text, value] : cases)
    {
        EXPECT_EQ(value, MixNotation::Commit(text, -32768)) << testing::PrintToString(std::wstring(text));
    }
}
