// Every stage of an enhancement call on a burst of six 4000 x 3000 planar 4:2:0 frames, each
// reported beside the memory-bandwidth floor: the time to copy the whole burst once. The
// counter x_copy is a stage's time per run divided by that floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string.h>
#include <vector>

#include "engine.h"
#include "formats.h"
#include "fusion_grid.h"
#include "hash_mix.h"
#include "reference_choice.h"
#include "registration.h"
#include "seams.h"
#include "sharpen.h"
#include "skin_mask.h"
#include "spatial_nr.h"
#include "spatial_nr_levels.h"
#include "validate.h"
#include "weight_tables.h"

namespace {

using nrbench::Mix;

constexpr int32_t kW = 4000;
constexpr int32_t kH = 3000;
constexpr int32_t kCount = 6;
// Pixel (x, y) of frame k shows scene point (x + first, y + second). With {9, -4}, what frame 0
// has at (100, 100) appears in frame 1 at (91, 104). There must be one row per frame.
const int32_t kShift[kCount][2] = {{0, 0}, {9, -4}, {-15, 7}, {4, 21}, {-6, -12}, {18, 3}};

// Planes of one frame in one block, rows without padding.
struct SPlanes {
    // A negative k gives only the layout and zeroed planes, as the output image needs. The image
    // points into this object's own bytes, so a copied SPlanes would still refer to the source's
    // block.
    explicit SPlanes(int32_t k)
    {
        const size_t luma = static_cast<size_t>(kW) * kH;
        bytes.resize(luma * 3 / 2);
        // Luma takes 12,000,000 bytes, so the chroma planes start at 12,000,000 and 15,000,000 of
        // the 18,000,000.
        image = {UFX_FMT_PLANAR420, kW, kH, {bytes.data(), bytes.data() + luma, bytes.data() + luma * 5 / 4, nullptr},
                 {kW, kW / 2, kW / 2, 0}};
        if (k < 0)
            return;
        // Blocks, ramps and a fine pattern seen through the frame's shift, with +-8 noise.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const int32_t sx = x + kShift[k][0], sy = y + kShift[k][1];
                // The noise is keyed by pixel position and frame, not by scene point, so it does
                // not move with the picture. At the first pixel of frame 4 the ramp term is -30 %
                // 48 = -30, as C++ keeps the sign; the sum still stays within 12 to 194.
                const int32_t v = 50 + ((sx >> 5 ^ sy >> 5) & 1) * 90 + (sx + 2 * sy) % 48 +
                                  static_cast<int32_t>(Mix(static_cast<uint32_t>(y * kW + x + k * 7919)) & 15) - 8;
                bytes[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        for (size_t i = luma; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(120 + (Mix(static_cast<uint32_t>(i + k)) & 15));
    }
    std::vector<uint8_t> bytes;
    UfxImage image{};
};

// State shared by the benchmarks here. The constructor runs the stages in pipeline order, because
// later ones read what earlier ones leave in the engine: fusion and the valid region need the
// vectors of registration. The output image is shared too and is not restored between runs or
// benchmarks.
struct SSuite {
    SSuite() : output(-1), copy(static_cast<size_t>(kCount) * kW * kH * 3 / 2)
    {
        list.count = kCount;
        for (int32_t k = 0; k < kCount; ++k) {
            frames.push_back(std::make_unique<SPlanes>(k));
            list.frames[k] = &frames.back()->image;
        }
        UFX_Init(nullptr, &engine);
        // The per-call state the driver sets before the stages, and the vectors of one
        // registration, so that each stage can run alone.
        ValidateFrames(engine, &list, &output.image);
        // 3000 >> 4 is 187, and clearing the low two bits gives 184, far above the largest shift
        // of 21.
        engine->motionLimit = (kH >> 4) & ~3;
        engine->lumaStrength = engine->chromaStrength = 140;
        ResetUsable();
        int32_t sharpest = 0, least = 0;
        SelectReferenceFrame(engine, &list, &sharpest, &least);
        engine->leastSharpIndex = least;
        Register();
        BuildWeightTables(engine);
        UfxProgress progress = {nullptr, 0, 30, 45};
        FusePlanar(engine, &list, &output.image, 0, 0, &progress);
        ComputeValidRegion(&output.image, 0, engine, engine->tileVectors, kCount, &region);
        // The floor is the fastest of five copies, which discards runs slowed by other activity on
        // the machine.
        floorSeconds = CopySeconds();
        for (int i = 0; i < 4; ++i)
            floorSeconds = std::min(floorSeconds, CopySeconds());
    }
    ~SSuite() { UFX_Uninit(&engine); }
    void ResetUsable()
    {
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k)
            engine->usable[k] = k < kCount ? 1 : 0;
    }
    // Leaves its vectors in the engine, where fusion and the valid region find them. It hands in
    // frame 0 as the reference, whichever frame the selection found.
    int32_t Register()
    {
        int32_t reference = 0;
        UfxProgress progress = {nullptr, 0, 5, 25};
        return RegisterFrames(engine, &list, &reference, 0, engine->globalVectors, engine->tileVectors, &progress);
    }
    // Reads every byte of the burst once and writes it once.
    double CopySeconds()
    {
        const auto start = std::chrono::steady_clock::now();
        uint8_t* to = copy.data();
        for (const auto& f : frames) {
            memcpy(to, f->bytes.data(), f->bytes.size());
            to += f->bytes.size();
        }
        // Keeps the compiler from dropping the copies or moving them past the second clock
        // reading.
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Held by pointer so that the image addresses stored in the list survive growth of this
    // vector.
    std::vector<std::unique_ptr<SPlanes>> frames;
    SPlanes output;
    std::vector<uint8_t> copy;
    UfxFrameList list{};
    UfxEngine* engine = nullptr;
    UfxValidRegion region{};
    double floorSeconds = 0;
};

SSuite& Suite()
{
    static SSuite suite;
    return suite;
}

// Runs `body` once per iteration and reports its mean time as a multiple of the copy floor.
template <typename Body> void Timed(benchmark::State& state, Body body)
{
    // Fetched before the loop, so building the suite on first use is not counted.
    SSuite& s = Suite();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body(s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 3 iterations taking 0.09 s in all against a floor of 0.01 s give 3.
    state.counters["x_copy"] = seconds / static_cast<double>(state.iterations()) / s.floorSeconds;
    state.counters["floor_ms"] = s.floorSeconds * 1e3;
}

void BM_CopyBurst(benchmark::State& state)
{
    // The mean copy is set against the fastest one, so x_copy shows how steady the floor is.
    Timed(state, [](SSuite& s) { s.CopySeconds(); });
}
BENCHMARK(BM_CopyBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Selection(benchmark::State& state)
{
    Timed(state, [](SSuite& s) {
        int32_t sharpest = 0, least = 0;
        benchmark::DoNotOptimize(SelectReferenceFrame(s.engine, &s.list, &sharpest, &least));
    });
}
BENCHMARK(BM_Selection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Registration(benchmark::State& state)
{
    Timed(state, [](SSuite& s) {
        // Each run starts from the same six usable frames, whatever the previous run left in the
        // flags.
        s.ResetUsable();
        benchmark::DoNotOptimize(s.Register());
    });
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fusion(benchmark::State& state)
{
    Timed(state, [](SSuite& s) {
        UfxProgress progress = {nullptr, 0, 30, 45};
        // The weight tables are rebuilt inside the timed body, so their cost counts as part of
        // fusion.
        BuildWeightTables(s.engine);
        benchmark::DoNotOptimize(FusePlanar(s.engine, &s.list, &s.output.image, 0, 0, &progress));
    });
}
BENCHMARK(BM_Fusion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Seams(benchmark::State& state)
{
    Timed(state, [](SSuite& s) {
        UfxImage* t = &s.output.image;
        benchmark::DoNotOptimize(SmoothSeams(t->format, t->planes[0], t->width, t->height, t->pitches[0]));
    });
}
BENCHMARK(BM_Seams)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sharpening(benchmark::State& state)
{
    Timed(state, [](SSuite& s) { benchmark::DoNotOptimize(SharpenLuma(nullptr, &s.output.image)); });
}
BENCHMARK(BM_Sharpening)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpatialNoiseReduction(benchmark::State& state)
{
    Timed(state, [](SSuite& s) {
        UfxProgress progress = {nullptr, 0, 75, 25};
        // 2800 / 70 gives 40, the same strength BM_NrFilterLevel passes to FillNrTables.
        const float f = 140 * 20 / 70.0f;
        benchmark::DoNotOptimize(SpatialNoiseReduction(s.engine, &s.output.image, f, f, &progress, s.region));
    });
}
BENCHMARK(BM_SpatialNoiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

// The inner pieces of spatial noise reduction on one core: the range filter over level 1 of
// one luma band (2000 x 136), and the skin mask of a 12 MP packed picture.
void BM_NrFilterLevel(benchmark::State& state)
{
    SSuite& s = Suite();
    const int32_t w = kW / 2, r = 136;
    std::vector<uint8_t> level(static_cast<size_t>(w) * r), copy(level.size());
    // Takes every second pixel of every second row of frame 1, so the 136 rows span source rows 0
    // to 270.
    for (int32_t y = 0; y < r; ++y)
        for (int32_t x = 0; x < w; ++x)
            copy[static_cast<size_t>(y) * w + x] = s.frames[1]->bytes[static_cast<size_t>(2 * y) * kW + 2 * x];
    UfxNrTables tables;
    FillNrTables(&tables, 40.0f, 40.0f);
    const UfxNrZone zone = {8, 8, w - 8, r - 8};
    for (auto _ : state) {
        // Restores the unfiltered input, so that no run filters an already smoothed level. This
        // copy of 272,000 bytes is part of the reported time.
        level = copy;
        UfxNrLevel lv = {level.data(), w, r, w};
        FilterLevel(copy.data(), &lv, &zone, tables.lumaInside, tables.lumaOutside, tables.reciprocals,
                    state.range(0) ? NrFastestSpan() : FilterSpanPlain);
        benchmark::DoNotOptimize(level.data());
    }
}
// Arg 0: the plain span; 1: the fastest this CPU runs.
BENCHMARK(BM_NrFilterLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SkinMask(benchmark::State& state)
{
    SSuite& s = Suite();
    std::vector<uint8_t> packed(static_cast<size_t>(2) * kW * kH);
    // Even bytes are luma, taken in order from frame 0; odd bytes are chroma between 111 and 141.
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = i & 1 ? static_cast<uint8_t>(110 + (i & 31)) : s.frames[0]->bytes[i / 2];
    UfxImage image = {UFX_FMT_YUYV, kW, kH, {packed.data(), nullptr, nullptr, nullptr}, {2 * kW, 0, 0, 0}};
    for (auto _ : state) {
        UfxSkinMask mask;
        benchmark::DoNotOptimize(BuildSkinMask(s.engine, &image, &mask));
        // Each iteration releases its own mask, so the time covers building and freeing, and
        // memory does not pile up.
        FreeSkinMask(s.engine, &mask);
    }
}
BENCHMARK(BM_SkinMask)->Unit(benchmark::kMillisecond);

void BM_WholeCall(benchmark::State& state)
{
    Timed(state, [](SSuite& s) {
        // The second field is the enhancement level, here 7.
        UfxParam param = {0, 7, 0, 0};
        benchmark::DoNotOptimize(UFX_Enhancement(s.engine, &s.list, &s.output.image, &param, nullptr, 0));
    });
}
BENCHMARK(BM_WholeCall)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
