// The enhancement driver: parameter clamping, reference and least-sharp indices, level 0,
// partner formats, progress values and cancellation at each of them, one call at a time per
// engine, and that a call gives back all its scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "engine_fixture.h"
#include "memory.h"
#include "pipeline.h"
#include "threads.h"

namespace {

using ufxtest::CTestFrame;
using ufxtest::kAllFormats;

// Every call of this file passes 4711 as the caller's value.
int32_t LogProgress(int32_t percent, int32_t reserved, int32_t user)
{
    // The driver has to hand the caller's value through unchanged at every report. The answer of
    // RecordProgress goes back to the driver, which is how a test cancels.
    EXPECT_EQ(user, 4711);
    return ufxtest::RecordProgress(percent, reserved, user);
}

class Pipeline : public ufxtest::CEngineTest {
protected:
    // Frame k is shifted by (k, -k), so registration has real motion to find, and frame 0 stays
    // unshifted. The default of -1 matches no frame index, so no frame is blurred.
    static std::vector<CTestFrame> Burst(uint32_t format, int32_t count, int32_t blurred = -1)
    {
        ufxtest::SBurstSpec spec;
        spec.format = format;
        spec.count = count;
        spec.padding = 6;
        spec.noiseSigma = 5;
        spec.blurredFrame = blurred;
        for (int k = 0; k < count; ++k)
            spec.shifts.push_back({k, -k});
        return ufxtest::MakeBurst(spec);
    }
};

// Only the engine and the frame list are required. The last call also leaves out the output, the
// parameters and the callback, and still succeeds.
TEST_F(Pipeline, NullArguments)
{
    auto frames = Burst(UFX_FMT_PLANAR420, 2);
    UfxFrameList list = ufxtest::FrameList(frames);
    EXPECT_EQ(UFX_Enhancement(nullptr, &list, nullptr, nullptr, nullptr, 0), UFX_ERR_INVALID_ARG);
    EXPECT_EQ(UFX_Enhancement(m_engine, nullptr, nullptr, nullptr, nullptr, 0), UFX_ERR_INVALID_ARG);
    EXPECT_EQ(UFX_Enhancement(m_engine, &list, nullptr, nullptr, nullptr, 0), UFX_OK); // defaults
}

TEST_F(Pipeline, ParameterClamping)
{
    auto frames = Burst(UFX_FMT_SEMI420, 4);
    UfxFrameList list = ufxtest::FrameList(frames);
    CTestFrame out(UFX_FMT_SEMI420, 256, 192, 2);

    // The first two fields are the reference index and the level. Index 9 with four frames is cut
    // to 3 and written back; level 7 is in range and gives strength 140.
    UfxParam p = {9, 7, 0, 0};
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
    EXPECT_EQ(p.referenceIndex, 3);
    EXPECT_EQ(m_engine->lumaStrength, 140);

    // Level 12 is cut to 10, the top of the table, which gives 320 for both luma and chroma.
    p = {1, 12, 0, 0};
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
    EXPECT_EQ(p.referenceIndex, 1);
    EXPECT_EQ(m_engine->lumaStrength, 320);
    EXPECT_EQ(m_engine->chromaStrength, 320);

    // Level -5 is level 0: a copy, and no progress at all.
    p = {-1, -5, 0, 0};
    // The log belongs to the fixture and outlives a call, so it is emptied before checking that
    // nothing is reported.
    m_log.values.clear();
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, LogProgress, 4711), UFX_OK);
    EXPECT_TRUE(m_log.values.empty());
    EXPECT_EQ(m_engine->lumaStrength, 0);
    EXPECT_GE(p.referenceIndex, 0); // automatic choice written back
    EXPECT_EQ(out.Visible(), frames[p.referenceIndex].Visible());
}

TEST_F(Pipeline, StrengthsPerLevel)
{
    const int32_t expected[11] = {0, 20, 30, 40, 50, 70, 100, 140, 190, 250, 320};
    for (int level = 0; level <= 10; ++level)
        EXPECT_EQ(UfxLevelStrength(level), expected[level]);
}

