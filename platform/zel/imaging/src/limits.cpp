// The one place that decides whether a picture size is acceptable.
#include "zel_internal.h"

namespace zel {

int64_t CheckedPixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (!zelSizeWithinLimits(width, height) || bytesPerPixel <= 0)
        return -1;
    return width * height * bytesPerPixel;
}

} // namespace zel
