// Temporal fusion: identities (frames equal to the reference, only the reference taking part,
// known shifts with matching vectors), in place against a separate output, repeatability under
// varied worker timing, the weight a frame gets inside and at the picture's edge, 4:2:2 chroma
// rows, progress, cancellation, scratch sizes and out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "formats.h"
#include "fusion_grid.h"
#include "margins.h"
#include "memory.h"
#include "pipeline.h"
#include "stage_helpers.h"
#include "threads.h"
#include "weight_tables.h"

namespace {

using ufxtest::CTestFrame;
using ufxtest::SBurstSpec;

using ufxtest::kAllFormats;

// Chroma byte of each packed pixel: odd bytes in 0x501, even bytes in 0x503.
int32_t ChromaByteOffset(uint32_t f)
{
    return f == UFX_FMT_YUYV ? 1 : 0;
}

bool HalfHeightChroma(uint32_t f)
{
    return !UfxIsPacked(f) && !UfxIsVerticallySubsampled(f);
}

class Fusion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK); }
    void TearDown() override
    {
        UfxTestFailAllocation(0);
        UfxTestSetFuseTileHook(nullptr);
        EXPECT_EQ(UFX_Uninit(&m_engine), UFX_OK);
    }

    // Prepares the engine as the pipeline does before fusion: every frame usable, every tile
    // vector of frame k = vectors[k] (or (0, 0)), tables of the level.
    void Prepare(const UfxFrameList& list, int32_t level,
                 const std::vector<std::pair<int32_t, int32_t>>& vectors = {})
    {
        const UfxImage* f0 = list.frames[0];
        m_engine->format = f0->format;
        m_engine->width = f0->width;
        m_engine->height = f0->height;
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k) {
            m_engine->usable[k] = k < list.count ? 1 : 0;
            const auto v = k < static_cast<int32_t>(vectors.size()) ? vectors[k] : std::make_pair(0, 0);
            for (int32_t t = 0; t < 64; ++t) {
                m_engine->tileVectors[k][2 * t] = v.first;
                m_engine->tileVectors[k][2 * t + 1] = v.second;
            }
        }
        m_engine->lumaStrength = m_engine->chromaStrength = UfxLevelStrength(level);
        BuildWeightTables(m_engine);
    }
    // Fusion as the pipeline runs it: margins first when there is a separate output.
    int32_t Fuse(const UfxFrameList& list, UfxImage* output, int32_t reference,
                 UfxProgress* progress = nullptr)
    {
        UfxProgress none = {nullptr, 0, 30, 45};
        if (output)
            CopyMargins(list.frames[reference], output);
        UfxFrameList copy = list;
        if (UfxIsPacked(m_engine->format))
            return FusePacked(m_engine, &copy, output, reference, reference, progress ? progress : &none);
        return FusePlanar(m_engine, &copy, output, reference, reference, progress ? progress : &none);
    }

    UfxEngine* m_engine = nullptr;
};

