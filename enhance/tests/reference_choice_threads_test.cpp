// Reference choice: crop geometry, the score against a naive formula, the choice rule, the
// two-worker split, a blurred frame in a noisy burst, and out-of-memory behaviour.
#include <gtest/gtest.h>

#include <random>
#include <stdlib.h>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "memory.h"
#include "reference_choice.h"
#include "threads.h"

namespace {

using ufxtest::CTestFrame;

// The score written out from its definition, sample array first.
int32_t NaiveScore(const CTestFrame& f)
{
    // The crop comes from the function under test elsewhere, so this checks only the scoring.
    // SharpnessCrop checks the geometry with fixed numbers.
    UfxSharpnessCrop c;
    ComputeSharpnessCrop(f.Image()->width, f.Image()->height, &c);
    std::vector<int> s(static_cast<size_t>(c.nx) * c.ny);
    for (int j = 0; j < c.ny; ++j)
        for (int i = 0; i < c.nx; ++i) {
            const int x = c.x0 + 4 * i, y = c.y0 + 4 * j;
            // Each sample is the rounded mean of four pixels two apart, and samples are four
            // pixels apart. Lumas of 10, 11, 11 and 12 give (44 + 2) >> 2 = 11.
            s[j * c.nx + i] = (f.Luma(x, y) + f.Luma(x + 2, y) + f.Luma(x, y + 2) + f.Luma(x + 2, y + 2) + 2) >> 2;
        }
    int32_t score = 0;
    // Both loops start at 1 because each sample is compared with its left and upper neighbour. The
    // first row and column serve only as neighbours.
    for (int j = 1; j < c.ny; ++j)
        for (int i = 1; i < c.nx; ++i)
            score += abs(s[j * c.nx + i] - s[j * c.nx + i - 1]) + abs(s[j * c.nx + i] - s[(j - 1) * c.nx + i]);
    return score;
}

TEST(SharpnessCrop, Examples)
{
    struct Case {
        int32_t w, h, x0, y0, nx, ny;
    };
    // A side longer than the limit is cut to 2560 or 1920 around the centre, so 4000 gives an
    // offset of (4000 - 2560) / 2 = 720. Offsets are rounded down to even. The sample counts are
    // the cropped sides divided by 4, rounded down: 750 gives 187.
    const Case cases[] = {
        {4000, 3000, 720, 540, 640, 480}, // cropped to 2560 x 1920
        {1000, 750, 0, 0, 250, 187},      // no crop; y1 = 748
        {2562, 1922, 0, 0, 640, 480},     // (2562 - 2560) / 2 = 1 -> 0
        {256, 192, 0, 0, 64, 48},
    };
    for (const Case& c : cases) {
        UfxSharpnessCrop crop;
        ComputeSharpnessCrop(c.w, c.h, &crop);
        EXPECT_EQ(crop.x0, c.x0) << c.w;
        EXPECT_EQ(crop.y0, c.y0) << c.w;
        EXPECT_EQ(crop.nx, c.nx) << c.w;
        EXPECT_EQ(crop.ny, c.ny) << c.w;
    }
}

TEST(SharpnessScore, UniformGreyScoresZero)
{
    CTestFrame f(UFX_FMT_PLANAR420, 256, 192);
    f.Fill(117);
    UfxSharpnessCrop c;
    ComputeSharpnessCrop(256, 192, &c);
    // The scratch size depends on the crop, so the crop has to be computed first.
    std::vector<uint8_t> scratch(SharpnessScratchBytes(&c));
    EXPECT_EQ(MeasureSharpness(f.Image(), scratch.data(), &c), 0);
}

TEST(SharpnessScore, EqualsTheNaiveFormulaInEveryLumaLayout)
{
    std::mt19937 rng(7);
    for (uint32_t format : {UFX_FMT_YUYV, UFX_FMT_UYVY, UFX_FMT_PLANAR422, UFX_FMT_SEMI420}) {
        for (auto [w, h] : {std::pair{258, 194}, std::pair{300, 201}}) {
            // The height is made even for the format with chroma halved vertically, so 201 becomes
            // 200. The loops and the crop therefore use the frame's own height instead of h.
            CTestFrame f(format, w, format == UFX_FMT_SEMI420 ? h & ~1 : h, 3);
            for (int y = 0; y < f.Image()->height; ++y)
                for (int x = 0; x < w; ++x)
                    f.SetLuma(x, y, static_cast<uint8_t>(rng()));
            UfxSharpnessCrop c;
            ComputeSharpnessCrop(w, f.Image()->height, &c);
            std::vector<uint8_t> scratch(SharpnessScratchBytes(&c));
            EXPECT_EQ(MeasureSharpness(f.Image(), scratch.data(), &c), NaiveScore(f)) << std::hex << format;
        }
    }
}

TEST(ReferenceChoice, Rule)
{
    struct Case {
        std::vector<int32_t> scores;
        std::vector<int32_t> usable;
        int32_t sharpest, least;
    };
    const std::vector<Case> cases = {
        {{5, 9, 9, 3}, {1, 1, 1, 1}, 1, 3},
        {{7, 7}, {1, 1}, 0, 0},                 // all equal: frame 0 both ways
        {{4, 2, 2, 8, 8}, {1, 1, 1, 1, 1}, 3, 1}, // ties to the lower index
        {{9, 5, 1, 7}, {0, 1, 0, 1}, 3, 1},     // unusable frames are ignored
        {{3, 8, 1, 2, 6, 0}, {1, 1, 1, 1, 1, 1}, 1, 5},
    };
    for (const Case& c : cases) {
        // Starting from -1, which is no frame index, shows that both results are written even when
        // the answer is frame 0.
        int32_t s = -1, l = -1;
        // In the fourth case frames 0 and 2 hold the highest and lowest scores, 9 and 1, but are
        // unusable. The choice falls between 5 and 7, giving frame 3 as sharpest and frame 1 as
        // least.
        ChooseReferenceFrames(c.scores.data(), c.usable.data(), static_cast<int32_t>(c.scores.size()), &s, &l);
        EXPECT_EQ(s, c.sharpest);
        EXPECT_EQ(l, c.least);
    }
}

TEST(ReferenceChoice, WorkerSplit)
{
    // Frames [0, split) go to the first worker, the rest to the second.
    const std::pair<int32_t, int32_t> cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}};
    for (auto [count, split] : cases)
        EXPECT_EQ(SharpnessSplit(count), split) << count;
}

