// The writing side of CGVPhotoHelper: an imaging-library layer (with its mask) becomes a
// picture buffer, either a packed DIB or JPEG bytes encoded in memory beside an 8-bit mask
// DIB, and a 24-bit DIB buffer becomes a layer again. Encoding streams eight rows at a time
// into memory reserved once at the size that bounds the file; no file is written.
#include <string.h>

#include <algorithm>
#include <vector>

#include "gv_photo_helper_internal.h"

namespace Galvane3 {

namespace {

const LONG kWriteBandRows = 8;
const DWORD kJpegQuality = 90;
// Room beyond four bytes a pixel that a JPEG of the picture never exceeds.
const uint64_t kJpegSlack = 65536;

template <class T> bool TryAssign(std::vector<T>& v, size_t n, T fill)
{
    try {
        v.assign(n, fill);
        return true;
    } catch (...) {
        return false;
    }
}

// Encodes `area` of the picture (its layers over white) with the export options' format.
LONG WriteAreaToStream(const tagGVEXPORT_OPTIONS& options, LONG bits, const RECT& area,
                       tagGVMEMSTREAM* stream, ZELPICTURE* picture)
{
    LONG width = area.right - area.left, height = area.bottom - area.top;
    if (!stream || !picture || options.jpeg != 1 || (bits != 8 && bits != 24) ||
        !zelSizeWithinLimits(width, height))
        return ZEL_ERR_ARGUMENT;
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    desc.format = ZEL_FORMAT_JPEG;
    desc.colorModel = bits == 24 ? ZEL_CM_BGR : ZEL_CM_GREY;
    desc.bitsPerPixel = bits;
    desc.planes = 1;
    desc.width = width;
    desc.height = height;
    desc.formatOptions = options.jpegOptions;
    ZELWRITEOPTS wo{};
    wo.size = sizeof wo;
    ZELIMAGE* writer = nullptr;
    LONG rc = ZEL_ERR_WRITE;
    // Faults inside the imaging library answer a failure.
    try {
        writer = zelIOCreateImage(GVPhotoPlugs(), &stream->hooks, &desc, &wo);
        if (!writer || zelIOStartWriteImage(writer) != ZEL_OK) {
            if (writer)
                zelIOCloseImage(writer);
            return ZEL_ERR_WRITE;
        }
        size_t rowBytes = size_t(width) * size_t(bits / 8) + size_t(std::max<LONG>(wo.slack, 0));
        std::vector<BYTE> block, plane;
        if (!TryAssign(block, rowBytes * kWriteBandRows, BYTE(255)) ||
            !TryAssign(plane, rowBytes * kWriteBandRows * size_t(std::max<LONG>(wo.planes, 1)), BYTE(0))) {
            zelIOCloseImage(writer);
            return ZEL_ERR_MEMORY;
        }
        BYTE* planePtrs[3] = {plane.data(), plane.data() + rowBytes * kWriteBandRows,
                              plane.data() + 2 * rowBytes * kWriteBandRows};
        bool topDown = wo.order & 1;
        rc = ZEL_OK;
        for (LONG done = 0; rc == ZEL_OK && done < height;) {
            LONG rows = std::min(kWriteBandRows, height - done);
            LONG top = topDown ? done : height - done - rows;
            std::fill(block.begin(), block.end(), BYTE(255));
            RECT band = {area.left, area.top + top, area.right, area.top + top + rows};
            ZELBAND b = {block.data(), width, rows, LONG(rowBytes), bits};
            if (zelGetPictureBits(picture, &band, &b) != ZEL_OK) {
                rc = ZEL_ERR_FAIL;
                break;
            }
            LONG pitch = topDown ? LONG(rowBytes) : -LONG(rowBytes);
            BYTE* first = topDown ? block.data() : block.data() + size_t(rows - 1) * rowBytes;
            BYTE* planeFirst = topDown ? planePtrs[0] : planePtrs[0] + size_t(rows - 1) * rowBytes;
            BYTE* dest[3] = {planeFirst, planePtrs[1], planePtrs[2]};
            BYTE* split =
                CGVPhotoHelper::SplitRows(first, dest, pitch, LONG(size_t(width) * size_t(bits / 8)), rows,
                                          bits, pitch, wo.layout, wo.sampleBits, wo.planes);
            void* handed[1] = {split};
            if (!split || zelIOWriteRows(writer, rows, handed, pitch) < 1)
                rc = ZEL_ERR_WRITE;
            done += rows;
        }
        LONG closed = zelIOCloseImage(writer);
        return rc != ZEL_OK ? rc : closed;
    } catch (...) {
        return ZEL_ERR_WRITE;
    }
}

// Where a layer goes in a buffer: the buffer's size, the part of the layer the buffer covers
// (in buffer coordinates) and the same part in the layer's own (picture) coordinates.
struct CLayerPlacement {
    int64_t width = 0, height = 0;
    RECT cover{};
    RECT area{};
    LONG dx = 0, dy = 0; // picture minus buffer coordinates
};

// Without a size the buffer is the layer's own rectangle at 0, 0; with one the layer stands at
// its rectangle's place. False when a side is empty or too large, or nothing is covered.
bool PlaceLayer(const LONG* size, ZELLAYER* layer, CLayerPlacement* p)
{
    RECT rect = GVLayerRect(layer);
    int64_t lw = int64_t(rect.right) - rect.left, lh = int64_t(rect.bottom) - rect.top;
    p->width = size ? size[0] : lw;
    p->height = size ? size[1] : lh;
    if (lw <= 0 || lh <= 0 || !zelSizeWithinLimits(p->width, p->height))
        return false;
    RECT place = size ? rect : RECT{0, 0, LONG(lw), LONG(lh)};
    p->cover = {std::max<LONG>(place.left, 0), std::max<LONG>(place.top, 0),
                LONG(std::min<int64_t>(place.right, p->width)),
                LONG(std::min<int64_t>(place.bottom, p->height))};
    if (p->cover.left >= p->cover.right || p->cover.top >= p->cover.bottom)
        return false;
    p->dx = rect.left - place.left;
    p->dy = rect.top - place.top;
    p->area = {p->cover.left + p->dx, p->cover.top + p->dy, p->cover.right + p->dx, p->cover.bottom + p->dy};
    return true;
}

// The covered part of the mask in top-down rows of the buffer's 8-bit stride, 255 elsewhere.
bool ReadMaskRows(ZELLAYER* mask, const CLayerPlacement& p, std::vector<BYTE>* rows)
{
    const size_t stride8 = GVDibStride(p.width, 8);
    return TryAssign(*rows, size_t(p.height) * stride8, BYTE(255)) &&
           zelGetLayerBits(mask, &p.area, rows->data() + size_t(p.cover.top) * stride8 + size_t(p.cover.left),
                           LONG(stride8)) == ZEL_OK;
}

// Kind 1 rows over white: the layer copied straight in bottom-up (24 bits), or through a
// top-down 24-bit copy with the mask as alpha (32 bits).
bool FillDibRows(ZELLAYER* layer, const CLayerPlacement& p, const BYTE* maskRows, BYTE* rows, size_t stride)
{
    if (!maskRows) {
        // Bottom-up: the covered part's top row is the DIB's memory row height - 1 - top.
        BYTE* top = rows + size_t(p.height - 1 - p.cover.top) * stride + size_t(p.cover.left) * 3;
        return zelGetLayerBits(layer, &p.area, top, -LONG(stride)) == ZEL_OK;
    }
    const size_t stride24 = size_t(p.width) * 3, stride8 = GVDibStride(p.width, 8);
    std::vector<BYTE> rgb;
    if (!TryAssign(rgb, stride24 * size_t(p.height), BYTE(255)) ||
        zelGetLayerBits(layer, &p.area,
                        rgb.data() + size_t(p.cover.top) * stride24 + size_t(p.cover.left) * 3,
                        LONG(stride24)) != ZEL_OK)
        return false;
    for (int64_t y = 0; y < p.height; ++y) {
        const BYTE* s = rgb.data() + size_t(y) * stride24;
        const BYTE* a = maskRows + size_t(y) * stride8;
        BYTE* d = rows + size_t(p.height - 1 - y) * stride;
        for (int64_t x = 0; x < p.width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = a[x];
        }
    }
    return true;
}

// Kind 1: a 24-bit DIB, or a 32-bit one whose alpha is the mask; no separate mask.
HRESULT DibFromLayer(ZELLAYER* layer, const CLayerPlacement& p, const BYTE* maskRows, tagGVIMAGE_BUFFER& out)
{
    const LONG bits = maskRows ? 32 : 24;
    const size_t stride = GVDibStride(p.width, bits);
    const uint64_t dataSize = sizeof(BITMAPINFOHEADER) + uint64_t(stride) * uint64_t(p.height);
    if (dataSize > 0xFFFFFFFFu)
        return E_FAIL;
    BYTE* block = GVSharedBlockAllocate(size_t(dataSize));
    if (!block)
        return E_FAIL;
    BITMAPINFOHEADER header;
    CGVPhotoHelper::InitDIBHeader(&header, bits, out);
    memcpy(block, &header, sizeof header);
    BYTE* rows = block + sizeof header;
    memset(rows, 255, size_t(dataSize) - sizeof header);
    if (!FillDibRows(layer, p, maskRows, rows, stride)) {
        delete[] block;
        return E_FAIL;
    }
    out.dataSize = DWORD(dataSize);
    GVSharedBlockReset(out.pixels, block);
    out.maskSize = 0;
    GVSharedBlockRelease(out.mask);
    out.reserved = 0;
    return S_OK;
}

// The mask rows as an 8-bit DIB, bottom-up; null when no block could be had.
BYTE* MaskDib(const CLayerPlacement& p, const BYTE* maskRows, const tagGVIMAGE_BUFFER& size,
              uint64_t maskSize)
{
    BYTE* block = GVSharedBlockAllocate(size_t(maskSize));
    if (!block)
        return nullptr;
    const size_t stride8 = GVDibStride(p.width, 8);
    BITMAPINFOHEADER header;
    CGVPhotoHelper::InitDIBHeader(&header, 8, size);
    memcpy(block, &header, sizeof header);
    for (int64_t y = 0; y < p.height; ++y)
        memcpy(block + sizeof header + size_t(p.height - 1 - y) * stride8, maskRows + size_t(y) * stride8,
               stride8);
    return block;
}

// JPEG bytes of the buffer's area of the picture (the layer over white) into `file`; their
// length, 0 on failure.
LONG EncodeJpeg(ZELLAYER* layer, const CLayerPlacement& p, ZELPICTURE* picture, std::vector<BYTE>* file)
{
    const uint64_t capacity = uint64_t(file->size());
    tagGVMEMSTREAM* stream = CGVPhotoHelper::CreateMemoryStream(file->data(), DWORD(capacity), TRUE);
    if (!stream)
        return 0;
    tagGVJPEG_OPTIONS jpeg{};
    jpeg.quality = kJpegQuality;
    tagGVEXPORT_OPTIONS options{};
    options.size = 40;
    options.jpeg = 1;
    options.reserved2[0] = 1;
    options.jpegOptions = &jpeg;
    RECT written = {p.dx, p.dy, LONG(p.dx + p.width), LONG(p.dy + p.height)};
    LONG bits = 0;
    zelGetLayerProp(layer, ZEL_LPROP_BITS, &bits, sizeof bits);
    LONG length = 0;
    if (WriteAreaToStream(options, bits, written, stream, picture) == ZEL_OK)
        length = stream->hooks.seek(&stream->hooks, 0, 2);
    CGVPhotoHelper::ReleaseMemoryStream(stream);
    return length;
}

// Kind 2: JPEG of the buffer's area through a temporary picture, the mask beside it as an
// 8-bit DIB. The layer goes back to the caller whatever happens.
HRESULT JpegFromLayer(ZELLAYER* layer, const CLayerPlacement& p, const BYTE* maskRows, tagGVIMAGE_BUFFER& out)
{
    const uint64_t capacity = uint64_t(p.width) * uint64_t(p.height) * 4 + kJpegSlack;
    if (capacity > uint64_t(INT32_MAX))
        return E_FAIL;
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return E_FAIL;
    if (zelInsertLayer(picture, layer, 1) < 0) {
        zelDestroyPicture(picture);
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    std::vector<BYTE> file;
    const LONG length = TryAssign(file, size_t(capacity), BYTE(0)) ? EncodeJpeg(layer, p, picture, &file) : 0;
    BYTE* pixels = length > 0 ? GVSharedBlockAllocate(size_t(length)) : nullptr;
    const uint64_t maskSize =
        maskRows ? sizeof(BITMAPINFOHEADER) + uint64_t(GVDibStride(p.width, 8)) * uint64_t(p.height) : 0;
    BYTE* maskBlock = pixels && maskRows ? MaskDib(p, maskRows, out, maskSize) : nullptr;
    if (pixels && (!maskRows || maskBlock)) {
        memcpy(pixels, file.data(), size_t(length));
        out.dataSize = DWORD(length);
        GVSharedBlockReset(out.pixels, pixels);
        out.maskSize = DWORD(maskSize);
        if (maskBlock)
            GVSharedBlockReset(out.mask, maskBlock);
        else
            GVSharedBlockRelease(out.mask);
        out.reserved = 0;
        hr = S_OK;
    } else {
        delete[] pixels;
        delete[] maskBlock;
    }
    zelRemoveLayer(picture, layer);
    zelDestroyPicture(picture);
    return hr;
}

} // namespace

LONG CGVPhotoHelper::WriteLayerToStream(const tagGVEXPORT_OPTIONS& options, ZELLAYER* layer,
                                        tagGVMEMSTREAM* stream, ZELPICTURE* picture)
{
    LONG bits = 0;
    if (!layer || zelGetLayerProp(layer, ZEL_LPROP_BITS, &bits, sizeof bits) != ZEL_OK)
        return ZEL_ERR_ARGUMENT;
    return WriteAreaToStream(options, bits, GVLayerRect(layer), stream, picture);
}

HRESULT CGVPhotoHelper::BufferFromLayer(const LONG* size, tagGVIMAGE_BUFFER& out, LONG kind, ZELLAYER* layer)
{
    if ((kind != GVIMAGE_TYPE_DIB && kind != GVIMAGE_TYPE_FILE) || !layer ||
        (size && (size[0] <= 0 || size[1] <= 0)))
        return E_FAIL;
    CLayerPlacement place;
    if (!PlaceLayer(size, layer, &place))
        return E_FAIL;
    out.width = LONG(place.width);
    out.height = LONG(place.height);
    ZELLAYER* mask = zelLayerGetMask(layer);
    std::vector<BYTE> maskRows;
    if (mask && !ReadMaskRows(mask, place, &maskRows))
        return E_FAIL;
    const BYTE* maskData = mask ? maskRows.data() : nullptr;
    return kind == GVIMAGE_TYPE_DIB ? DibFromLayer(layer, place, maskData, out)
                                    : JpegFromLayer(layer, place, maskData, out);
}

HRESULT CGVPhotoHelper::LayerFromBuffer(const tagGVIMAGE_BUFFER& buffer, ZELLAYER** out)
{
    if (!out || !GVImageBufferIsComplete(buffer) || buffer.dataSize < sizeof(BITMAPINFOHEADER))
        return E_FAIL;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(buffer.pixels.data);
    LONG width = buffer.width, height = buffer.height;
    if (!zelSizeWithinLimits(width, height) || h->biBitCount != 24 || h->biWidth != width ||
        h->biHeight != height || h->biSize < sizeof *h ||
        h->biSize + uint64_t(GVDibStride(width, 24)) * uint64_t(height) > buffer.dataSize)
        return E_FAIL;
    const BITMAPINFOHEADER* mh = nullptr;
    if (buffer.maskSize) {
        mh = reinterpret_cast<const BITMAPINFOHEADER*>(buffer.mask.data);
        if (buffer.maskSize < sizeof *mh || mh->biBitCount != 8 || mh->biWidth != width ||
            mh->biHeight != height || mh->biSize < sizeof *mh ||
            mh->biSize + uint64_t(GVDibStride(width, 8)) * uint64_t(height) > buffer.maskSize)
            return E_FAIL;
    }
    // Rows top-down (the DIB's last row first) into a layer of `bits`.
    auto makeLayer = [&](const BYTE* dib, const BITMAPINFOHEADER* header, LONG bits) -> ZELLAYER* {
        size_t stride = GVDibStride(width, bits);
        const BYTE* last = dib + header->biSize + size_t(height - 1) * stride;
        ZELLAYER* layer = zelCreateLayer(width, height, bits);
        if (layer && zelSetLayerBits(layer, nullptr, last, -LONG(stride)) != ZEL_OK) {
            zelDestroyLayer(layer);
            layer = nullptr;
        }
        return layer;
    };
    ZELLAYER* layer = makeLayer(buffer.pixels.data, h, 24);
    if (!layer)
        return E_FAIL;
    if (mh) {
        ZELLAYER* mask = makeLayer(buffer.mask.data, mh, 8);
        if (!mask || zelLayerAttachMask(layer, mask) != ZEL_OK) {
            zelDestroyLayer(mask);
            zelDestroyLayer(layer);
            return E_FAIL;
        }
    }
    *out = layer;
    return S_OK;
}

} // namespace Galvane3
