// PC Paintbrush files, in-house: 8-bit indices with the 256-colour table at the end, 8-bit
// colour in three or four planes (R, G, B[, A]) and 1-bit monochrome, run-length encoded.
// Each row is unpacked on its own; a run that crosses a row end is cut there.
#include <string.h>

#include "../zel_internal.h"
#include "byte_reader.h"
#include "codec.h"

namespace zel {
namespace {

// Open checks the header, sets the geometry and palette, and marks the encoded bytes as the range
// from m_pos to m_end. ReadRows then has Unpack fill m_scan with one scan line, all planes in
// sequence, and turns it into B, G, R or B, G, R, A pixels. Open must succeed first, and rows come
// out only in file order, because m_pos and m_next just move forward.
class CPcxDecoder : public CDecoder {
public:
    CPcxDecoder(const BYTE* data, size_t size) : m_in(data, size) {}

    LONG Open(const CDecodeRequest&, ZELIMAGEDESC& desc) override
    {
        if (!m_in.Has(0, 128) || m_in.U8(0) != 10 || m_in.U8(2) != 1)
            return ZEL_ERR_CORRUPT;
        m_bits = m_in.U8(3);
        // Both corners are inclusive, hence the + 1: 0 to 639 is 640 pixels. Signed 64-bit
        // arithmetic keeps reversed corners from wrapping to a huge size.
        int64_t width = int64_t(m_in.U16(8)) - m_in.U16(4) + 1,
                height = int64_t(m_in.U16(10)) - m_in.U16(6) + 1;
        m_planes = m_in.U8(65);
        m_lineBytes = m_in.U16(66);
        if (CheckedPixelBytes(width, height, 4) < 0)
            return ZEL_ERR_CORRUPT;
        m_width = LONG(width);
        m_height = LONG(height);
        bool indexed = m_bits == 8 && m_planes == 1, colour = m_bits == 8 && (m_planes == 3 || m_planes == 4),
             mono = m_bits == 1 && m_planes == 1;
        if (!indexed && !colour && !mono)
            return ZEL_ERR_UNSUPPORTED;
        // ReadRows indexes m_scan by x without a check and relies on this: 10 pixels at 1 bit need
        // (10 + 7) / 8 = 2 bytes. Any padding beyond that is unpacked and ignored.
        if (m_lineBytes < (size_t(m_width) * m_bits + 7) / 8)
            return ZEL_ERR_CORRUPT;
        if (indexed) {
            // The table follows a 0x0C marker in the last 769 bytes.
            if (m_in.Size() < 128 + 769 || m_in.U8(m_in.Size() - 769) != 0x0C)
                return ZEL_ERR_CORRUPT;
            const BYTE* t = m_in.At(m_in.Size() - 768);
            for (int i = 0; i < 256; ++i)
                m_palette[i][0] = t[3 * i + 2], m_palette[i][1] = t[3 * i + 1], m_palette[i][2] = t[3 * i];
            // Stopping at the marker keeps Unpack from taking the colour table for pixel data.
            m_end = m_in.Size() - 769;
        } else {
            if (mono) {
                m_palette[0][0] = m_palette[0][1] = m_palette[0][2] = 0;
                m_palette[1][0] = m_palette[1][1] = m_palette[1][2] = 255;
            }
            m_end = m_in.Size();
        }
        if (!TryResize(m_scan, m_lineBytes * m_planes, BYTE(0)))
            return ZEL_ERR_MEMORY;
        m_pos = 128;
        m_alpha = colour && m_planes == 4;
        DescribeRows(desc, ZEL_FORMAT_PCX, ZEL_CM_BGR, m_alpha ? 32 : 24, m_width, m_height, m_alpha);
        return ZEL_OK;
    }

    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        LONG done = 0;
        for (; done < rows && m_next < m_height; ++done, ++m_next) {
            // Rows finished before the data ran out are still handed over; m_pos stays at m_end,
            // so the next call returns the error.
            if (!Unpack())
                return done > 0 ? done : ZEL_ERR_CORRUPT;
            BYTE* d = dst + size_t(done) * stride;
            for (LONG x = 0; x < m_width; ++x) {
                if (m_planes == 1) {
                    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted
                    // right by 5.
                    unsigned index =
                        m_bits == 8 ? m_scan[size_t(x)] : (m_scan[size_t(x) / 8] >> (7 - x % 8)) & 1;
                    memcpy(d, m_palette[index], 3);
                    d += 3;
                } else {
                    d[0] = m_scan[2 * m_lineBytes + size_t(x)];
                    d[1] = m_scan[m_lineBytes + size_t(x)];
                    d[2] = m_scan[size_t(x)];
                    if (m_alpha)
                        d[3] = m_scan[3 * m_lineBytes + size_t(x)];
                    d += m_alpha ? 4 : 3;
                }
            }
        }
        return done > 0 ? done : ZEL_ERR_READ;
    }

private:
    bool Unpack()
    {
        size_t filled = 0, total = m_scan.size();
        while (filled < total) {
            if (m_pos >= m_end)
                return false;
            BYTE b = m_in.U8(m_pos++);
            size_t run = 1;
            // With both top bits set the low six are a count for the next byte: 0xC5 0x20 gives
            // five 0x20. A count of zero adds nothing but still moves m_pos, so the loop ends.
            if ((b & 0xC0) == 0xC0) {
                run = b & 0x3F;
                if (m_pos >= m_end)
                    return false;
                b = m_in.U8(m_pos++);
            }
            // The limit is the whole scan line, so a run may pass from one plane into the next.
            run = std::min(run, total - filled);
            memset(m_scan.data() + filled, b, run);
            filled += run;
        }
        return true;
    }

    CByteReader m_in;
    unsigned m_bits = 0;
    size_t m_planes = 0;
    size_t m_lineBytes = 0;
    bool m_alpha = false;
    BYTE m_palette[256][3] = {};
    std::vector<BYTE> m_scan;
    size_t m_pos = 0;
    size_t m_end = 0;
    LONG m_next = 0;
};

} // namespace

std::unique_ptr<CDecoder> CreatePcxDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CPcxDecoder>(data, size);
}

} // namespace zel
