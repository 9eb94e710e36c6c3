// The turn's resampling row by row against the per-pixel rule, evaluated independently for
// every box pixel: quarter turns, small, large and negative angles, odd sizes, lines of one
// pixel, crops at the box's edges, bilinear and nearest.
#include "picture.h"
#include "resample.h"
#include "turn.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

using namespace negtest;

namespace resample_test {

const uint8_t kBackground[3] = {228, 17, 99};

// One box pixel by the rule: map its centre, take the four neighbours in 1/256 pixel, a
// neighbour outside the picture reads the background; nearest takes the closest pixel.
void RulePixel(const Picture& in, const negatron::Turn& t, bool bilinear, int x, int y, uint8_t* dst)
{
    int64_t sx, sy;
    negatron::MapToSourceFixed(t, x, y, &sx, &sy);
    if (!bilinear) {
        const bool inside = negatron::FixedInPicture(t, sx, sy);
        const uint8_t* p = inside
                               ? in.At(static_cast<int>((sx + 128) >> 8), static_cast<int>((sy + 128) >> 8))
                               : kBackground;
        std::memcpy(dst, p, 3);
        return;
    }
    const int64_t x0 = sx >> 8, y0 = sy >> 8, ax = sx & 255, ay = sy & 255;
    const int64_t wt[4] = {(256 - ax) * (256 - ay), ax * (256 - ay), (256 - ax) * ay, ax * ay};
    int64_t sum[3] = {32768, 32768, 32768};
    for (int k = 0; k < 4; ++k) {
        const int64_t px = x0 + (k & 1), py = y0 + (k >> 1);
        const bool in_picture = px >= 0 && py >= 0 && px < in.width && py < in.height;
        const uint8_t* q = in_picture ? in.At(static_cast<int>(px), static_cast<int>(py)) : kBackground;
        for (int c = 0; c < 3; ++c)
            sum[c] += wt[k] * q[c];
    }
    for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<uint8_t>(sum[c] >> 16);
}

// Bytes whose end touches an unreadable page: reading past the window crashes the test.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t used = (bytes + page - 1) / page * page;
        size_ = used + page;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED || mprotect(static_cast<uint8_t*>(map) + used, page, PROT_NONE) != 0)
            std::abort();
        map_ = static_cast<uint8_t*>(map);
        data_ = map_ + used - bytes;
    }
    ~GuardedBytes() { munmap(map_, size_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint8_t* map_;
    uint8_t* data_;
    size_t size_;
};

struct Crop {
    int left, top, right, bottom;
};

// The rectangle's rows as the conversion makes them: a source window of the footprint, then
// ResampleRow, nothing readable after the window; the first pixel that differs from the rule, or an empty
// string.
std::string FirstDifference(const Picture& in, float angle, const Crop& r, bool bilinear)
{
    const negatron::Turn t = negatron::MakeTurn(in.width, in.height, angle);
    int x0, y0, x1, y1;
    negatron::SourceFootprint(t, r.left, r.top, r.right, r.bottom, &x0, &y0, &x1, &y1);
    const int winW = x1 - x0 + 1, winH = y1 - y0 + 1;
    const GuardedBytes window(size_t(winW) * winH * 3);
    for (int y = 0; y < winH; ++y)
        std::memcpy(window.data() + size_t(y) * winW * 3, in.At(x0, y0 + y), size_t(winW) * 3);
    const int outW = r.right - r.left;
    const negatron::ResampleJob job{
        t,        {window.data(), x0, y0, winW, winH, size_t(winW) * 3}, r.left, r.top, outW,
        bilinear, {kBackground[0], kBackground[1], kBackground[2]}};
    std::vector<uint8_t> row(size_t(outW) * 3 + 3, 0xA5);
    for (int j = 0; j < r.bottom - r.top; ++j) {
        negatron::ResampleRow(job, j, row.data());
        for (int i = 0; i < outW; ++i) {
            uint8_t want[3];
            RulePixel(in, t, bilinear, r.left + i, r.top + j, want);
            if (std::memcmp(want, &row[size_t(i) * 3], 3) != 0) {
                std::ostringstream s;
                s << in.width << "x" << in.height << " at " << angle << " degrees, box pixel (" << r.left + i
                  << ", " << r.top + j << "): " << int(row[i * 3]) << "," << int(row[i * 3 + 1]) << ","
                  << int(row[i * 3 + 2]) << " instead of " << int(want[0]) << "," << int(want[1]) << ","
                  << int(want[2]);
                return s.str();
            }
        }
        if (row[size_t(outW) * 3] != 0xA5)
            return "wrote past the row";
    }
    return {};
}

} // namespace resample_test

TEST(NegatronResample, RowsAreThePerPixelRuleAtEveryAngleSizeAndCrop)
{
    using resample_test::Crop;
    using resample_test::FirstDifference;
    const float angles[] = {10.0f,  -10.0f, 0.01f,   -0.3f,  1e-6f, 45.0f,  -45.0f,  89.9f,  90.0f,
                            -90.0f, 180.0f, -180.0f, 270.0f, 33.3f, 135.0f, -179.5f, 100.0f, -2.5f};
    const int sizes[][2] = {{97, 61}, {64, 64}, {1, 37}, {41, 1}, {2, 2}, {3, 200}, {255, 17}};
    int cases = 0;
    for (const auto& size : sizes) {
        const Picture in = Noise(size[0], size[1], 5u + size[0]);
        for (float angle : angles) {
            const negatron::Turn t = negatron::MakeTurn(in.width, in.height, angle);
            const int bw = t.boxWidth, bh = t.boxHeight;
            const Crop crops[] = {{0, 0, bw, bh},
                                  {bw / 3, bh / 4, bw - bw / 5, bh - bh / 3},
                                  {bw - 1, 0, bw, bh},
                                  {0, bh - 1, bw, bh},
                                  {bw / 2, bh / 2, bw / 2 + 1, bh / 2 + 1}};
            for (const Crop& r : crops) {
                if (r.left >= r.right || r.top >= r.bottom)
                    continue;
                for (bool bilinear : {true, false}) {
                    ASSERT_EQ(FirstDifference(in, angle, r, bilinear), "")
                        << "crop " << r.left << "," << r.top << "," << r.right << "," << r.bottom
                        << (bilinear ? " bilinear" : " nearest");
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 1000);
}

TEST(NegatronResample, AWholeTwelveMegapixelPassIsThePerPixelRule)
{
    // Identity development leaves the source window the input bytes, so the pass's output is
    // the resampling alone; worker rows on, as the plug-in runs it.
    const Picture in = Noise(4000, 3000, 21);
    for (float angle : {10.0f, -0.7f}) {
        const Pass pass = Develop(in, [&](void* h) {
            ispSetParamRotation(h, angle);
            ispSetParamBackGroundColor(resample_test::kBackground[2], resample_test::kBackground[1],
                                       resample_test::kBackground[0]);
        });
        ispSetParamBackGroundColor(228, 228, 228);
        ASSERT_EQ(pass.result, ISP_OK);
        const negatron::Turn t = negatron::MakeTurn(in.width, in.height, angle);
        ASSERT_EQ(pass.out.width, t.boxWidth);
        ASSERT_EQ(pass.out.height, t.boxHeight);
        int differing = 0;
        for (int y = 0; y < t.boxHeight; ++y)
            for (int x = 0; x < t.boxWidth; ++x) {
                uint8_t want[3];
                resample_test::RulePixel(in, t, true, x, y, want);
                differing += std::memcmp(want, pass.out.At(x, y), 3) != 0;
            }
        EXPECT_EQ(differing, 0) << angle;
    }
}
