// Targa files, in-house: colour-mapped (8-bit indices), true colour (15/16, 24, 32 bits) and
// grey, raw or run-length encoded, any origin corner. Rows come out as B, G, R (A when the
// file has 8 alpha bits) or grey. The whole image is unpacked on open: Targa runs may cross
// rows, and the rows may be stored bottom-up.
#include <string.h>

#include "../zel_internal.h"
#include "byte_reader.h"
#include "codec.h"

namespace zel {
namespace {

// Open does all the decoding: it reads the header and colour table, then places every pixel in
// m_pixels, top row first and left to right, whatever corner the file starts from. ReadRows merely
// copies the next rows out of that buffer, with m_next as its position, so Open must have
// succeeded before it. Pixel converts table entries and true-colour pixels alike.
class CTgaDecoder : public CDecoder {
public:
    CTgaDecoder(const BYTE* data, size_t size) : m_in(data, size) {}

    LONG Open(const CDecodeRequest&, ZELIMAGEDESC& desc) override
    {
        if (!m_in.Has(0, 18))
            return ZEL_ERR_CORRUPT;
        size_t idLength = m_in.U8(0);
        unsigned mapType = m_in.U8(1), type = m_in.U8(2);
        unsigned mapFirst = m_in.U16(3), mapLength = m_in.U16(5), mapBits = m_in.U8(7);
        LONG width = m_in.U16(12), height = m_in.U16(14);
        unsigned depth = m_in.U8(16), descriptor = m_in.U8(17);
        // Run-length types are the raw ones plus 8: type 10 becomes base 2, true colour. Other
        // values leave a base outside 1 to 3 and are refused below.
        bool rle = type >= 9;
        unsigned base = rle ? type - 8 : type;
        if ((base != 1 && base != 2 && base != 3) || CheckedPixelBytes(width, height, 4) < 0)
            return ZEL_ERR_CORRUPT;
        if ((base == 1 && (depth != 8 || mapType != 1)) || (base == 3 && depth != 8) ||
            (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32))
            return ZEL_ERR_CORRUPT;
        size_t at = 18 + idLength;
        // Zeroed, so an index the file's table does not define comes out black.
        BYTE map[256][4] = {};
        if (mapType == 1) {
            size_t entry = (mapBits + 7) / 8;
            if ((mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) ||
                !m_in.Has(at, entry * mapLength))
                return ZEL_ERR_CORRUPT;
            for (unsigned i = 0; i < mapLength; ++i) {
                // The file may store only part of the table: with mapFirst at 16 its first entry
                // fills map[16]. Entries from 256 up are dropped, since an 8-bit index cannot
                // reach them.
                unsigned index = mapFirst + i;
                if (index < 256)
                    Pixel(m_in.At(at + i * entry), mapBits, map[index]);
            }
            // A true-colour file may carry a table too, and its pixels start only after it.
            at += entry * mapLength;
        }
        m_width = width;
        m_height = height;
        // The low four descriptor bits count the alpha bits. A 32-bit file that declares none
        // comes out as 24-bit, its fourth byte dropped.
        m_alpha = base == 2 && depth == 32 && (descriptor & 0x0F) == 8;
        m_grey = base == 3;
        m_outBytes = m_grey ? 1 : m_alpha ? 4 : 3;
        size_t pixelBytes = (depth + 7) / 8, count = size_t(width) * size_t(height), done = 0;
        // The file must be able to hold the pixels before they are allocated: raw pixels take
        // their bytes each, a run packet covers at most 128 pixels with a head and one pixel.
        size_t least = rle ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
        if (!m_in.Has(at, least))
            return ZEL_ERR_CORRUPT;
        if (!TryResize(m_pixels, count * m_outBytes, BYTE(0)))
            return ZEL_ERR_MEMORY;
        BYTE px[4];
        // Places one pixel by its number in file order. Bit 0x10 means columns run right to left,
        // and a clear bit 0x20 means rows run bottom-up: in a 4 x 3 picture with both clear, pixel
        // 0 goes to x = 0, y = 2.
        auto store = [&](const BYTE* src) {
            if (base == 1) {
                memcpy(px, map[src[0]], 4);
            } else if (base == 3) {
                px[0] = src[0];
            } else {
                Pixel(src, depth, px);
            }
            size_t x = done % size_t(width), y = done / size_t(width);
            if (descriptor & 0x10)
                x = size_t(width) - 1 - x;
            if (!(descriptor & 0x20))
                y = size_t(height) - 1 - y;
            memcpy(m_pixels.data() + (y * size_t(width) + x) * m_outBytes, px, m_outBytes);
            ++done;
        };
        while (done < count) {
            if (!rle) {
                if (!m_in.Has(at, pixelBytes))
                    return ZEL_ERR_CORRUPT;
                store(m_in.At(at));
                at += pixelBytes;
                continue;
            }
            if (!m_in.Has(at, 1))
                return ZEL_ERR_CORRUPT;
            unsigned head = m_in.U8(at++);
            // The low seven bits hold the length less one: 0x83 repeats one pixel 4 times, 0x03 is
            // followed by 4 separate pixels.
            size_t run = (head & 0x7F) + 1;
            // Without this check a run past the last pixel would make store write outside
            // m_pixels.
            if (run > count - done)
                return ZEL_ERR_CORRUPT;
            if (head & 0x80) {
                if (!m_in.Has(at, pixelBytes))
                    return ZEL_ERR_CORRUPT;
                for (size_t i = 0; i < run; ++i)
                    store(m_in.At(at));
                // The repeated pixel is stored once in the file, so the position moves on only
                // after the loop.
                at += pixelBytes;
            } else {
                if (!m_in.Has(at, pixelBytes * run))
                    return ZEL_ERR_CORRUPT;
                for (size_t i = 0; i < run; ++i, at += pixelBytes)
                    store(m_in.At(at));
            }
        }
        DescribeRows(desc, ZEL_FORMAT_TGA, m_grey ? ZEL_CM_GREY : ZEL_CM_BGR, LONG(m_outBytes * 8), width,
                     height, m_alpha);
        return ZEL_OK;
    }

    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        size_t rowBytes = size_t(m_width) * m_outBytes;
        LONG done = 0;
        for (; done < rows && m_next < m_height; ++done, ++m_next)
            memcpy(dst + size_t(done) * stride, m_pixels.data() + size_t(m_next) * rowBytes, rowBytes);
        return done > 0 ? done : ZEL_ERR_READ;
    }

private:
    // One stored pixel to B, G, R, A.
    static void Pixel(const BYTE* s, unsigned bits, BYTE* out)
    {
        if (bits == 15 || bits == 16) {
            // Five bits per channel, blue lowest, scaled to 0..255 with rounding: 31 gives 255 and
            // 16 gives (16 * 255 + 15) / 31 = 132. The top bit is ignored and the pixel counts as
            // opaque.
            unsigned v = s[0] | (s[1] << 8);
            out[0] = BYTE(((v & 0x1F) * 255 + 15) / 31);
            out[1] = BYTE((((v >> 5) & 0x1F) * 255 + 15) / 31);
            out[2] = BYTE((((v >> 10) & 0x1F) * 255 + 15) / 31);
            out[3] = 255;
        } else {
            out[0] = s[0], out[1] = s[1], out[2] = s[2];
            out[3] = bits == 32 ? s[3] : 255;
        }
    }

    CByteReader m_in;
    bool m_alpha = false;
    bool m_grey = false;
    size_t m_outBytes = 3;
    std::vector<BYTE> m_pixels;
    LONG m_next = 0;
};

} // namespace

std::unique_ptr<CDecoder> CreateTgaDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CTgaDecoder>(data, size);
}

} // namespace zel
