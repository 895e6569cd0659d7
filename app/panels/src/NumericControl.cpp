#include "panels/NumericControl.h"

#include <algorithm>

namespace Vorq
{

bool NumericControl::SetRange(int32_t min, int32_t max)
{
    if (max < min)
    {
        return false;
    }
    minimum = min;
    maximum = max;
    // The range may exceed int32 for extreme limits; it then saturates.
    range = static_cast<int32_t>(std::min<int64_t>(int64_t{max} - min, INT32_MAX));
    return true;
}

bool NumericControl::SetValue(int32_t v)
{
    const int32_t clamped = Clamp(v);
    const bool changed = clamped != value;
    value = clamped;
    return changed;
}

int32_t NumericControl::Clamp(int32_t v) const
{
    return std::clamp(v, minimum, maximum);
}

} // namespace Vorq
