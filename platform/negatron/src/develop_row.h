// One row of development: the three channel tables, then saturation about Rec.709 luma.
#pragma once

#include "develop_tables.h"

#include <cstdint>

namespace negatron {

struct RowDeveloper {
    DevelopTables tables;
    int saturationScale; // 256 + 256 * saturation / 100; 256 leaves colours alone
};

RowDeveloper MakeRowDeveloper(const DevelopParams& params, const WbGains& gains, bool fillLight);
// count BGR pixels from src to dst (may be the same).
void DevelopRow(const RowDeveloper& dev, const uint8_t* src, uint8_t* dst, int count);

} // namespace negatron