// The expected index is worked out from the sharpness values the call left in the engine. The
// strict comparison keeps the lower index on a tie, so the driver must do the same.
TEST_F(Pipeline, AutomaticReferenceIsTheSharpestAndWrittenBack)
{
    auto frames = Burst(UFX_FMT_PLANAR420, 4, /*blurred*/ 2);
    UfxFrameList list = ufxtest::FrameList(frames);
    UfxParam p;
    UFX_GetDefaultParam(&p);
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, nullptr, &p, nullptr, 0), UFX_OK);
    int32_t best = 0;
    for (int k = 1; k < 4; ++k)
        if (m_engine->sharpness[k] > m_engine->sharpness[best])
            best = k;
    EXPECT_EQ(p.referenceIndex, best);
    EXPECT_EQ(m_engine->leastSharpIndex, 2);
}

// The least sharp frame must never be the reference itself, so on a clash the index moves to a
// neighbour: from 2 to 1, and from 0 to 1 because nothing comes before frame 0. Level 0 is enough
// here, which means both indices are settled before the driver decides to copy only.
TEST_F(Pipeline, LeastSharpIndexMovesOffAChosenReference)
{
    struct Case {
        int32_t count, blurred, reference, expectedLeast;
    };
    const Case cases[] = {
        {3, 2, 2, 1}, // the reference is the least sharp: the frame before it
        {3, 0, 0, 1}, // frame 0: frame 1
        {4, 1, 3, 1}, // not the reference: unchanged
    };
    for (const Case& c : cases) {
        auto frames = Burst(UFX_FMT_PLANAR420, c.count, c.blurred);
        UfxFrameList list = ufxtest::FrameList(frames);
        UfxParam p = {c.reference, 0, 0, 0};
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, nullptr, &p, nullptr, 0), UFX_OK);
        EXPECT_EQ(m_engine->leastSharpIndex, c.expectedLeast) << c.reference;
        EXPECT_EQ(p.referenceIndex, c.reference);
    }
}

TEST_F(Pipeline, LevelZeroWithoutOutputWritesNothing)
{
    auto frames = Burst(UFX_FMT_YUYV, 3);
    std::vector<std::vector<uint8_t>> before;
    for (auto& f : frames)
        before.push_back(f.Visible());
    UfxFrameList list = ufxtest::FrameList(frames);
    // Any negative index asks for the automatic choice, not just -1, and the chosen index is
    // written back even though no pixel is.
    UfxParam p = {-10, 0, 0, 0};
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, nullptr, &p, LogProgress, 4711), UFX_OK);
    EXPECT_TRUE(m_log.values.empty());
    EXPECT_GE(p.referenceIndex, 0);
    EXPECT_LT(p.referenceIndex, 3);
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(frames[k].Visible(), before[k]);
}

// The reference is frame 1, not 0, so a copy that took the first frame regardless would fail. The
// output's padding differs from that of the frames, so rows have to be copied by each image's own
// pitch.
TEST_F(Pipeline, LevelZeroCopiesIntoAnOutputOfTheSameFormat)
{
    for (uint32_t format : kAllFormats) {
        auto frames = Burst(format, 3);
        UfxFrameList list = ufxtest::FrameList(frames);
        CTestFrame out(format, 256, 192, 10);
        UfxParam p = {1, 0, 0, 0};
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
        EXPECT_EQ(out.Visible(), frames[1].Visible()) << std::hex << format;
        EXPECT_TRUE(out.PaddingIntact()) << std::hex << format;
    }
}

// `out` (partner format) equals `same` (the frames' format) with every chroma pair swapped.
void ExpectSwappedPairs(const CTestFrame& same, const CTestFrame& out)
{
    const UfxImage* r = same.Image();
    const UfxImage* o = out.Image();
    for (int32_t y = 0; y < r->height; ++y)
        for (int32_t x = 0; x < r->width; ++x)
            ASSERT_EQ(out.Luma(x, y), same.Luma(x, y)) << x << "," << y;
    // With 4:2:0 the chroma plane has half the rows, 96 for a height of 192; with 4:2:2 it has all
    // 192. Both hold width / 2 pairs of two bytes in a row.
    const int32_t rows = (r->format == UFX_FMT_SEMI420 || r->format == UFX_FMT_SEMI420_SWAPPED) ? r->height / 2
                                                                                               : r->height;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t i = 0; i < r->width / 2; ++i) {
            // Each image is stepped by its own pitch, since frames and outputs may be padded
            // differently.
            const uint8_t* rr = r->planes[1] + static_cast<size_t>(y) * r->pitches[1];
            const uint8_t* oo = o->planes[1] + static_cast<size_t>(y) * o->pitches[1];
            ASSERT_EQ(oo[2 * i], rr[2 * i + 1]);
            ASSERT_EQ(oo[2 * i + 1], rr[2 * i]);
        }
    EXPECT_TRUE(out.PaddingIntact());
}

