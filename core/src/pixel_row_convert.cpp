// CGVPhotoHelper's DIB functions and row converters: headers, copies, compositing over
// white, alpha split, the choice of output depth for a read and the converters between the
// imaging library's rows and packed DIB rows. The arithmetic (grey weights, the /256
// compositing, 16-bit high bytes) is part of the contract: both programs give the same bytes.
#include <string.h>

#include "core/gv_photo_helper.h"

namespace Galvane3 {

namespace {

// Serves two kinds of caller: one with whole DIBs in memory, one with bands of rows on their way
// to or from the imaging library. ConvertDIB and SplitAlphaDIB check the header against the bytes
// given, build the new image in a temporary holder and assign it to the caller's buffer at the
// end. ConvertRows packs its request into a CRowJob and picks a converter by colour model; it
// returns either the source itself or the caller's filled rows. ChooseOutputDepth picks a depth
// from the caller's flags, and SplitRows takes packed rows apart into planes. No state outlives a
// call.
size_t Stride(int64_t width, int64_t bits)
{
    // Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 bytes of pixels.
    return size_t(((width * bits + 31) / 32) * 4);
}

// Header of a DIB handed in, checked against the size it claims and the bytes given.
const BITMAPINFOHEADER* CheckedHeader(const BYTE* dib, DWORD byteSize, LONG width, LONG height)
{
    if (!dib || byteSize < sizeof(BITMAPINFOHEADER) || width <= 0 || height <= 0)
        return nullptr;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // Width and height are positive by now, so a top-down DIB with its negative biHeight never
    // matches and is refused.
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biWidth != width || h->biHeight != height)
        return nullptr;
    // Counts a plain 40-byte header even when biSize is larger, so a caller that starts reading
    // rows at biSize has to check the end again. The 64-bit product keeps a huge height from
    // wrapping to a small size.
    uint64_t need = sizeof(BITMAPINFOHEADER) + uint64_t(Stride(width, h->biBitCount)) * uint64_t(height);
    return need <= byteSize ? h : nullptr;
}

// Gives `out` a fresh zeroed pixel block of `size` bytes.
BYTE* FreshPixels(tagGVIMAGE_BUFFER& out, size_t size)
{
    BYTE* block = GVSharedBlockAllocate(size);
    if (!block)
        return nullptr;
    // The converters write only the pixels of a row; zeroing gives the padding at the row ends a
    // fixed value.
    memset(block, 0, size);
    GVSharedBlockReset(out.pixels, block);
    return block;
}

BYTE Composite(unsigned channel, unsigned m)
{
    // a = m / 256, w = int((1 - a) x 255), channel -> int(channel x a + w). With the divisor 256
    // an opaque pixel would lose one level (white 255 -> 254); opaque pixels keep their value.
    if (m == 255)
        return BYTE(channel);
    // Example: channel 100 with m = 128 gives a = 0.5, w = int(127.5) = 127 and int(50 + 127) =
    // 177. With m = 0 the channel drops out and w = 255, pure white.
    double a = m / 256.0;
    int w = int((1.0 - a) * 255.0);
    return BYTE(int(channel * a + w));
}

// --- row conversion ------------------------------------------------------------------------

// One ConvertRows request: `rows` rows of `width` pixels from the source planes into `dest`.
struct CRowJob {
    BYTE* dest;
    // One pointer per plane; packed sources use only the first.
    BYTE* const* source;
    LONG width, rows, bits, outBits, planes;
    // Both row sizes are pixels times whole bytes, without the 4-byte padding of a DIB row. For
    // planar sources srcStride is the row of a single plane, because bits then counts one sample.
    size_t srcStride, outRow;

