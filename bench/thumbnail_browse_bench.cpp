// The photo browser's thumbnails over a folder of camera-sized JPEGs: the first browse decodes
// every photo to 160 x 120 (the thumbnail decoder: an embedded thumbnail of the frame's shape
// when there is one, else the picture fitted with DCT scaling) on one thread, and on the
// reader's decoders (NOCTERRA_THUMB_THREADS of them, else one per core) taken back in order
// as the reader does; the first screen is the first 48 of them, and the second browse reads
// every thumbnail back from the metadata cache the first one filled (in-process, SQLite's
// pages warm). The folder is NOCTERRA_THUMB_FOLDER (tools/bench --thumbnails makes distinct
// photos and times vipsthumbnail and ImageMagick on the same files with as many threads).
// These time the decoders alone, not the program (bench/second_start.sh times it from exec to
// its last thumbnail); the CPU column counts every thread of the process, the decoders' too.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/db_connection.h"
#include "browser/db_file_op.h"
#include "browser/image_load_tools.h"
#include "browser/thumb_decoders.h"
#include "core/gv_photo_helper.h"

namespace fs = std::filesystem;
using Galvane3::IGVImage2;

namespace {

// The folder's JPEGs in name order; empty without the variable or the folder.
const std::vector<std::wstring>& Photos()
{
    static const std::vector<std::wstring> photos = [] {
        std::vector<std::wstring> found;
        const char* folder = getenv("NOCTERRA_THUMB_FOLDER");
        std::error_code error;
        if (!folder || !fs::is_directory(folder, error))
            return found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".jpg")
                found.push_back(entry.path().wstring());
        std::sort(found.begin(), found.end());
        return found;
    }();
    return photos;
}

const SIZE kWanted{THUMB_WIDTH, THUMB_HEIGHT};

// Decodes photos [0, count) with `decode`; false at the first failure.
template <class F> bool DecodeAll(size_t count, F&& decode)
{
    for (size_t i = 0; i < count; ++i) {
        CGVAutoPtr<IGVImage2> image;
        if (FAILED(decode(Photos()[i].c_str(), &image)) || !image)
            return false;
        benchmark::DoNotOptimize(image.Get());
    }
    return true;
}

