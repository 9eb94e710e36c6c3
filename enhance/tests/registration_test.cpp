// Registration decisions without threads: usable flags and the motion limit, the re-choice of
// the reference, leaving out the least sharp frame, the worker split, neighbour vectors for the
// unsearched tiles, and the thresholds and windows of tile-vector refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "registration.h"

namespace {

using ufxtest::CTestFrame;

class Decisions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK);
        Reset();
    }
    void TearDown() override { UFX_Uninit(&m_engine); }
    // Every frame usable, sharpness rising with the index, motion limit 12.
    void Reset()
    {
        m_engine->motionLimit = 12;
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k) {
            m_engine->usable[k] = 1;
            m_engine->sharpness[k] = 100 + k;
        }
    }
    void SetGlobal(const std::vector<std::pair<int32_t, int32_t>>& v)
    {
        for (size_t k = 0; k < v.size(); ++k) {
            m_engine->globalVectors[k][0] = v[k].first;
            m_engine->globalVectors[k][1] = v[k].second;
        }
    }
    std::vector<int32_t> Usable(int32_t count) const
    {
        return std::vector<int32_t>(m_engine->usable, m_engine->usable + count);
    }

    UfxEngine* m_engine = nullptr;
};

TEST_F(Decisions, MotionLimitIsInclusive)
{
    SetGlobal({{0, 0}, {12, -12}, {13, 0}, {0, -13}});
    m_engine->leastSharpIndex = 0;
    EXPECT_EQ(DecideUsableFrames(m_engine, 4, 0, 0), 0);
    EXPECT_EQ(Usable(4), (std::vector<int32_t>{1, 1, 0, 0}));
}

TEST_F(Decisions, AutomaticReferenceMovesToTheSharpestOtherFrame)
{
    // Frames 0 and 1 near reference 0; frames 2..5 around frame 3.
    const std::vector<std::pair<int32_t, int32_t>> v = {{0, 0},   {3, 1},   {38, 20},
                                                        {40, 20}, {42, 22}, {36, 18}};
    m_engine->sharpness[3] = 500;
    m_engine->leastSharpIndex = 1;
    SetGlobal(v);
    EXPECT_EQ(DecideUsableFrames(m_engine, 6, 0, -1), 3);
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(m_engine->globalVectors[k][0], v[k].first - 40) << k;
        EXPECT_EQ(m_engine->globalVectors[k][1], v[k].second - 20) << k;
    }
    // Four usable around frame 3 (2, 3, 4, 5): then the least sharp (frame 1) is already out.
    EXPECT_EQ(Usable(6), (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));

    // A reference the caller chose never moves.
    Reset();
    m_engine->sharpness[3] = 500;
    SetGlobal(v);
    EXPECT_EQ(DecideUsableFrames(m_engine, 6, 0, 0), 0);
    EXPECT_EQ(m_engine->globalVectors[3][0], 40);
    EXPECT_EQ(Usable(6), (std::vector<int32_t>{1, 1, 0, 0, 0, 0}));
}

TEST_F(Decisions, ReChoiceOnlyWhenItGainsFrames)
{
    // Sharpest other frame is 5, which has nothing near it: nothing changes.
    SetGlobal({{0, 0}, {3, 1}, {40, 20}, {41, 20}, {100, 0}, {-50, 0}});
    m_engine->sharpness[5] = 900;
    EXPECT_EQ(DecideUsableFrames(m_engine, 6, 0, -1), 0);
    EXPECT_EQ(Usable(6), (std::vector<int32_t>{1, 1, 0, 0, 0, 0}));
}

TEST_F(Decisions, LeastSharpFrameIsLeftOutAboveThreeUsable)
{
    struct Case {
        int32_t count, reference, leastSharp;
        std::vector<int32_t> usable;
        int32_t leastSharpAfter;
    };
    const Case cases[] = {
        {5, 2, 4, {1, 1, 1, 1, 0}, 4}, // five usable: four remain
        {5, 2, 2, {1, 0, 1, 1, 1}, 1}, // least sharp is the reference: the frame before it
        {5, 0, 0, {1, 0, 1, 1, 1}, 1}, // reference 0: frame 1
        {3, 0, 2, {1, 1, 1}, 2},       // exactly three usable: nothing dropped
    };
    for (const Case& c : cases) {
        Reset();
        SetGlobal({{0, 0}, {1, 1}, {2, 2}, {-3, 0}, {0, 4}});
        m_engine->leastSharpIndex = c.leastSharp;
        EXPECT_EQ(DecideUsableFrames(m_engine, c.count, c.reference, c.reference), c.reference);
        EXPECT_EQ(Usable(c.count), c.usable) << c.count << " " << c.reference;
        EXPECT_EQ(m_engine->leastSharpIndex, c.leastSharpAfter);
    }
}

