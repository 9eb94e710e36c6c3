// Kind conversions of CGVImage through the imaging library's row readers and writers over a
// memory stream: no file is touched and nothing is read past the bytes handed in.
#include "gv_image_codec.h"

#include <string.h>

#include <vector>

#include "core/gv_photo_helper.h"
#include "zel/zel_io.h"

namespace Galvane3 {

namespace {

// A stream over bytes in memory: read-only over given bytes, or growing when written.
struct CByteStream {
    // Must stay the first member: the library hands the callbacks a ZELSTREAM pointer, and they
    // cast it back to the whole struct.
    ZELSTREAM head;
    const BYTE* data;
    size_t size;
    size_t pos;
    // When set, this vector is the stream's content and `data` and `size` are ignored; when null,
    // the stream is read-only.
    std::vector<BYTE>* sink;
};

// Reads may come up short at the end: with 10 bytes, position 8 and a count of 4, two bytes are
// copied, and the next call gives 0.
LONG ByteRead(ZELSTREAM* s, void* buffer, LONG count)
{
    auto* m = reinterpret_cast<CByteStream*>(s);
    const BYTE* data = m->sink ? m->sink->data() : m->data;
    size_t size = m->sink ? m->sink->size() : m->size;
    if (count <= 0 || m->pos >= size)
        return 0;
    size_t n = std::min(size_t(count), size - m->pos);
    memcpy(buffer, data + m->pos, n);
    m->pos += n;
    return LONG(n);
}

LONG ByteWrite(ZELSTREAM* s, const void* buffer, LONG count)
{
    auto* m = reinterpret_cast<CByteStream*>(s);
    if (!m->sink || count <= 0)
        return 0;
    // An exception must not travel through the library's own frames, so a failed growth is
    // reported as 0 bytes written, with the position unchanged.
    try {
        // Grows only when the write passes the end. After a seek back, a write replaces bytes in
        // place and keeps those behind it.
        if (m->pos + size_t(count) > m->sink->size())
            m->sink->resize(m->pos + size_t(count));
    } catch (...) {
        return 0;
    }
    memcpy(m->sink->data() + m->pos, buffer, size_t(count));
    m->pos += size_t(count);
    return count;
}

// Origin 0 counts from the start, 1 from the position, and other values from the end. The result
// is clamped to the content: with 100 bytes, 20 past the end gives 100 and 120 before it gives 0,
// so a write cannot leave a gap.
LONG ByteSeek(ZELSTREAM* s, LONG offset, LONG origin)
{
    auto* m = reinterpret_cast<CByteStream*>(s);
    size_t size = m->sink ? m->sink->size() : m->size;
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos) : int64_t(size);
    int64_t pos = base + offset;
    if (pos < 0)
        pos = 0;
    if (pos > int64_t(size))
        pos = int64_t(size);
    m->pos = size_t(pos);
    return LONG(pos);
}

// Bytes in one DIB row, rounded up to a multiple of 4. A width of 5 at 24 bits is 120 bits, and
// (120 + 31) / 32 = 4 words, so 16 bytes: 15 of pixels and 1 of padding.
size_t Stride(LONG width, LONG bits)
{
    return size_t(((int64_t(width) * bits + 31) / 32) * 4);
}

} // namespace

HRESULT GVDecodeFileBytes(const BYTE* bytes, DWORD size, LONG width, LONG height, tagGVIMAGE_BUFFER& out)
{
    if (!bytes || size == 0 || width <= 0 || height <= 0)
        return E_FAIL;
    CByteStream stream = {{ByteRead, nullptr, ByteSeek}, bytes, size, 0, nullptr};
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    LONG error = 0;
    ZELIMAGE* image = zelIOOpenImage(zelIOLoadPlugs(), &stream.head, &desc, 1, &error);
    if (!image)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    ZELREADCTX ctx{};
    size_t stride = Stride(width, 24);
    uint64_t total = sizeof(BITMAPINFOHEADER) + uint64_t(stride) * uint64_t(height);
    BYTE* block = nullptr;
    // The order matters: the size of the picture and the DWORD limit are checked before reading
    // starts, and the block is allocated last, so a refused picture costs no allocation.
    if (desc.width == width && desc.height == height && total <= 0xFFFFFFFFu &&
        zelIOStartReadImage(image, &ctx) == ZEL_OK && (block = GVSharedBlockAllocate(size_t(total)))) {
        // Gives the bytes that no row fills, such as the padding at row ends, a fixed value.
        memset(block, 0xFF, size_t(total));
        CGVImageBufferHolder result;
        (*result).width = width;
        (*result).height = height;
        (*result).dataSize = DWORD(total);
        // From here the buffer owns the block, so the breaks out of the row loop need no delete of
        // their own.
        GVSharedBlockReset((*result).pixels, block);
        BITMAPINFOHEADER header;
        CGVPhotoHelper::InitDIBHeader(&header, 24, *result);
        memcpy(block, &header, sizeof header);
        std::vector<BYTE> rowBuffer(size_t(ctx.rowBytes) + 4);
        LONG y = 0;
        for (; y < height; ++y) {
            void* planes[1] = {rowBuffer.data()};
            if (zelIOReadRows(image, 1, planes, ctx.rowBytes) != 1)
                break;
            BYTE* rows[1] = {rowBuffer.data()};
            // Rows are read from the top but stored bottom-up: with a height of 4, row 0 goes to
            // memory row 3 and row 3 to memory row 0.
            BYTE* dst = block + sizeof header + size_t(height - 1 - y) * stride;
            BYTE* got = CGVPhotoHelper::ConvertRows(desc, dst, rows, 24, false, ctx, 1);
            if (!got)
                break;
            // ConvertRows may answer with a pointer other than `dst`. Only then are the pixels
            // copied, without the padding.
            if (got != dst)
                memcpy(dst, got, size_t(width) * 3);
        }
        // `out` is changed only when each row has arrived; a picture that ends early leaves it as
        // it was.
        if (y == height) {
            GVImageBufferAssign(out, *result);
            out.maskSize = 0;
            GVSharedBlockReset(out.mask, nullptr);
            hr = S_OK;
        }
    }
    zelIOCloseImage(image);
    return hr;
}