    const BYTE* Row(int plane, LONG r) const { return source[plane] + size_t(r) * srcStride; }
};

// The combinations ConvertRows takes at all; anything else answers null before a row is read.
bool RowLayoutSupported(LONG model, LONG bits, LONG planes, LONG outBits, BYTE* const* source)
{
    // Only grey sources may go to 16 bits, since a 16-bit output pixel holds a single sample.
    if (model == ZEL_CM_COLOR || (outBits == 16 && model != ZEL_CM_GREY))
        return false;
    // At 8 or 16 bits per pixel, colour comes as one plane per channel. The plane count is tested
    // first, so the second and third pointers are read only when the description promises them.
    const bool planar = bits == 8 || bits == 16;
    if ((model == ZEL_CM_RGB || model == ZEL_CM_BGR) && planar && (planes < 3 || !source[1] || !source[2]))
        return false;
    if (model == ZEL_CM_INDEXED && bits != 8)
        return false;
    return outBits == 8 || outBits == 16 || outBits == 24 || outBits == 32 || outBits == 48;
}

uint16_t Widen(unsigned v)
{
    // Repeats the byte in both halves: 0xAB becomes 0xABAB and 255 becomes 65535. Taking the high
    // byte later gives back exactly the value that went in.
    return uint16_t(v * 0x101);
}

uint16_t Le16(const BYTE* p)
{
    // Builds the value from bytes, so neither the alignment of p nor the byte order of the machine
    // matters: 0x34, 0x12 reads as 0x1234.
    return uint16_t(p[0] | (p[1] << 8));
}

// "Copy": the source itself when its stride is the output row, else row by row.
BYTE* CopyRows(const CRowJob& job)
{
    // In this case dest stays untouched, so the caller has to go on with the returned pointer and
    // not with the buffer it passed in.
    if (job.srcStride == job.outRow)
        return job.source[0];
    for (LONG r = 0; r < job.rows; ++r)
        zelMemCopy(job.dest + size_t(r) * job.outRow, job.Row(0, r), job.outRow);
    return job.dest;
}

// Pixel x of an output row: B, G, R, A as 16-bit values, narrowed to the high bytes except
// for 16 and 48 bits.
void PutPixel(BYTE* d, LONG x, LONG outBits, const uint16_t* px)
{
    // At 8 and 16 bits only px[0] is read, so a grey value has to be put there. The 16- and 48-bit
    // cases write the low byte first.
    switch (outBits) {
    case 8:
        d[x] = BYTE(px[0] >> 8);
        break;
    case 16:
        d[2 * x] = BYTE(px[0]), d[2 * x + 1] = BYTE(px[0] >> 8);
        break;
    case 24:
        d[3 * x] = BYTE(px[0] >> 8), d[3 * x + 1] = BYTE(px[1] >> 8), d[3 * x + 2] = BYTE(px[2] >> 8);
        break;
    case 32:
        d[4 * x] = BYTE(px[0] >> 8), d[4 * x + 1] = BYTE(px[1] >> 8), d[4 * x + 2] = BYTE(px[2] >> 8);
        d[4 * x + 3] = BYTE(px[3] >> 8);
        break;
    case 48:
        for (int c = 0; c < 3; ++c)
            d[6 * x + 2 * c] = BYTE(px[c]), d[6 * x + 2 * c + 1] = BYTE(px[c] >> 8);
        break;
    }
}

// One pixel at a time: `get` gives B, G, R, A (as 16-bit values) of pixel x of row r.
template <class Get> BYTE* EachPixel(const CRowJob& job, Get get)
{
    for (LONG r = 0; r < job.rows; ++r) {
        BYTE* d = job.dest + size_t(r) * job.outRow;
        for (LONG x = 0; x < job.width; ++x) {
            // Not initialised: `get` has to set each channel that PutPixel reads for this output
            // depth.
            uint16_t px[4];
            get(r, x, px);
            PutPixel(d, x, job.outBits, px);
        }
    }
    return job.dest;
}

// Packed or planar colour: BGR in the library's order, RGB read backwards.
BYTE* ColourRows(const CRowJob& job, bool rgb)
{
    // Plane or byte of B, G and R in the source.
    const int ib = rgb ? 2 : 0, ig = 1, ir = rgb ? 0 : 2;
    const LONG bits = job.bits, outBits = job.outBits;
    // Grey output from colour is offered for packed 24-bit BGR only.
    if (outBits == 8) {
        if (rgb || bits != 24)
            return nullptr;
        return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
            // The bytes lie as B, G, R, so s[2] is red. The grey is shifted into the high byte
            // because PutPixel takes the high byte at 8 bits; the other channels are not read
            // there and stay unset.
            const BYTE* s = job.Row(0, r) + 3 * x;
            px[0] = uint16_t(GreyOf(s[2], s[1], s[0]) << 8);
        });
    }
    // BGR already has the byte order of the output, so equal depths need no conversion; at 32 bits
    // the fourth byte passes through as it is.
    if (!rgb && bits == outBits && (bits == 24 || bits == 32 || bits == 48))
        return CopyRows(job);
    switch (bits) {
    case 8: { // planes; an RGB source may bring a fourth, alpha
        // The pointer is looked at only when at least four planes are declared. Without an alpha
        // plane the pixels come out opaque, and alpha is written only for 32-bit output.
        const bool alphaPlane = rgb && job.planes >= 4 && job.source[3];
        return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
            px[0] = Widen(job.Row(ib, r)[x]), px[1] = Widen(job.Row(ig, r)[x]),
            px[2] = Widen(job.Row(ir, r)[x]);
            px[3] = alphaPlane ? Widen(job.Row(3, r)[x]) : 0xFFFF;
        });
    }
    case 16: // planes of 16-bit samples
        return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
            px[0] = Le16(job.Row(ib, r) + 2 * x), px[1] = Le16(job.Row(ig, r) + 2 * x),
            px[2] = Le16(job.Row(ir, r) + 2 * x);
            px[3] = 0xFFFF;
        });
    case 24:
    case 32:
        return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
            const BYTE* s = job.Row(0, r) + size_t(x) * size_t(bits / 8);
            px[0] = Widen(s[ib]), px[1] = Widen(s[ig]), px[2] = Widen(s[ir]);
            // Source alpha survives only from 32 to 32 bits. A 24-bit source has no s[3], so the
            // depth test also keeps the read inside the pixel.
            px[3] = bits == 32 && outBits == 32 ? Widen(s[3]) : 0xFFFF;
        });
    case 48:
        // Packed 48-bit colour is accepted in BGR order only; its samples are already 16 bits wide
        // and need no widening.
        if (rgb)
            return nullptr;
        return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
            const BYTE* s = job.Row(0, r) + 6 * size_t(x);
            px[0] = Le16(s), px[1] = Le16(s + 2), px[2] = Le16(s + 4), px[3] = 0xFFFF;
        });
    default:
        return nullptr;
    }
}