// Each test gets its own engine. Injected failures are switched off before UFX_Uninit, so shutting
// down does not run into a failure armed by the test.
class SelectReference : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK); }
    void TearDown() override
    {
        UfxTestFailAllocation(0);
        UfxTestFailPrimitives(0, 0);
        UFX_Uninit(&m_engine);
    }
    // The tests must call this before choosing, since frames not marked usable are left out of the
    // choice. It marks all slots, including those beyond the burst's count.
    void AllUsable()
    {
        for (int k = 0; k < UFX_MAX_FRAMES; ++k)
            m_engine->usable[k] = 1;
    }
    UfxEngine* m_engine = nullptr;
};

TEST_F(SelectReference, EveryFrameScoredWhateverTheCount)
{
    AllUsable();
    // One engine serves all counts, so scores of an earlier burst must not disturb a later one.
    // Both even and odd splits between the workers occur.
    for (int32_t count = 2; count <= 6; ++count) {
        ufxtest::SBurstSpec spec;
        spec.count = count;
        spec.noiseSigma = 6;
        spec.seed = 100 + count;
        for (int k = 0; k < count; ++k)
            spec.shifts.push_back({3 * k, -2 * k});
        auto frames = ufxtest::MakeBurst(spec);
        UfxFrameList list = ufxtest::FrameList(frames);
        int32_t s = -1, l = -1;
        ASSERT_EQ(SelectReferenceFrame(m_engine, &list, &s, &l), UFX_OK);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(m_engine->sharpness[k], NaiveScore(frames[k])) << count << " " << k;
        // Slots past the count must read 0, not a stale or unset value.
        for (int k = count; k < UFX_MAX_FRAMES; ++k)
            EXPECT_EQ(m_engine->sharpness[k], 0);
    }
}

