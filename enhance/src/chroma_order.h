// Last stage of a call whose output uses the partner semi-planar format: every stage before
// works in the frames' byte order, and this swaps the two bytes of each chroma pair.
#pragma once

#include "umbrafix.h"

// Swaps the pairs of the chroma plane of a 0x801..0x804 image in place (w/2 pairs per row,
// h/2 rows for 4:2:0, h rows for 4:2:2); other formats are left alone.
void SwapChromaOrder(UfxImage* output);