// 8-bit indices through the colour table: kept as they are, made grey, or looked up.
BYTE* IndexedRows(const CRowJob& job, const ZELPALETTE* table, bool keepIndices)
{
    // The bytes handed back are indices, so they mean something only together with the colour
    // table that the caller keeps.
    if (job.outBits == 8 && keepIndices)
        return CopyRows(job);
    if (job.outBits == 8) {
        // Grey of each table entry once per band, then per pixel.
        BYTE grey[256] = {};
        // Limits the table to 0 to 256 entries so the loop stays inside grey. Pixels whose index
        // is at or beyond the count come out as 0, black, from the zeroed array.
        LONG count = table->count < 0 ? 0 : table->count > 256 ? 256 : table->count;
        for (LONG i = 0; i < count; ++i) {
            const BYTE* e = table->entries[i];
            grey[i] = GreyOf(e[2], e[1], e[0]);
        }
        for (LONG r = 0; r < job.rows; ++r)
            for (LONG x = 0; x < job.width; ++x)
                job.dest[size_t(r) * job.outRow + size_t(x)] = grey[job.Row(0, r)[x]];
        return job.dest;
    }
    return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
        const BYTE* e = table->entries[job.Row(0, r)[x]];
        px[0] = Widen(e[0]), px[1] = Widen(e[1]), px[2] = Widen(e[2]), px[3] = 0xFFFF;
    });
}

