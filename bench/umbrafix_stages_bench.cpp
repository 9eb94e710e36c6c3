// Timings of the umbrafix stages after the reference choice on a burst of four 4000 x 3000
// frames (12 megapixels): registration, weight tables, temporal fusion (separate output and
// in place, planar and packed), seam smoothing, sharpening and a whole enhancement call.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string.h>
#include <vector>

#include "engine.h"
#include "formats.h"
#include "fusion_grid.h"
#include "registration.h"
#include "seams.h"
#include "sharpen.h"
#include "weight_tables.h"

namespace {

// Times each stage on synthetic bursts that are built once and then shared. The first call to
// Burst for a planar or packed format creates the frames, an output picture and an initialised
// engine, so that cost falls before the timed loops. Later benchmarks get the same objects back,
// including whatever pixels, vectors and flags earlier ones left there. Registration and fusion
// therefore set the engine inputs they depend on again before they run.
constexpr int32_t kW = 4000;
constexpr int32_t kH = 3000;
constexpr int32_t kFrames = 4;
// Pixel (x, y) of frame k shows scene point (x + dx, y + dy): pixel (0, 7) of frame 1 samples (13,
// 0), the same point as pixel (13, 0) of frame 0.
const int32_t kShifts[kFrames][2] = {{0, 0}, {13, -7}, {-22, 9}, {5, 30}};

// One frame of a format: a textured scene seen through frame k's shift, with noise.
struct SFrame {
    SFrame(uint32_t format, int32_t k)
    {
        image.format = format;
        image.width = kW;
        image.height = kH;
        // A fixed seed per frame gives noise that differs between frames but repeats from run to
        // run.
        std::mt19937 rng(77 + k);
        for (int32_t p = 0; p < UfxPlaneCount(format); ++p) {
            const size_t row = UfxPlaneRowBytes(format, p, kW);
            // 128 is neutral chroma. Only luma bytes are overwritten below, so the picture stays
            // grey in packed formats too.
            planes[p].assign(row * UfxPlaneRows(format, p, kH), 128);
            image.planes[p] = planes[p].data();
            image.pitches[p] = static_cast<int32_t>(row);
        }
        const int32_t step = UfxLumaStep(format), offset = UfxLumaOffset(format);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const int32_t sx = x + kShifts[k][0], sy = y + kShifts[k][1];
                // The sum stays within 60 to 198, so the byte cast never wraps. Scene point (13,
                // 0) gives 100 + 60 + (91 & 31 = 27) = 187 plus noise of 0 to 7.
                const int32_t v =
                    ((sx / 13 + sy / 11) & 1) * 100 + 60 + ((sx * 7 + sy * 3) & 31) + (rng() & 7);
                planes[0][static_cast<size_t>(y) * image.pitches[0] + x * step + offset] =
                    static_cast<uint8_t>(v);
            }
    }
    // Owns the pixels that image.planes points into; resizing these vectors or copying the frame
    // would leave the pointers aimed at the wrong storage.
    std::vector<uint8_t> planes[3];
    UfxImage image{};
};

struct SBurst {
    explicit SBurst(uint32_t format)
    {
        list.count = kFrames;
        for (int32_t k = 0; k < kFrames; ++k) {
            // Held by pointer so that the image addresses stored in the list survive growth of the
            // vector.
            frames.push_back(std::make_unique<SFrame>(format, k));
            list.frames[k] = &frames.back()->image;
        }
        output = std::make_unique<SFrame>(format, 0);
        UFX_Init(nullptr, &engine);
        engine->format = format;
        engine->width = kW;
        engine->height = kH;
        // A sixteenth of the height, rounded down to a multiple of 4: 3000 >> 4 = 187, which
        // becomes 184.
        engine->motionLimit = (kH >> 4) & ~3;
        engine->lumaStrength = engine->chromaStrength = 140;
        // Runs after the format, size and strengths are set, because the engine is its only input.
        BuildWeightTables(engine);
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k)
            engine->usable[k] = k < kFrames ? 1 : 0;
        // Every one of the 64 tiles gets its frame's true shift, x at even and y at odd indices,
        // so fusion can run without registration.
        for (int32_t k = 0; k < kFrames; ++k)
            for (int32_t t = 0; t < 64; ++t) {
                engine->tileVectors[k][2 * t] = kShifts[k][0];
                engine->tileVectors[k][2 * t + 1] = kShifts[k][1];
            }
    }
    // The body runs before the members are destroyed, so the frames still exist while the engine
    // is released.
    ~SBurst() { UFX_Uninit(&engine); }
    std::vector<std::unique_ptr<SFrame>> frames;
    std::unique_ptr<SFrame> output;
    UfxFrameList list{};
    UfxEngine* engine = nullptr;
};