// The reference as fusion gives it back when every frame agrees with it: identical, except that
// in 4:2:2 planar and semi-planar formats each odd chroma row of the fused rows repeats the
// row above (packed formats: inside the fused columns).
std::vector<uint8_t> ExpectedIdentity(const CTestFrame& ref)
{
    const UfxImage* im = ref.Image();
    const uint32_t f = im->format;
    UfxTileGrid g;
    if (UfxIsPacked(f))
        PackedTileGrid(im->width, im->height, &g);
    else
        PlanarTileGrid(im->width, im->height, &g);
    const int32_t fusedRows = g.y0[g.count - 1] + g.height[g.count - 1];
    const int32_t fusedCols = g.x0[g.count - 1] + g.width[g.count - 1];
    std::vector<uint8_t> out;
    for (int p = 0; p < UfxPlaneCount(f); ++p) {
        const size_t bytes = UfxPlaneRowBytes(f, p, im->width);
        for (int32_t y = 0; y < UfxPlaneRows(f, p, im->height); ++y) {
            const uint8_t* row = im->planes[p] + static_cast<size_t>(y) * im->pitches[p];
            std::vector<uint8_t> r(row, row + bytes);
            if ((y & 1) && y < fusedRows) {
                const uint8_t* above = row - im->pitches[p];
                if (p > 0 && HalfHeightChroma(f))
                    std::copy(above, above + bytes, r.begin());
                if (UfxIsPacked(f))
                    for (int32_t x = 0; x < fusedCols; ++x) {
                        const int32_t chroma = 2 * x + ChromaByteOffset(f);
                        r[chroma] = above[chroma];
                    }
            }
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    return out;
}

TEST_F(Fusion, FramesEqualToTheReferenceGiveItBack)
{
    for (uint32_t format : kAllFormats) {
        SBurstSpec spec = ufxtest::Spec(format, 2, 6);
        const std::vector<uint8_t> picture = ufxtest::MakeBurst(spec)[1].Visible();
        for (bool inPlace : {false, true}) {
            // Every frame a copy of one noisy picture, each with its own row padding.
            std::vector<CTestFrame> same;
            for (int k = 0; k < 4; ++k) {
                same.emplace_back(format, spec.width, spec.height, 2 + 5 * k);
                ufxtest::SetVisible(same.back(), picture);
            }
            UfxFrameList list = ufxtest::FrameList(same);
            Prepare(list, 7);
            const std::vector<uint8_t> expected = ExpectedIdentity(same[2]);
            CTestFrame out(format, spec.width, spec.height, 7);
            out.Fill(3);
            ASSERT_EQ(Fuse(list, inPlace ? nullptr : out.Image(), 2), UFX_OK);
            const CTestFrame& target = inPlace ? same[2] : out;
            EXPECT_EQ(target.Visible(), expected) << std::hex << format << " in place " << inPlace;
            EXPECT_TRUE(target.PaddingIntact());
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(same[k].PaddingIntact());
        }
    }
}

TEST_F(Fusion, OnlyTheReferenceTakingPartGivesItBack)
{
    for (uint32_t format : {UFX_FMT_UYVY, UFX_FMT_PLANAR420, UFX_FMT_SEMI422}) {
        SBurstSpec spec = ufxtest::Spec(format, 3, 10);
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list, 7);
        m_engine->usable[0] = m_engine->usable[2] = 0;
        const std::vector<uint8_t> expected = ExpectedIdentity(frames[1]);
        CTestFrame out(format, spec.width, spec.height, 1);
        ASSERT_EQ(Fuse(list, out.Image(), 1), UFX_OK);
        EXPECT_EQ(out.Visible(), expected) << std::hex << format;
    }
}

// Frames shifted by known amounts (odd ones too) and vectors that match: wherever a frame
// takes part its luma equals the reference's, so the fused luma is the reference's exactly.
TEST_F(Fusion, MatchingVectorsGiveTheReferenceLumaBack)
{
    for (uint32_t format : kAllFormats) {
        SBurstSpec spec = ufxtest::Spec(format, 4);
        spec.width = 272;
        spec.height = 200;
        spec.padding = 3;
        spec.shifts = {{0, 0}, {3, 2}, {-5, -1}, {14, -9}};
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list, 9, spec.shifts);
        CTestFrame out(format, spec.width, spec.height, 5);
        ASSERT_EQ(Fuse(list, out.Image(), 0), UFX_OK);
        for (int32_t y = 0; y < spec.height; ++y)
            for (int32_t x = 0; x < spec.width; ++x)
                ASSERT_EQ(out.Luma(x, y), frames[0].Luma(x, y))
                    << std::hex << format << std::dec << " " << x << "," << y;
        // The vectors mattered: with all vectors (0, 0) the shifted frames change the luma.
        Prepare(list, 9);
        ASSERT_EQ(Fuse(list, out.Image(), 0), UFX_OK);
        int32_t differing = 0;
        for (int32_t y = 0; y < spec.height; ++y)
            for (int32_t x = 0; x < spec.width; ++x)
                differing += out.Luma(x, y) != frames[0].Luma(x, y);
        EXPECT_GT(differing, spec.width * spec.height / 4) << std::hex << format;
    }
}

// Varied vectors per tile (including ones that push windows outside the picture) on a noisy
// burst: fusing in place gives the bytes of a separate output.
void SetVariedVectors(UfxEngine* engine, int32_t count)
{
    for (int32_t k = 1; k < count; ++k)
        for (int32_t t = 0; t < 64; ++t) {
            engine->tileVectors[k][2 * t] = ((t * 7 + k * 3) % 23) - 11;
            engine->tileVectors[k][2 * t + 1] = ((t * 5 + k) % 19) - 9;
        }
}