// 8- or 16-bit grey, widened to 16 bits and written out as three equal channels.
BYTE* GreyRows(const CRowJob& job)
{
    if (job.bits != 8 && job.bits != 16)
        return nullptr;
    // Equal depths go through unchanged, which leaves only a change of width or a spread to
    // several channels for the code below.
    if (job.bits == job.outBits)
        return CopyRows(job);
    return EachPixel(job, [&](LONG r, LONG x, uint16_t* px) {
        // An 8-bit 0xC8 goes to 16-bit output as 0xC8C8, while a 16-bit 0x1234 goes to 8-bit
        // output as 0x12, cut and not rounded.
        uint16_t v = job.bits == 8 ? Widen(job.Row(0, r)[x]) : Le16(job.Row(0, r) + 2 * x);
        // Narrowing keeps the high byte: the 8-bit value goes out as v >> 8.
        px[0] = px[1] = px[2] = v, px[3] = 0xFFFF;
    });
}

} // namespace

HRESULT CGVPhotoHelper::InitDIBHeader(BITMAPINFOHEADER* header, LONG bits, const tagGVIMAGE_BUFFER& size)
{
    // Refuses before writing, so the header keeps its old content on failure.
    if (!header || size.width == 0 || size.height == 0 || (bits != 8 && bits != 24 && bits != 32))
        return E_FAIL;
    // Fields not set below, among them the resolution and the colour counts, stay 0.
    memset(header, 0, sizeof *header);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = size.width;
    header->biHeight = size.height;
    header->biPlanes = 1;
    header->biBitCount = WORD(bits);
    header->biCompression = 0;
    // Whole padded rows times the height: 5 x 2 pixels at 24 bits give 4 words x 2 x 4 = 32 bytes.
    // The row bits are computed in 64 bits before the result is cut to a DWORD.
    header->biSizeImage = DWORD(((int64_t(bits) * size.width + 31) / 32) * size.height * 4);
    return S_OK;
}

// Takes the bytes over as one block without reading the DIB header; width and height come from
// `size` alone and are not compared with the data.
HRESULT CGVPhotoHelper::CopyDIBToBuffer(const LONG* size, tagGVIMAGE_BUFFER& out, DWORD byteSize,
                                        const BYTE* data, DWORD reserved)
{
    if (!size || size[0] == 0 || size[1] == 0 || byteSize == 0 || !data)
        return E_FAIL;
    BYTE* block = GVSharedBlockAllocate(byteSize);
    if (!block)
        return E_FAIL;
    // The copy is finished before the old pixels are let go, and a failed allocation returns with
    // `out` unchanged.
    memcpy(block, data, byteSize);
    out.width = size[0];
    out.height = size[1];
    out.dataSize = byteSize;
    GVSharedBlockReset(out.pixels, block);
    out.maskSize = 0;
    GVSharedBlockReset(out.mask, nullptr);
    out.reserved = reserved;
    return S_OK;
}

