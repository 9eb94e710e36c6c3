// The low-light plug-in's merge of five 12 MP shots, from files to the picture the editor gets,
// split into its stages: decode, the conversions to and from the engine's 4:2:0 frames, and
// the engine. Decode and conversion to 4:2:0 are summed over the photos (read on three threads);
// read_wall_ms is the wall time of reading them all. The shots are the sample burst scaled to 4000 x 3000 by
// ImageMagick once.
//
//   bench_lowlight_merge --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/gv_image.h"
#include "merge_job.h"
#include "win/text_convert.h"
#include "yuv420.h"

namespace {

std::vector<std::wstring> Shots()
{
    static std::vector<std::wstring> shots;
    if (!shots.empty())
        return shots;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "nocterra_bench_lowlight";
    std::filesystem::create_directories(dir);
    for (int i = 1; i <= 5; ++i) {
        const std::string source =
            std::string(NOCTERRA_BIN_DIR) + "/Sample/Night_0" + std::to_string(i) + ".jpg";
        const std::filesystem::path target = dir / ("shot_" + std::to_string(i) + ".jpg");
        if (!std::filesystem::exists(target)) {
            const std::string command =
                "convert '" + source + "' -resize 4000x3000! -quality 92 '" + target.string() + "'";
            if (system(command.c_str()) != 0)
                return {};
        }
        shots.push_back(NrUtf8ToWide(target.string()));
    }
    return shots;
}

void BM_MergeFiveShots12MP(benchmark::State& state)
{
    const std::vector<std::wstring> shots = Shots();
    if (shots.size() != 5) {
        state.SkipWithError("no sample burst (bin/Sample) or no ImageMagick");
        return;
    }
    CMergeJob::Timings sum;
    int runs = 0;
    for (auto _ : state) {
        CMergeJob job(shots, NrUtf8ToWide(NOCTERRA_BIN_DIR));
        job.RunHere();
        if (job.GetState() != MergeState::Done) {
            state.SkipWithError("the merge failed");
            return;
        }
        const CMergeJob::Timings t = job.GetTimings();
        sum.decodeMs += t.decodeMs;
        sum.readMs += t.readMs;
        sum.convertMs += t.convertMs;
        sum.engineMs += t.engineMs;
        sum.outputMs += t.outputMs;
        ++runs;
    }
    state.counters["read_wall_ms"] = sum.readMs / runs;
    state.counters["decode_ms"] = sum.decodeMs / runs;
    state.counters["to_yuv_ms"] = sum.convertMs / runs;
    state.counters["engine_ms"] = sum.engineMs / runs;
    state.counters["to_dib_ms"] = sum.outputMs / runs;
}
BENCHMARK(BM_MergeFiveShots12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two conversions alone, on one 4000 x 3000 picture of seeded noise (no decoder, no
// engine): what a single call costs when nothing else competes for the cores.
std::vector<uint8_t> NoiseDib(int width, int height)
{
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + stride * height);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(dib.data(), &h, sizeof(h));
    uint32_t state = 12345;
    for (size_t i = sizeof(h); i < dib.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        dib[i] = static_cast<uint8_t>(state >> 24);
    }
    return dib;
}

void BM_DibToYuv420_12MP(benchmark::State& state)
{
    const std::vector<uint8_t> dib = NoiseDib(4000, 3000);
    CYuv420Frame frame;
    for (auto _ : state) {
        frame = CYuv420Frame();
        benchmark::DoNotOptimize(DibToYuv420(dib.data(), dib.size(), frame));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DibToYuv420_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Yuv420ToDib_12MP(benchmark::State& state)
{
    const std::vector<uint8_t> dib = NoiseDib(4000, 3000);
    CYuv420Frame frame;
    DibToYuv420(dib.data(), dib.size(), frame);
    std::vector<uint8_t> back(Yuv420DibSize(frame));
    for (auto _ : state) {
        Yuv420ToDib(frame, back.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Yuv420ToDib_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