// Level 0 takes the copy path and level 7 the full enhancement, so the swap is checked on both.
// The run into the frames' own format serves as the expected result, which requires two runs on
// the same input to give equal pixels.
TEST_F(Pipeline, PartnerFormatOutputAtEveryLevelGetsSwappedPairs)
{
    const std::pair<uint32_t, uint32_t> partners[] = {{UFX_FMT_SEMI420, UFX_FMT_SEMI420_SWAPPED},
                                                      {UFX_FMT_SEMI420_SWAPPED, UFX_FMT_SEMI420},
                                                      {UFX_FMT_SEMI422, UFX_FMT_SEMI422_SWAPPED},
                                                      {UFX_FMT_SEMI422_SWAPPED, UFX_FMT_SEMI422}};
    for (auto [framesFormat, outFormat] : partners) {
        for (int32_t level : {0, 7}) {
            SCOPED_TRACE(level);
            auto frames = Burst(framesFormat, 3);
            const auto before = frames[0].Visible();
            UfxFrameList list = ufxtest::FrameList(frames);
            // The same call into an output of the frames' own format, for comparison.
            CTestFrame same(framesFormat, 256, 192, 4);
            UfxParam p = {0, level, 0, 0};
            ASSERT_EQ(UFX_Enhancement(m_engine, &list, same.Image(), &p, nullptr, 0), UFX_OK);
            if (level == 0) {
                EXPECT_EQ(same.Visible(), before);
            }
            CTestFrame out(outFormat, 256, 192, 4);
            // The call writes back into the parameters, so they are set afresh to give both runs
            // the same request.
            p = {0, level, 0, 0};
            ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
            ExpectSwappedPairs(same, out);
            EXPECT_EQ(frames[0].Visible(), before); // inputs are only read
        }
    }
}

// Blending equal pixels must give exactly the same value back, so any rounding bias or badly
// normalised weight in luma or chroma shows as a byte other than 93. It also covers borders, where
// fewer real neighbours exist.
TEST_F(Pipeline, ConstantBurstStaysConstant)
{
    for (uint32_t format : kAllFormats) {
        std::vector<CTestFrame> frames;
        for (int k = 0; k < 3; ++k) {
            frames.emplace_back(format, 256, 192, 2);
            frames.back().Fill(93);
        }
        UfxFrameList list = ufxtest::FrameList(frames);
        CTestFrame out(format, 256, 192, 2);
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), nullptr, nullptr, 0), UFX_OK);
        for (uint8_t b : out.Visible())
            ASSERT_EQ(b, 93) << std::hex << format;
        // In place as well.
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, nullptr, nullptr, nullptr, 0), UFX_OK);
        // Without an output the result goes into one of the frames, and the reference is chosen
        // automatically here, so every frame is checked.
        for (auto& f : frames)
            for (uint8_t b : f.Visible())
                ASSERT_EQ(b, 93) << std::hex << format;
    }
}

// Only the first and last values, the fixed ones in between and the order are pinned down. Exact
// equality with a list would tie the test to how many reports the workers make.
TEST_F(Pipeline, ProgressValuesOfAFullRun)
{
    auto frames = Burst(UFX_FMT_PLANAR420, 4);
    UfxFrameList list = ufxtest::FrameList(frames);
    CTestFrame out(UFX_FMT_PLANAR420, 256, 192);
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), nullptr, LogProgress, 4711), UFX_OK);
    // Values reported by stage workers (35..75, 80..95) arrive only once those stages land;
    // the fixed reports of the driver and of registration are always there, rising.
    ASSERT_FALSE(m_log.values.empty());
    EXPECT_EQ(m_log.values.front(), 5);
    EXPECT_EQ(m_log.values.back(), 100);
    for (int32_t v : {10, 25, 30})
        EXPECT_NE(std::find(m_log.values.begin(), m_log.values.end(), v), m_log.values.end()) << v;
    EXPECT_TRUE(std::is_sorted(m_log.values.begin(), m_log.values.end()));
    EXPECT_EQ(m_log.reservedSeen, 0);
    ExpectHandlesClosed();
}