// Accepts two inputs: a 24-bit DIB with an 8-bit mask DIB, or a 32-bit DIB with no mask at all.
// With 24 target bits the pixels are composited over white; with 32 the mask becomes the alpha
// byte.
HRESULT CGVPhotoHelper::ConvertDIB(const LONG* size, DWORD byteSize, const BYTE* dib, DWORD maskSize,
                                   const BYTE* maskDib, LONG targetBits, tagGVIMAGE_BUFFER& out)
{
    if (!size || (targetBits != 24 && targetBits != 32))
        return E_FAIL;
    LONG width = size[0], height = size[1];
    const BITMAPINFOHEADER* h = CheckedHeader(dib, byteSize, width, height);
    if (!h)
        return E_FAIL;
    bool withMask = h->biBitCount == 24 && maskSize != 0 && maskDib;
    // Both mask arguments have to be absent; a 32-bit DIB that comes with either one is refused,
    // so there are never two sources of alpha.
    bool alpha32 = h->biBitCount == 32 && maskSize == 0 && !maskDib;
    if (!withMask && !alpha32)
        return E_FAIL;
    // A 32-bit source has its alpha in place already, so the only target left for it is the
    // flattened 24-bit image.
    if (alpha32 && targetBits != 24)
        return E_FAIL;
    const BITMAPINFOHEADER* mh = withMask ? CheckedHeader(maskDib, maskSize, width, height) : nullptr;
    if (withMask && (!mh || mh->biBitCount != 8))
        return E_FAIL;
    size_t inStride = Stride(width, h->biBitCount), outStride = Stride(width, targetBits);
    size_t maskStride = Stride(width, 8);
    uint64_t total = sizeof(BITMAPINFOHEADER) + uint64_t(outStride) * uint64_t(height);
    // The size has to fit the DWORD dataSize. Without this test the cast further down would cut it
    // off silently.
    if (total > 0xFFFFFFFFu)
        return E_FAIL;
    // All work goes into this holder, so each failure below leaves the caller's `out` as it was.
    CGVImageBufferHolder result;
    BYTE* block = FreshPixels(*result, size_t(total));
    if (!block)
        return E_FAIL;
    BITMAPINFOHEADER header = *h;
    header.biBitCount = WORD(targetBits);
    header.biSizeImage = DWORD(uint64_t(outStride) * uint64_t(height));
    memcpy(block, &header, sizeof header);
    const BYTE* src = dib + h->biSize;
    const BYTE* msk = withMask ? maskDib + mh->biSize : nullptr;
    // biSize beyond 40 moves the rows; recheck that they are inside what was handed in.
    if (h->biSize + uint64_t(inStride) * uint64_t(height) > byteSize ||
        (withMask && mh->biSize + uint64_t(maskStride) * uint64_t(height) > maskSize))
        return E_FAIL;
    for (LONG y = 0; y < height; ++y) {
        const BYTE* s = src + size_t(y) * inStride;
        const BYTE* m = msk ? msk + size_t(y) * maskStride : nullptr;
        BYTE* d = block + sizeof(BITMAPINFOHEADER) + size_t(y) * outStride;
        for (LONG x = 0; x < width; ++x) {
            unsigned a = alpha32 ? s[4 * x + 3] : m[x];
            const BYTE* p = s + (alpha32 ? 4 : 3) * size_t(x);
            if (targetBits == 32) {
                // Colours are stored unchanged beside the alpha, not multiplied by it; compositing
                // happens only for 24-bit output.
                d[4 * x] = p[0], d[4 * x + 1] = p[1], d[4 * x + 2] = p[2], d[4 * x + 3] = BYTE(a);
            } else {
                for (int c = 0; c < 3; ++c)
                    d[3 * x + c] = Composite(p[c], a);
            }
        }
    }
    (*result).width = width;
    (*result).height = height;
    (*result).dataSize = DWORD(total);
    GVImageBufferAssign(out, *result);
    // The transparency is now in the pixels, as alpha or blended in, so a mask left from the
    // buffer's earlier image has to go.
    out.maskSize = 0;
    GVSharedBlockReset(out.mask, nullptr);
    out.reserved = 0;
    return S_OK;
}

