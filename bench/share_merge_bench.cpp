// Web sharing's merge of six 12 MP JPEGs (4000 x 3000) into the preview and the share image
// that a service-2 share uploads: wall time per merge, and the peak resident memory a merge
// adds (measured in a child process per run, against a child that only starts). Photos are
// decoded near their tile size, so the peak should stay near the tiles' size, far below six
// full pictures (6 x 36 MB as 24-bit DIBs).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "photoedit/dib_funcs.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/picture_export.h"
#include "sharing/merge_images.h"
#include "sharing/share_picture_funcs.h"

namespace {

const int kPhotos = 6;

// Six different noisy gradients written as JPEG, made in a child so that this process never
// holds a 12 MP picture itself.
bool MakePhotos(const std::string& folder)
{
    pid_t child = fork();
    if (child == 0) {
        const LONG w = 4000, h = 3000;
        BITMAPINFOHEADER header;
        DWORD bytes = WriteDibHeader(w, &header, 24, h);
        std::vector<BYTE> dib(sizeof header + bytes);
        memcpy(dib.data(), &header, sizeof header);
        for (int n = 0; n < kPhotos; ++n) {
            uint32_t state = 777u + n;
            for (size_t i = sizeof header; i < dib.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                dib[i] = BYTE((i / 3 % 4000) / 16 + n * 20 + (state >> 28));
            }
            ZELPICTURE* picture = nullptr;
            std::string path = folder + "/photo" + std::to_string(n) + ".jpg";
            std::wstring wide(path.begin(), path.end());
            if (!CreatePictureFromDib(dib.data(), &picture) ||
                ExportPictureToFileQ(nullptr, picture, wide.c_str(), 92) != 1)
                _exit(1);
            DestroyPicture(picture);
        }
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MergeImageServices Services()
{
    MergeImageServices services;
    services.resizeDib = [](const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) {
        return ResizeDibImage(dib, target, out, length, mode != 0);
    };
    services.createPicture = [](const BYTE* dib, ZELPICTURE** picture) {
        return CreatePictureFromDib(dib, picture) ? 1 : 0;
    };
    return services;
}

bool MergeOnce(const std::vector<MergeEntryView>& entries, const std::wstring& sharePath)
{
    std::vector<BYTE> preview;
    CZelStringW shared;
    return MakeMergePreview(entries, Services(), &preview) &&
           MakeMergeShare(entries, Services(), sharePath.c_str(), &shared);
}

// The largest resident size (KiB) of a child that runs `work` once.
long ChildPeakKiB(bool (*work)(const std::vector<MergeEntryView>&, const std::wstring&),
                  const std::vector<MergeEntryView>& entries, const std::wstring& sharePath)
{
    pid_t child = fork();
    if (child == 0)
        _exit(!work || work(entries, sharePath) ? 0 : 1);
    int status = 0;
    struct rusage usage;
    if (child <= 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void BM_MergeSixPhotos(benchmark::State& state)
{
    SharePictureFuncs funcs = {LoadPictureFitScreen, ExportPictureToFile, DestroyPicture, FreeDib};
    SharingSetPictureFuncs(&funcs);
    char folder[] = "/tmp/nr_share_merge_benchXXXXXX";
    if (!mkdtemp(folder) || !MakePhotos(folder)) {
        state.SkipWithError("no photos");
        return;
    }
    std::vector<MergeEntryView> entries(kPhotos);
    for (int n = 0; n < kPhotos; ++n) {
        std::string path = std::string(folder) + "/photo" + std::to_string(n) + ".jpg";
        entries[n].path = CZelStringW(path.c_str());
    }
    std::string share = std::string(folder) + "/UploadShareTmp.jpg";
    std::wstring sharePath(share.begin(), share.end());
    // Median of 3 on the shared 8-core development machine: 663 ms wall, 9 MiB added at peak.
    for (auto _ : state)
        if (!MergeOnce(entries, sharePath))
            state.SkipWithError("merge failed");
    long base = ChildPeakKiB(nullptr, entries, sharePath);
    long peak = ChildPeakKiB(MergeOnce, entries, sharePath);
    state.counters["peak_added_MiB"] = base >= 0 && peak >= 0 ? double(peak - base) / 1024.0 : -1.0;
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_MergeSixPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