HRESULT GVEncodeDib(tagGVIMAGE_BUFFER& dib, tagGVIMAGE_BUFFER& out)
{
    if (!GVImageBufferIsComplete(dib) || dib.dataSize < sizeof(BITMAPINFOHEADER))
        return E_FAIL;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.pixels.data);
    LONG width = dib.width, height = dib.height;
    size_t stride = Stride(width, 24);
    // The rows start biSize bytes in, so a header longer than the basic one is accepted and
    // counted. The 64-bit sum makes sure that the last row lies inside the block before any row is
    // read.
    if (h->biBitCount != 24 || h->biWidth != width || h->biHeight != height || h->biSize < sizeof *h ||
        h->biSize + uint64_t(stride) * uint64_t(height) > dib.dataSize)
        return E_FAIL;
    // The mask has to be an 8-bit DIB of the same width and height, with its header and rows
    // inside maskSize.
    if (dib.maskSize) {
        const auto* mh = reinterpret_cast<const BITMAPINFOHEADER*>(dib.mask.data);
        if (dib.maskSize < sizeof *mh || mh->biBitCount != 8 || mh->biWidth != width ||
            mh->biHeight != height ||
            mh->biSize + uint64_t(Stride(width, 8)) * uint64_t(height) > dib.maskSize)
            return E_FAIL;
    }
    std::vector<BYTE> file;
    CByteStream stream = {{ByteRead, ByteWrite, ByteSeek}, nullptr, 0, 0, &file};
    ZELJPEGOPTIONS jpeg{};
    jpeg.quality = 90;
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    desc.format = ZEL_FORMAT_JPEG;
    desc.colorModel = ZEL_CM_BGR;
    desc.bitsPerPixel = 24;
    desc.planes = 1;
    desc.width = width;
    desc.height = height;
    desc.formatOptions = &jpeg;
    ZELWRITEOPTS wo{};
    ZELIMAGE* writer = zelIOCreateImage(zelIOLoadPlugs(), &stream.head, &desc, &wo);
    if (!writer)
        return E_FAIL;
    bool ok = zelIOStartWriteImage(writer) == ZEL_OK;
    const BYTE* rows = dib.pixels.data + h->biSize;
    // The DIB is bottom-up: its last memory row is the picture's top row.
    for (LONG i = 0; ok && i < height; ++i) {
        // Bit 0 of wo.order picks the direction. With a height of 3, memory rows 2, 1, 0 are sent
        // when it is set, and 0, 1, 2 when it is clear.
        LONG memRow = (wo.order & 1) ? height - 1 - i : i;
        void* planes[1] = {const_cast<BYTE*>(rows + size_t(memRow) * stride)};
        ok = zelIOWriteRows(writer, 1, planes, LONG(stride)) == 1;
    }
    // Closing stands first in the expression so that it runs even after a failed row; the other
    // way round, && would skip it. A failure to close also fails the encoding.
    ok = zelIOCloseImage(writer) == ZEL_OK && ok;
    if (!ok || file.empty() || file.size() > 0xFFFFFFFFu)
        return E_FAIL;
    // The vector's memory ends with this call, so the bytes move into a block that buffers can
    // share by count.
    BYTE* block = GVSharedBlockAllocate(file.size());
    if (!block)
        return E_FAIL;
    memcpy(block, file.data(), file.size());
    CGVImageBufferHolder result;
    (*result).width = width;
    (*result).height = height;
    (*result).dataSize = DWORD(file.size());
    GVSharedBlockReset((*result).pixels, block);
    (*result).maskSize = dib.maskSize;
    GVSharedBlockShare(dib.mask, (*result).mask);
    // `out` is first touched here, so every earlier failure leaves it unchanged.
    GVImageBufferAssign(out, *result);
    return S_OK;
}

} // namespace Galvane3
