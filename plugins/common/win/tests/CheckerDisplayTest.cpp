// One counter row as both checkers' windows update it: the texts its count controls hold, their
// colours, and which controls are marked for redrawing.
#include "CheckerDisplay.h"

#include <gtest/gtest.h>

namespace
{

// A label and two count controls built without a plug. The initial texts "        0" are one space
// longer than what ShowRow writes for 0, so the first Show changes them.
struct RowOfTwo
{
    ITextControl label{nullptr, IRECT(120, 22, 343, 34),
                       CheckerDisplay::Text(CheckerDisplay::kGreen, IText::kAlignNear), "Error Counts:"};
    ITextControl left{nullptr, IRECT(150, 22, 255, 34),
                      CheckerDisplay::Text(CheckerDisplay::kGreen, IText::kAlignFar), "        0"};
    ITextControl right{nullptr, IRECT(200, 22, 305, 34),
                       CheckerDisplay::Text(CheckerDisplay::kGreen, IText::kAlignFar), "        0"};
    ITextControl* counts[2] = {&left, &right};

    // Passes the two values in control order, left first and right second.
    void Show(uint32_t leftValue, uint32_t rightValue)
    {
        const uint32_t values[] = {leftValue, rightValue};
        CheckerDisplay::ShowRow(&label, counts, values);
    }
};

TEST(CheckerDisplay, CountsAreFormattedAsFourSpacesAndAFourWideInt)
{
    struct Case
    {
        uint32_t value;
        const char* text;
    };
    // Each text is four spaces followed by %4d of the value as printed. Up to four digits pad to
    // eight characters, and longer numbers widen the text. The last two cases show values above
    // 2147483647 coming out as negative ints.
    const Case cases[] = {
        {0, "       0"},
        {7, "       7"},
        {1234, "    1234"},
        {12345, "    12345"},
        {2147483647, "    2147483647"},
        {2147483648u, "    -2147483648"},
        {4294967295u, "      -1"},
    };
    for (const Case& c : cases)
    {
        RowOfTwo row;
        // The right count stays 0 in every case, so only the left text varies.
        row.Show(c.value, 0);
        EXPECT_EQ(c.text, row.left.GetText()) << c.value;
        EXPECT_EQ("       0", row.right.GetText()) << c.value;
    }
}

TEST(CheckerDisplay, ARowIsGreenWhileEveryCountIsZeroElseRedLabelIncluded)
{
    struct Case
    {
        uint32_t left;
        uint32_t right;
        IColor colour;
    };
    // One nonzero count in either position turns the whole row red, label included, while the
    // label's text never changes.
    const Case cases[] = {{0, 0, CheckerDisplay::kGreen},
                          {1, 0, CheckerDisplay::kRed},
                          {0, 1, CheckerDisplay::kRed},
                          {3, 9, CheckerDisplay::kRed}};
    for (const Case& c : cases)
    {
        RowOfTwo row;
        row.Show(c.left, c.right);
        for (const ITextControl* control : {&row.label, &row.left, &row.right})
            EXPECT_EQ(c.colour, control->GetTextColor()) << c.left << " " << c.right;
        EXPECT_EQ("Error Counts:", row.label.GetText());
    }
}

TEST(CheckerDisplay, OnlyControlsWhoseTextOrColourChangedAreMarked)
{
    RowOfTwo row;
    // The first Show changes the initial texts, so the marks are taken before the check that an
    // unchanged Show marks nothing.
    row.Show(0, 0);
    for (ITextControl* control : {&row.label, &row.left, &row.right})
        control->TakeDirty();
    row.Show(0, 0);
    EXPECT_FALSE(row.label.IsDirty());
    EXPECT_FALSE(row.left.IsDirty());
    EXPECT_FALSE(row.right.IsDirty());

    // Turning red changes every control's colour, so all three are marked.
    row.Show(0, 2);
    EXPECT_TRUE(row.label.TakeDirty()) << "turned red";
    EXPECT_TRUE(row.left.TakeDirty()) << "turned red";
    EXPECT_TRUE(row.right.TakeDirty());
    // The row is still red, so only the control whose text changed is marked.
    row.Show(0, 3);
    EXPECT_FALSE(row.label.IsDirty());
    EXPECT_FALSE(row.left.IsDirty());
    EXPECT_TRUE(row.right.IsDirty());
    EXPECT_EQ("       3", row.right.GetText());
}

TEST(CheckerDisplay, TheLedShowsTheErrorFrameDuringTheHoldOffElseTheState)
{
    Vorq::ChannelDetector detector;
    for (const Vorq::MarkingState state :
         {Vorq::MarkingNone, Vorq::MarkingError, Vorq::MarkingOk, Vorq::MarkingOkAfterErrors})
    {
        detector.state = state;
        detector.holdOff = 0;
        // With no hold-off the value is the state divided by 3; any nonzero hold-off gives 1/3 for
        // every state, the error frame.
        EXPECT_DOUBLE_EQ(static_cast<double>(state) / 3.0, CheckerDisplay::LedValue(detector)) << state;
        detector.holdOff = 1;
        EXPECT_DOUBLE_EQ(1.0 / 3.0, CheckerDisplay::LedValue(detector)) << state;
    }
}

} // namespace
