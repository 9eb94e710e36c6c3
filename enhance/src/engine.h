// The engine record behind the opaque UfxEngine handle, and the sizes of what UFX_Init takes.
// One engine serves one UFX_Enhancement call at a time; the per-call fields are rewritten by
// every call and nothing of one call is read by the next.
#pragma once

#include <atomic>
#include <stdint.h>

#include "umbrafix.h"

#include "threads.h"

constexpr int32_t kUfxEngineTag = 200;

constexpr int32_t kUfxClassEntries = 2000;        // luma and chroma weight-class tables
constexpr int32_t kUfxWeightIndexEntries = 12800; // luma and chroma weight-index tables
constexpr int32_t kUfxReciprocalEntries = 1542;
constexpr int32_t kUfxHistogramEntries = 256;
constexpr int32_t kUfxTileVectorEntries = 128;    // 64 (dx, dy) pairs, 8 x 8 grid row by row
constexpr size_t kUfxVectorBlockBytes = 6240;     // six tile-vector arrays, then six global pairs

struct UfxEngine {
    int32_t tag;
    UfxMemPool* pool; // null: the standard heap
    int32_t width;
    int32_t height;
    uint32_t format;
    int32_t lumaStrength;
    int32_t chromaStrength;
    // First worker's table set; the second worker reads the copies below.
    int32_t* classTables;
    int32_t* weightIndexTables;
    int32_t* reciprocals;
    int32_t* histogram;
    int32_t motionLimit;
    int32_t dropLeastSharp;
    int32_t leastSharpIndex;
    int32_t usable[UFX_MAX_FRAMES];
    int32_t* vectorBlock;
    int32_t* tileVectors[UFX_MAX_FRAMES];   // into vectorBlock
    int32_t* globalVectors[UFX_MAX_FRAMES]; // into vectorBlock
    int32_t sharpness[UFX_MAX_FRAMES];
    // Handles of the running stage; null between stages. Written only by the caller's thread.
    UfxHandle workerThreads[2];
    UfxHandle workerEvents[2];
    int32_t* classTables2;
    int32_t* weightIndexTables2;
    int32_t* reciprocals2;
    int32_t* histogram2;
    // Read by the other worker while its owner writes them.
    std::atomic<int32_t> workerProgress[2];
    std::atomic<int32_t> workerResults[2];
    // 1 while a UFX_Enhancement call runs: a second call on the same engine is refused.
    std::atomic<int32_t> busy;
};
