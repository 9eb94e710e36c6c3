// Timings of one negatron development pass as the photo-edit plug-in runs it: every group on
// (white balance, brightness, contrast, saturation, tone) and a 10-degree turn over the whole
// box, on the display copy (1000 x 750) and a full photo (4000 x 3000); and the same without
// worker rows, and without the turn. BM_Pass* time the passes after a session's first, which
// reuse its buffers; BM_FirstPass* time the first pass of a session, the one a user waits for
// when the editor opens a picture.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include "negatron/negatron.h"

#include <cstdint>
#include <vector>

namespace {

struct SPicture {
    SPicture(int w, int h) : width(w), height(h), stride((w * 3 + 3) & ~3), bytes(size_t(stride) * h)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &bytes[size_t(y) * stride + size_t(x) * 3];
                p[0] = uint8_t((x * 3 + y) & 255);
                p[1] = uint8_t(((x / 7) ^ (y / 5)) & 255);
                p[2] = uint8_t(60 + (x + 2 * y) % 160);
            }
    }
    int width, height, stride;
    std::vector<uint8_t> bytes;
};

void Pass(benchmark::State& state, bool turn, bool workers, bool firstOnly = false)
{
    const SPicture pic(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const unsigned char settings[3] = {1, static_cast<unsigned char>(workers), 0};
    IspImageRecord rec{};
    auto onePass = [&] {
        ispDisposeRawImage(&rec);
        ispSetBGR24ImageColorSpace(&rec, pic.bytes.data(), pic.width, pic.height, 0, 0);
        ispSetParamDefault(&rec);
        ispSetParamBackGroundColor(228, 228, 228);
        ispSetParamBrightness(&rec, 20, 0);
        ispSetParamContrast(&rec, 30, 0);
        ispSetParamSaturation(&rec, 25);
        ispSetParamTemperatureTint(&rec, 8, 6200, 25);
        const int tone[7] = {-40, 10, 30, -20, 25, 50, 75};
        ispSetParamHighlightsShadows(&rec, tone);
        if (turn)
            ispSetParamRotation(&rec, 10.0f);
        int w, h, stride;
        ispSetRectRegion(&rec, 0, pic.width, 0, pic.height, &w, &h);
        unsigned char* bits = nullptr;
        const int result = ispConvertImageByParam(&rec, 0, &bits, &w, &h, &stride);
        benchmark::DoNotOptimize(bits);
        return result == ISP_OK;
    };
    auto startSession = [&] {
        ispStartSDK();
        ispSetParamGlobalSetting(settings);
    };
    // The last finish frees the buffer pool; the allocator is made to hand the freed pages back
    // too, so that the next session's first pass faults its buffers in as a fresh process does.
    auto endSession = [&] {
        ispDisposeRawImage(&rec);
        ispFinishSDK();
        malloc_trim(0);
    };
    if (firstOnly) {
        for (auto _ : state) {
            state.PauseTiming();
            startSession();
            state.ResumeTiming();
            if (!onePass())
                state.SkipWithError("conversion failed");
            state.PauseTiming();
            endSession();
            state.ResumeTiming();
        }
    } else {
        // The first pass finds the pool empty and pays the page faults of its buffers; the
        // passes after it reuse them, as the plug-in's later passes do.
        startSession();
        onePass();
        for (auto _ : state)
            if (!onePass())
                state.SkipWithError("conversion failed");
        endSession();
    }
    state.counters["MP"] = pic.width * double(pic.height) / 1e6;
}

void BM_PassTurned(benchmark::State& s)
{
    Pass(s, true, true);
}
void BM_PassTurnedOneThread(benchmark::State& s)
{
    Pass(s, true, false);
}
void BM_PassUpright(benchmark::State& s)
{
    Pass(s, false, true);
}
void BM_PassUprightOneThread(benchmark::State& s)
{
    Pass(s, false, false);
}
void BM_FirstPassTurned(benchmark::State& s)
{
    Pass(s, true, true, true);
}
void BM_FirstPassTurnedOneThread(benchmark::State& s)
{
    Pass(s, true, false, true);
}

// Both sizes, in milliseconds of real time (the workers run beside the calling thread).
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 750})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
}
// A session's first pass: a handful each, since every one starts and ends a session.
void FirstPasses(benchmark::internal::Benchmark* b)
{
    Sizes(b);
    b->Iterations(5);
}

} // namespace

BENCHMARK(BM_PassTurned)->Apply(Sizes);
BENCHMARK(BM_PassTurnedOneThread)->Apply(Sizes);
BENCHMARK(BM_PassUpright)->Apply(Sizes);
BENCHMARK(BM_PassUprightOneThread)->Apply(Sizes);
BENCHMARK(BM_FirstPassTurned)->Apply(FirstPasses);
BENCHMARK(BM_FirstPassTurnedOneThread)->Apply(FirstPasses);

BENCHMARK_MAIN();
