#include "HostValues.h"

#include <cmath>
#include <limits>

namespace Vorq
{

std::optional<uint32_t> SampleRateFromHost(double rate)
{
    // Written so that NaN fails the test as well.
    if (!(rate >= 1.0 && rate < static_cast<double>(std::numeric_limits<uint32_t>::max()) + 1.0))
        return std::nullopt;
    return static_cast<uint32_t>(std::trunc(rate));
}

} // namespace Vorq