TEST_F(Fusion, InPlaceEqualsSeparateOutput)
{
    const int32_t sizes[][2] = {{256, 192}, {272, 200}, {336, 218}};
    for (uint32_t format : kAllFormats)
        for (const auto& size : sizes) {
            SBurstSpec spec = ufxtest::Spec(format, 5, 12);
            spec.width = size[0];
            spec.height = size[1];
            spec.padding = 4;
            spec.movingPatch = true;
            auto frames = ufxtest::MakeBurst(spec);
            UfxFrameList list = ufxtest::FrameList(frames);
            Prepare(list, 7);
            SetVariedVectors(m_engine, 5);
            CTestFrame out(format, spec.width, spec.height, 9);
            ASSERT_EQ(Fuse(list, out.Image(), 2), UFX_OK);
            const std::vector<uint8_t> before = frames[2].Visible();
            ASSERT_EQ(Fuse(list, nullptr, 2), UFX_OK);
            EXPECT_NE(frames[2].Visible(), before);
            EXPECT_EQ(frames[2].Visible(), out.Visible()) << std::hex << format << std::dec << " " << size[0];
            EXPECT_TRUE(frames[2].PaddingIntact());
        }
}

// Worker delays: one worker sleeps before some of its tiles.
std::atomic<int32_t> g_delayPattern{0};
void DelayingHook(int32_t worker, int32_t row, int32_t column)
{
    const int32_t pattern = g_delayPattern.load();
    if ((pattern == 1 && worker == 1 && column == 0) || (pattern == 2 && worker == 2 && column == 7) ||
        (pattern == 3 && ((row + column + worker) % 5) == 0))
        std::this_thread::sleep_for(std::chrono::microseconds(300));
}

TEST_F(Fusion, RepeatedRunsAndWorkerDelaysGiveIdenticalBytes)
{
    for (uint32_t format : {UFX_FMT_YUYV, UFX_FMT_PLANAR422}) {
        SBurstSpec spec = ufxtest::Spec(format, 4, 9);
        auto frames = ufxtest::MakeBurst(spec);
        const std::vector<uint8_t> pristine = frames[1].Visible();
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list, 8);
        SetVariedVectors(m_engine, 4);
        std::vector<uint8_t> first;
        for (int run = 0; run < 100; ++run) {
            g_delayPattern.store(run < 4 ? run : 0);
            UfxTestSetFuseTileHook(run < 4 ? DelayingHook : nullptr);
            // In place: start again from the unfused reference every run.
            ufxtest::SetVisible(frames[1], pristine);
            ASSERT_EQ(Fuse(list, nullptr, 1), UFX_OK);
            if (run == 0)
                first = frames[1].Visible();
            else
                ASSERT_EQ(frames[1].Visible(), first) << std::hex << format << std::dec << " run " << run;
        }
        EXPECT_NE(first, pristine);
    }
}

// A flat reference of 100 and a frame of 101 (chroma equal): inside the picture the frame gets
// the reference's weight and the mean rounds to 101; in the first block column the padded
// window's two groups outside the picture add 30 per sample and lower its class (class 6 at
// level 7 for block A, class 7 for block B: both round to 100).
TEST_F(Fusion, PenaltyAtThePictureEdgeLowersTheWeight)
{
    auto frames = ufxtest::FlatPair(UFX_FMT_PLANAR420, 256, 192, 100, 101);
    UfxFrameList list = ufxtest::FrameList(frames);
    Prepare(list, 7);
    CTestFrame out(UFX_FMT_PLANAR420, 256, 192, 0);
    ASSERT_EQ(Fuse(list, out.Image(), 0), UFX_OK);
    const int32_t y = 96;
    for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(out.Luma(x, y), 100) << x;
    for (int32_t x = 6; x < 240; ++x)
        ASSERT_EQ(out.Luma(x, y), 101) << x;
}

// A frame that differs everywhere by 100 gets class 0 at level 7 and changes nothing; at
// level 10 it still adds weight 8: (100 x 256 + 200 x 8) / 264 rounds to 103.
TEST_F(Fusion, AFarFrameCountsOnlyAtTheStrongestLevels)
{
    for (int32_t level : {7, 10}) {
        auto frames = ufxtest::FlatPair(UFX_FMT_SEMI420, 256, 192, 100, 200);
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list, level);
        CTestFrame out(UFX_FMT_SEMI420, 256, 192, 0);
        ASSERT_EQ(Fuse(list, out.Image(), 0), UFX_OK);
        EXPECT_EQ(out.Luma(128, 96), level == 7 ? 100 : 103);
        EXPECT_EQ(out.Luma(40, 30), level == 7 ? 100 : 103);
    }
}

