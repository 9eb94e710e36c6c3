// Unit counting, progress and stopping of the stages that report from a worker.
#include "worker_progress.h"

#include "engine.h"

int32_t UfxFinishUnit(UfxEngine* engine, int32_t workerNumber, UfxProgressMeter* meter,
                      const UfxProgress* progress, int32_t totalUnits)
{
    // The other worker's count may lag by a unit, which only delays a report.
    if (workerNumber == 1) {
        const int32_t done = engine->workerProgress[0].fetch_add(1) + 1 + engine->workerProgress[1].load();
        if (UfxAdvanceMeter(meter, progress, done, totalUnits) != UFX_OK)
            return UFX_ERR_CANCELLED;
        return engine->workerResults[1].load();
    }
    engine->workerProgress[1].fetch_add(1);
    return engine->workerResults[0].load();
}

int32_t UfxHalvingsTo(int32_t size, int32_t limit)
{
    int32_t n = 0;
    while ((size >> n) > limit)
        ++n;
    return n;
}
