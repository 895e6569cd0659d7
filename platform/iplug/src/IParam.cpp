/*
 * Holds one parameter's type, range, step and value, with conversions between plain values and the
 * 0..1 range used by hosts and controls. Init, Set, SetNormalized and ParseDisplay all store
 * through Constrain, so the values they store stay in range and, for integer-like types, whole.
 */
#include "iplug/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label)
{
    mType = kTypeInt;
    mName = name;
    mLabel = label;
    mMin = minValue;
    // A maximum below the minimum is raised to it, giving a range of one value; the default is
    // constrained the same way.
    mMax = std::max(minValue, maxValue);
    mStep = 1.0;
    mDefault = Constrain(defaultValue);
    mValue = mDefault;
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label)
{
    mType = kTypeDouble;
    mName = name;
    mLabel = label;
    mMin = minValue;
    mMax = std::max(minValue, maxValue);
    mStep = step;
    mDefault = Constrain(defaultValue);
    mValue = mDefault;
}

double IParam::Constrain(double value) const
{
    // NaN becomes the minimum, and integer-like types round half up: 2.5 gives 3 and 2.4 gives 2.
    if (std::isnan(value))
        return mMin;
    value = std::clamp(value, mMin, mMax);
    if (mType == kTypeInt || mType == kTypeBool || mType == kTypeEnum)
        value = std::floor(value + 0.5);
    return value;
}

void IParam::Set(double value)
{
    mValue = Constrain(value);
}

void IParam::SetNormalized(double normalizedValue)
{
    Set(GetNonNormalized(normalizedValue));
}

double IParam::GetNormalized(double plainValue) const
{
    // An empty range, or NaN, gives 0. With a range of 0..10, 2.5 gives 0.25.
    if (mMax <= mMin || std::isnan(plainValue))
        return 0.0;
    return std::clamp((plainValue - mMin) / (mMax - mMin), 0.0, 1.0);
}

double IParam::GetNonNormalized(double normalizedValue) const
{
    // Input is clamped to 0..1 and NaN gives the minimum; the result is not rounded here, because
    // Set does that.
    if (std::isnan(normalizedValue))
        return mMin;
    return mMin + std::clamp(normalizedValue, 0.0, 1.0) * (mMax - mMin);
}

int IParam::GetStepCount() const
{
    // For integer-like types this is the number of steps between the limits, so 0..4 gives 4;
    // continuous types report 0.
    if (mType == kTypeInt || mType == kTypeBool || mType == kTypeEnum)
        return static_cast<int>(mMax - mMin);
    return 0;
}

std::string IParam::GetDisplayForHost(double plainValue) const
{
    char text[64];
    if (mType == kTypeInt || mType == kTypeBool || mType == kTypeEnum)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(Constrain(plainValue)));
    else
        std::snprintf(text, sizeof text, "%.2f", Constrain(plainValue));
    return text;
}

bool IParam::ParseDisplay(const char* text, double& plainValue) const
{
    if (text == nullptr)
        return false;
    char* end = nullptr;
    // Fails on null or on text with no leading number. strtod stops at trailing text, which is
    // ignored, and the parsed value is constrained.
    const double parsed = std::strtod(text, &end);
    if (end == text)
        return false;
    plainValue = Constrain(parsed);
    return true;
}