// Turns a 32-bit DIB into a 24-bit DIB plus an 8-bit mask DIB holding the alpha. A 24-bit DIB is
// copied with a fresh header and gets no mask.
HRESULT CGVPhotoHelper::SplitAlphaDIB(const tagGVIMAGE_BUFFER& size, DWORD byteSize, const BYTE* dib,
                                      tagGVIMAGE_BUFFER& out)
{
    LONG width = size.width, height = size.height;
    const BITMAPINFOHEADER* h = CheckedHeader(dib, byteSize, width, height);
    if (!h || (h->biBitCount != 24 && h->biBitCount != 32))
        return E_FAIL;
    // The three row sizes differ by padding as well as depth: 5 pixels at 32 bits take 20 bytes
    // in, 16 bytes of colour and 8 bytes of mask.
    size_t inStride = Stride(width, h->biBitCount), outStride = Stride(width, 24),
           maskStride = Stride(width, 8);
    if (h->biSize + uint64_t(inStride) * uint64_t(height) > byteSize)
        return E_FAIL;
    uint64_t total = sizeof(BITMAPINFOHEADER) + uint64_t(outStride) * uint64_t(height);
    uint64_t maskTotal = sizeof(BITMAPINFOHEADER) + uint64_t(maskStride) * uint64_t(height);
    // Testing the colour size is enough: a mask row is never longer than a 24-bit row, so
    // maskTotal cannot exceed total.
    if (total > 0xFFFFFFFFu)
        return E_FAIL;
    bool alpha = h->biBitCount == 32;
    // Width and height are set at once because InitDIBHeader reads them from this buffer below.
    CGVImageBufferHolder result;
    (*result).width = width;
    (*result).height = height;
    BYTE* block = FreshPixels(*result, size_t(total));
    BYTE* mask = nullptr;
    if (!block)
        return E_FAIL;
    if (alpha) {
        mask = GVSharedBlockAllocate(size_t(maskTotal));
        if (!mask)
            return E_FAIL;
        memset(mask, 0, size_t(maskTotal));
        GVSharedBlockReset((*result).mask, mask);
    }
    BITMAPINFOHEADER header;
    if (FAILED(InitDIBHeader(&header, 24, *result)))
        return E_FAIL;
    memcpy(block, &header, sizeof header);
    if (alpha) {
        if (FAILED(InitDIBHeader(&header, 8, *result)))
            return E_FAIL;
        memcpy(mask, &header, sizeof header);
    }
    const BYTE* src = dib + h->biSize;
    for (LONG y = 0; y < height; ++y) {
        const BYTE* s = src + size_t(y) * inStride;
        BYTE* d = block + sizeof(BITMAPINFOHEADER) + size_t(y) * outStride;
        if (!alpha) {
            // Source and target rows have the same layout here; only the pixel bytes are copied,
            // and the padding keeps its zeros.
            memcpy(d, s, size_t(width) * 3);
            continue;
        }
        BYTE* m = mask + sizeof(BITMAPINFOHEADER) + size_t(y) * maskStride;
        for (LONG x = 0; x < width; ++x) {
            // The colours are moved as they are, with no compositing, so image and mask together
            // still hold all that the 32-bit pixel held.
            d[3 * x] = s[4 * x], d[3 * x + 1] = s[4 * x + 1], d[3 * x + 2] = s[4 * x + 2];
            m[x] = s[4 * x + 3];
        }
    }
    (*result).dataSize = DWORD(total);
    (*result).maskSize = alpha ? DWORD(maskTotal) : 0;
    GVImageBufferAssign(out, *result);
    out.reserved = 0;
    return S_OK;
}

// Returns an unlocked heap block that belongs to the caller, or null when it cannot be allocated
// or locked.
ZELHMEM CGVPhotoHelper::CopyPalette(const ZELIMAGEDESC& desc)
{
    ZELHMEM block = zelHeapAlloc(sizeof(ZELPALETTE), ZEL_HEAP_ZEROINIT);
    if (!block)
        return nullptr;
    auto* p = static_cast<ZELPALETTE*>(zelHeapLock(block));
    if (!p) {
        zelHeapFree(block);
        return nullptr;
    }
    // The count comes from the image description, so it is limited to the 256 entries copied at
    // most; entries beyond it stay zero from the allocation.
    LONG count = desc.palette.count < 0 ? 0 : desc.palette.count > 256 ? 256 : desc.palette.count;
    p->count = count;
    p->reserved = desc.palette.reserved;
    zelMemCopy(p->entries, desc.palette.entries, size_t(count) * 4);
    zelHeapUnlock(block);
    return block;
}

