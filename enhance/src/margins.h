// Right and bottom margins of the reference frame copied into a separate output before fusion:
// the columns and rows fusion leaves unfused (up to 5 at the right and bottom) keep the
// reference's pixels, whatever the output held before.
#pragma once

#include "umbrafix.h"

// Each image is stepped with its own pitches; only visible bytes are written (the output's
// row padding stays as it was). The picture is at least 9 rows high (the engine refuses
// smaller ones).
void CopyMargins(const UfxImage* reference, UfxImage* output);