// Noisy bursts with known shifts and matching vectors: clearly less noise than the reference.
TEST_F(Fusion, FusedLumaHasLessNoiseThanTheReference)
{
    for (uint32_t seed : {11u, 12u, 13u}) {
        SBurstSpec spec = ufxtest::Spec(seed == 12 ? UFX_FMT_UYVY : UFX_FMT_PLANAR420, 6, 8);
        spec.seed = seed;
        spec.shifts = {{0, 0}, {2, -1}, {-3, 4}, {5, 2}, {-1, -6}, {7, 3}};
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list, 7, spec.shifts);
        const double before = ufxtest::LumaPsnr(frames[0]);
        CTestFrame out(spec.format, spec.width, spec.height, 0);
        ASSERT_EQ(Fuse(list, out.Image(), 0), UFX_OK);
        const double after = ufxtest::LumaPsnr(out);
        EXPECT_GT(after, before + 3.0) << "seed " << seed << ": " << before << " -> " << after;
    }
}

TEST_F(Fusion, FourTwoTwoOddChromaRowsCopyTheRowAbove)
{
    for (uint32_t format : {UFX_FMT_PLANAR422, UFX_FMT_SEMI422, UFX_FMT_YUYV})
        for (bool inPlace : {false, true}) {
            SBurstSpec spec = ufxtest::Spec(format, 3, 10);
            auto frames = ufxtest::MakeBurst(spec);
            UfxFrameList list = ufxtest::FrameList(frames);
            Prepare(list, 7);
            SetVariedVectors(m_engine, 3);
            CTestFrame out(format, spec.width, spec.height, 0);
            ASSERT_EQ(Fuse(list, inPlace ? nullptr : out.Image(), 0), UFX_OK);
            const UfxImage* im = inPlace ? frames[0].Image() : out.Image();
            const int p = UfxIsPacked(format) ? 0 : 1;
            UfxTileGrid g;
            if (UfxIsPacked(format))
                PackedTileGrid(spec.width, spec.height, &g);
            else
                PlanarTileGrid(spec.width, spec.height, &g);
            const int32_t rows = g.y0[g.count - 1] + g.height[g.count - 1];
            const size_t bytes = UfxIsPacked(format)
                                     ? 2 * static_cast<size_t>(g.x0[g.count - 1] + g.width[g.count - 1])
                                     : UfxPlaneRowBytes(format, 1, spec.width);
            const bool packed = UfxIsPacked(format);
            for (int32_t y = 1; y < rows; y += 2) {
                const uint8_t* odd = im->planes[p] + static_cast<size_t>(y) * im->pitches[p];
                const uint8_t* even = odd - im->pitches[p];
                for (size_t i = 0; i < bytes; ++i) {
                    if (!packed || static_cast<int32_t>(i & 1) == ChromaByteOffset(format)) {
                        ASSERT_EQ(odd[i], even[i])
                            << std::hex << format << std::dec << " row " << y << " byte " << i;
                    }
                }
            }
        }
}

TEST_F(Fusion, ProgressAndCancellation)
{
    for (uint32_t format : {UFX_FMT_UYVY, UFX_FMT_SEMI420}) {
        SBurstSpec spec = ufxtest::Spec(format, 3);
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        Prepare(list, 7);
        ufxtest::SProgressLog log;
        ufxtest::g_progressLog = &log;
        UfxProgress progress = {ufxtest::RecordProgress, 0, 30, 45};
        CTestFrame out(format, spec.width, spec.height, 0);
        ASSERT_EQ(Fuse(list, out.Image(), 0, &progress), UFX_OK);
        ASSERT_FALSE(log.values.empty());
        for (size_t i = 0; i < log.values.size(); ++i) {
            EXPECT_EQ(log.values[i], 35 + 5 * static_cast<int32_t>(i));
            EXPECT_LE(log.values[i], 75);
        }
        log.values.clear();
        log.cancelAt = 35;
        EXPECT_EQ(Fuse(list, out.Image(), 0, &progress), UFX_ERR_CANCELLED);
        EXPECT_EQ(log.values, std::vector<int32_t>{35});
        ufxtest::g_progressLog = nullptr;
        EXPECT_EQ(m_engine->workerThreads[0], nullptr);
        EXPECT_EQ(m_engine->workerEvents[1], nullptr);
    }
}

