// Export of a 4000 x 3000 edited picture with EXIF items, as JPEG quality 100 and as TIFF
// (the file written beside the target, flushed and renamed over it).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "photoedit/dib_funcs.h"
#include "photoedit/picture_export.h"

namespace {

ZELPICTURE* MakePicture()
{
    const LONG w = 4000, h = 3000;
    BITMAPINFOHEADER header;
    DWORD bytes = WriteDibHeader(w, &header, 24, h);
    std::vector<BYTE> dib(sizeof header + bytes);
    memcpy(dib.data(), &header, sizeof header);
    uint32_t state = 12345;
    for (size_t i = sizeof header; i < dib.size(); ++i) {
        // A gradient with some noise, so that the coder has photo-like work.
        state = state * 1664525u + 1013904223u;
        dib[i] = BYTE((i / 3 % 4000) / 16 + (state >> 28));
    }
    ZELPICTURE* picture = nullptr;
    return CreatePictureFromDib(dib.data(), &picture) ? picture : nullptr;
}

void Export(benchmark::State& state, const char* name, int quality)
{
    ZELPICTURE* picture = MakePicture();
    char folder[] = "/tmp/nr_export_benchXXXXXX";
    if (!picture || !mkdtemp(folder)) {
        state.SkipWithError("no picture or folder");
        return;
    }
    std::string path = std::string(folder) + "/" + name;
    std::wstring wide(path.begin(), path.end());
    for (auto _ : state)
        if (ExportPictureToFileQ(L"NocterraNR", picture, wide.c_str(), quality) != 1)
            state.SkipWithError("export failed");
    unlink(path.c_str());
    rmdir(folder);
    DestroyPicture(picture);
}

void BM_ExportJpeg100(benchmark::State& state)
{
    Export(state, "out.jpg", 100);
}
void BM_ExportTiff(benchmark::State& state)
{
    Export(state, "out.tiff", 100);
}

BENCHMARK(BM_ExportJpeg100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTiff)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
