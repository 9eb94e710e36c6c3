// The five exported functions of libumbrafix.so: version, default parameters, engine
// creation and destruction, and the enhancement call.
#include <new>
#include <string.h>

#include "umbrafix.h"

#include "engine.h"
#include "memory.h"
#include "pipeline.h"
#include "threads.h"

namespace {

// Creates and destroys the engine record with its tables, and answers version and
// default-parameter queries; the enhancement call goes straight on to RunEnhancement. UFX_Init
// allocates the record first and its tables after it, all from the same pool, and publishes the
// handle once everything exists. ReleaseEngine serves both a failed UFX_Init and UFX_Uninit, so it
// has to cope with a half-built record.
const UfxVersion kVersion = {1, 0, 0, 66, "1.0.0.66", "12/10/2012",
                             "umbrafix multi-frame noise reduction, Vantrel"};

// Gives back every table and block that exists, then the record.
void ReleaseEngine(UfxEngine* engine)
{
    for (int i = 0; i < 2; ++i) {
        if (engine->workerThreads[i])
            UfxCloseHandle(engine->workerThreads[i]);
        if (engine->workerEvents[i])
            UfxCloseHandle(engine->workerEvents[i]);
    }
    // Copied out of the record because the record itself is freed last, through this same pool.
    UfxMemPool* pool = engine->pool;
    void* blocks[] = {engine->classTables,  engine->weightIndexTables,  engine->reciprocals,
                      engine->histogram,    engine->vectorBlock,        engine->classTables2,
                      engine->weightIndexTables2, engine->reciprocals2, engine->histogram2};
    for (void* block : blocks)
        UfxFree(pool, block);
    UfxFree(pool, engine);
}

// The result goes into the field even when it is null, so after a failure ReleaseEngine sees which
// tables exist.
template <typename T> bool AllocTable(UfxMemPool* pool, T** field, int32_t entries)
{
    *field = static_cast<T*>(UfxAlloc(pool, sizeof(T) * static_cast<size_t>(entries)));
    return *field != nullptr;
}

} // namespace

extern "C" {

UFX_API void UFX_GetVersion(UfxVersion* out)
{
    if (out)
        *out = kVersion;
}

UFX_API int32_t UFX_GetDefaultParam(UfxParam* out)
{
    if (!out)
        return UFX_ERR_INVALID_ARG;
    memset(out, 0, sizeof(*out));
    out->referenceIndex = -10;
    out->level = 7;
    out->sharpen = 0;
    return UFX_OK;
}

UFX_API int32_t UFX_Init(UfxMemPool* pool, UfxEngine** outEngine)
{
    if (!outEngine)
        return UFX_ERR_INVALID_ARG;
    void* memory = UfxAlloc(pool, sizeof(UfxEngine));
    if (!memory)
        return UFX_ERR_NO_MEMORY;
    // The empty parentheses zero the whole record. Without that, a failed allocation below would
    // leave ReleaseEngine with garbage in the fields not yet reached.
    UfxEngine* engine = new (memory) UfxEngine();
    engine->tag = kUfxEngineTag;
    engine->pool = pool;

    // The chain stops at the first failure; later tables stay null.
    bool ok = AllocTable(pool, &engine->classTables, kUfxClassEntries) &&
              AllocTable(pool, &engine->weightIndexTables, kUfxWeightIndexEntries) &&
              AllocTable(pool, &engine->reciprocals, kUfxReciprocalEntries) &&
              AllocTable(pool, &engine->histogram, kUfxHistogramEntries);
    if (ok) {
        engine->vectorBlock = static_cast<int32_t*>(UfxAlloc(pool, kUfxVectorBlockBytes));
        ok = engine->vectorBlock != nullptr;
    }
    if (ok) {
        for (int k = 0; k < UFX_MAX_FRAMES; ++k) {
            // Offsets count int32_t entries: frame 2 has its tile vectors at 256 and its global
            // pair at 6 * 128 + 4 = 772.
            engine->tileVectors[k] = engine->vectorBlock + k * kUfxTileVectorEntries;
            engine->globalVectors[k] = engine->vectorBlock + UFX_MAX_FRAMES * kUfxTileVectorEntries + 2 * k;
        }
        // Entry i is 2^22 / i rounded down: i = 3 gives 1398101. The loop starts at 1 to avoid
        // dividing by zero, and entry 0 then repeats entry 1.
        for (int32_t i = 1; i < kUfxReciprocalEntries; ++i)
            engine->reciprocals[i] = static_cast<int32_t>(0x400000u / static_cast<uint32_t>(i));
        engine->reciprocals[0] = engine->reciprocals[1];
        ok = AllocTable(pool, &engine->classTables2, kUfxClassEntries) &&
             AllocTable(pool, &engine->weightIndexTables2, kUfxWeightIndexEntries) &&
             AllocTable(pool, &engine->reciprocals2, kUfxReciprocalEntries) &&
             AllocTable(pool, &engine->histogram2, kUfxHistogramEntries);
    }
    if (!ok) {
        ReleaseEngine(engine);
        return UFX_ERR_NO_MEMORY;
    }
    // Has to wait for the check above, because reciprocals2 may be null before it. From here both
    // workers' tables hold the same values.
    UfxCopy(engine->reciprocals2, engine->reciprocals, sizeof(int32_t) * kUfxReciprocalEntries);
    engine->dropLeastSharp = 1;
    *outEngine = engine;
    return UFX_OK;
}

UFX_API int32_t UFX_Uninit(UfxEngine** engine)
{
    if (!engine || !*engine)
        return UFX_OK;
    UfxEngine* e = *engine;
    // The tag is read from the record itself, so the handle must still point to readable memory.
    if (e->tag != kUfxEngineTag)
        return UFX_ERR_INVALID_ARG;
    // Destroying an engine under a running call would free what its workers use.
    if (e->busy.load() != 0)
        return UFX_ERR_INVALID_ARG;
    e->tag = 0;
    ReleaseEngine(e);
    *engine = nullptr;
    return UFX_OK;
}

UFX_API int32_t UFX_Enhancement(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output,
                                UfxParam* param, UfxProgressCallback progress, int32_t user)
{
    return RunEnhancement(engine, frames, output, param, progress, user);
}

} // extern "C"