TEST_F(Pipeline, CancellationAtEachReportedValue)
{
    for (int32_t cancelAt : {5, 10, 25, 30, 100}) {
        // Without an output the target is the reference, frame 0, so both kinds of target are
        // checked for early writes.
        for (bool withOutput : {true, false}) {
            // The result of the same call without cancellation, for the refusal at 100.
            std::vector<uint8_t> complete;
            {
                // This run has a burst of its own because an in-place call overwrites frame 0.
                // Comparing with the later run relies on MakeBurst giving the same pixels for the
                // same specification.
                auto frames = Burst(UFX_FMT_SEMI422, 3);
                UfxFrameList list = ufxtest::FrameList(frames);
                CTestFrame out(UFX_FMT_SEMI422, 256, 192, 4);
                UfxParam p = {0, 7, 0, 0};
                ASSERT_EQ(UFX_Enhancement(m_engine, &list, withOutput ? out.Image() : nullptr, &p, nullptr, 0),
                          UFX_OK);
                complete = withOutput ? out.Visible() : frames[0].Visible();
            }
            auto frames = Burst(UFX_FMT_SEMI422, 3);
            std::vector<std::vector<uint8_t>> before;
            for (auto& f : frames)
                before.push_back(f.Visible());
            UfxFrameList list = ufxtest::FrameList(frames);
            CTestFrame out(UFX_FMT_SEMI422, 256, 192, 4);
            // A known value over the visible pixels makes any write before the cancellation
            // visible.
            out.Fill(1);
            m_log.values.clear();
            m_log.cancelAt = cancelAt;
            UfxParam p = {0, 7, 0, 0};
            EXPECT_EQ(UFX_Enhancement(m_engine, &list, withOutput ? out.Image() : nullptr, &p, LogProgress, 4711),
                      UFX_ERR_CANCELLED)
                << cancelAt;
            ASSERT_FALSE(m_log.values.empty());
            // The refused value itself is logged, as the callback records it before answering;
            // after that the driver must not call back again.
            EXPECT_EQ(m_log.values.back(), cancelAt); // nothing reported after the refusal
            ExpectHandlesClosed();
            // The values 5 to 30 come before the first write to the target, while 100 is reported
            // after the last one. So a refusal at 100 still answers cancelled but cannot undo the
            // pixels.
            if (cancelAt <= 30) {
                // Stopped before fusion: nothing has been written.
                for (uint8_t b : out.Visible())
                    ASSERT_EQ(b, 1) << cancelAt;
                for (size_t k = 0; k < frames.size(); ++k)
                    EXPECT_EQ(frames[k].Visible(), before[k]) << cancelAt;
            } else {
                // Refused at 100: the complete result is in the target all the same.
                EXPECT_EQ(withOutput ? out.Visible() : frames[0].Visible(), complete);
            }
            EXPECT_TRUE(out.PaddingIntact());
            // The engine stays usable.
            m_log.cancelAt = -1;
            EXPECT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, LogProgress, 4711), UFX_OK);
        }
    }
}

// Carries the engine and frames into the callback and the results of the nested calls back out.
// Both results start at -1, so a callback that never got to the nested calls does not pass for one
// that did.
struct SReentry {
    UfxEngine* engine;
    const UfxFrameList* list;
    int32_t innerResult = -1;
    int32_t uninitResult = -1;
};
// The callback receives three 32-bit integers and no pointer, so the test's state has to be
// reached through a global. It is set just around the outer call.
SReentry* g_reentry = nullptr;

// Runs inside the outer call, at a point where the engine is marked as busy. It acts only at 5, so
// the nested calls are made once, and returns 0 to let the outer call go on.
int32_t CallAgain(int32_t percent, int32_t, int32_t)
{
    if (percent == 5) {
        g_reentry->innerResult = UFX_Enhancement(g_reentry->engine, g_reentry->list, nullptr, nullptr, nullptr, 0);
        // UFX_Uninit may set the handle it is given to null, so it gets a copy and the stored
        // engine pointer stays as it was.
        UfxEngine* handle = g_reentry->engine;
        g_reentry->uninitResult = UFX_Uninit(&handle);
    }
    return 0;
}

