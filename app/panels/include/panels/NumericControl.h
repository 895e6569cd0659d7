// A 32-bit value kept inside a range: the second base of every knob, fader, meter and number
// display.
#pragma once

#include <cstdint>

namespace Vorq
{

class NumericControl
{
public:
    virtual ~NumericControl() = default;

    virtual int32_t GetValue() const { return value; }
    virtual int32_t GetMin() const { return minimum; }
    virtual int32_t GetMax() const { return maximum; }
    virtual int32_t GetRange() const { return range; }
    // False and no change when max < min; the value is not clamped again here.
    virtual bool SetRange(int32_t min, int32_t max);
    // Stores the value clamped into the range; true when the stored value changed.
    virtual bool SetValue(int32_t v);

protected:
    int32_t Clamp(int32_t v) const;

    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t range = 100;
};

} // namespace Vorq
