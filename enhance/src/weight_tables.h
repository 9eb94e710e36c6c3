// Fusion weight tables: a block's sampled difference sum is looked up, never computed, into a
// weight class 0..8 (weight 2^class against the reference's 256).
#pragma once

#include <stdint.h>

struct UfxEngine;

// Offsets of the chroma halves inside classTables and weightIndexTables.
constexpr int32_t kUfxClassTableEntries = 1000;
constexpr int32_t kUfxWeightTableEntries = 6400;
// The reference frame's weight: class 8.
constexpr int32_t kUfxReferenceWeight = 256;

// One class table (1000 entries, indexed by a squared mean difference) and the weight-index
// table built from it (6400 entries, indexed by a difference sum of 25 luma or 9 chroma
// samples). Floating point lives here only.
void BuildWeightTable(int32_t* classTable, float strength, int32_t* weightTable, bool luma);
// Both halves of both table sets from engine->lumaStrength and chromaStrength.
void BuildWeightTables(UfxEngine* engine);
