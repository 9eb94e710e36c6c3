// Where a popup (a combo list, a menu) opens beside the control it belongs to.
#pragma once

#include "win/types.h"

namespace PubLumora {

// The corner of a popup of this size beside `anchor` (screen rectangles): below it at its
// left, or above it when the work area ends first, never over it; kept on the work area.
POINT LumPlaceBeside(const RECT& anchor, int width, int height);

} // namespace PubLumora