void PerPhoto(benchmark::State& state, size_t count)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    // Milliseconds per photo (printed with the unit "s" by the library).
    state.counters["ms_per_photo"] =
        benchmark::Counter(static_cast<double>(count) / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Decode(benchmark::State& state, size_t count, bool embedded)
{
    if (Photos().empty()) {
        state.SkipWithError("NOCTERRA_THUMB_FOLDER names no folder of JPEGs");
        return;
    }
    count = std::min(count, Photos().size());
    CImageLoadTools tools;
    for (auto _ : state) {
        bool ok = DecodeAll(count, [&](const wchar_t* path, IGVImage2** out) {
            if (embedded)
                return tools.LoadThumbnail(path, out, nullptr, nullptr, &kWanted);
            // The whole picture fitted, as before the embedded thumbnail was taken.
            CGVImageBufferHolder buffer;
            LONG size[2] = {kWanted.cx, kWanted.cy};
            HRESULT hr = Galvane3::CGVPhotoHelper::LoadPicture(path, size, GVIMAGE_TYPE_FILE, *buffer,
                                                               nullptr, nullptr);
            if (FAILED(hr))
                return hr;
            CGVAutoPtr<CGVImage> image = new CGVImage();
            if (FAILED(image->SetData(GVIMAGE_TYPE_FILE, *buffer)))
                return E_FAIL;
            return image->QueryInterface(Galvane3::IID_IGVImage2, reinterpret_cast<void**>(out));
        });
        if (!ok) {
            state.SkipWithError("a photo did not decode");
            return;
        }
    }
    PerPhoto(state, count);
}

// The decoder as the reader runs it (embedded thumbnail of the frame's shape first).
void BM_FirstScreen(benchmark::State& state)
{
    Decode(state, 48, true);
}
void BM_FirstBrowse(benchmark::State& state)
{
    Decode(state, SIZE_MAX, true);
}
// The whole picture fitted for every photo.
void BM_FirstBrowseFittedOnly(benchmark::State& state)
{
    Decode(state, SIZE_MAX, false);
}

// A fresh cache file in a temporary folder, removed with the object.
class CTempCache {
public:
    CTempCache()
    {
        char pattern[] = "/tmp/thumb-cache-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        m_cache = new CDBConnection();
        if (FAILED(m_cache->Init((m_dir.wstring() + L"/").c_str())))
            m_cache = nullptr;
    }
    ~CTempCache()
    {
        if (m_cache)
            m_cache->ReleaseConnection();
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }
    Galvane3::IGVSQConnection* Get() const { return m_cache ? m_cache->GetConnection() : nullptr; }

private:
    fs::path m_dir;
    CGVAutoPtr<CDBConnection> m_cache;
};

// The first browse on the decoders: photos handed over in order, up to two per decoder ahead
// of the one taken back, as the reader does.
void BM_FirstBrowseDecoders(benchmark::State& state)
{
    if (Photos().empty()) {
        state.SkipWithError("NOCTERRA_THUMB_FOLDER names no folder of JPEGs");
        return;
    }
    const char* wanted = getenv("NOCTERRA_THUMB_THREADS");
    const int threads = wanted ? atoi(wanted) : 0;
    CImageLoadTools tools;
    for (auto _ : state) {
        CThumbDecoders decoders(&tools, nullptr, nullptr, threads);
        const size_t ahead = 2 * static_cast<size_t>(decoders.GetThreadCount());
        std::deque<std::shared_ptr<CThumbDecoders::CJob>> begun;
        size_t next = 0;
        bool ok = true;
        while (ok && (next < Photos().size() || !begun.empty())) {
            while (next < Photos().size() && begun.size() <= ahead)
                begun.push_back(decoders.Submit(Photos()[next++].c_str()));
            CGVAutoPtr<IGVImage2> image;
            ok = begun.front() && SUCCEEDED(decoders.Wait(*begun.front(), &image)) && image;
            begun.pop_front();
        }
        if (!ok) {
            state.SkipWithError("a photo did not decode");
            return;
        }
        state.counters["threads"] = decoders.GetThreadCount();
    }
    PerPhoto(state, Photos().size());
}

// The rows the first browse hands the cache writer: listing facts, frame and thumbnail.
bool MakeRows(CDBFileInfoList& rows)
{
    CImageLoadTools tools;
    for (const std::wstring& path : Photos()) {
        tagDB_FILE_INFO row;
        row.strFilePath = path.c_str();
        row.ullFileSize = fs::file_size(path);
        row.nFrameWidth = 4000;
        row.nFrameHeight = 3000;
        if (FAILED(tools.LoadThumbnail(path.c_str(), &row.pThumbnail, nullptr, nullptr, &kWanted)))
            return false;
        rows.push_back(std::move(row));
    }
    return true;
}

// The cache writer's share of the first browse (its own thread): the rows in batches of 64.
void BM_CacheWrite(benchmark::State& state)
{
    CDBFileInfoList rows;
    if (Photos().empty() || !MakeRows(rows)) {
        state.SkipWithError("NOCTERRA_THUMB_FOLDER names no folder of JPEGs that decode");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<CTempCache>();
        state.ResumeTiming();
        for (size_t at = 0; at < rows.size(); at += 64) {
            CDBFileInfoList batch(rows.begin() + static_cast<long>(at),
                                  rows.begin() + static_cast<long>(std::min(at + 64, rows.size())));
            if (!cache->Get() || FAILED(CDBFileOP::BatchInsertFileInfo(cache->Get(), batch))) {
                state.SkipWithError("the rows were not written");
                return;
            }
        }
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    PerPhoto(state, rows.size());
}

// Every photo's row read back, thumbnail included, from a cache filled with the first
// browse's thumbnails (what the reader does for each photo on a second browse).
void BM_SecondBrowse(benchmark::State& state)
{
    CDBFileInfoList rows;
    if (Photos().empty() || !MakeRows(rows)) {
        state.SkipWithError("NOCTERRA_THUMB_FOLDER names no folder of JPEGs that decode");
        return;
    }
    CTempCache cache;
    if (!cache.Get() || FAILED(CDBFileOP::BatchInsertFileInfo(cache.Get(), rows))) {
        state.SkipWithError("the cache could not be filled");
        return;
    }
    rows.clear();
    for (auto _ : state) {
        for (const std::wstring& path : Photos()) {
            tagDB_FILE_INFO row;
            if (CDBFileOP::GetFileInfo(cache.Get(), path.c_str(), &row) != S_OK || !row.pThumbnail) {
                state.SkipWithError("a row did not read back");
                return;
            }
            benchmark::DoNotOptimize(row.pThumbnail.Get());
        }
    }
    PerPhoto(state, Photos().size());
}

BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_FirstBrowse)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_FirstBrowseFittedOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_FirstBrowseDecoders)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SecondBrowse)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
