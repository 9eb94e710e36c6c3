// Timings of the umbrafix engine's reference choice and registration building blocks on
// 4000 x 3000 frames (12 megapixels, the engine's common case).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bit_image.h"
#include "engine.h"
#include "luma_median.h"
#include "match_cost.h"
#include "memory.h"
#include "pyramid.h"
#include "reference_choice.h"

namespace {

constexpr int32_t kW = 4000;
constexpr int32_t kH = 3000;

// A planar 4:2:0 frame with a textured luma plane.
struct SFrame {
    // The picture is a checker of 13 x 11 pixel squares. Noise adds 0 to 31, so dark squares hold
    // 60 to 91 and bright ones 180 to 211: nothing overflows a byte, and the threshold of 128
    // passed to BinariseImage falls between the two groups.
    explicit SFrame(uint32_t seed) : luma(static_cast<size_t>(kW) * kH), chroma(static_cast<size_t>(kW) * kH / 4, 128)
    {
        std::mt19937 rng(seed);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                luma[static_cast<size_t>(y) * kW + x] =
                    static_cast<uint8_t>(((x / 13 + y / 11) & 1) * 120 + 60 + (rng() & 31));
        image.format = UFX_FMT_PLANAR420;
        image.width = kW;
        image.height = kH;
        // The image borrows the vectors' storage, so it is valid only while this object lives and
        // neither vector is resized. Both chroma planes share one block.
        image.planes[0] = luma.data();
        image.planes[1] = image.planes[2] = chroma.data();
        image.pitches[0] = kW;
        image.pitches[1] = image.pitches[2] = kW / 2;
    }
    std::vector<uint8_t> luma, chroma;
    UfxImage image{};
};

// Builds a frame on first use and keeps it until exit, so pointers to its image stay valid across
// benchmarks. The index must be 0 to 3. Seeds 100 to 103 change only the noise; the checker is the
// same in all four.
SFrame& Frame(int i)
{
    static std::unique_ptr<SFrame> frames[4];
    if (!frames[i])
        frames[i] = std::make_unique<SFrame>(100 + i);
    return *frames[i];
}

void BM_MeasureSharpness(benchmark::State& state)
{
    UfxSharpnessCrop crop;
    ComputeSharpnessCrop(kW, kH, &crop);
    std::vector<uint8_t> scratch(SharpnessScratchBytes(&crop));
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureSharpness(&Frame(0).image, scratch.data(), &crop));
}
BENCHMARK(BM_MeasureSharpness)->Unit(benchmark::kMillisecond);

