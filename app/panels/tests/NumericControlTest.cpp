// The value-in-a-range base of the numeric controls.
#include "panels/NumericControl.h"

#include <gtest/gtest.h>

#include <climits>

using Vorq::NumericControl;

TEST(NumericControl, StartsAtZeroInZeroToHundred)
{
    NumericControl control;
    EXPECT_EQ(0, control.GetValue());
    EXPECT_EQ(0, control.GetMin());
    EXPECT_EQ(100, control.GetMax());
    EXPECT_EQ(100, control.GetRange());
}

TEST(NumericControl, SetValueClampsAndReportsAChange)
{
    NumericControl control;
    EXPECT_TRUE(control.SetValue(40));
    EXPECT_FALSE(control.SetValue(40));
    EXPECT_TRUE(control.SetValue(-5));
    EXPECT_EQ(0, control.GetValue());
    EXPECT_FALSE(control.SetValue(-9)); // clamped to the value it already holds
    EXPECT_TRUE(control.SetValue(500));
    EXPECT_EQ(100, control.GetValue());
}

TEST(NumericControl, SetRangeRefusesAnInvertedRangeAndKeepsTheValue)
{
    NumericControl control;
    control.SetValue(90);
    EXPECT_FALSE(control.SetRange(10, 9));
    EXPECT_EQ(100, control.GetMax());
    EXPECT_TRUE(control.SetRange(10, 65));
    EXPECT_EQ(55, control.GetRange());
    EXPECT_EQ(90, control.GetValue()); // not clamped again until the next value
    EXPECT_TRUE(control.SetRange(7, 7));
    EXPECT_EQ(0, control.GetRange());
    EXPECT_TRUE(control.SetRange(INT_MIN, INT_MAX));
    EXPECT_EQ(INT_MAX, control.GetRange()); // wider than int32: saturated
}
