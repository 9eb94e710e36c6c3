// Packed DIBs to and from imaging-library layers, reduction and resizing.
#include "photoedit/dib_funcs.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "core/gv_photo_helper.h"

namespace {

// Converts packed DIBs, a header followed directly by the pixel rows, to imaging-library layers
// and pictures and back, and resizes them on the way. Row sizes come from this rounding up to
// whole 4-byte units: 5 pixels of 24 bits take 15 bytes and are stored in 16. Resizing lends a
// 24-bit DIB's rows to a layer where it can, copies them otherwise, and writes the result out as a
// new DIB. DIBs made here belong to the caller and are released with FreeDib.
size_t DibStride(int64_t width, int64_t bits)
{
    return size_t(((width * bits + 31) / 32) * 4);
}

const BITMAPINFOHEADER* Header(const BYTE* dib)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(dib);
}

// Zeroed so that the padding at the row ends has a defined value. Returns null when memory runs
// out.
BYTE* NewDib(size_t bytes)
{
    BYTE* p = new (std::nothrow) BYTE[bytes];
    if (p)
        memset(p, 0, bytes);
    return p;
}

} // namespace

// Returns the pixel byte count without the header, which callers add for the allocation: 5 by 3
// pixels at 24 bits give 48. A null header gives 0.
DWORD WriteDibHeader(LONG width, BITMAPINFOHEADER* header, LONG bits, LONG height)
{
    if (!header)
        return 0;
    memset(header, 0, sizeof *header);
    header->biSize = sizeof *header;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = WORD(bits);
    header->biSizeImage = DWORD(int64_t(height) * DibStride(width, bits));
    return header->biSizeImage;
}