void BM_SelectReferenceFrame(benchmark::State& state)
{
    UfxEngine* engine = nullptr;
    UFX_Init(nullptr, &engine);
    UfxFrameList list{};
    list.count = 4;
    for (int i = 0; i < 4; ++i)
        list.frames[i] = &Frame(i).image;
    // The flags are set by hand because this benchmark calls the selection stage directly, with no
    // validation step before it.
    for (int k = 0; k < UFX_MAX_FRAMES; ++k)
        engine->usable[k] = 1;
    int32_t sharpest, least;
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectReferenceFrame(engine, &list, &sharpest, &least));
    UFX_Uninit(&engine);
}
BENCHMARK(BM_SelectReferenceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LumaMedian(benchmark::State& state)
{
    int32_t hist[256];
    for (auto _ : state)
        benchmark::DoNotOptimize(LumaMedian(&Frame(0).image, hist));
}
BENCHMARK(BM_LumaMedian)->Unit(benchmark::kMicrosecond);

void BM_BinariseImage(benchmark::State& state)
{
    // The argument is a right shift of both sizes: 3 gives 500 x 375 samples, 0 keeps 4000 x 3000.
    const int32_t s = static_cast<int32_t>(state.range(0));
    const int32_t rowBytes = UfxBitRowBytes(kW >> s);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * (kH >> s));
    for (auto _ : state) {
        BinariseImage(128, kW, kH, s, Frame(0).luma.data(), kW, UFX_FMT_PLANAR420, out.data(), rowBytes);
        // Makes the compiler treat the output bytes as read, so the work cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BinariseImage)->Arg(3)->Arg(0)->Unit(benchmark::kMicrosecond);

// Bit images of the base level (4000 x 3000 at 1/8: 500 x 375 samples).
struct SBits {
    SBits()
    {
        rowBytes = UfxBitRowBytes(w);
        a.resize(static_cast<size_t>(rowBytes) * rows);
        b.resize(a.size());
        BinariseImage(128, kW, kH, 3, Frame(0).luma.data(), kW, UFX_FMT_PLANAR420, a.data(), rowBytes);
        BinariseImage(128, kW, kH, 3, Frame(1).luma.data(), kW, UFX_FMT_PLANAR420, b.data(), rowBytes);
    }
    int32_t w = kW >> 3, rows = kH >> 3, rowBytes;
    std::vector<uint8_t> a, b;
};

void BM_HalveBits(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count; the bit images are built once, outside the timed loop.
    static SBits bits;
    // Halving rounds up so that an odd last row or column keeps a place: 500 x 375 becomes 250 x
    // 188.
    const int32_t outRowBytes = UfxBitRowBytes((bits.w + 1) / 2);
    std::vector<uint8_t> out(static_cast<size_t>(outRowBytes) * ((bits.rows + 1) / 2));
    for (auto _ : state) {
        HalveBits(bits.a.data(), bits.w, bits.rows, bits.rowBytes, 3, out.data(), outRowBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HalveBits)->Unit(benchmark::kMicrosecond);

void BM_MatchCostNarrow(benchmark::State& state)
{
    // The corner is read in place, so the row pitch passed stays that of the full 500-sample row.
    static SBits bits;
    // A level narrower than 128 samples: the top 125 x 94 corner.
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchCostNarrow(bits.a.data(), bits.b.data(), 125, 94, bits.rowBytes, 1, -1));
}
BENCHMARK(BM_MatchCostNarrow)->Unit(benchmark::kMicrosecond);

void BM_MatchCostWide(benchmark::State& state)
{
    static SBits bits;
    int32_t costs[3];
    for (auto _ : state) {
        MatchCostWide(bits.a.data(), bits.b.data(), bits.w, bits.rows, bits.rowBytes, 2, 1, 3, costs);
        benchmark::DoNotOptimize(costs);
    }
}
BENCHMARK(BM_MatchCostWide)->Unit(benchmark::kMicrosecond);

void BM_MatchCostBlocks(benchmark::State& state)
{
    UfxPyramid* pa = nullptr;
    UfxPyramid* pb = nullptr;
    uint8_t* ba = nullptr;
    uint8_t* bb = nullptr;
    // Both pyramids are built before timing starts, so the loop measures only the block matching
    // on level 0. Each build returns a pyramid and a separate byte buffer, and both are released
    // after the loop.
    const int32_t baseRowBytes = UfxBitRowBytes(kW >> 3);
    BuildPyramid(Frame(0).luma.data(), kW, UFX_FMT_PLANAR420, nullptr, 128, kW, kH, 7, kUfxFrameBottomLevel,
                 baseRowBytes, 1, &pa, &ba);
    BuildPyramid(Frame(1).luma.data(), kW, UFX_FMT_PLANAR420, nullptr, 128, kW, kH, 7, kUfxFrameBottomLevel,
                 baseRowBytes, 1, &pb, &bb);
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchCostBlocks(&pa->levels[0], &pb->levels[0], 1, 0));
    FreePyramid(nullptr, &pa);
    FreePyramid(nullptr, &pb);
    UfxFree(nullptr, ba);
    UfxFree(nullptr, bb);
}
BENCHMARK(BM_MatchCostBlocks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
