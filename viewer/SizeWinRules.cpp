/*
 * Holds the size dialog's arithmetic: it scales one opening value by the ratio of a typed value to
 * another opening value, and checks a requested pixel size against the program's picture memory
 * limit.
 */
#include "viewer/SizeWinRules.h"

#include "platform/pictures/PictureLimits.h"

#include <cmath>
#include <limits>

namespace kelvara::SizeWinRules {

std::optional<int> driven(int writtenOpening, int typedOpening, int typed)
{
    if (typedOpening == 0)
        return std::nullopt;
    const double value = std::round(double(writtenOpening) * (double(typed) / double(typedOpening)));
    // A result beyond int's range gives none: 2,000,000,000 x (3 / 2) is 3e9.
    if (!(value <= std::numeric_limits<int>::max()) || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

bool acceptable(int width, int height, int resolution)
{
    if (width < 1 || height < 1 || resolution < 1)
        return false;
    // Four bytes a pixel: the working picture is 32-bit.
    const double bytes = double(width) * double(height) * 4.0;
    // For example, 10000 x 10000 pixels needs 400,000,000 bytes, about 381 MiB, which is compared
    // against the limit.
    return bytes <= double(kPictureMemoryLimitMiB) * 1024.0 * 1024.0;
}

} // namespace kelvara::SizeWinRules
