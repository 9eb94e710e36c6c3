// Registration on synthetic bursts: known integer shifts recovered exactly (global and every
// tile) in every format, a moving region gets its own tile vectors, frames beyond the motion
// limit are left out, progress and cancellation, out of memory, and the full pipeline: less
// noise than the reference frame and no ghost of a moving patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "formats.h"
#include "memory.h"
#include "pipeline.h"
#include "registration.h"
#include "stage_helpers.h"
#include "threads.h"

namespace {

using ufxtest::CTestFrame;
using ufxtest::SBurstSpec;

using ufxtest::kAllFormats;

class Registration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK); }
    void TearDown() override
    {
        UfxTestFailAllocation(0);
        EXPECT_EQ(UFX_Uninit(&m_engine), UFX_OK);
    }
    // The engine as the pipeline leaves it before registration.
    void Prepare(const UfxFrameList& list)
    {
        const UfxImage* f0 = list.frames[0];
        m_engine->format = f0->format;
        m_engine->width = f0->width;
        m_engine->height = f0->height;
        m_engine->motionLimit = (std::min(f0->width, f0->height) >> 4) & ~3;
        m_engine->leastSharpIndex = 1;
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k) {
            m_engine->usable[k] = k < list.count ? 1 : 0;
            m_engine->sharpness[k] = 0;
        }
    }
    int32_t Register(const UfxFrameList& list, int32_t* reference, int32_t requested,
                     UfxProgress* progress = nullptr)
    {
        UfxProgress none = {nullptr, 0, 5, 25};
        return RegisterFrames(m_engine, &list, reference, requested, m_engine->globalVectors,
                              m_engine->tileVectors, progress ? progress : &none);
    }
    void ExpectAllTiles(int32_t frame, int32_t dx, int32_t dy, const char* what)
    {
        for (int32_t t = 0; t < 64; ++t) {
            EXPECT_EQ(m_engine->tileVectors[frame][2 * t], dx) << what << " frame " << frame << " tile " << t;
            EXPECT_EQ(m_engine->tileVectors[frame][2 * t + 1], dy)
                << what << " frame " << frame << " tile " << t;
        }
    }

    UfxEngine* m_engine = nullptr;
};

// Shifts whose x part is not 2 modulo 4: on a 256 x 192 picture a tile is searched only one
// pixel around its frame's global vector rounded to a multiple of 4.
TEST_F(Registration, KnownShiftsAreRecoveredInEveryFormat)
{
    for (uint32_t format : kAllFormats) {
        SBurstSpec spec = ufxtest::Spec(format, 4, 3);
        spec.padding = 6;
        spec.shifts = {{0, 0}, {3, -5}, {-7, 4}, {5, 9}};
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list);
        int32_t reference = 0;
        ASSERT_EQ(Register(list, &reference, 0), UFX_OK);
        EXPECT_EQ(reference, 0);
        char what[32];
        snprintf(what, sizeof what, "format %x", format);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(m_engine->globalVectors[k][0], spec.shifts[k].first) << what << " frame " << k;
            EXPECT_EQ(m_engine->globalVectors[k][1], spec.shifts[k].second) << what << " frame " << k;
            if (k > 0)
                ExpectAllTiles(k, spec.shifts[k].first, spec.shifts[k].second, what);
        }
    }
}

// Non-periodic texture at every scale from 2 to 64 pixels (the burst scene repeats every 32 pixels,
// which a search reaching 63 pixels may confuse at its coarsest levels).
uint8_t CloudLuma(int32_t x, int32_t y)
{
    auto lattice = [](int32_t i, int32_t j, int32_t salt) {
        uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u ^ static_cast<uint32_t>(j) * 0x85EBCA77u ^
                     static_cast<uint32_t>(salt) * 0xC2B2AE3Du;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return static_cast<double>(h % 1000) / 1000.0;
    };
    double v = 0;
    double amplitude = 90;
    for (int32_t cell = 64; cell >= 2; cell /= 2, amplitude *= 0.7) {
        const int32_t i = x >= 0 ? x / cell : (x - cell + 1) / cell;
        const int32_t j = y >= 0 ? y / cell : (y - cell + 1) / cell;
        const double fx = static_cast<double>(x - i * cell) / cell,
                     fy = static_cast<double>(y - j * cell) / cell;
        const double top = lattice(i, j, cell) * (1 - fx) + lattice(i + 1, j, cell) * fx;
        const double bottom = lattice(i, j + 1, cell) * (1 - fx) + lattice(i + 1, j + 1, cell) * fx;
        v += amplitude * ((top * (1 - fy) + bottom * fy) - 0.5);
    }
    return static_cast<uint8_t>(std::clamp(128 + 1.6 * v, 0.0, 255.0));
}