// The nested calls must be refused and not wait, as waiting for the outer call from its own
// callback would never end. A refused UFX_Uninit leaves the engine alive for the rest of the test
// and for the fixture.
TEST_F(Pipeline, ASecondCallOnABusyEngineIsRefused)
{
    auto frames = Burst(UFX_FMT_PLANAR420, 2);
    UfxFrameList list = ufxtest::FrameList(frames);
    SReentry reentry{m_engine, &list};
    g_reentry = &reentry;
    EXPECT_EQ(UFX_Enhancement(m_engine, &list, nullptr, nullptr, CallAgain, 0), UFX_OK);
    g_reentry = nullptr;
    EXPECT_EQ(reentry.innerResult, UFX_ERR_INVALID_ARG);
    EXPECT_EQ(reentry.uninitResult, UFX_ERR_INVALID_ARG);
    EXPECT_EQ(UFX_Enhancement(m_engine, &list, nullptr, nullptr, nullptr, 0), UFX_OK); // free again
}

// Two threads: the first call holds the engine inside its callback until the second has
// been answered.
std::mutex g_gateMutex;
// One condition variable serves both directions: the worker announces that it is inside the call,
// the test that the second call has returned. Both flags are read and written under g_gateMutex
// while the threads run.
std::condition_variable g_gate;
bool g_insideCall = false;
bool g_secondDone = false;

int32_t HoldUntilSecondDone(int32_t percent, int32_t, int32_t)
{
    // Later reports pass straight through; only the first one, at 5, holds the engine.
    if (percent != 5)
        return 0;
    std::unique_lock<std::mutex> lock(g_gateMutex);
    g_insideCall = true;
    g_gate.notify_all();
    // Waiting releases the mutex, so the test thread can see g_insideCall and later set its own
    // flag. The predicate covers spurious wakeups and the shared notifications.
    g_gate.wait(lock, [] { return g_secondDone; });
    return 0;
}

// The second call starts only after the first has reported from inside the engine, so the overlap
// does not depend on timing. It uses frames of its own, which leaves the engine as the only thing
// the two calls share.
TEST_F(Pipeline, ConcurrentCallsOnOneEngine)
{
    auto frames = Burst(UFX_FMT_PLANAR420, 2);
    UfxFrameList list = ufxtest::FrameList(frames);
    auto frames2 = Burst(UFX_FMT_PLANAR420, 2);
    UfxFrameList list2 = ufxtest::FrameList(frames2);
    // Reset before the thread starts, since the flags are globals and keep their values when the
    // test is repeated in one process.
    g_insideCall = g_secondDone = false;
    int32_t first = -1;
    std::thread t([&] { first = UFX_Enhancement(m_engine, &list, nullptr, nullptr, HoldUntilSecondDone, 0); });
    {
        std::unique_lock<std::mutex> lock(g_gateMutex);
        g_gate.wait(lock, [] { return g_insideCall; });
    }
    // This has to return while the engine is still held. If it waited for the first call instead,
    // neither would finish, because that call waits for g_secondDone.
    const int32_t second = UFX_Enhancement(m_engine, &list2, nullptr, nullptr, nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        // Set under the mutex so that the change cannot fall between the worker's check of the
        // predicate and its going to sleep, which would lose the wakeup.
        g_secondDone = true;
    }
    g_gate.notify_all();
    // The join comes before the checks because the worker writes its result into a local variable
    // of this test.
    t.join();
    EXPECT_EQ(second, UFX_ERR_INVALID_ARG);
    EXPECT_EQ(first, UFX_OK);
}

// The engines differ in burst size and format, so state shared by mistake between two calls would
// likely disturb one of them. Each thread writes only its own result, and both are read after the
// join.
TEST_F(Pipeline, SeparateEnginesRunInParallel)
{
    UfxEngine* other = nullptr;
    ASSERT_EQ(UFX_Init(nullptr, &other), UFX_OK);
    auto a = Burst(UFX_FMT_YUYV, 3);
    auto b = Burst(UFX_FMT_SEMI420, 4);
    UfxFrameList la = ufxtest::FrameList(a), lb = ufxtest::FrameList(b);
    int32_t ra = -1, rb = -1;
    std::thread t([&] { ra = UFX_Enhancement(m_engine, &la, nullptr, nullptr, nullptr, 0); });
    rb = UFX_Enhancement(other, &lb, nullptr, nullptr, nullptr, 0);
    t.join();
    EXPECT_EQ(ra, UFX_OK);
    EXPECT_EQ(rb, UFX_OK);
    UFX_Uninit(&other);
}