// Grey means equal first three bytes in each entry; the fourth is ignored. A table with no entries
// counts as grey, because nothing contradicts it.
bool CGVPhotoHelper::IsGreyPalette(const ZELPALETTE* palette)
{
    if (!palette)
        return false;
    LONG count = palette->count > 256 ? 256 : palette->count;
    for (LONG i = 0; i < count; ++i) {
        const BYTE* e = palette->entries[i];
        if (e[0] != e[1] || e[1] != e[2])
            return false;
    }
    return true;
}

// Builds a list of depths in order of preference for the source's model and depth, then answers
// the first one the caller's flags allow, or 0 when none fits.
LONG CGVPhotoHelper::ChooseOutputDepth(const tagGVIMPORT_OPTIONS& options, const ZELIMAGEDESC& desc,
                                       ZELHMEM* palette)
{
    // Each list entry: the depth answered and the flag that allows it (0x8: keep the table).
    struct CEntry {
        LONG bits;
        DWORD flag;
        // Set for the entry that keeps the table only if it has at most 16 colours.
        bool smallTable = false;
    };
    const CEntry k32 = {32, ZEL_OUT_32}, k24 = {24, ZEL_OUT_24}, k48 = {48, ZEL_OUT_48},
                 kG8 = {8, ZEL_OUT_GREY8}, kG16 = {16, ZEL_OUT_GREY16}, kKeep = {8, ZEL_OUT_KEEP_PALETTE},
                 kKeep16 = {8, ZEL_OUT_KEEP_PALETTE, true};
    // The longest list below has seven entries; a longer one needs a larger array, since `use`
    // does not check the bound.
    const CEntry* list[8] = {};
    size_t n = 0;
    auto use = [&](std::initializer_list<const CEntry*> entries) {
        for (const CEntry* e : entries)
            list[n++] = e;
    };
    LONG model = desc.colorModel, bits = desc.bitsPerPixel;
    if (model == ZEL_CM_RGB || model == ZEL_CM_BGR || model == ZEL_CM_COLOR) {
        if (bits == 8 || bits == 24 || bits == 32)
            use({&k32, &k24, &k48, &kG8, &kG16});
        else if (bits == 16)
            use({&k48, &k32, &k24, &kG16, &kG8});
        else if (bits == 48)
            use({&k48, &k24, &k32});
    } else if (model == ZEL_CM_INDEXED) {
        // With both keep-table and 8-bit grey allowed, a grey table of 16 entries is kept, while
        // one of 200 skips the first entry and becomes 8-bit grey. If only keep-table is allowed,
        // the later kKeep still accepts the 200.
        if (IsGreyPalette(&desc.palette))
            use({&kKeep16, &kG8, &kKeep, &k32, &k24, &kG16, &k48});
        else
            use({&kKeep, &k32, &k24, &kG8, &kG16, &k48});
    } else if (model == ZEL_CM_GREY) {
        if (bits == 16)
            use({&kG16, &k48, &kG8, &k24, &k32});
        else if (bits == 8)
            use({&kG8, &kG16, &k24, &k32, &k48});
    }
    for (size_t i = 0; i < n; ++i) {
        const CEntry& e = *list[i];
        if (!(options.outputFlags & e.flag))
            continue;
        if (e.flag == ZEL_OUT_KEEP_PALETTE) {
            if (e.smallTable && desc.palette.count > 16)
                continue;
            // Written only when the table is kept, so the caller has to set it beforehand to tell
            // the cases apart. The depth is answered as 8 even when the copy came back null.
            if (palette)
                *palette = CopyPalette(desc);
        }
        return e.bits;
    }
    return 0;
}