SBurst& Burst(uint32_t format)
{
    // One burst is cached per layout kind, not per format: a second planar format would receive
    // the burst built for the first.
    static std::unique_ptr<SBurst> planar, packed;
    std::unique_ptr<SBurst>& b = UfxIsPacked(format) ? packed : planar;
    if (!b)
        b = std::make_unique<SBurst>(format);
    return *b;
}

void BM_RegisterFrames(benchmark::State& state)
{
    SBurst& b = Burst(UFX_FMT_PLANAR420);
    for (auto _ : state) {
        // Set again in every iteration, so each registration starts with the same four frames
        // whatever the last one left in the flags.
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k)
            b.engine->usable[k] = k < kFrames ? 1 : 0;
        b.engine->leastSharpIndex = 3;
        int32_t reference = 0;
        UfxProgress progress = {nullptr, 0, 5, 25};
        benchmark::DoNotOptimize(RegisterFrames(b.engine, &b.list, &reference, 0, b.engine->globalVectors,
                                                b.engine->tileVectors, &progress));
    }
}
// Wall time also covers work done on other threads, which the calling thread's CPU time would
// miss.
BENCHMARK(BM_RegisterFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildWeightTables(benchmark::State& state)
{
    SBurst& b = Burst(UFX_FMT_PLANAR420);
    for (auto _ : state)
        BuildWeightTables(b.engine);
}
BENCHMARK(BM_BuildWeightTables)->Unit(benchmark::kMicrosecond);

// Arg 0: separate output; 1: in place (the reference is overwritten run after run, which
// changes the pixels but not the work).
void BM_Fuse(benchmark::State& state, uint32_t format)
{
    SBurst& b = Burst(format);
    // RegisterFrames is handed this engine's own vector arrays, so the known shifts are restored
    // to keep the fusion input independent of which benchmarks ran before.
    for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k)
        b.engine->usable[k] = k < kFrames ? 1 : 0;
    for (int32_t k = 0; k < kFrames; ++k)
        for (int32_t t = 0; t < 64; ++t) {
            b.engine->tileVectors[k][2 * t] = kShifts[k][0];
            b.engine->tileVectors[k][2 * t + 1] = kShifts[k][1];
        }
    UfxImage* output = state.range(0) ? nullptr : &b.output->image;
    for (auto _ : state) {
        UfxProgress progress = {nullptr, 0, 30, 45};
        if (UfxIsPacked(format))
            benchmark::DoNotOptimize(FusePacked(b.engine, &b.list, output, 0, 0, &progress));
        else
            benchmark::DoNotOptimize(FusePlanar(b.engine, &b.list, output, 0, 0, &progress));
    }
}
BENCHMARK_CAPTURE(BM_Fuse, planar420, UFX_FMT_PLANAR420)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fuse, yuyv, UFX_FMT_YUYV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothSeams(benchmark::State& state)
{
    SBurst& b = Burst(UFX_FMT_PLANAR420);
    // Holds fused pixels if a separate-output fusion ran earlier, otherwise the pattern of frame
    // 0; it is not refilled between iterations.
    UfxImage* t = &b.output->image;
    for (auto _ : state)
        benchmark::DoNotOptimize(SmoothSeams(t->format, t->planes[0], t->width, t->height, t->pitches[0]));
}
BENCHMARK(BM_SmoothSeams)->Unit(benchmark::kMillisecond);

void BM_SharpenLuma(benchmark::State& state)
{
    SBurst& b = Burst(UFX_FMT_PLANAR420);
    for (auto _ : state)
        benchmark::DoNotOptimize(SharpenLuma(nullptr, &b.output->image));
}
BENCHMARK(BM_SharpenLuma)->Unit(benchmark::kMillisecond);

void BM_Enhancement(benchmark::State& state)
{
    SBurst& b = Burst(UFX_FMT_PLANAR420);
    for (auto _ : state) {
        // Built anew for each call, so nothing written to it carries over to the next iteration.
        UfxParam param = {-1, 7, 0, 0};
        benchmark::DoNotOptimize(UFX_Enhancement(b.engine, &b.list, &b.output->image, &param, nullptr, 0));
    }
}
BENCHMARK(BM_Enhancement)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
