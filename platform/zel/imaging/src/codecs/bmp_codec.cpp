// Windows bitmaps, in-house: 1, 4 and 8-bit palettes, 16-bit (5-5-5 or bit fields), 24-bit
// and 32-bit (bit fields with alpha) uncompressed, rows bottom-up or top-down; RLE-compressed
// files are refused. The writer stores 24-bit B, G, R or 8-bit grey bottom-up.
#include <string.h>

#include "../zel_internal.h"
#include "byte_reader.h"
#include "codec.h"

namespace zel {
namespace {

// Counts the zero bits below the lowest set bit: 0x7C00 gives 10. The test for a zero mask ends
// the loop, which would otherwise never find a set bit.
int ShiftOf(uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Extracts one channel and stretches it to 0..255, rounding to nearest: a 5-bit value of 16
// becomes (16 * 255 + 15) / 31 = 132. A zero mask answers 0 before it could become a division by
// zero.
BYTE Channel(uint32_t v, uint32_t mask)
{
    if (!mask)
        return 0;
    uint32_t m = mask >> ShiftOf(mask);
    uint32_t c = (v & mask) >> ShiftOf(mask);
    return BYTE((c * 255 + m / 2) / m);
}

// `Open` checks the headers and fixes the geometry, masks and palette; `ReadRows` relies on them
// without checking bounds again, so it may only follow a successful `Open`.
class CBmpDecoder : public CDecoder {
public:
    CBmpDecoder(const BYTE* data, size_t size) : m_in(data, size) {}

    // The decode request is ignored: rows are delivered at the stored size.
    LONG Open(const CDecodeRequest&, ZELIMAGEDESC& desc) override
    {
        // 14 bytes of file header plus 12 of the smallest info header must be present before any
        // field is read.
        if (!m_in.Has(0, 14 + 12) || m_in.U8(0) != 'B' || m_in.U8(1) != 'M')
            return ZEL_ERR_CORRUPT;
        uint32_t offBits = m_in.U32(10), headerSize = m_in.U32(14);
        int64_t width, height;
        uint32_t compression = 0, colors = 0;
        if (headerSize == 12) {
            width = m_in.U16(18);
            height = int16_t(m_in.U16(20));
            m_bits = m_in.U16(24);
        } else if (headerSize >= 40 && m_in.Has(14, headerSize)) {
            // The cast to `int32_t` keeps the sign when widening to 64 bits, where even the most
            // negative height can be negated without overflow.
            width = int32_t(m_in.U32(18));
            height = int32_t(m_in.U32(22));
            m_bits = m_in.U16(28);
            compression = m_in.U32(30);
            colors = m_in.U32(46);
        } else {
            return ZEL_ERR_CORRUPT;
        }
        // Must be recorded before the sign is dropped below.
        m_topDown = height < 0;
        if (height < 0)
            height = -height;
        if (CheckedPixelBytes(width, height, 4) < 0)
            return ZEL_ERR_CORRUPT;
        m_width = LONG(width);
        m_height = LONG(height);
        // Default masks, replaced by the header's for bit-field files.
        m_masks[0] = m_bits == 16 ? 0x7C00 : 0xFF0000;
        m_masks[1] = m_bits == 16 ? 0x03E0 : 0x00FF00;
        m_masks[2] = m_bits == 16 ? 0x001F : 0x0000FF;
        m_masks[3] = 0;
        if (compression == 3 || compression == 6) {
            const size_t at = 54; // inside a V2+ header, or right after a 40-byte one
            if (!m_in.Has(at, 12))
                return ZEL_ERR_CORRUPT;
            for (int i = 0; i < 3; ++i)
                m_masks[i] = m_in.U32(at + 4 * size_t(i));
            if (headerSize >= 56 || compression == 6)
                m_masks[3] = m_in.U32(at + 12);
        } else if (compression != 0) {
            return ZEL_ERR_UNSUPPORTED;
        } else if (m_bits == 32 && headerSize >= 56) {
            m_masks[3] = m_in.U32(54);
        }
        // These are the depths `ReadRows` can unpack; the check also bounds the shift that sizes
        // the palette.
        if (m_bits != 1 && m_bits != 4 && m_bits != 8 && m_bits != 16 && m_bits != 24 && m_bits != 32)
            return ZEL_ERR_CORRUPT;
        if (m_bits <= 8) {
            // A colour count of 0 means a full table, for example 16 entries at 4 bits.
            // `m_palette` has room for 256.
            size_t entries = colors ? colors : (size_t(1) << m_bits);
            if (entries > 256)
                return ZEL_ERR_CORRUPT;
            // The 12-byte header goes with three-byte entries, the others with four, of which the
            // last byte is skipped.
            size_t entrySize = headerSize == 12 ? 3 : 4;
            size_t at = 14 + headerSize;
            if (!m_in.Has(at, entries * entrySize))
                return ZEL_ERR_CORRUPT;
            // Pixels may index past a short palette; those entries stay black.
            memset(m_palette, 0, sizeof m_palette);
            for (size_t i = 0; i < entries; ++i)
                memcpy(m_palette[i], m_in.At(at + i * entrySize), 3);
        }
        // File rows are padded to 32 bits: 5 pixels at 24 bits are 120 bits, which gives 16 bytes.
        m_stride = ((size_t(m_width) * m_bits + 31) / 32) * 4;
        m_offset = offBits;
        // Some writers drop the padding of the last row; insist on everything else.
        if (!m_in.Has(m_offset, m_stride * size_t(m_height - 1) + (size_t(m_width) * m_bits + 7) / 8))
            return ZEL_ERR_CORRUPT;
        // Runs after the bounds check because `AnyAlpha` walks every stored row.
        m_alpha = m_bits == 32 && m_masks[3] != 0 && AnyAlpha();
        DescribeRows(desc, ZEL_FORMAT_BMP, ZEL_CM_BGR, m_alpha ? 32 : 24, m_width, m_height, m_alpha);
        return ZEL_OK;
    }

    // Continues at `m_next`, so a picture can be fetched in bands. The last band may be short, and
    // a call after the last row answers `ZEL_ERR_READ`.
    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        LONG done = 0;
        for (; done < rows && m_next < m_height; ++done, ++m_next) {
            // Delivery is top-down; in a bottom-up file of 10 rows the first row delivered is file
            // row 9.
            LONG fileRow = m_topDown ? m_next : m_height - 1 - m_next;
            const BYTE* s = m_in.At(m_offset + size_t(fileRow) * m_stride);
            BYTE* d = dst + size_t(done) * stride;
            for (LONG x = 0; x < m_width; ++x) {
                BYTE b, g, r, a = 255;
                if (m_bits <= 8) {
                    size_t bit = size_t(x) * m_bits;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit
                    // 12: byte 1, shift 0, the low half.
                    unsigned index = (s[bit / 8] >> (8 - m_bits - bit % 8)) & ((1u << m_bits) - 1);
                    b = m_palette[index][0], g = m_palette[index][1], r = m_palette[index][2];
                } else if (m_bits == 24) {
                    b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
                } else {
                    uint32_t v = m_bits == 16
                                     ? uint32_t(s[2 * x] | (s[2 * x + 1] << 8))
                                     : uint32_t(s[4 * x]) | (uint32_t(s[4 * x + 1]) << 8) |
                                           (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 3]) << 24);
                    r = Channel(v, m_masks[0]), g = Channel(v, m_masks[1]), b = Channel(v, m_masks[2]);
                    if (m_alpha)
                        a = Channel(v, m_masks[3]);
                }
                // The step per pixel must match the 32 or 24 bits that `Open` put in the
                // description.
                if (m_alpha) {
                    d[0] = b, d[1] = g, d[2] = r, d[3] = a;
                    d += 4;
                } else {
                    d[0] = b, d[1] = g, d[2] = r;
                    d += 3;
                }
            }
        }
        return done > 0 ? done : ZEL_ERR_READ;
    }

private:
    // Some writers declare an alpha mask and leave every alpha at 0; such a file is opaque.
    bool AnyAlpha() const
    {
        for (LONG y = 0; y < m_height; ++y) {
            const BYTE* s = m_in.At(m_offset + size_t(y) * m_stride);
            for (LONG x = 0; x < m_width; ++x) {
                uint32_t v = uint32_t(s[4 * x]) | (uint32_t(s[4 * x + 1]) << 8) |
                             (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 3]) << 24);
                if (v & m_masks[3])
                    return true;
            }
        }
        return false;
    }

    CByteReader m_in;
    LONG m_bits = 0;
    bool m_topDown = false;
    bool m_alpha = false;
    // Order is R, G, B, A, whereas the palette keeps the file's B, G, R.
    uint32_t m_masks[4] = {};
    BYTE m_palette[256][3] = {};
    size_t m_stride = 0;
    size_t m_offset = 0;
    // Next row in delivery order, not the row number in the file.
    LONG m_next = 0;
};

