// Bounds-checked little-endian reading over a file held in memory, for the in-house readers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win/types.h"

namespace zel {

// Assembles little-endian numbers byte by byte, so neither alignment nor host byte order matters.
// Has compares count with the space left after offset, which cannot wrap as offset + count could.
// A number that does not fit whole reads as 0. At makes no check: ask Has first.
class CByteReader {
public:
    CByteReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    size_t Size() const { return m_size; }
    bool Has(size_t offset, size_t count) const { return offset <= m_size && count <= m_size - offset; }
    uint8_t U8(size_t o) const { return Has(o, 1) ? m_data[o] : 0; }
    uint16_t U16(size_t o) const { return Has(o, 2) ? uint16_t(m_data[o] | (m_data[o + 1] << 8)) : 0; }
    uint32_t U32(size_t o) const
    {
        return Has(o, 4) ? uint32_t(m_data[o]) | (uint32_t(m_data[o + 1]) << 8) |
                               (uint32_t(m_data[o + 2]) << 16) | (uint32_t(m_data[o + 3]) << 24)
                         : 0;
    }
    const BYTE* At(size_t o) const { return m_data + o; }

private:
    const BYTE* m_data;
    size_t m_size;
};

} // namespace zel
