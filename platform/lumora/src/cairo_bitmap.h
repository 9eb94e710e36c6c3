// Copies a cairo image surface (ARGB32) into a LumBitmap; shared by the decoder and the renderer.
#pragma once

#include <cairo.h>

#include "lumora/controls.h"

namespace PubLumora {

void LumBitmapFromSurface(cairo_surface_t* surface, LumBitmap* out);

}  // namespace PubLumora