// Stores the low byte first whatever the byte order of the machine.
void Put16(BYTE* p, uint16_t v)
{
    p[0] = BYTE(v), p[1] = BYTE(v >> 8);
}

void Put32(BYTE* p, uint32_t v)
{
    Put16(p, uint16_t(v)), Put16(p + 2, uint16_t(v >> 16));
}

// The header carries the final sizes, so the file is written strictly forward: `Start`, then
// `WriteRows` until all rows are in, then `Finish`.
class CBmpEncoder : public CEncoder {
public:
    explicit CBmpEncoder(ZELSTREAM* stream) : m_stream(stream) {}

    LONG Start(const ZELIMAGEDESC& desc, ZELWRITEOPTS& options) override
    {
        if (desc.colorModel == ZEL_CM_BGR && desc.bitsPerPixel == 24)
            m_bits = 24;
        else if (desc.colorModel == ZEL_CM_GREY && desc.bitsPerPixel == 8)
            m_bits = 8;
        else
            return ZEL_ERR_ARGUMENT;
        m_height = desc.height;
        m_rowBytes = size_t(desc.width) * size_t(m_bits / 8);
        m_stride = (m_rowBytes + 3) & ~size_t(3);
        size_t paletteBytes = m_bits == 8 ? 1024 : 0;
        // Summed in 64 bits so that the limit is tested before the sizes are narrowed for the
        // header.
        uint64_t imageBytes = uint64_t(m_stride) * uint64_t(m_height);
        if (imageBytes + 54 + paletteBytes > 0x7FFFFFFF)
            return ZEL_ERR_ARGUMENT;
        // Fields not set below stay zero, among them the compression and the colour count, which
        // `CBmpDecoder` reads as uncompressed with a full palette.
        BYTE header[54] = {'B', 'M'};
        Put32(header + 2, uint32_t(54 + paletteBytes + imageBytes));
        Put32(header + 10, uint32_t(54 + paletteBytes));
        Put32(header + 14, 40);
        Put32(header + 18, uint32_t(desc.width));
        // A positive height declares bottom-up rows, so the caller has to hand over the bottom row
        // first.
        Put32(header + 22, uint32_t(desc.height));
        Put16(header + 26, 1);
        Put16(header + 28, uint16_t(m_bits));
        Put32(header + 34, uint32_t(imageBytes));
        if (!StreamWriteAll(m_stream, header, sizeof header))
            return ZEL_ERR_WRITE;
        if (m_bits == 8) {
            BYTE palette[1024];
            // Entry i is the grey i, so grey samples can be stored directly as palette indices.
            for (int i = 0; i < 256; ++i)
                palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = BYTE(i), palette[4 * i + 3] = 0;
            if (!StreamWriteAll(m_stream, palette, sizeof palette))
                return ZEL_ERR_WRITE;
        }
        // Zero-filled once; `WriteRows` overwrites just the first `m_rowBytes`, so the padding
        // written to the file stays zero.
        if (!TryResize(m_row, m_stride, BYTE(0)))
            return ZEL_ERR_MEMORY;
        PackedWriteOptions(options, m_bits, false);
        return ZEL_OK;
    }

