// Progress reports and the workers' threshold meter.
#include "progress.h"

int32_t UfxReportProgress(const UfxProgress* progress, int32_t percent)
{
    if (progress->callback && progress->callback(percent, 0, progress->user) != 0)
        return UFX_ERR_CANCELLED;
    return UFX_OK;
}

void UfxStartMeter(UfxProgressMeter* meter, const UfxProgress* progress)
{
    meter->threshold = progress->base + 5;
}

int32_t UfxAdvanceMeter(UfxProgressMeter* meter, const UfxProgress* progress, int32_t finishedUnits,
                        int32_t totalUnits)
{
    // With no units at all, the division below would be by zero, so nothing is reported.
    if (totalUnits <= 0)
        return UFX_OK;
    const int64_t percent =
        progress->base + static_cast<int64_t>(finishedUnits) * progress->span / totalUnits;
    if (percent < meter->threshold)
        return UFX_OK;
    // Only one threshold is passed per call: with base 10, span 40 and 8 of 8 units done, percent
    // is 50, yet a fresh meter reports 15.
    const int32_t reported = meter->threshold;
    meter->threshold += 5;
    return UfxReportProgress(progress, reported);
}
