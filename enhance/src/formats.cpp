// Format families and plane geometry shared by every stage.
#include "formats.h"

// Classifies format codes into three families and derives plane counts, row sizes and luma
// positions from them. The geometry functions ask the family tests instead of listing codes again,
// so a new format has to be added to those tests first.
bool UfxIsPacked(uint32_t format)
{
    return format == UFX_FMT_YUYV || format == UFX_FMT_UYVY;
}

bool UfxIsPlanar(uint32_t format)
{
    return format == UFX_FMT_PLANAR420 || format == UFX_FMT_PLANAR422;
}

bool UfxIsSemiPlanar(uint32_t format)
{
    // Relies on the four semi-planar codes being consecutive.
    return format >= UFX_FMT_SEMI420 && format <= UFX_FMT_SEMI422_SWAPPED;
}

bool UfxIsKnownFormat(uint32_t format)
{
    return UfxIsPacked(format) || UfxIsPlanar(format) || UfxIsSemiPlanar(format);
}

bool UfxIsVerticallySubsampled(uint32_t format)
{
    return format == UFX_FMT_PLANAR420 || format == UFX_FMT_SEMI420 || format == UFX_FMT_SEMI420_SWAPPED;
}

uint32_t UfxPartnerFormat(uint32_t format)
{
    switch (format) {
    case UFX_FMT_SEMI420: return UFX_FMT_SEMI420_SWAPPED;
    case UFX_FMT_SEMI420_SWAPPED: return UFX_FMT_SEMI420;
    case UFX_FMT_SEMI422: return UFX_FMT_SEMI422_SWAPPED;
    case UFX_FMT_SEMI422_SWAPPED: return UFX_FMT_SEMI422;
    default: return 0;
    }
}

int32_t UfxPlaneCount(uint32_t format)
{
    if (UfxIsPacked(format))
        return 1;
    if (UfxIsSemiPlanar(format))
        return 2;
    if (UfxIsPlanar(format))
        return 3;
    return 0;
}

size_t UfxPlaneRowBytes(uint32_t format, int32_t plane, int32_t width)
{
    // A negative width counts as 0; converted directly to size_t it would become a huge row size.
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    if (UfxIsPacked(format))
        return 2 * w;
    if (plane == 0 || UfxIsSemiPlanar(format))
        return w;
    return w / 2;
}

int32_t UfxPlaneRows(uint32_t format, int32_t plane, int32_t height)
{
    if (plane > 0 && UfxIsVerticallySubsampled(format))
        return height / 2;
    return height;
}

int32_t UfxLumaStep(uint32_t format)
{
    return UfxIsPacked(format) ? 2 : 1;
}

int32_t UfxLumaOffset(uint32_t format)
{
    // In the UYVY order luma sits in the odd bytes: pixel 3 is byte 1 + 3 * 2 = 7.
    return format == UFX_FMT_UYVY ? 1 : 0;
}