    LONG WriteRows(const BYTE* first, ptrdiff_t pitch, LONG rows) override
    {
        for (LONG i = 0; i < rows; ++i) {
            // `pitch` may be negative, so the offset is computed in a signed type.
            memcpy(m_row.data(), first + ptrdiff_t(i) * pitch, m_rowBytes);
            if (!StreamWriteAll(m_stream, m_row.data(), m_stride))
                return ZEL_ERR_WRITE;
        }
        m_written += rows;
        return rows;
    }

    // The header has promised `m_height` rows; any other number is reported as a write failure.
    LONG Finish() override { return m_written == m_height ? ZEL_OK : ZEL_ERR_WRITE; }

private:
    // Not released here; it has to outlive the encoder.
    ZELSTREAM* m_stream;
    LONG m_bits = 24;
    LONG m_height = 0;
    LONG m_written = 0;
    size_t m_rowBytes = 0;
    size_t m_stride = 0;
    std::vector<BYTE> m_row;
};

} // namespace

// Nothing is parsed yet: bytes that are no bitmap are refused by `Open`.
std::unique_ptr<CDecoder> CreateBmpDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CBmpDecoder>(data, size);
}

std::unique_ptr<CEncoder> CreateBmpEncoder(ZELSTREAM* stream)
{
    return std::make_unique<CBmpEncoder>(stream);
}

} // namespace zel
