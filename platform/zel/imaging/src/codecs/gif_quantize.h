// Reduces a colour picture to a table of at most 256 colours for GIF writing.
#pragma once

#include <stddef.h>

#include <vector>

#include "win/types.h"

namespace zel {

struct CQuantized {
    std::vector<BYTE> table;   // R, G, B per entry
    std::vector<BYTE> indices; // one per pixel
};

// `r`, `g`, `b` hold `count` pixels. False when memory is short.
bool QuantizeColours(const BYTE* r, const BYTE* g, const BYTE* b, size_t count, size_t maxColours,
                     CQuantized& out);

} // namespace zel
