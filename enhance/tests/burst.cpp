// Test frames and the synthetic burst generator.
#include "burst.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string.h>

namespace ufxtest {

namespace {

// Plane geometry is written out here again rather than taken from the engine, so that a
// mistake there cannot size the guarded planes to match itself.
bool Packed(uint32_t f)
{
    return f == UFX_FMT_YUYV || f == UFX_FMT_UYVY;
}
bool Semi(uint32_t f)
{
    // A range test: it relies on the semi-planar format codes lying together, from SEMI420 up to
    // SEMI422_SWAPPED.
    return f >= UFX_FMT_SEMI420 && f <= UFX_FMT_SEMI422_SWAPPED;
}
bool HalfHeightChroma(uint32_t f)
{
    return f == UFX_FMT_PLANAR420 || f == UFX_FMT_SEMI420 || f == UFX_FMT_SEMI420_SWAPPED;
}
int PlaneCount(uint32_t f)
{
    return Packed(f) ? 1 : Semi(f) ? 2 : 3;
}
// A semi-planar chroma row holds w / 2 pairs of two bytes, so it is as long as a luma row; a
// separate chroma plane has half of that.
int32_t RowBytes(uint32_t f, int plane, int32_t w)
{
    if (Packed(f))
        return 2 * w;
    if (plane == 0 || Semi(f))
        return w;
    return w / 2;
}
int32_t Rows(uint32_t f, int plane, int32_t h)
{
    return plane > 0 && HalfHeightChroma(f) ? h / 2 : h;
}

uint32_t Hash(int32_t x, int32_t y)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates, which shifted frames do
    // produce, hash as predictably as positive ones.
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

uint8_t Clamp(double v)
{
    // The bounds are long because std::clamp needs one common type and lround returns long.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

uint8_t SceneU(int32_t x, int32_t y)
{
    return Clamp(128 + 40 * std::sin(x / 23.0) + 10 * std::cos(y / 17.0));
}
uint8_t SceneV(int32_t x, int32_t y)
{
    return Clamp(128 + 35 * std::cos((x + y) / 29.0));
}

} // namespace

uint8_t SceneLuma(int32_t x, int32_t y)
{
    // Smooth shading, edges of a few sizes and a fine texture: enough structure at every
    // scale for sharpness and matching to see.
    double v = 110 + 50 * std::sin(x / 9.0) * std::cos(y / 7.0);
    // A checkerboard of 16-pixel squares, 60 levels from dark to bright.
    v += ((x / 16 + y / 16) & 1) ? 30 : -30;
    // The shifts make the texture grain 2 x 2 pixels, with values from -20 to 20. The sum stays
    // within 110 +/- 100, that is 10 to 210, so nothing saturates and the moving patch at 235
    // stands out from the clean scene.
    v += static_cast<double>(Hash(x >> 1, y >> 1) % 41) - 20;
    return Clamp(v);
}

CTestFrame::CTestFrame(uint32_t format, int32_t width, int32_t height, int32_t padding)
{
    m_image.format = format;
    m_image.width = width;
    m_image.height = height;
    for (int p = 0; p < PlaneCount(format); ++p) {
        const int32_t pitch = RowBytes(format, p, width) + padding;
        // The last row ends with its visible bytes: nothing may be read past them.
        const int32_t rows = Rows(format, p, height);
        // For luma of 256 x 288 with 6 bytes of padding this is 262 x 287 + 256 = 75450 bytes. A
        // plane without rows gets size 0, which also keeps rows - 1 from going negative.
        m_sizes[p] = rows > 0 ? static_cast<size_t>(pitch) * (rows - 1) + RowBytes(format, p, width) : 0;
        m_planes[p] = std::make_unique<uint8_t[]>(m_sizes[p]);
        memset(m_planes[p].get(), kPadding, m_sizes[p]);
        // The record borrows the array's address. Moving the frame hands over the array without
        // relocating it, so the default move keeps these pointers valid.
        m_image.planes[p] = m_planes[p].get();
        m_image.pitches[p] = pitch;
    }
}

uint8_t CTestFrame::Luma(int32_t x, int32_t y) const
{
    const int32_t step = Packed(m_image.format) ? 2 : 1;
    // UYVY puts chroma first, so pixel 3 of a row is byte 7 there and byte 6 in YUYV.
    const int32_t offset = m_image.format == UFX_FMT_UYVY ? 1 : 0;
    return m_image.planes[0][static_cast<size_t>(y) * m_image.pitches[0] + x * step + offset];
}

void CTestFrame::SetLuma(int32_t x, int32_t y, uint8_t value)
{
    const int32_t step = Packed(m_image.format) ? 2 : 1;
    const int32_t offset = m_image.format == UFX_FMT_UYVY ? 1 : 0;
    m_image.planes[0][static_cast<size_t>(y) * m_image.pitches[0] + x * step + offset] = value;
}

// Planes are joined in order without their pitches, so frames with different padding can be
// compared directly.
std::vector<uint8_t> CTestFrame::Visible() const
{
    std::vector<uint8_t> out;
    for (int p = 0; p < PlaneCount(m_image.format); ++p) {
        const int32_t row = RowBytes(m_image.format, p, m_image.width);
        for (int32_t y = 0; y < Rows(m_image.format, p, m_image.height); ++y) {
            const uint8_t* r = m_image.planes[p] + static_cast<size_t>(y) * m_image.pitches[p];
            out.insert(out.end(), r, r + row);
        }
    }
    return out;
}

bool CTestFrame::PaddingIntact() const
{
    for (int p = 0; p < PlaneCount(m_image.format); ++p) {
        const int32_t row = RowBytes(m_image.format, p, m_image.width);
        // The last row is left out because its padding is not allocated; reading it would run past
        // the plane.
        for (int32_t y = 0; y + 1 < Rows(m_image.format, p, m_image.height); ++y) {
            const uint8_t* r = m_image.planes[p] + static_cast<size_t>(y) * m_image.pitches[p];
            for (int32_t i = row; i < m_image.pitches[p]; ++i)
                if (r[i] != kPadding)
                    return false;
        }
    }
    return true;
}

// Padding keeps its pattern, so PaddingIntact still holds after a fill.
void CTestFrame::Fill(uint8_t value)
{
    for (int p = 0; p < PlaneCount(m_image.format); ++p) {
        const int32_t row = RowBytes(m_image.format, p, m_image.width);
        for (int32_t y = 0; y < Rows(m_image.format, p, m_image.height); ++y)
            memset(m_image.planes[p] + static_cast<size_t>(y) * m_image.pitches[p], value, row);
    }
}

// Each frame passes through the same order: shifted scene, patch, blur, noise, then rounding and
// chroma subsampling. One generator runs through the whole burst, so a frame's noise depends on
// the frames before it as well as on the seed.
std::vector<CTestFrame> MakeBurst(const SBurstSpec& spec)
{
    std::mt19937 rng(spec.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Box-Muller by hand: the standard normal distribution's algorithm is not fixed.
    auto gauss = [&]() {
        // The lower limit keeps log away from 0, whose result would be infinite. Drawing u1 and u2
        // in separate statements fixes their order.
        const double u1 = std::max(uniform(rng), 1e-12);
        const double u2 = uniform(rng);
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    };
    const int32_t w = spec.width;
    const int32_t h = spec.height;
    std::vector<CTestFrame> frames;
    for (int32_t k = 0; k < spec.count; ++k) {
        // Frames beyond the end of the shift list stay unshifted.
        const int32_t dx = k < static_cast<int32_t>(spec.shifts.size()) ? spec.shifts[k].first : 0;
        const int32_t dy = k < static_cast<int32_t>(spec.shifts.size()) ? spec.shifts[k].second : 0;
        // Full-resolution planes of the frame: frame(x, y) = scene(x + dx, y + dy).
        std::vector<double> Y(static_cast<size_t>(w) * h), U(Y.size()), V(Y.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                // The scene is a function of position, so a shift brings in real content at the
                // borders and needs no edge handling.
                Y[i] = SceneLuma(x + dx, y + dy);
                U[i] = SceneU(x + dx, y + dy);
                V[i] = SceneV(x + dx, y + dy);
                if (spec.movingPatch) {
                    // The patch is placed in frame coordinates, independent of the shift. At width
                    // 256 it starts at column 85 in frame 0 and at 97 in frame 2; chroma is left
                    // alone.
                    const int32_t px = w / 3 + 6 * k;
                    const int32_t py = h / 3;
                    if (x >= px && x < px + 24 && y >= py && y < py + 24)
                        Y[i] = 235;
                }
            }
        if (k == spec.blurredFrame) {
            // The blur writes to a second plane so that each sum reads unblurred neighbours.
            // Positions outside are clamped to the border, which keeps the divisor at 25.
            std::vector<double> B(Y.size());
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    double s = 0;
                    for (int32_t j = -2; j <= 2; ++j)
                        for (int32_t i = -2; i <= 2; ++i)
                            s += Y[static_cast<size_t>(std::clamp(y + j, 0, h - 1)) * w +
                                   std::clamp(x + i, 0, w - 1)];
                    B[static_cast<size_t>(y) * w + x] = s / 25;
                }
            Y.swap(B);
        }
        if (spec.noiseSigma > 0) {
            // Noise is added at full resolution, and chroma is later picked rather than averaged,
            // so a stored chroma sample carries the full sigma before rounding.
            for (auto* plane : {&Y, &U, &V})
                for (double& v : *plane)
                    v += spec.noiseSigma * gauss();
        }
        CTestFrame f(spec.format, w, h, spec.padding);
        UfxImage* im = f.Image();
        auto at = [&](const std::vector<double>& P, int32_t x, int32_t y) {
            return Clamp(P[static_cast<size_t>(y) * w + x]);
        };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                f.SetLuma(x, y, at(Y, x, y));
        const uint32_t fmt = spec.format;
        if (Packed(fmt)) {
            // Four bytes serve two pixels: U and V sit at 1 and 3 in YUYV, at 0 and 2 in UYVY.
            // Both come from the even column.
            const int32_t cOff = fmt == UFX_FMT_YUYV ? 1 : 0;
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = im->planes[0] + static_cast<size_t>(y) * im->pitches[0];
                for (int32_t i = 0; i < w / 2; ++i) {
                    row[4 * i + cOff] = at(U, 2 * i, y);
                    row[4 * i + cOff + 2] = at(V, 2 * i, y);
                }
            }
        } else if (Semi(fmt)) {
            const bool swapped = fmt == UFX_FMT_SEMI420_SWAPPED || fmt == UFX_FMT_SEMI422_SWAPPED;
            // With half-height chroma, row y takes its samples from picture row 2y; otherwise rows
            // match one to one.
            const int32_t vstep = HalfHeightChroma(fmt) ? 2 : 1;
            for (int32_t y = 0; y < Rows(fmt, 1, h); ++y) {
                uint8_t* row = im->planes[1] + static_cast<size_t>(y) * im->pitches[1];
                for (int32_t i = 0; i < w / 2; ++i) {
                    row[2 * i + (swapped ? 1 : 0)] = at(U, 2 * i, y * vstep);
                    row[2 * i + (swapped ? 0 : 1)] = at(V, 2 * i, y * vstep);
                }
            }
        } else {
            const int32_t vstep = HalfHeightChroma(fmt) ? 2 : 1;
            for (int32_t y = 0; y < Rows(fmt, 1, h); ++y)
                for (int32_t i = 0; i < w / 2; ++i) {
                    im->planes[1][static_cast<size_t>(y) * im->pitches[1] + i] = at(U, 2 * i, y * vstep);
                    im->planes[2][static_cast<size_t>(y) * im->pitches[2] + i] = at(V, 2 * i, y * vstep);
                }
        }
        // Frames cannot be copied, only moved; f must not be used after this.
        frames.push_back(std::move(f));
    }
    return frames;
}

// The list borrows the addresses of records inside the vector, so it is valid only while the
// vector lives and does not reallocate. The count is the full size even when only the first
// UFX_MAX_FRAMES pointers are filled.
UfxFrameList FrameList(std::vector<CTestFrame>& frames)
{
    UfxFrameList list{};
    list.count = static_cast<int32_t>(frames.size());
    for (size_t i = 0; i < frames.size() && i < UFX_MAX_FRAMES; ++i)
        list.frames[i] = frames[i].Image();
    return list;
}

} // namespace ufxtest