// A larger picture: pyramid levels in the global search, two bit levels in the tile search.
TEST_F(Registration, KnownShiftsOnAPictureWithFineLevels)
{
    const int32_t w = 800, h = 600;
    const int32_t shifts[3][2] = {{0, 0}, {-34, 21}, {30, -10}};
    std::vector<CTestFrame> frames;
    for (const auto& s : shifts) {
        frames.emplace_back(UFX_FMT_SEMI420, w, h, 4);
        frames.back().Fill(128);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                frames.back().SetLuma(x, y, CloudLuma(x + s[0], y + s[1]));
    }
    UfxFrameList list = ufxtest::FrameList(frames);
    Prepare(list);
    int32_t reference = 0;
    ASSERT_EQ(Register(list, &reference, 0), UFX_OK);
    for (int32_t k = 1; k < 3; ++k) {
        EXPECT_EQ(m_engine->globalVectors[k][0], shifts[k][0]) << k;
        EXPECT_EQ(m_engine->globalVectors[k][1], shifts[k][1]) << k;
        ExpectAllTiles(k, shifts[k][0], shifts[k][1], "800 x 600");
    }
}

// Frames 1 and 2 are the reference's scene except inside a region covering tiles 2..4 in
// both directions, where the content moves by its own vector.
TEST_F(Registration, AMovingRegionGetsItsOwnTileVectors)
{
    const int32_t w = 640, h = 480;
    const int32_t motion[3][2] = {{0, 0}, {3, -2}, {-2, 3}};
    std::vector<CTestFrame> frames;
    for (int32_t k = 0; k < 3; ++k) {
        frames.emplace_back(UFX_FMT_PLANAR420, w, h, 0);
        frames.back().Fill(128);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool inside = x >= 150 && x < 410 && y >= 110 && y < 310;
                // Frame pixel p shows the reference's p + vector inside the region.
                const int32_t sx = inside ? x + motion[k][0] : x, sy = inside ? y + motion[k][1] : y;
                frames.back().SetLuma(x, y, ufxtest::SceneLuma(sx + (inside ? 1000 : 0), sy));
            }
    }
    UfxFrameList list = ufxtest::FrameList(frames);
    Prepare(list);
    int32_t reference = 0;
    ASSERT_EQ(Register(list, &reference, 0), UFX_OK);
    for (int32_t k = 1; k < 3; ++k) {
        EXPECT_EQ(m_engine->globalVectors[k][0], 0);
        EXPECT_EQ(m_engine->globalVectors[k][1], 0);
        for (const auto& tile :
             {std::make_pair(3, 3), std::make_pair(2, 2), std::make_pair(4, 4), std::make_pair(3, 2)}) {
            const int32_t* v = m_engine->tileVectors[k] + 2 * (tile.first * 8 + tile.second);
            EXPECT_EQ(v[0], motion[k][0]) << "frame " << k << " tile " << tile.first << "," << tile.second;
            EXPECT_EQ(v[1], motion[k][1]) << "frame " << k << " tile " << tile.first << "," << tile.second;
        }
        for (const auto& tile :
             {std::make_pair(0, 0), std::make_pair(6, 6), std::make_pair(0, 7), std::make_pair(7, 1)}) {
            const int32_t* v = m_engine->tileVectors[k] + 2 * (tile.first * 8 + tile.second);
            EXPECT_EQ(v[0], 0) << "frame " << k << " tile " << tile.first << "," << tile.second;
            EXPECT_EQ(v[1], 0) << "frame " << k << " tile " << tile.first << "," << tile.second;
        }
    }
}

TEST_F(Registration, FramesBeyondTheMotionLimitAreLeftOut)
{
    SBurstSpec spec = ufxtest::Spec(UFX_FMT_PLANAR420, 3);
    spec.shifts = {{0, 0}, {14, 0}, {-4, 12}}; // motion limit 12
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    Prepare(list);
    int32_t reference = 0;
    ASSERT_EQ(Register(list, &reference, 0), UFX_OK);
    EXPECT_EQ(m_engine->globalVectors[1][0], 14);
    EXPECT_EQ(m_engine->usable[1], 0);
    EXPECT_EQ(m_engine->usable[2], 1);
    ExpectAllTiles(1, 14, 0, "unusable frame keeps its global vector");
}

TEST_F(Registration, ProgressCancellationAndOutOfMemory)
{
    SBurstSpec spec = ufxtest::Spec(UFX_FMT_PLANAR420, 3);
    spec.shifts = {{0, 0}, {1, 1}, {-3, 2}};
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    ufxtest::SProgressLog log;
    ufxtest::g_progressLog = &log;
    Prepare(list);
    UfxProgress progress = {ufxtest::RecordProgress, 0, 5, 25};
    int32_t reference = 0;
    ASSERT_EQ(Register(list, &reference, 0, &progress), UFX_OK);
    ASSERT_GE(log.values.size(), 3u);
    EXPECT_EQ(log.values.front(), 10);
    EXPECT_EQ(log.values.back(), 30);
    for (size_t i = 1; i < log.values.size(); ++i)
        EXPECT_LE(log.values[i - 1], log.values[i]);
    for (int32_t cancelAt : {10, 15, 25, 30}) {
        log.values.clear();
        log.cancelAt = cancelAt;
        Prepare(list);
        progress = {ufxtest::RecordProgress, 0, 5, 25};
        EXPECT_EQ(Register(list, &reference, 0, &progress), UFX_ERR_CANCELLED) << cancelAt;
        EXPECT_EQ(log.values.back(), cancelAt);
    }
    ufxtest::g_progressLog = nullptr;
    // Every allocation of the stage failing in turn: 4, and nothing left allocated.
    const int32_t live = UfxTestLiveHeapBlocks();
    int32_t n = 1;
    for (;; ++n) {
        Prepare(list);
        UfxTestFailAllocation(n);
        const int32_t result = Register(list, &reference, 0);
        UfxTestFailAllocation(0);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live) << n;
        if (result == UFX_OK)
            break;
        ASSERT_EQ(result, UFX_ERR_NO_MEMORY) << n;
    }
    EXPECT_GT(n, 8);
}

