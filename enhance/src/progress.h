// Progress reporting: which part of 0..100 the running stage covers, fixed reports from the
// driver's thread, and the threshold meter with which a stage's first worker reports.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

struct UfxProgress {
    UfxProgressCallback callback;
    int32_t user;
    int32_t base; // percent where the running stage starts
    int32_t span; // percent the running stage covers
};

// Calls the callback (if any) with (percent, 0, user): UFX_ERR_CANCELLED on a nonzero answer.
int32_t UfxReportProgress(const UfxProgress* progress, int32_t percent);

// A worker's meter: it reports base + 5, base + 10, ... as the finished units of both workers
// reach them, at most one report per call of UfxAdvanceMeter.
struct UfxProgressMeter {
    int32_t threshold;
};
void UfxStartMeter(UfxProgressMeter* meter, const UfxProgress* progress);
// finishedUnits counts both workers. Answers UFX_ERR_CANCELLED when a report was refused.
int32_t UfxAdvanceMeter(UfxProgressMeter* meter, const UfxProgress* progress, int32_t finishedUnits,
                        int32_t totalUnits);