TEST_F(Decisions, WorkerSplit)
{
    // n usable non-reference frames: worker 2 starts at the ((n + 2) >> 1)-th of them.
    EXPECT_EQ(SplitFrames(m_engine, 6, 0), 3); // n = 5: frames 1, 2 and 3, 4, 5
    EXPECT_EQ(SplitFrames(m_engine, 2, 0), 1); // n = 1: none and one
    EXPECT_EQ(SplitFrames(m_engine, 2, 1), 0);
    m_engine->usable[2] = 0;
    EXPECT_EQ(SplitFrames(m_engine, 5, 1), 3); // frames 0, 3, 4: 0 and 3, 4
    m_engine->usable[0] = m_engine->usable[3] = m_engine->usable[4] = 0;
    EXPECT_EQ(SplitFrames(m_engine, 5, 1), 5); // nothing to search
}

TEST(NeighbourMedian, ClosestCandidateOrTheMean)
{
    const int32_t a[4][2] = {{0, 0}, {1, 0}, {0, 1}, {10, 10}};
    int32_t v[2] = {-99, -99};
    NeighbourMedianVector(a, 4, v);
    EXPECT_EQ(v[0], 1); // costs 202, 184, 184, 562: the first strictly lowest
    EXPECT_EQ(v[1], 0);
    // Spread by 100: no candidate's cost is below 10000; the mean, not the sum.
    const int32_t b[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    NeighbourMedianVector(b, 4, v);
    EXPECT_EQ(v[0], 50);
    EXPECT_EQ(v[1], 50);
    const int32_t c[3][2] = {{-80, 0}, {10, -90}, {-5, 60}};
    NeighbourMedianVector(c, 3, v);
    EXPECT_EQ(v[0], -25); // -75 / 3
    EXPECT_EQ(v[1], -10);
    const int32_t d[2][2] = {{4, 4}, {-3, 5}};
    NeighbourMedianVector(d, 2, v);
    EXPECT_EQ(v[0], 4); // both cost 50: the first
}

TEST_F(Decisions, FillTileVectorsFromSearchedNeighbours)
{
    m_engine->usable[2] = 0;
    int32_t* v = m_engine->tileVectors[1];
    for (int32_t t = 0; t < 64; ++t) {
        v[2 * t] = 2;
        v[2 * t + 1] = -1;
        m_engine->tileVectors[2][2 * t] = 77;
    }
    v[2 * (0 * 8 + 0)] = 9;   // corner neighbour of tile (0, 1)
    v[2 * (3 * 8 + 3)] = 40;  // one neighbour of tiles (2, 3), (3, 2), (3, 4), (4, 3) far off
    v[2 * (0 * 8 + 1)] = 123; // tile (0, 1) is filled, its old value is replaced
    FillTileVectors(m_engine, 3, 0, m_engine->tileVectors);
    EXPECT_EQ(v[2 * (0 * 8 + 1)], 2); // candidates 9 (left), 2 (right), 2 (below)
    EXPECT_EQ(v[2 * (2 * 8 + 3)], 2);
    EXPECT_EQ(v[2 * (3 * 8 + 3)], 40);                        // searched tiles are kept
    EXPECT_EQ(m_engine->tileVectors[2][2 * (0 * 8 + 1)], 77); // unusable frame untouched
}

// A reference and a frame with the same textured content: the true vector of every tile is 0.
struct SRefinePair {
    CTestFrame reference{UFX_FMT_PLANAR420, 256, 192, 3};
    CTestFrame frame{UFX_FMT_PLANAR420, 256, 192, 11};
    SRefinePair()
    {
        for (int32_t y = 0; y < 192; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                reference.SetLuma(x, y, ufxtest::SceneLuma(x, y));
                frame.SetLuma(x, y, ufxtest::SceneLuma(x, y));
            }
    }
};

std::vector<int32_t> Grid(int32_t dx, int32_t dy)
{
    std::vector<int32_t> v(128);
    for (int32_t t = 0; t < 64; ++t) {
        v[2 * t] = dx;
        v[2 * t + 1] = dy;
    }
    return v;
}

int32_t* At(std::vector<int32_t>& v, int32_t r, int32_t c)
{
    return v.data() + 2 * (r * 8 + c);
}

TEST(Refine, UniformGridIsLeftAlone)
{
    SRefinePair p;
    std::vector<int32_t> v = Grid(3, -2);
    const std::vector<int32_t> before = v;
    const int32_t g[2] = {3, -2};
    int32_t scratch[128];
    RefineTileVectors(p.reference.Image(), p.frame.Image(), v.data(), g, scratch);
    EXPECT_EQ(v, before);
}

TEST(Refine, InnerTileIsTestedFromFiveDisagreeingNeighbours)
{
    for (int32_t agreeing : {3, 4}) {
        SRefinePair p;
        std::vector<int32_t> v = Grid(0, 0);
        At(v, 3, 3)[0] = 10;
        const int32_t around[8][2] = {{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 4}, {4, 2}, {4, 3}, {4, 4}};
        for (int32_t i = 0; i < agreeing; ++i)
            At(v, around[i][0], around[i][1])[0] = 10;
        const int32_t g[2] = {0, 0};
        int32_t scratch[128];
        RefineTileVectors(p.reference.Image(), p.frame.Image(), v.data(), g, scratch);
        // 5 disagreeing neighbours: tested, and the global vector matches the grey values.
        EXPECT_EQ(At(v, 3, 3)[0], agreeing == 3 ? 0 : 10) << agreeing;
    }
}

TEST(Refine, EdgeColumnsHaveTheirOwnThresholds)
{
    SRefinePair p;
    std::vector<int32_t> v = Grid(0, 0);
    At(v, 3, 0)[0] = 5;  // 5 from the mean of its neighbours: beyond 4 on the left
    At(v, 3, 7)[0] = 5;  // within 6 on the right, within 8 of the global vector
    At(v, 0, 4)[1] = 6;  // top row: within 6 of the mean and 8 of g
    At(v, 7, 2)[1] = -9; // bottom row: more than 8 from g
    const int32_t g[2] = {0, 0};
    int32_t scratch[128];
    RefineTileVectors(p.reference.Image(), p.frame.Image(), v.data(), g, scratch);
    EXPECT_EQ(At(v, 3, 0)[0], 0);
    EXPECT_EQ(At(v, 3, 7)[0], 5);
    EXPECT_EQ(At(v, 0, 4)[1], 6);
    EXPECT_EQ(At(v, 7, 2)[1], 0);
}

// A candidate window that the start clamps cannot keep inside the pictures is never read: the
// tile keeps its vector when the reference window itself would leave the picture.
TEST(Refine, WindowsOutsideThePicturesAreSkipped)
{
    SRefinePair p;
    std::vector<int32_t> v = Grid(-270, 0);
    At(v, 3, 1)[0] = 40;
    const int32_t g[2] = {0, 0};
    int32_t scratch[128];
    RefineTileVectors(p.reference.Image(), p.frame.Image(), v.data(), g, scratch);
    EXPECT_EQ(At(v, 3, 1)[0], 40);

    // A candidate pointing outside the frame does not take part; the one that fits wins.
    const int32_t candidates[3][2] = {{3, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(PickVectorCandidate(0, 0, p.reference.Image(), p.frame.Image(), candidates, 32, 24, 1), 2);
    const int32_t outside[3][2] = {{0, 0}, {-300, 0}, {0, 500}};
    EXPECT_EQ(PickVectorCandidate(8, 8, p.reference.Image(), p.frame.Image(), outside, 32, 24, 1), 0);
}

TEST(Refine, CandidateTies)
{
    // Rows of one value each: horizontal shifts match as well as none.
    CTestFrame a(UFX_FMT_YUYV, 256, 192, 2), b(UFX_FMT_YUYV, 256, 192, 6);
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            a.SetLuma(x, y, static_cast<uint8_t>(y * 37 % 200));
            b.SetLuma(x, y, static_cast<uint8_t>(y * 37 % 200));
        }
    const int32_t equal[3][2] = {{0, 0}, {3, 0}, {7, 0}};
    EXPECT_EQ(PickVectorCandidate(64, 48, a.Image(), b.Image(), equal, 32, 24, 1), 0);
    const int32_t tie[3][2] = {{0, 3}, {0, 0}, {5, 0}};
    EXPECT_EQ(PickVectorCandidate(64, 48, a.Image(), b.Image(), tie, 32, 24, 1), 2);
    const int32_t global[3][2] = {{0, 3}, {0, 0}, {0, 5}};
    EXPECT_EQ(PickVectorCandidate(64, 48, a.Image(), b.Image(), global, 32, 24, 1), 1);
}

TEST(Refine, SampleStepAndCounting)
{
    EXPECT_EQ(RefineSampleStep(500, 375), 4); // 4000 x 3000
    EXPECT_EQ(RefineSampleStep(120, 400), 1);
    EXPECT_EQ(RefineSampleStep(241, 300), 2); // 241 / 2 = 120
    EXPECT_EQ(RefineSampleStep(362, 400), 3); // 362 / 3 = 120
    EXPECT_EQ(RefineSampleStep(363, 400), 4);
    // Counting on a step-2 lattice of a 5 x 3 window: positions (0, 0), (2, 0), (0, 2)...; only
    // i < width - 1 and j < height - 1.
    const uint8_t ref[3][5] = {{0, 0, 0, 0, 50}, {0, 0, 0, 0, 0}, {0, 0, 99, 0, 0}};
    const uint8_t frm[3][5] = {{11, 0, 10, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    EXPECT_EQ(CountLargeDifferences(2, &ref[0][0], 5, &frm[0][0], 5, 5, 3, 1), 1);
    EXPECT_EQ(CountLargeDifferences(1, &ref[0][0], 5, &frm[0][0], 5, 5, 3, 1), 3);
}

TEST(RegistrationGeometry, Sizes)
{
    UfxRegistrationGeometry g;
    ComputeRegistrationGeometry(4000, 3000, &g);
    EXPECT_EQ(g.levels, 7);
    EXPECT_EQ(g.baseWidth, 500);
    EXPECT_EQ(g.baseRows, 375);
    EXPECT_EQ(g.baseRowBytes, 68);
    EXPECT_EQ(g.tileWidth, 500);
    EXPECT_EQ(g.tileWindow, 500);
    EXPECT_EQ(g.tileLevels, 3);
    ComputeRegistrationGeometry(256, 192, &g);
    EXPECT_EQ(g.levels, 3);
    EXPECT_EQ(g.baseWidth, 256);
    EXPECT_EQ(g.tileLevels, 0);
}

// The search scratch fits the sizes callers prepare their pools for: per worker
// max(3 R Hb, the finest level) for whole frames and 2 Rt tileH for tiles.
TEST(RegistrationGeometry, SearchScratchFitsThePreparedSizes)
{
    const int32_t sizes[][2] = {{192, 192},   {256, 192},   {640, 480},  {1000, 750},
                                {1920, 1080}, {4000, 3000}, {3000, 4000}};
    for (const auto& size : sizes) {
        UfxRegistrationGeometry g;
        ComputeRegistrationGeometry(size[0], size[1], &g);
        size_t prepared = 3 * static_cast<size_t>(g.baseRowBytes) * g.baseRows;
        if (g.levels > 4) {
            UfxPyramidLevel finest;
            LevelGeometry(nullptr, g.levels, size[0], size[1], g.levels, &finest, 0);
            prepared = std::max(prepared, static_cast<size_t>(finest.rowBytes) * finest.rows);
        }
        EXPECT_LE(SearchScratchBytes(size[0], size[1], g.levels, 4, g.baseRowBytes), prepared) << size[0];
        EXPECT_LE(SearchScratchBytes(g.tileWindow, g.tileHeight, g.tileLevels, 2, g.tileRowBytes),
                  2 * static_cast<size_t>(g.tileRowBytes) * g.tileHeight)
            << size[0];
    }
}

} // namespace
