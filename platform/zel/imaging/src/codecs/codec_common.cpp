// What the readers and writers share: recognising a format, whole-stream reads and writes,
// and the description of packed rows.
#include <string.h>

#include "../zel_internal.h"
#include "codec.h"

namespace zel {

// Format detection works on the first bytes alone, while the stream helpers loop over the
// callbacks of a ZELSTREAM, because one call may move fewer bytes than asked. StreamReadAll asks
// StreamSize first and picks its way of reading by the answer. DescribeRows gives rows and file
// the same size and the photo kind, so a reader that needs other values sets them after the call.
void DescribeRows(ZELIMAGEDESC& desc, LONG format, LONG colorModel, LONG bits, LONG width, LONG height,
                  bool hasAlpha)
{
    desc.format = format;
    desc.kind = ZEL_KIND_PHOTO;
    desc.colorModel = colorModel;
    desc.bitsPerPixel = bits;
    desc.planes = 1;
    desc.width = width;
    desc.height = height;
    desc.fileWidth = width;
    desc.fileHeight = height;
    desc.hasAlpha = hasAlpha ? 1 : 0;
}

void PackedWriteOptions(ZELWRITEOPTS& options, LONG bits, bool topDown)
{
    options.layout = ZEL_LAYOUT_PACKED;
    options.sampleBits = bits;
    options.planes = 1;
    options.slack = 0;
    options.order = topDown ? 1 : 0;
}

namespace {

// Needs the full 18 header bytes, since depth and descriptor lie at offsets 16 and 17.
bool PlausibleTga(const BYTE* h, size_t n)
{
    if (n < 18)
        return false;
    BYTE mapType = h[1], type = h[2], depth = h[16];
    if (mapType > 1)
        return false;
    bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // Sizes are stored low byte first: bytes 0x40, 0x01 give 64 + 256 = 320.
    LONG width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
    return typeOk && depthOk && width > 0 && height > 0 && (h[17] & 0xC0) == 0;
}

} // namespace

LONG SniffFormat(const BYTE* h, size_t n)
{
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return ZEL_FORMAT_JPEG;
    if (n >= 8 && memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ZEL_FORMAT_PNG;
    if (n >= 4 && (memcmp(h, "II*\0", 4) == 0 || memcmp(h, "MM\0*", 4) == 0))
        return ZEL_FORMAT_TIFF;
    if (n >= 6 && (memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0))
        return ZEL_FORMAT_GIF;
    if (n >= 2 && h[0] == 'B' && h[1] == 'M')
        return ZEL_FORMAT_BMP;
    if (n >= 4 && memcmp(h, "8BPS", 4) == 0)
        return ZEL_FORMAT_PSD;
    // FlashPix is a compound document; the FXF format is not identifiable without its reader.
    if (n >= 8 && memcmp(h, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0)
        return ZEL_FORMAT_FPX;
    if (n >= 4 && h[0] == 10 && h[1] <= 5 && h[2] == 1 && (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
        return ZEL_FORMAT_PCX;
    // Comes last because it rests on plausible field values, not a signature, and could claim
    // files that the tests above identify firmly.
    if (PlausibleTga(h, n))
        return ZEL_FORMAT_TGA;
    return ZEL_FORMAT_UNKNOWN;
}

LONG StreamSize(ZELSTREAM* s)
{
    if (!s || !s->seek)
        return -1;
    // The third argument picks the origin: 0 start, 1 current position, 2 end. The old position is
    // put back, and failing to do so counts as an unknown size.
    LONG here = s->seek(s, 0, 1);
    LONG end = s->seek(s, 0, 2);
    if (here < 0 || s->seek(s, here, 0) != here)
        return -1;
    return end;
}

bool StreamReadAll(ZELSTREAM* s, std::vector<BYTE>& out)
{
    out.clear();
    if (!s || !s->read)
        return false;
    LONG size = StreamSize(s);
    // Sizes of 0 and below take the chunk loop, which reads on from the current position; this
    // branch rewinds to the start.
    if (size > 0) {
        if (s->seek(s, 0, 0) != 0 || !TryResize(out, size_t(size), BYTE(0)))
            return false;
        size_t got = 0;
        while (got < out.size()) {
            // Requests are capped at 1 MiB, which keeps the cast to LONG in range.
            LONG n = s->read(s, out.data() + got, LONG(std::min<size_t>(out.size() - got, 1 << 20)));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // A stream that ends early leaves a shorter buffer, and still succeeds if at least one
        // byte came.
        out.resize(got);
        return got > 0;
    }
    // A stream that cannot tell its size is read in chunks.
    BYTE chunk[65536];
    for (;;) {
        LONG n = s->read(s, chunk, LONG(sizeof chunk));
        if (n <= 0)
            break;
        try {
            out.insert(out.end(), chunk, chunk + n);
        } catch (...) {
            return false;
        }
        if (out.size() > (size_t(1) << 31))
            return false;
    }
    return !out.empty();
}

bool StreamWriteAll(ZELSTREAM* s, const void* data, size_t size)
{
    if (!s || !s->write)
        return false;
    const BYTE* p = static_cast<const BYTE*>(data);
    // Advances by what the stream took, so partial writes are resumed. A size of 0 succeeds
    // without calling write.
    while (size > 0) {
        LONG n = s->write(s, p, LONG(std::min<size_t>(size, 1 << 20)));
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace zel
