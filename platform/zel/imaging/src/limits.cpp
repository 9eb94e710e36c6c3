// The one place that decides whether a picture size is acceptable.
#include "zel_internal.h"

namespace zel {

int64_t CheckedPixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return -1;
    if (width > ZEL_MAX_SIDE || height > ZEL_MAX_SIDE)
        return -1;
    if (width * height > ZEL_MAX_PIXELS)
        return -1;
    return width * height * bytesPerPixel;
}

} // namespace zel
