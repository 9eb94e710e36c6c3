// Test pictures and the pass helper.
#include "picture.h"

#include <cmath>
#include <cstring>
#include <random>

namespace negtest {

// Rounds the row length up to a multiple of 4: 50 pixels take 150 bytes and get a stride of 152.
// bytes is sized from stride, so stride must stay declared before it in the class.
Picture::Picture(int w, int h)
    : width(w), height(h), stride((static_cast<size_t>(w) * 3 + 3) & ~size_t(3)), bytes(stride * h, 0)
{
}

// Row 0 is the top of the picture but is stored last. Nothing checks the range, so x and y must
// lie inside the picture.
uint8_t* Picture::At(int x, int y)
{
    return bytes.data() + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
}

const uint8_t* Picture::At(int x, int y) const
{
    return bytes.data() + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
}

Bgr Picture::Pixel(int x, int y) const
{
    const uint8_t* p = At(x, y);
    return {p[0], p[1], p[2]};
}

// The cast keeps only the low 8 bits, so 256 would become 0; callers keep each channel within 0 to
// 255.
void Picture::Set(int x, int y, Bgr bgr)
{
    uint8_t* p = At(x, y);
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(bgr[c]);
}

Picture Flat(int w, int h, Bgr bgr)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Set(x, y, bgr);
    return p;
}

// The same seed gives the same picture on every run. The braced list fixes the order of the three
// draws as B, G, R, which plain function arguments would not.
Picture Noise(int w, int h, uint32_t seed)
{
    Picture p(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Set(x, y, {int(rng() & 255), int(rng() & 255), int(rng() & 255)});
    return p;
}

Picture Scene(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double ring = 0.5 + 0.5 * std::cos(std::hypot(u - 0.4, v - 0.6) * 30.0);
            // The ranges keep all channels within a byte without clamping: B 40 to 240, G 20 to
            // 220, R 80 to 230.
            const double b = 40 + 150 * v + 50 * ring;
            const double g = 60 + 120 * u + 40 * std::sin(v * 9.0);
            const double r = 200 - 120 * u * v + 30 * ring;
            p.Set(x, y, {int(std::lround(b)), int(std::lround(g)), int(std::lround(r))});
        }
    return p;
}

Pass Develop(const Picture& in, const std::function<void(void*)>& setup, const int* rect,
             IspImageRecord* record)
{
    IspImageRecord local{};
    void* h = record ? record : &local;
    Pass pass;
    // Clears whatever a reused record still holds before the new picture is set.
    ispDisposeRawImage(h);
    ispSetBGR24ImageColorSpace(h, in.bytes.data(), in.width, in.height, 0, 0);
    ispSetParamDefault(h);
    ispSetParamCurrentIndex(h, 0);
    ispSetParamBackGroundColor(228, 228, 228);
    ispSetParamWorkColorSpace(h, 0);
    ispSetParamOutputColorSpace(h, 0);
    // Runs after the defaults so that its settings override them.
    if (setup)
        setup(h);
    int w = 0, hh = 0;
    // rect is ordered left, right, top, bottom, with right and bottom exclusive.
    if (rect)
        ispSetRectRegion(h, rect[0], rect[1], rect[2], rect[3], &w, &hh);
    else
        ispSetRectRegion(h, 0, in.width, 0, in.height, &w, &hh);
    unsigned char* bits = nullptr;
    int ow = 0, oh = 0, stride = 0;
    pass.result = ispConvertImageByParam(h, 0, &bits, &ow, &oh, &stride);
    if (pass.result == ISP_OK && bits) {
        pass.out = Picture(ow, oh);
        if (static_cast<size_t>(stride) == pass.out.stride)
            std::memcpy(pass.out.bytes.data(), bits, pass.out.bytes.size());
        else
            pass.result = ISP_E_INVALID_ARG; // a stride other than the DIB's is a fault
    }
    // The output has been copied by now, so pass.out does not depend on the record. A record
    // passed in by the caller is disposed too.
    ispDisposeRawImage(h);
    return pass;
}

// x1 and y1 are exclusive. The rectangle must lie inside the picture and not be empty, since n
// would then be 0 and the result not a number.
std::array<double, 3> Mean(const Picture& p, int x0, int y0, int x1, int y1)
{
    std::array<double, 3> sum{0, 0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += p.At(x, y)[c];
    const double n = double(x1 - x0) * (y1 - y0);
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

} // namespace negtest
