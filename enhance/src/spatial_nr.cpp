// Spatial noise reduction: stage driver, the two workers and the band routine of every layout.
//
// A band reads up to `context` rows beyond its own on each side. Within one worker the rows
// above were already corrected by its previous band. Across the split row the other worker
// writes them while they would be read, so the rows each side of the split are copied before
// the workers start and both workers read the other's rows only from that copy: the result
// does not depend on how the workers' progress interleaves.
#include "spatial_nr.h"

#include "engine.h"
#include "formats.h"
#include "memory.h"
#include "skin_mask.h"
#include "spatial_nr_levels.h"
#include "threads.h"
#include "worker_progress.h"

namespace {

constexpr int32_t kMaxContext = 16;
constexpr int32_t kMaxBandRows = kUfxNrBandRows + 2 * kMaxContext;

// One channel of a job: sample x of channel row v sits at byte offset + x * step of job row
// rowScale x v; with rowScale 2 (packed chroma) its result also goes to the job row below.
struct ChannelSpec {
    int32_t offset;
    int32_t step;
    int32_t width;
    int32_t rowScale;
    bool chroma;
    bool masked;
};

// One plane walked band by band. Job row v is physical row v x pitchFactor: 4:2:2 chroma of
// the planar and semi-planar formats is filtered on its even rows, then the odd rows copy them.
struct Job {
    int32_t plane;
    int32_t rows;
    int32_t pitchFactor;
    int32_t physicalRows;
    int32_t split; // first job row of the second worker
    int32_t units; // progress units per band
    int32_t channelCount;
    ChannelSpec channels[3];
    // Job rows [snapshotFirst, snapshotEnd) as they were before the workers started.
    uint8_t* snapshot;
    int32_t snapshotFirst;
    int32_t snapshotEnd;
    size_t rowBytes;
};

struct Shared {
    UfxEngine* engine;
    UfxImage* target;
    int32_t levels;
    int32_t context;
    Job jobs[3];
    int32_t jobCount;
    const UfxSkinMask* mask;
    const UfxProgress* progress;
    UfxValidRegion region;
    int32_t totalUnits;
};

struct WorkerArgs {
    const Shared* shared;
    int32_t worker; // 0 or 1
    UfxNrTables* tables;
    uint8_t* scratch;
};

int32_t CeilDiv(int32_t a, int32_t b)
{
    return (a + b - 1) / b;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

int32_t PlanJobs(uint32_t format, int32_t w, int32_t h, Job* jobs)
{
    const int32_t split = NrSplitRow(h);
    const bool sub = UfxIsVerticallySubsampled(format);
    // Chroma of the planar and semi-planar formats: h / 2 job rows either way.
    auto chromaJob = [&](int32_t plane, int32_t units) {
        Job j = {};
        j.plane = plane;
        j.rows = h / 2;
        j.pitchFactor = sub ? 1 : 2;
        j.physicalRows = sub ? h / 2 : h;
        j.split = split / 2;
        j.units = units;
        return j;
    };
    Job luma = {};
    luma.plane = 0;
    luma.rows = h;
    luma.pitchFactor = 1;
    luma.physicalRows = h;
    luma.split = split;
    if (UfxIsPacked(format)) {
        const bool uyvy = format == UFX_FMT_UYVY;
        luma.units = 1;
        luma.channelCount = 3;
        luma.channels[0] = {uyvy ? 1 : 0, 2, w, 1, false, true};
        luma.channels[1] = {uyvy ? 0 : 1, 4, w / 2, 2, true, false};
        luma.channels[2] = {uyvy ? 2 : 3, 4, w / 2, 2, true, false};
        jobs[0] = luma;
        return 1;
    }
    luma.channelCount = 1;
    luma.channels[0] = {0, 1, w, 1, false, false};
    if (UfxIsPlanar(format)) {
        luma.units = 2;
        jobs[0] = luma;
        for (int32_t p = 1; p <= 2; ++p) {
            jobs[p] = chromaJob(p, 1);
            jobs[p].channelCount = 1;
            jobs[p].channels[0] = {0, 1, w / 2, 1, true, false};
        }
        return 3;
    }
    luma.units = 1;
    jobs[0] = luma;
    jobs[1] = chromaJob(1, 1);
    jobs[1].channelCount = 2;
    jobs[1].channels[0] = {0, 2, w / 2, 1, true, false};
    jobs[1].channels[1] = {1, 2, w / 2, 1, true, false};
    return 2;
}

// Job rows [first, end) of a worker.
void RangeOf(const Job& job, int32_t worker, int32_t* first, int32_t* end)
{
    const int32_t split = job.split < job.rows ? job.split : job.rows;
    *first = worker == 0 ? 0 : split;
    *end = worker == 0 ? split : job.rows;
}

int32_t UnitsOf(const Job& job)
{
    int32_t bands = 0;
    for (int32_t worker = 0; worker < 2; ++worker) {
        int32_t first = 0, end = 0;
        RangeOf(job, worker, &first, &end);
        if (end > first)
            bands += CeilDiv(end - first, kUfxNrBandRows);
    }
    return bands * job.units;
}

uint8_t* JobRow(const UfxImage* target, const Job& job, int32_t y)
{
    return target->planes[job.plane] + static_cast<ptrdiff_t>(y) * job.pitchFactor * target->pitches[job.plane];
}

size_t ScratchBytes(const Shared& s)
{
    size_t bytes = 0;
    for (int32_t j = 0; j < s.jobCount; ++j) {
        const Job& job = s.jobs[j];
        const int32_t rows = job.rows < kUfxNrBandRows + 2 * s.context ? job.rows : kUfxNrBandRows + 2 * s.context;
        for (int32_t c = 0; c < job.channelCount; ++c) {
            const ChannelSpec& ch = job.channels[c];
            const size_t need = NrChannelScratchBytes(ch.width, CeilDiv(rows, ch.rowScale) + 1, s.levels);
            bytes = need > bytes ? need : bytes;
        }
    }
    return bytes;
}

// Band [r0, r0 + c) of the job, own rows of a worker whose range is [first, end).
void ProcessBand(const WorkerArgs& wa, const Job& job, int32_t first, int32_t end, int32_t r0, int32_t c)
{
    const Shared& s = *wa.shared;
    const int32_t p0 = r0 - s.context > 0 ? r0 - s.context : 0;
    const int32_t p1 = r0 + c + s.context < job.rows ? r0 + c + s.context : job.rows;
    const uint8_t* read[kMaxBandRows];
    for (int32_t y = p0; y < p1; ++y) {
        const bool own = y >= first && y < end;
        read[y - p0] = own ? JobRow(s.target, job, y)
                           : job.snapshot + static_cast<ptrdiff_t>(y - job.snapshotFirst) * job.rowBytes;
    }
    for (int32_t k = 0; k < job.channelCount; ++k) {
        const ChannelSpec& spec = job.channels[k];
        const int32_t rs = spec.rowScale;
        // p0 and r0 are even, so whole channel rows start there.
        const int32_t cp0 = p0 / rs;
        const int32_t count = CeilDiv(p1, rs) - cp0;
        const uint8_t* chRead[kMaxBandRows];
        uint8_t* chWrite[kMaxBandRows];
        uint8_t* chWrite2[kMaxBandRows];
        const int32_t ownFirst = r0 / rs - cp0;
        const int32_t ownEnd = CeilDiv(r0 + c, rs) - cp0;
        for (int32_t v = 0; v < count; ++v) {
            const int32_t y = rs * (cp0 + v);
            chRead[v] = read[y - p0];
            chWrite[v] = v >= ownFirst && v < ownEnd ? JobRow(s.target, job, y) : nullptr;
            chWrite2[v] = rs == 2 && chWrite[v] && y + 1 < r0 + c ? JobRow(s.target, job, y + 1) : nullptr;
        }
        const int32_t shift = spec.chroma ? 1 : 0;
        UfxNrChannel ch = {};
        ch.readRows = chRead;
        ch.writeRows = chWrite;
        ch.writeRows2 = rs == 2 ? chWrite2 : nullptr;
        ch.rowCount = count;
        ch.width = spec.width;
        ch.offset = spec.offset;
        ch.step = spec.step;
        ch.ownFirst = ownFirst;
        ch.ownEnd = ownEnd;
        ch.inside = spec.chroma ? wa.tables->chromaInside : wa.tables->lumaInside;
        ch.outside = spec.chroma ? wa.tables->chromaOutside : wa.tables->lumaOutside;
        ch.zone.left = s.region.left >> shift;
        ch.zone.right = s.region.right >> shift;
        ch.zone.top = Clamp((s.region.top >> shift) - cp0, 0, count);
        ch.zone.bottom = Clamp((s.region.bottom >> shift) - cp0, 0, count);
        ch.mask = spec.masked ? s.mask : nullptr;
        ch.maskRow0 = p0;
        FilterChannel(&ch, s.levels, wa.tables->reciprocals, wa.scratch);
    }
    if (job.pitchFactor == 2) {
        const ptrdiff_t pitch = s.target->pitches[job.plane];
        for (int32_t v = r0; v < r0 + c; ++v) {
            if (2 * v + 1 < job.physicalRows)
                UfxCopy(JobRow(s.target, job, v) + pitch, JobRow(s.target, job, v), job.rowBytes);
        }
    }
}

int32_t SpatialNrWorker(void* argument)
{
    const WorkerArgs& wa = *static_cast<const WorkerArgs*>(argument);
    const Shared& s = *wa.shared;
    UfxProgressMeter meter;
    UfxStartMeter(&meter, s.progress);
    for (int32_t j = 0; j < s.jobCount; ++j) {
        const Job& job = s.jobs[j];
        int32_t first = 0, end = 0;
        RangeOf(job, wa.worker, &first, &end);
        // 12 MP planar 4:2:0 with two workers: 90 ms for the stage, 6.2 times the time to copy
        // a six-frame burst once (bench_umbrafix_floor, BM_SpatialNoiseReduction).
        for (int32_t r0 = first; r0 < end; r0 += kUfxNrBandRows) {
            const int32_t c = end - r0 < kUfxNrBandRows ? end - r0 : kUfxNrBandRows;
            ProcessBand(wa, job, first, end, r0, c);
            for (int32_t u = 0; u < job.units; ++u) {
                const int32_t result = UfxFinishUnit(s.engine, wa.worker + 1, &meter, s.progress, s.totalUnits);
                if (result != UFX_OK)
                    return result;
            }
        }
    }
    return UFX_OK;
}

} // namespace

int32_t NrSplitRow(int32_t height)
{
    return CeilDiv(height / 2, kUfxNrBandRows) * kUfxNrBandRows;
}

int32_t NrTotalUnits(uint32_t format, int32_t height)
{
    Job jobs[3];
    const int32_t count = PlanJobs(format, 2, height, jobs);
    int32_t total = 0;
    for (int32_t j = 0; j < count; ++j)
        total += UnitsOf(jobs[j]);
    return total;
}

int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region)
{
    const uint32_t format = target->format;
    if (!UfxIsKnownFormat(format))
        return UFX_ERR_UNSUPPORTED_FORMAT;
    const int32_t w = target->width, h = target->height;
    UfxMemPool* pool = engine->pool;
    Shared s = {};
    s.engine = engine;
    s.target = target;
    s.levels = NrLevelCount(w, h);
    s.context = 2 << s.levels;
    s.jobCount = PlanJobs(format, w, h, s.jobs);
    s.progress = progress;
    s.region = region;
    for (int32_t j = 0; j < s.jobCount; ++j)
        s.totalUnits += UnitsOf(s.jobs[j]);

    const size_t scratchBytes = ScratchBytes(s);
    size_t snapshotBytes = 0;
    for (int32_t j = 0; j < s.jobCount; ++j) {
        Job& job = s.jobs[j];
        job.rowBytes = UfxPlaneRowBytes(format, job.plane, w);
        if (job.split > 0 && job.split < job.rows) {
            job.snapshotFirst = job.split - s.context > 0 ? job.split - s.context : 0;
            job.snapshotEnd = job.split + s.context < job.rows ? job.split + s.context : job.rows;
            snapshotBytes += job.rowBytes * static_cast<size_t>(job.snapshotEnd - job.snapshotFirst);
        }
    }

    UfxNrTables* tables[2] = {};
    uint8_t* scratch[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        scratch[i] = static_cast<uint8_t*>(UfxAlloc(pool, scratchBytes));
        tables[i] = static_cast<UfxNrTables*>(UfxAlloc(pool, sizeof(UfxNrTables)));
        if (i == 0 && tables[0])
            FillNrTables(tables[0], lumaFilter, chromaFilter);
        if (i == 1 && tables[0] && tables[1])
            UfxCopy(tables[1], tables[0], sizeof(UfxNrTables));
    }
    uint8_t* snapshots = snapshotBytes ? static_cast<uint8_t*>(UfxAlloc(pool, snapshotBytes)) : nullptr;
    int32_t result = scratch[0] && scratch[1] && tables[0] && tables[1] && (snapshots || !snapshotBytes)
                         ? UFX_OK
                         : UFX_ERR_NO_MEMORY;
    UfxSkinMask mask = {};
    if (result == UFX_OK && UfxIsPacked(format)) {
        result = BuildSkinMask(engine, target, &mask);
        s.mask = &mask;
    }
    if (result == UFX_OK) {
        uint8_t* at = snapshots;
        for (int32_t j = 0; j < s.jobCount; ++j) {
            Job& job = s.jobs[j];
            job.snapshot = at;
            for (int32_t y = job.snapshotFirst; y < job.snapshotEnd; ++y, at += job.rowBytes)
                UfxCopy(at, JobRow(target, job, y), job.rowBytes);
        }
        WorkerArgs args[2] = {{&s, 0, tables[0], scratch[0]}, {&s, 1, tables[1], scratch[1]}};
        result = UfxRunWorkers(engine, SpatialNrWorker, &args[0], &args[1]);
    }
    FreeSkinMask(engine, &mask);
    UfxFree(pool, snapshots);
    for (int32_t i = 1; i >= 0; --i) {
        UfxFree(pool, tables[i]);
        UfxFree(pool, scratch[i]);
    }
    return result;
}
