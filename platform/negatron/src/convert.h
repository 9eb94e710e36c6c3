// One development pass: output rectangle, develop, turn, into a new bottom-up BGR24 buffer.
#pragma once

#include "state.h"
#include "turn.h"

namespace negatron {

struct OutputRect {
    int left, top, right, bottom; // in the box
};

// The rectangle a pass renders: the set one clamped to the box, or the whole box (without a
// set rectangle, or (0, 0, w, h) with a turn); false when it is empty.
bool ResolveOutputRect(const IspState& state, const Turn& turn, OutputRect* rect);

// ISP_OK with state->output filled, or an ISP_E_ code (nothing kept).
int ConvertPicture(IspState* state);

} // namespace negatron