TEST_F(Fusion, WrongFormatOutOfMemoryAndScratchSizes)
{
    SBurstSpec spec = ufxtest::Spec(UFX_FMT_PLANAR420, 2);
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    Prepare(list, 7);
    UfxProgress none = {nullptr, 0, 30, 45};
    EXPECT_EQ(FusePacked(m_engine, &list, nullptr, 0, 0, &none), UFX_ERR_INVALID_ARG);
    for (int32_t n : {1, 2}) {
        const int32_t live = UfxTestLiveHeapBlocks();
        UfxTestFailAllocation(n);
        EXPECT_EQ(FusePlanar(m_engine, &list, nullptr, 0, 0, &none), UFX_ERR_NO_MEMORY);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
    }
    UfxTestFailAllocation(0);
    m_engine->format = UFX_FMT_YUYV;
    EXPECT_EQ(FusePlanar(m_engine, &list, nullptr, 0, 0, &none), UFX_ERR_INVALID_ARG);

    // Pictures of ordinary shape fit their bands, seam copy and kernel scratch into the sizes
    // callers prepare pools for.
    for (uint32_t format : kAllFormats)
        for (int32_t w : {192, 256, 642, 1000, 1920, 4000})
            for (int32_t h : {192, 250, 480, 750, 1080, 3000}) {
                if (h > 2 * w)
                    continue;
                const int32_t p0 = static_cast<int32_t>(UfxPlaneRowBytes(format, 0, w));
                const int32_t p1 = static_cast<int32_t>(UfxPlaneRowBytes(format, 1, w));
                size_t given = UfxIsPacked(format)
                                   ? 400 * static_cast<size_t>(w / 16)
                                   : 4 * (16 * static_cast<size_t>(p0) + 60 * static_cast<size_t>(w / 8));
                EXPECT_EQ(FuseScratchBytes(format, w, h, p0, p1, false, 1), given)
                    << std::hex << format << std::dec << " " << w << "x" << h;
                given += UfxIsPacked(format)
                             ? 64 * static_cast<size_t>(p0)
                             : 8 * (16 * static_cast<size_t>(p1) + 60 * static_cast<size_t>(w / 16));
                EXPECT_EQ(FuseScratchBytes(format, w, h, p0, p1, true, 1), given)
                    << std::hex << format << std::dec << " " << w << "x" << h;
            }
}

TEST(FusionGrid, PlanarAndPackedExamples)
{
    // Tile i of a grid: {y0, height, x0, width}; -1 where the example says nothing.
    struct Case {
        bool packed;
        int32_t w, h, tile;
        int32_t y0, height, x0, width;
    };
    const Case cases[] = {
        {false, 640, 480, 0, 0, 60, 0, 72},
        {false, 640, 480, 7, 420, 60, 504, 132}, // last 4 columns unfused
        {false, 1000, 750, 0, 0, 90, 0, 120},
        {false, 1000, 750, 7, 630, 120, 840, 156},
        {true, 272, 720, 0, 0, 48, 0, -1},
        {true, 272, 720, 1, 44, -1, -1, -1}, // rows 44..47 shared
        {true, 272, 720, 2, -1, -1, 32, 24},
        {true, 272, 720, 3, -1, -1, 48, -1}, // 8 columns shared
    };
    for (const Case& c : cases) {
        UfxTileGrid g;
        if (c.packed)
            PackedTileGrid(c.w, c.h, &g);
        else
            PlanarTileGrid(c.w, c.h, &g);
        const int32_t got[4] = {g.y0[c.tile], g.height[c.tile], g.x0[c.tile], g.width[c.tile]};
        const int32_t want[4] = {c.y0, c.height, c.x0, c.width};
        for (int32_t k = 0; k < 4; ++k) {
            if (want[k] >= 0) {
                EXPECT_EQ(got[k], want[k]) << c.w << "x" << c.h << " tile " << c.tile << " field " << k;
            }
        }
    }
}

} // namespace
