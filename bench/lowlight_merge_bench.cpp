// The low-light plug-in's merge of five 12 MP shots, from files to the picture the editor gets,
// split into its stages: decode, the conversions to and from the engine's 4:2:0 frames, and
// the engine. Decode and conversion to 4:2:0 are summed over the photos (read on several
// threads); read_wall_ms is the wall time of reading them all. The shots are made once from a
// real photo (mate-backgrounds' Elephants, 5640 x 3172): 4000 x 3000 crops a few pixels apart,
// each with its own Gaussian noise, quality 92 (about 7 MB each, as a camera's night shots).
// The merge runs on other threads, so its figures are wall time; peak_mb is the resident
// memory the merge added at its peak, peak_x_frames that over the five frames' 4:2:0 data.
//
//   bench_lowlight_merge --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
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
    const char* source = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "nocterra_bench_lowlight_noisy";
    std::filesystem::create_directories(dir);
    for (int i = 1; i <= 5; ++i) {
        const std::filesystem::path target = dir / ("shot_" + std::to_string(i) + ".jpg");
        if (!std::filesystem::exists(target)) {
            // A hand-held burst: each crop a few pixels from the last, its own noise.
            const std::string command =
                "convert '" + std::string(source) + "' -crop 4000x3000+" + std::to_string(820 + 3 * i) + "+" +
                std::to_string(86 + 2 * i) + " +repage -seed " + std::to_string(i) +
                " -attenuate 0.5 +noise Gaussian -quality 92 'jpg:" + target.string() + ".part' && mv '" +
                target.string() + ".part' '" + target.string() + "'";
            if (system(command.c_str()) != 0)
                return {};
        }
        shots.push_back(NrUtf8ToWide(target.string()));
    }
    return shots;
}

// Resident memory in kB: the current and the peak since the last ResetPeak.
long StatusKb(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) {
            kb = atol(line + n);
            break;
        }
    fclose(f);
    return kb;
}

bool ResetPeak()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

void BM_MergeFiveShots12MP(benchmark::State& state)
{
    const std::vector<std::wstring> shots = Shots();
    if (shots.size() != 5) {
        state.SkipWithError("no mate-backgrounds picture or no ImageMagick");
        return;
    }
    CMergeJob::Timings sum;
    int runs = 0;
    long peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool peakKnown = ResetPeak();
        const long baseKb = StatusKb("VmRSS:");
        state.ResumeTiming();
        CMergeJob job(shots, NrUtf8ToWide(NOCTERRA_BIN_DIR));
        job.RunHere();
        if (peakKnown)
            peakKb = std::max(peakKb, StatusKb("VmHWM:") - baseKb);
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
    state.counters["peak_mb"] = peakKb / 1024.0;
    state.counters["peak_x_frames"] = peakKb * 1024.0 / (5 * 4000.0 * 3000.0 * 1.5);
}
BENCHMARK(BM_MergeFiveShots12MP)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer of the merge: one copy of the five frames' 4:2:0 data (90 MB), the memory floor.
void BM_CopyFrames12MP(benchmark::State& state)
{
    const size_t bytes = size_t(5) * 4000 * 3000 * 3 / 2;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrames12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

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