TEST_F(Pipeline, OutOfMemoryAnswersFourAndGivesEverythingBack)
{
    auto frames = Burst(UFX_FMT_PLANAR422, 3);
    UfxFrameList list = ufxtest::FrameList(frames);
    const int32_t live = UfxTestLiveHeapBlocks();
    // The very first heap request of the call fails, before the report at 5, so the log stays
    // empty.
    UfxTestFailAllocation(1);
    EXPECT_EQ(UFX_Enhancement(m_engine, &list, nullptr, nullptr, LogProgress, 4711), UFX_ERR_NO_MEMORY);
    EXPECT_TRUE(m_log.values.empty());
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
    ExpectHandlesClosed();
    // The failure must not leave the engine marked as busy or half set up: the same call then
    // succeeds and again returns every block.
    EXPECT_EQ(UFX_Enhancement(m_engine, &list, nullptr, nullptr, nullptr, 0), UFX_OK);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
}

// An undisturbed run provides the expected pixels. Under each failure pattern the output must
// match them byte for byte, so work that a missing worker would have done still has to be carried
// out with the same result.
TEST_F(Pipeline, WorkerThreadFailuresStillCompleteTheCall)
{
    auto frames = Burst(UFX_FMT_UYVY, 4);
    UfxFrameList list = ufxtest::FrameList(frames);
    CTestFrame out(UFX_FMT_UYVY, 256, 192);
    UfxParam p = {-1, 5, 0, 0};
    ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
    const auto expected = out.Visible();
    const int32_t reference = p.referenceIndex;
    for (uint32_t mask = 1; mask < 4; ++mask) {
        // The two arguments complement each other within two bits: masks 1, 2 and 3 are paired
        // with 2, 1 and 0.
        UfxTestFailPrimitives(mask, mask ^ 3u);
        out.Fill(0);
        // The previous run wrote the chosen index back, so -1 is put in again to make the driver
        // choose anew.
        p = {-1, 5, 0, 0};
        ASSERT_EQ(UFX_Enhancement(m_engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
        EXPECT_EQ(p.referenceIndex, reference);
        EXPECT_EQ(out.Visible(), expected);
        ExpectHandlesClosed();
    }
}

// A pool-made engine takes every scratch block of a call from its pool and gives it back.
TEST(PipelinePool, CallLeavesThePoolAsItFoundIt)
{
    const int32_t payload = 1 << 20;
    // The chain takes 8 + 1048576 + 8 = 1048592 bytes; the vector has 131075 words, or 1048600
    // bytes. Using 64-bit words keeps the region 8-aligned.
    std::vector<uint64_t> words(payload / 8 + 3, 0);
    UfxMemPool* pool = reinterpret_cast<UfxMemPool*>(words.data());
    pool->size = payload;
    reinterpret_cast<UfxMemPool*>(reinterpret_cast<uint8_t*>(words.data()) + 8 + payload)->size = UFX_POOL_END;
    // Counted before UFX_Init, so the later check covers the engine's own memory as well as the
    // scratch of the call.
    const int32_t live = UfxTestLiveHeapBlocks();
    UfxEngine* engine = nullptr;
    ASSERT_EQ(UFX_Init(pool, &engine), UFX_OK);
    // A copy of the whole region, taken while the engine's blocks are in use, so the chain can be
    // compared with it after the call.
    const std::vector<uint64_t> afterInit = words;
    ufxtest::SBurstSpec spec;
    spec.count = 5;
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    ASSERT_EQ(UFX_Enhancement(engine, &list, nullptr, nullptr, nullptr, 0), UFX_OK);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live); // nothing from the heap
    // The chain is back to its state after UFX_Init (headers compared, payloads may differ).
    UfxMemPool* h = pool;
    const UfxMemPool* g = reinterpret_cast<const UfxMemPool*>(afterInit.data());
    // Both chains are walked in step. Sizes are compared before moving on, so the two pointers
    // stay at equal offsets, and a scratch block left behind or a hole not merged shows up as a
    // difference.
    while (h->size != UFX_POOL_END) {
        ASSERT_EQ(h->size, g->size);
        ASSERT_EQ(h->used, g->used);
        h = reinterpret_cast<UfxMemPool*>(reinterpret_cast<uint8_t*>(h) + 8 + h->size);
        g = reinterpret_cast<const UfxMemPool*>(reinterpret_cast<const uint8_t*>(g) + 8 + g->size);
    }
    EXPECT_EQ(UFX_Uninit(&engine), UFX_OK);
    // With the engine's blocks released too, everything must have merged into the single free
    // block the region started with.
    EXPECT_EQ(pool->size, payload);
    EXPECT_EQ(pool->used, 0);
}

} // namespace
