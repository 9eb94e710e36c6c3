// Enhancement pipeline driver. Stages run one after another on the caller's thread, each
// parallel stage waiting for its two workers before the next begins.
#include "pipeline.h"

#include <algorithm>

#include "chroma_order.h"
#include "engine.h"
#include "formats.h"
#include "level0_copy.h"
#include "progress.h"
#include "reference_choice.h"
#include "stages.h"
#include "validate.h"

namespace {

// Indexed by level, 0 to 10; level 7 gives 140.
constexpr int32_t kStrengths[11] = {0, 20, 30, 40, 50, 70, 100, 140, 190, 250, 320};

struct CallParams {
    int32_t referenceIndex;
    int32_t level;
    int32_t sharpen;
};

CallParams ClampParams(const UfxParam* param, int32_t count)
{
    // Without a parameter record the negative index asks for an automatic reference, at level 7
    // and without sharpening.
    CallParams p = {-10, 7, 0};
    if (param) {
        // Only the upper end is limited; a negative index must survive, because Enhance reads it
        // as a request for the sharpest frame.
        p.referenceIndex = std::min(param->referenceIndex, count - 1);
        p.level = std::clamp(param->level, 0, 10);
        p.sharpen = param->sharpen;
    }
    return p;
}

// Registration, fusion and finishing into `target`; the caller has validated the frames and
// chosen the reference.
int32_t MergeAndFinish(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, UfxParam* param,
                       const CallParams& params, int32_t requestedReference, int32_t referenceIndex,
                       UfxProgress* progress)
{
    if (UfxReportProgress(progress, 5) != UFX_OK)
        return UFX_ERR_CANCELLED;

    // Each stage reports within its own base and span: registration covers 5 to 30, fusion 30 to
    // 75 and noise reduction 75 to 100. Both fields must be set before the stage starts.
    progress->base = 5;
    progress->span = 25;
    // The index is passed by address, so registration can change the reference. The requested
    // index goes along separately, still negative when the choice was automatic.
    int32_t result = RegisterFrames(engine, frames, &referenceIndex, requestedReference, engine->globalVectors,
                                    engine->tileVectors, progress);
    if (result != UFX_OK)
        return result;
    if (param)
        param->referenceIndex = referenceIndex;

    // Looked up only after registration, since an index read earlier could be out of date. Without
    // an output the reference frame is itself the target and is overwritten.
    UfxImage* reference = frames->frames[referenceIndex];
    UfxImage* target = output ? output : reference;
    progress->base = 30;
    progress->span = 45;
    if (output)
        CopyMargins(reference, output);

    BuildWeightTables(engine);
    if (UfxIsPacked(engine->format))
        result = FusePacked(engine, frames, output, referenceIndex, referenceIndex, progress);
    else
        result = FusePlanar(engine, frames, output, referenceIndex, referenceIndex, progress);
    if (result != UFX_OK)
        return result;

    result = SmoothSeams(target->format, target->planes[0], target->width, target->height, target->pitches[0]);
    if (result != UFX_OK)
        return result;
    if (params.sharpen != 0) {
        result = SharpenLuma(engine->pool, target);
        if (result != UFX_OK)
            return result;
    }

    // Level 7 has strength 140, which gives a filter value of 40; level 5 has 70 and gives 20.
    const float lumaFilter = static_cast<float>(engine->lumaStrength * 20.0 / 70.0);
    const float chromaFilter = static_cast<float>(engine->chromaStrength * 20.0 / 70.0);
    progress->base = 75;
    progress->span = 25;
    UfxValidRegion region;
    ComputeValidRegion(target, referenceIndex, engine, engine->tileVectors, frames->count, &region);
    result = SpatialNoiseReduction(engine, target, lumaFilter, chromaFilter, progress, region);
    if (result != UFX_OK)
        return result;

    // The stages above work in the engine's chroma order, so the swap to the partner order comes
    // last. A failure before this point leaves the output unswapped.
    if (output && output->format != engine->format)
        SwapChromaOrder(output);
    return UfxReportProgress(progress, 100);
}

int32_t Enhance(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, UfxParam* param,
                UfxProgressCallback callback, int32_t user)
{
    int32_t result = ValidateFrames(engine, frames, output);
    if (result != UFX_OK)
        return result;
    const int32_t count = frames->count;
    UfxProgress progress = {callback, user, 0, 0};
    // A sixteenth of the shorter side, rounded down to a multiple of 4: 4000 x 3000 gives 187,
    // then 184.
    engine->motionLimit = (std::min(engine->width, engine->height) >> 4) & ~3;
    // The engine outlives a call, so the flags of every slot are rewritten, including those beyond
    // this call's frame count.
    for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k)
        engine->usable[k] = k < count ? 1 : 0;

    const CallParams params = ClampParams(param, count);
    const int32_t requestedReference = params.referenceIndex;

    int32_t sharpest = 0;
    int32_t leastSharp = 0;
    // Runs even when the caller names a reference, because the least sharp index is needed in both
    // cases.
    result = SelectReferenceFrame(engine, frames, &sharpest, &leastSharp);
    if (result != UFX_OK)
        return result;
    int32_t referenceIndex;
    if (requestedReference < 0) {
        referenceIndex = sharpest;
        if (param)
            param->referenceIndex = referenceIndex;
        engine->leastSharpIndex = leastSharp;
    } else {
        referenceIndex = requestedReference;
        // The requested reference must not also be recorded as the least sharp frame, so a
        // neighbour takes that place: 3 becomes 2, and 0 becomes 1.
        if (leastSharp == referenceIndex)
            leastSharp = referenceIndex > 0 ? referenceIndex - 1 : 1;
        engine->leastSharpIndex = leastSharp;
    }
    engine->lumaStrength = UfxLevelStrength(params.level);
    engine->chromaStrength = UfxLevelStrength(params.level);

    // Level 0 skips registration and fusion. The chosen index has already been written to param,
    // and the progress callback is not called on this path.
    if (params.level == 0) {
        if (!output)
            return UFX_OK;
        if (output->format == engine->format)
            return CopyReference(frames->frames[referenceIndex], output);
        // A partner-format output gets the reference with its chroma pairs swapped, as every
        // other level gives it (a plain copy would refuse it and leave the output untouched).
        CopyImagePlanes(engine->format, frames->frames[referenceIndex], output);
        SwapChromaOrder(output);
        return UFX_OK;
    }
    return MergeAndFinish(engine, frames, output, param, params, requestedReference, referenceIndex, &progress);
}

} // namespace

int32_t UfxLevelStrength(int32_t level)
{
    // Out-of-range levels are clamped rather than rejected, so 12 gives 320.
    return kStrengths[std::clamp(level, 0, 10)];
}

int32_t RunEnhancement(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, UfxParam* param,
                       UfxProgressCallback callback, int32_t user)
{
    // The null tests must come first, because the tag is read through the engine pointer.
    if (!engine || !frames || engine->tag != kUfxEngineTag)
        return UFX_ERR_INVALID_ARG;
    int32_t idle = 0;
    // One call at a time per engine: a second caller does not wait but gets the same error code as
    // for a bad argument.
    if (!engine->busy.compare_exchange_strong(idle, 1))
        return UFX_ERR_INVALID_ARG;
    // Enhance has many early returns; keeping them inside it means the busy flag is cleared below
    // on failure as well. A return added between the two steps would leave the engine refusing
    // further calls.
    const int32_t result = Enhance(engine, frames, output, param, callback, user);
    engine->busy.store(0);
    return result;
}
