// The end of one unit of work (a tile) in a stage whose first worker reports progress: both
// workers count their units, the first reports as the count of both passes its thresholds,
// and each stops when the other has ended with a nonzero result.
#pragma once

#include <stdint.h>

#include "progress.h"

struct UfxEngine;

// Counts the unit for worker 1 or 2 and answers UFX_ERR_CANCELLED (a refused report), the
// other worker's nonzero result, or 0 to go on.
int32_t UfxFinishUnit(UfxEngine* engine, int32_t workerNumber, UfxProgressMeter* meter,
                      const UfxProgress* progress, int32_t totalUnits);

// Halvings that bring `size` to `limit` or less.
int32_t UfxHalvingsTo(int32_t size, int32_t limit);