// Accepts only uncompressed 24- or 32-bit DIBs with a plain header, and extra bytes after the
// pixels are allowed. The other functions here read the header without a length to check against.
bool IsWholeDib(const BYTE* dib, DWORD bytes)
{
    if (!dib || bytes < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    // Copied out, since the bytes may not be aligned for the struct.
    memcpy(&h, dib, sizeof h);
    if (h.biSize != sizeof h || h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != 0 ||
        (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth > ZEL_MAX_SIDE)
        return false;
    // Widened before the sign is turned, as the lowest LONG has no positive counterpart.
    int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (rows > ZEL_MAX_SIDE)
        return false;
    return int64_t(sizeof h) + rows * int64_t(DibStride(h.biWidth, h.biBitCount)) <= int64_t(bytes);
}

void FreeDib(BYTE* dib)
{
    delete[] dib;
}

// Other bit depths return S_OK with a null layer, so callers must test the layer as well as the
// result.
HRESULT DibToZelLayer(const BYTE* dib, ZELLAYER** layer, ZELLAYER** mask)
{
    if (!dib || !layer)
        return E_FAIL;
    *layer = nullptr;
    if (mask)
        *mask = nullptr;
    const BITMAPINFOHEADER* h = Header(dib);
    if (h->biBitCount != 24 && h->biBitCount != 32)
        return S_OK;
    LONG w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (w <= 0 || rows <= 0)
        return E_FAIL;
    bool bottomUp = h->biHeight > 0;
    size_t stride = DibStride(w, h->biBitCount);
    const BYTE* bits = dib + h->biSize;
    ZELLAYER* colour = zelCreateLayer(w, rows, 24);
    if (!colour)
        return E_FAIL;
    LONG depth = 24;
    zelSetLayerProp(colour, ZEL_LPROP_BITS, &depth, sizeof depth);
    // Bottom-up rows: the top row is the last in memory, and rows go up from there.
    auto topRow = [&](const BYTE* base, size_t rowBytes) {
        return bottomUp ? base + size_t(rows - 1) * rowBytes : base;
    };
    // A negative pitch walks up through memory from the top row, so the layer receives its rows
    // top first without a flipped copy.
    LONG pitch = bottomUp ? -LONG(stride) : LONG(stride);
    if (h->biBitCount == 24) {
        if (zelSetLayerBits(colour, nullptr, topRow(bits, stride), pitch) != ZEL_OK) {
            zelDestroyLayer(colour);
            return E_FAIL;
        }
        *layer = colour;
        return S_OK;
    }
    // 32 bits: colour and alpha split row by row.
    size_t rgbStride = size_t(w) * 3;
    BYTE* rgb = new (std::nothrow) BYTE[rgbStride * size_t(rows)];
    BYTE* alpha = new (std::nothrow) BYTE[size_t(w) * size_t(rows)];
    ZELLAYER* alphaLayer = rgb && alpha ? zelCreateLayer(w, rows, 8) : nullptr;
    bool ok = alphaLayer != nullptr;
    if (ok) {
        for (LONG y = 0; y < rows; ++y) {
            // Picks the source row from the bottom for bottom-up DIBs, so both buffers are filled
            // top row first.
            const BYTE* s = bits + size_t(bottomUp ? rows - 1 - y : y) * stride;
            BYTE* c = rgb + size_t(y) * rgbStride;
            BYTE* a = alpha + size_t(y) * size_t(w);
            for (LONG x = 0; x < w; ++x) {
                memcpy(c + 3 * x, s + 4 * x, 3);
                a[x] = s[4 * x + 3];
            }
        }
        ok = zelSetLayerBits(colour, nullptr, rgb, LONG(rgbStride)) == ZEL_OK &&
             zelSetLayerBits(alphaLayer, nullptr, alpha, w) == ZEL_OK &&
             zelLayerAttachMask(colour, alphaLayer) == ZEL_OK;
    }
    delete[] rgb;
    delete[] alpha;
    if (!ok) {
        // An attached mask goes with the colour layer. It is destroyed separately only when the
        // attachment did not happen; otherwise it would be freed twice.
        if (alphaLayer && zelLayerGetMask(colour) != alphaLayer)
            zelDestroyLayer(alphaLayer);
        zelDestroyLayer(colour);
        return E_FAIL;
    }
    *layer = colour;
    // Lent to the caller: the mask stays attached to the colour layer and must not be destroyed on
    // its own.
    if (mask)
        *mask = alphaLayer;
    return S_OK;
}

// Writes a bottom-up DIB, 32-bit if the layer has a mask and 24-bit if not. The outputs are set
// only on success.
HRESULT ZelLayerToDib(const ZELLAYER* layer, BYTE** dib, DWORD* length)
{
    if (!layer || !dib || !length)
        return E_FAIL;
    RECT r{};
    if (zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r) != ZEL_OK)
        return E_FAIL;
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return E_FAIL;
    const ZELLAYER* mask = zelLayerGetMask(layer);
    LONG bits = mask ? 32 : 24;
    BITMAPINFOHEADER header;
    DWORD image = WriteDibHeader(w, &header, bits, h);
    BYTE* out = NewDib(sizeof header + image);
    if (!out)
        return E_FAIL;
    memcpy(out, &header, sizeof header);
    size_t stride = DibStride(w, bits);
    BYTE* pixels = out + sizeof header;
    bool ok;
    if (!mask) {
        // Starts at the last row in memory and steps backwards, which turns the layer's top-down
        // rows into bottom-up ones.
        ok = zelGetLayerBits(layer, nullptr, pixels + size_t(h - 1) * stride, -LONG(stride)) == ZEL_OK;
    } else {
        size_t rgbStride = size_t(w) * 3;
        BYTE* rgb = new (std::nothrow) BYTE[rgbStride * size_t(h)];
        BYTE* alpha = new (std::nothrow) BYTE[size_t(w) * size_t(h)];
        ok = rgb && alpha && zelGetLayerBits(layer, nullptr, rgb, LONG(rgbStride)) == ZEL_OK &&
             zelGetLayerBits(mask, nullptr, alpha, w) == ZEL_OK;
        // With ok in the loop condition, buffers that failed to allocate or fill are never read.
        for (LONG y = 0; ok && y < h; ++y) {
            BYTE* d = pixels + size_t(h - 1 - y) * stride;
            const BYTE* c = rgb + size_t(y) * rgbStride;
            const BYTE* a = alpha + size_t(y) * size_t(w);
            for (LONG x = 0; x < w; ++x) {
                memcpy(d + 4 * x, c + 3 * x, 3);
                d[4 * x + 3] = a[x];
            }
        }
        delete[] rgb;
        delete[] alpha;
    }
    if (!ok) {
        FreeDib(out);
        return E_FAIL;
    }
    *dib = out;
    *length = DWORD(sizeof header + image);
    return S_OK;
}

// The layer uses the DIB's own rows, so the DIB must outlive it. Returns null for 32-bit input,
// whose alpha has to be split off into a mask; callers then fall back to DibToZelLayer.
ZELLAYER* LendDibToZelLayer(const BYTE* dib)
{
    if (!dib)
        return nullptr;
    const BITMAPINFOHEADER* h = Header(dib);
    LONG w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (h->biBitCount != 24 || w <= 0 || rows <= 0)
        return nullptr;
    size_t stride = DibStride(w, 24);
    const BYTE* bits = dib + h->biSize;
    // Bottom-up rows: the top row is the last in memory, and rows go up from there.
    bool bottomUp = h->biHeight > 0;
    return zelCreateLayerOnRows(w, rows, 24, bottomUp ? bits + size_t(rows - 1) * stride : bits,
                                bottomUp ? -LONG(stride) : LONG(stride));
}

HRESULT ResizeDibImage(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, bool keepAspect)
{
    // The output pointer must be null on entry, so an existing DIB is not overwritten and leaked.
    if (!dib || !out || *out || !length || target.cx <= 0 || target.cy <= 0)
        return E_FAIL;
    // The resampler only reads the picture: a 24-bit DIB lends it its rows, no copy is made.
    ZELLAYER* layer = LendDibToZelLayer(dib);
    if (!layer && (FAILED(DibToZelLayer(dib, &layer)) || !layer))
        return E_FAIL;
    LONG size[2] = {target.cx, target.cy};
    // Takes the layer's address and may put another layer there, so the one written out and
    // destroyed below is whatever the pointer then holds.
    HRESULT hr = Galvane3::CGVPhotoHelper::ResizeLayer(nullptr, &layer, size, keepAspect);
    if (SUCCEEDED(hr))
        hr = ZelLayerToDib(layer, out, length);
    zelDestroyLayer(layer);
    return hr;
}

// Halves the size once per level, rounding to nearest and keeping at least one pixel: 1001 at
// level 1 gives 501, and 3 at level 3 gives 1 instead of 0. Levels outside 0 to 3 are clamped.
SIZE ReducedDibSize(SIZE picture, int level)
{
    const double d = double(1 << std::clamp(level, 0, 3));
    return SIZE{std::max<LONG>(1, LONG(floor(picture.cx / d + 0.5))),
                std::max<LONG>(1, LONG(floor(picture.cy / d + 0.5)))};
}

HRESULT ReduceDib(const BYTE* dib, SIZE* size, DWORD* length, BYTE** out, int level)
{
    if (!dib || !size || !length || !out || level < 0 || level > 3)
        return E_FAIL;
    *out = nullptr;
    const BITMAPINFOHEADER* h = Header(dib);
    const SIZE target = ReducedDibSize(SIZE{h->biWidth, h->biHeight < 0 ? -h->biHeight : h->biHeight}, level);
    // The target already has the picture's shape: resampled to exactly it.
    HRESULT hr = ResizeDibImage(dib, target, out, length, false);
    if (SUCCEEDED(hr))
        *size = target;
    return hr;
}

namespace {

// Wraps the DIB in a 24-bit picture with a single layer. With lend set, a 24-bit DIB is used in
// place; a 32-bit one is copied either way.
bool MakePictureFromDib(const BYTE* dib, ZELPICTURE** picture, bool lend)
{
    if (!dib || !picture)
        return false;
    *picture = nullptr;
    const BITMAPINFOHEADER* h = Header(dib);
    if ((h->biBitCount != 24 && h->biBitCount != 32) || h->biWidth <= 0 || h->biHeight == 0)
        return false;
    ZELLAYER* layer = lend ? LendDibToZelLayer(dib) : nullptr;
    if (!layer && (FAILED(DibToZelLayer(dib, &layer)) || !layer))
        return false;
    ZELPICTURE* p = zelCreatePicture(0);
    LONG bits = 24, w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    // Inserting comes last, so on any failure in this chain the layer is not yet the picture's and
    // both are destroyed separately.
    if (!p || zelSetPictureProp(p, ZEL_PROP_BITS, &bits, sizeof bits) != ZEL_OK ||
        zelSetPictureProp(p, ZEL_PROP_WIDTH, &w, sizeof w) != ZEL_OK ||
        zelSetPictureProp(p, ZEL_PROP_HEIGHT, &rows, sizeof rows) != ZEL_OK ||
        zelInsertLayer(p, layer, 0) < 0) {
        zelDestroyLayer(layer);
        if (p)
            zelDestroyPicture(p);
        return false;
    }
    *picture = p;
    return true;
}

} // namespace

bool CreatePictureFromDib(const BYTE* dib, ZELPICTURE** picture)
{
    return MakePictureFromDib(dib, picture, false);
}

// For a 24-bit DIB the picture reads the caller's rows, so the DIB must stay allocated and
// unchanged for as long as the picture is in use.
bool CreatePictureOnDib(const BYTE* dib, ZELPICTURE** picture)
{
    return MakePictureFromDib(dib, picture, true);
}
