// Weight-class and weight-index tables of temporal fusion, rebuilt by every fusing call.
#include "weight_tables.h"

#include <math.h>

#include "engine.h"
#include "memory.h"

namespace {

// Prepares two lookups that lead from a difference sum to a weight class. ClassOf cuts a falling
// exponential of the squared mean difference into classes 0 to 8, and the larger table maps each
// sum index through that result, so the class table has to be filled first. Luma takes the first
// half of each array and chroma the second; the finished arrays are then copied, so that both sets
// agree.
int32_t ClassOf(int32_t a)
{
    if (a > 240)
        return 8;
    if (a >= 121)
        return 7;
    if (a >= 59)
        return 6;
    if (a >= 26)
        return 5;
    if (a >= 14)
        return 4;
    if (a >= 7)
        return 3;
    if (a >= 4)
        return 2;
    if (a >= 2)
        return 1;
    return 0;
}

} // namespace

void BuildWeightTable(int32_t* classTable, float strength, int32_t* weightTable, bool luma)
{
    const double s = strength;
    for (int32_t m = 0; m < kUfxClassTableEntries; ++m) {
        // A strength of 0 merges nothing: only an exact match keeps the reference's weight.
        const double e = s > 0 ? exp(-m / s) : (m == 0 ? 1.0 : 0.0);
        classTable[m] = ClassOf(static_cast<int32_t>(e * 256.0 + 0.5));
    }
    // 41/1024 ~ 1/25 (luma window of 25 samples), 66/1024 ~ 1/15.5 (chroma).
    const int32_t scale = luma ? 41 : 66;
    for (int32_t k = 0; k < kUfxWeightTableEntries; ++k) {
        const int32_t d = (scale * k) >> 10;
        // The cap keeps large sums inside the class table. With luma strength 16, k = 100 gives d
        // = 4, m = 16 and exp(-1) x 256, about 94, hence class 6.
        const int32_t m = d * d < kUfxClassTableEntries - 1 ? d * d : kUfxClassTableEntries - 1;
        weightTable[k] = classTable[m];
    }
}

void BuildWeightTables(UfxEngine* engine)
{
    BuildWeightTable(engine->classTables, static_cast<float>(engine->lumaStrength), engine->weightIndexTables,
                     true);
    BuildWeightTable(engine->classTables + kUfxClassTableEntries, static_cast<float>(engine->chromaStrength),
                     engine->weightIndexTables + kUfxWeightTableEntries, false);
    UfxCopy(engine->classTables2, engine->classTables, kUfxClassEntries * sizeof(int32_t));
    UfxCopy(engine->weightIndexTables2, engine->weightIndexTables, kUfxWeightIndexEntries * sizeof(int32_t));
}