// The whole call on noisy shifted bursts: clearly less noise than the reference frame (about
// 5 dB at level 7 with five frames, one of them left out as the least sharp).
TEST_F(Registration, EnhancementReducesNoise)
{
    for (uint32_t seed : {21u, 22u, 23u}) {
        SBurstSpec spec = ufxtest::Spec(seed == 22 ? UFX_FMT_YUYV : UFX_FMT_SEMI420, 5, 8);
        spec.seed = seed;
        spec.shifts = {{0, 0}, {3, -5}, {-7, 4}, {5, 9}, {-3, -2}};
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        CTestFrame out(spec.format, spec.width, spec.height, 0);
        UfxParam param = {0, 7, 0, 0};
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &param, nullptr, 0), UFX_OK);
        const double before = ufxtest::LumaPsnr(frames[0], true);
        const double after = ufxtest::LumaPsnr(out, true);
        RecordProperty("psnr_gain_seed_" + std::to_string(seed), std::to_string(after - before));
        EXPECT_GT(after, before + 4.0) << "seed " << seed << ": " << before << " -> " << after;
    }
}

// The whole call in place gives the bytes of a call with a separate output, in every format
// (on the smallest picture the engine takes and on sizes off its grids), with sharpening, on
// frames whose pitches differ from each other and from the output's.
TEST_F(Registration, EnhancementInPlaceEqualsSeparateOutput)
{
    const int32_t sizes[3][2] = {{256, 192}, {192, 192}, {202, 226}};
    for (size_t i = 0; i < std::size(kAllFormats); ++i) {
        const uint32_t format = kAllFormats[i];
        SBurstSpec spec = ufxtest::Spec(format, 4, 7);
        spec.width = sizes[i % 3][0];
        spec.height = sizes[i % 3][1];
        spec.shifts = {{0, 0}, {1, -3}, {-5, 4}, {3, 3}};
        spec.movingPatch = true;
        auto frames = ufxtest::MakeBurst(spec);
        // Frame k keeps its content in planes with 3 k extra bytes per row.
        std::vector<CTestFrame> padded;
        for (int32_t k = 0; k < spec.count; ++k) {
            padded.emplace_back(format, spec.width, spec.height, 3 * k);
            const std::vector<uint8_t> v = frames[k].Visible();
            ufxtest::SetVisible(padded.back(), v);
        }
        UfxFrameList list = ufxtest::FrameList(padded);
        CTestFrame out(format, spec.width, spec.height, 5);
        UfxParam param = {-1, 8, 1, 0};
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &param, nullptr, 0), UFX_OK);
        const int32_t reference = param.referenceIndex;
        param = {-1, 8, 1, 0};
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, nullptr, &param, nullptr, 0), UFX_OK);
        EXPECT_EQ(param.referenceIndex, reference);
        EXPECT_EQ(padded[reference].Visible(), out.Visible())
            << std::hex << format << std::dec << " " << spec.width;
        EXPECT_TRUE(out.PaddingIntact());
        EXPECT_TRUE(padded[reference].PaddingIntact());
    }
}

// A bright patch moving 6 pixels per frame: where other frames show it and the reference
// does not, the result keeps the reference's pixels.
TEST_F(Registration, NoGhostOfAMovingPatch)
{
    SBurstSpec spec = ufxtest::Spec(UFX_FMT_PLANAR420, 4, 2);
    spec.movingPatch = true;
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    CTestFrame out(spec.format, spec.width, spec.height, 0);
    UfxParam param = {0, 7, 0, 0};
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &param, nullptr, 0), UFX_OK);
    const int32_t px = spec.width / 3, py = spec.height / 3;
    int32_t worst = 0;
    double sum = 0;
    int32_t n = 0;
    for (int32_t y = py; y < py + 24; ++y)
        for (int32_t x = px + 24; x < px + 24 + 18; ++x) { // covered by frames 1..3's patch only
            const int32_t d = std::abs(out.Luma(x, y) - frames[0].Luma(x, y));
            worst = std::max(worst, d);
            sum += d;
            ++n;
        }
    EXPECT_LT(sum / n, 3.0);
    EXPECT_LT(worst, 30);
}

} // namespace