TEST_F(SelectReference, BlurredFrameIsNeverChosen)
{
    AllUsable();
    // The blurred frame takes each position in turn, so it falls into the share of the first
    // worker for 0 to 2 and of the second for 3 and 4.
    for (int32_t blurred = 0; blurred < 5; ++blurred) {
        for (uint32_t format : {UFX_FMT_PLANAR420, UFX_FMT_YUYV}) {
            ufxtest::SBurstSpec spec;
            spec.format = format;
            spec.count = 5;
            spec.noiseSigma = 4;
            spec.seed = 7 * blurred + 1;
            spec.blurredFrame = blurred;
            spec.movingPatch = true;
            spec.shifts = {{0, 0}, {2, 1}, {-3, 2}, {1, -4}, {5, 3}};
            auto frames = ufxtest::MakeBurst(spec);
            UfxFrameList list = ufxtest::FrameList(frames);
            int32_t s = -1, l = -1;
            ASSERT_EQ(SelectReferenceFrame(m_engine, &list, &s, &l), UFX_OK);
            // Blur lowers the differences between neighbouring samples, while noise raises them in
            // every frame. The blurred frame must therefore score lowest, and not merely miss
            // being the sharpest.
            EXPECT_NE(s, blurred);
            EXPECT_EQ(l, blurred);
        }
    }
}

TEST_F(SelectReference, WorkerFailuresGiveTheSameScores)
{
    AllUsable();
    ufxtest::SBurstSpec spec;
    spec.count = 5;
    spec.noiseSigma = 5;
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    int32_t s0, l0;
    ASSERT_EQ(SelectReferenceFrame(m_engine, &list, &s0, &l0), UFX_OK);
    // Copied out because each later call overwrites the engine's scores.
    const std::vector<int32_t> expected(m_engine->sharpness, m_engine->sharpness + 5);
    // The masks 1 to 3 cover a failure of either one of two primitives and of both. The call must
    // still succeed with the same scores and the same choice.
    for (uint32_t mask = 1; mask < 4; ++mask) {
        UfxTestFailPrimitives(mask, 0);
        int32_t s, l;
        ASSERT_EQ(SelectReferenceFrame(m_engine, &list, &s, &l), UFX_OK);
        EXPECT_EQ(std::vector<int32_t>(m_engine->sharpness, m_engine->sharpness + 5), expected);
        // Passing 0 first clears the failures of the first kind, so each kind is tested alone.
        UfxTestFailPrimitives(0, mask);
        ASSERT_EQ(SelectReferenceFrame(m_engine, &list, &s, &l), UFX_OK);
        EXPECT_EQ(std::vector<int32_t>(m_engine->sharpness, m_engine->sharpness + 5), expected);
        EXPECT_EQ(s, s0);
        EXPECT_EQ(l, l0);
    }
}

TEST_F(SelectReference, OutOfMemoryGivesBackTheFirstBuffer)
{
    AllUsable();
    ufxtest::SBurstSpec spec;
    spec.count = 3;
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    // With n = 1 nothing has been allocated yet. With n = 2 the first buffer is already held and
    // has to be released, which the live count shows.
    for (int32_t n = 1; n <= 2; ++n) {
        // A planted value that can only disappear if the scores are cleared before the failing
        // allocation.
        m_engine->sharpness[0] = 99;
        const int32_t live = UfxTestLiveHeapBlocks();
        UfxTestFailAllocation(n);
        int32_t s = -1, l = -1;
        EXPECT_EQ(SelectReferenceFrame(m_engine, &list, &s, &l), UFX_ERR_NO_MEMORY);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
        EXPECT_EQ(m_engine->sharpness[0], 0); // scores are cleared first
        // The failure has to come before a worker is started, so no thread may be left in the
        // engine.
        EXPECT_EQ(m_engine->workerThreads[0], nullptr);
    }
}

} // namespace
