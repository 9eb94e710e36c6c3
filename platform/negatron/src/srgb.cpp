// sRGB transfer curve (IEC 61966-2-1).
#include "srgb.h"

#include <cmath>

namespace negatron {

double SrgbDecode(double v)
{
    // The straight part ends at 0.04045 / 12.92, about 0.0031308, which is where SrgbEncode
    // switches branches too.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double SrgbEncode(double v)
{
    // Values outside 0..1 stop at the ends, whereas SrgbDecode does no clamping.
    if (v <= 0.0)
        return 0.0;
    if (v >= 1.0)
        return 1.0;
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

const double* SrgbToLinearTable()
{
    struct Table {
        double v[256];
        Table()
        {
            for (int i = 0; i < 256; ++i)
                v[i] = SrgbDecode(i / 255.0);
        }
    };
    static const Table table; // thread-safe initialisation
    return table.v;
}

} // namespace negatron
