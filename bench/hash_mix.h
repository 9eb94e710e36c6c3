// The integer hash behind the benchmarks' made-up noise and texture: the same bytes on every run.
#pragma once

#include <stdint.h>

namespace nrbench {

inline uint32_t Mix(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    return v ^ (v >> 16);
}

} // namespace nrbench