// Returns where the converted rows are: `dest`, or source[0] when the rows could be used
// unchanged. Null means the request was refused.
BYTE* CGVPhotoHelper::ConvertRows(const ZELIMAGEDESC& desc, BYTE* dest, BYTE* const* source, LONG outBits,
                                  bool keepIndices, const ZELREADCTX& context, LONG rows)
{
    if (!dest || !source || !source[0] || rows < 1)
        return nullptr;
    const LONG model = desc.colorModel, bits = desc.bitsPerPixel;
    // The width is that of the rectangle being read, not of the whole image, so the source rows
    // have to be just as wide.
    const LONG width = context.rect.right - context.rect.left;
    if (width <= 0 || bits <= 0 || !RowLayoutSupported(model, bits, desc.planes, outBits, source))
        return nullptr;
    const CRowJob job = {dest,
                         source,
                         width,
                         rows,
                         bits,
                         outBits,
                         desc.planes,
                         size_t(width) * size_t(bits / 8),
                         size_t(width) * size_t(outBits / 8)};
    switch (model) {
    case ZEL_CM_RGB:
    case ZEL_CM_BGR:
        return ColourRows(job, model == ZEL_CM_RGB);
    case ZEL_CM_INDEXED:
        // A palette in the read context takes precedence over the one in the image description.
        return IndexedRows(job, context.palette ? context.palette : &desc.palette, keepIndices);
    case ZEL_CM_GREY:
        return GreyRows(job);
    default:
        return nullptr;
    }
}

BYTE* CGVPhotoHelper::SplitRows(BYTE* source, BYTE* const* destPlanes, LONG destStride, LONG rowBytes,
                                LONG rows, LONG sourceDepth, LONG sourceStride, LONG writerLayout,
                                LONG writerSampleDepth, LONG planes)
{
    if (!source || rows < 1 || rowBytes < 0)
        return nullptr;
    // With equal strides and a single plane the source can serve as the output, and the cases
    // below return it without copying.
    const bool match = destStride == sourceStride && planes == 1;
    // The offset is signed, so a negative stride walks upwards through memory from the row that
    // source points to.
    auto src = [&](LONG r) { return source + ptrdiff_t(r) * sourceStride; };
    auto dst = [&](int p, LONG r) { return destPlanes[p] + ptrdiff_t(r) * destStride; };
    switch (sourceDepth) {
    case 8:
        if (match)
            return source;
        if (!destPlanes || !destPlanes[0])
            return nullptr;
        // Copies rowBytes per row, so the strides may differ and padding in the target is not
        // touched.
        for (LONG r = 0; r < rows; ++r)
            zelMemCopy(dst(0, r), src(r), size_t(rowBytes));
        return destPlanes[0];
    // 16-bit rows are either passed through or refused; nothing is rearranged for them.
    case 16:
        return match ? source : nullptr;
    case 24:
    case 48: {
        // 24 / 24 = 1 and 48 / 24 = 2, so one loop serves both depths.
        const LONG sample = sourceDepth / 24; // bytes per sample: 1 or 2
        if (writerLayout == ZEL_LAYOUT_PLANAR && writerSampleDepth == 8 * sample) {
            if (!destPlanes || !destPlanes[0] || !destPlanes[1] || !destPlanes[2])
                return nullptr;
            const LONG width = rowBytes / (3 * sample);
            for (LONG r = 0; r < rows; ++r) {
                const BYTE* s = src(r);
                // Plane p takes sample 2 - p, which turns B, G, R pixels into planes in the order
                // R, G, B. At 24 bits, pixel 1 for plane 0 is read from byte 3 + 2 = 5 and written
                // to byte 1 of that plane.
                for (LONG x = 0; x < width; ++x)
                    for (int p = 0; p < 3; ++p)
                        memcpy(dst(p, r) + size_t(x) * size_t(sample),
                               s + size_t(x) * size_t(3 * sample) + size_t(2 - p) * size_t(sample),
                               size_t(sample));
            }
            return destPlanes[0];
        }
        // Packed colour is never copied here: it needs a writer of the same depth and matching
        // strides, otherwise the answer is null.
        if (writerLayout == ZEL_LAYOUT_PACKED && writerSampleDepth == sourceDepth && match)
            return source;
        return nullptr;
    }
    default:
        return nullptr;
    }
}

} // namespace Galvane3
