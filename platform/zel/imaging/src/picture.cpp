// Pictures and layers: creation, properties, the layer list, pixel access and masks.
#include <string.h>

#include <algorithm>

#include "exif_store.h"
#include "zel_internal.h"

using zel::CheckedPixelBytes;
using zel::TryResize;

namespace {

// The value goes out through memcpy, so the caller's buffer needs no particular alignment. A
// buffer larger than T is accepted, and only its first sizeof(T) bytes are written.
template <class T> LONG PutValue(void* value, LONG size, T v)
{
    if (!value || size < LONG(sizeof(T)))
        return ZEL_ERR_ARGUMENT;
    memcpy(value, &v, sizeof(T));
    return ZEL_OK;
}

// Leaves *out untouched on failure, so callers give it a starting value and check the result
// before using it.
bool GetLongArg(const void* value, LONG size, LONG* out)
{
    if (!value || size < LONG(sizeof(LONG)))
        return false;
    memcpy(out, value, sizeof(LONG));
    return true;
}

// The part of `area` (picture coordinates) inside the layer, or false when `area` leaves it.
bool AreaInLayer(const ZELLAYER* layer, const RECT* area, RECT* out)
{
    // A null area stands for the whole layer. An area that sticks out is refused rather than
    // clipped, and so is an empty or inverted one, so callers can index rows from the result
    // without further range checks.
    RECT r = area ? *area : layer->rect;
    if (r.left < layer->rect.left || r.top < layer->rect.top || r.right > layer->rect.right ||
        r.bottom > layer->rect.bottom || r.left >= r.right || r.top >= r.bottom)
        return false;
    *out = r;
    return true;
}

} // namespace

ZELPICTURE* zelCreatePicture(LONG)
{
    return new (std::nothrow) ZELPICTURE();
}

// Destroys the picture together with the layers still in its list, so pointers to those layers are
// dead afterwards. A layer that has to survive must first be taken out with zelRemoveLayer.
LONG zelDestroyPicture(ZELPICTURE* picture)
{
    if (!picture)
        return ZEL_ERR_ARGUMENT;
    for (ZELLAYER* layer : picture->layers) {
        // zelDestroyLayer refuses a layer that has an owner, so without this reset the layer would
        // leak.
        layer->owner = nullptr;
        zelDestroyLayer(layer);
    }
    zel::ExifStoreDestroy(picture->exif);
    delete picture;
    return ZEL_OK;
}

LONG zelGetPictureProp(const ZELPICTURE* p, LONG prop, void* value, LONG size)
{
    if (!p)
        return ZEL_ERR_ARGUMENT;
    switch (prop) {
    case ZEL_PROP_KIND:
        return PutValue<LONG>(value, size, p->kind);
    case ZEL_PROP_FORMAT:
        return PutValue<LONG>(value, size, p->format);
    case ZEL_PROP_WIDTH:
        return PutValue<LONG>(value, size, p->width);
    case ZEL_PROP_HEIGHT:
        return PutValue<LONG>(value, size, p->height);
    case ZEL_PROP_FILE_WIDTH:
        return PutValue<LONG>(value, size, p->fileWidth);
    case ZEL_PROP_FILE_HEIGHT:
        return PutValue<LONG>(value, size, p->fileHeight);
    case ZEL_PROP_FILE_BITS:
        return PutValue<LONG>(value, size, p->fileBits);
    case ZEL_PROP_BITS:
        return PutValue<LONG>(value, size, p->bits);
    case ZEL_PROP_EXPORT_BITS:
        return PutValue<LONG>(value, size, p->exportBits);
    case ZEL_PROP_EXIF_BYTE_ORDER:
        return PutValue<LONG>(value, size, p->byteOrder);
    default:
        return ZEL_ERR_NOT_FOUND;
    }
}

LONG zelSetPictureProp(ZELPICTURE* p, LONG prop, const void* value, LONG size)
{
    LONG v = 0;
    if (!p || !GetLongArg(value, size, &v))
        return ZEL_ERR_ARGUMENT;
    switch (prop) {
    case ZEL_PROP_KIND:
        p->kind = v;
        return ZEL_OK;
    case ZEL_PROP_FORMAT:
        p->format = v;
        return ZEL_OK;
    case ZEL_PROP_WIDTH:
    case ZEL_PROP_HEIGHT:
        // Only the recorded size changes here: the layers are neither resized nor moved.
        if (v < 0 || v > ZEL_MAX_SIDE)
            return ZEL_ERR_ARGUMENT;
        (prop == ZEL_PROP_WIDTH ? p->width : p->height) = v;
        return ZEL_OK;
    case ZEL_PROP_FILE_WIDTH:
        p->fileWidth = v;
        return ZEL_OK;
    case ZEL_PROP_FILE_HEIGHT:
        p->fileHeight = v;
        return ZEL_OK;
    case ZEL_PROP_FILE_BITS:
        p->fileBits = v;
        return ZEL_OK;
    case ZEL_PROP_BITS:
        p->bits = v;
        return ZEL_OK;
    case ZEL_PROP_EXPORT_BITS:
        p->exportBits = v;
        return ZEL_OK;
    case ZEL_PROP_EXIF_BYTE_ORDER:
        p->byteOrder = v;
        return ZEL_OK;
    default:
        return ZEL_ERR_NOT_FOUND;
    }
}

// Copies the source's properties and EXIF data but none of its layers: the target keeps its own
// list.
LONG zelClonePictureProp(const ZELPICTURE* source, ZELPICTURE* target)
{
    if (!source || !target || source == target)
        return ZEL_ERR_ARGUMENT;
    zel::CExifStore* exif = nullptr;
    // Cloned before the target is touched, so a failure here leaves the target as it was.
    if (source->exif && !(exif = zel::ExifStoreClone(source->exif)))
        return ZEL_ERR_MEMORY;
    std::vector<ZELLAYER*> layers;
    // The target's layers are parked in the local vector, because the assignment below overwrites
    // the list with the source's pointers.
    layers.swap(target->layers);
    zel::CExifStore* old = target->exif;
    *target = *source;
    // Puts the target's own layers back. The source's pointers land in the local vector, which
    // drops them without destroying the layers, so these stay with the source alone.
    target->layers.swap(layers);
    // The assignment also copied the source's store pointer. Replacing it with the clone keeps two
    // pictures from destroying one store; when the source has no store, this is null.
    target->exif = exif;
    zel::ExifStoreDestroy(old);
    return ZEL_OK;
}

LONG zelGetLayerCount(const ZELPICTURE* picture)
{
    return picture ? LONG(picture->layers.size()) : ZEL_ERR_ARGUMENT;
}

// Positions count from 1: with three layers, 1 is the first and 3 the last, while 0 and 4 give
// null. The layer stays the picture's.
ZELLAYER* zelGetLayer(const ZELPICTURE* picture, LONG index)
{
    if (!picture || index < 1 || size_t(index) > picture->layers.size())
        return nullptr;
    return picture->layers[size_t(index) - 1];
}

// Puts the layer before the one at the 1-based index and returns its new position; any index
// outside the list appends. With two layers, index 2 inserts between them and returns 2, while
// index 0 or 9 appends and returns 3. On success the picture owns the layer.
LONG zelInsertLayer(ZELPICTURE* picture, ZELLAYER* layer, LONG index)
{
    // A layer sits in at most one picture, and an attached mask belongs to its layer, so neither
    // an owned layer nor a mask can be inserted.
    if (!picture || !layer || layer->owner || layer->isMask)
        return ZEL_ERR_ARGUMENT;
    size_t at = picture->layers.size();
    if (index >= 1 && size_t(index) <= picture->layers.size())
        at = size_t(index) - 1;
    try {
        picture->layers.insert(picture->layers.begin() + ptrdiff_t(at), layer);
    } catch (const std::bad_alloc&) {
        return ZEL_ERR_MEMORY;
    }
    // Set only once the insert has succeeded, so after a memory error the layer is still the
    // caller's.
    layer->owner = picture;
    return LONG(at + 1);
}

// Takes the layer out without destroying it: the caller owns it again, along with its mask.
LONG zelRemoveLayer(ZELPICTURE* picture, ZELLAYER* layer)
{
    if (!picture || !layer || layer->owner != picture)
        return ZEL_ERR_ARGUMENT;
    auto it = std::find(picture->layers.begin(), picture->layers.end(), layer);
    if (it == picture->layers.end())
        return ZEL_ERR_NOT_FOUND;
    picture->layers.erase(it);
    layer->owner = nullptr;
    return ZEL_OK;
}

// Makes a layer at position 0, 0 with zeroed pixels, owned by the caller until it is inserted or
// attached as a mask. Only 8 and 24 bits per pixel exist here, which lets the rest of the code
// treat a pixel as one or three bytes.
ZELLAYER* zelCreateLayer(LONG width, LONG height, LONG bitsPerPixel)
{
    if (bitsPerPixel != 8 && bitsPerPixel != 24)
        return nullptr;
    int64_t bytes = CheckedPixelBytes(width, height, bitsPerPixel / 8);
    if (bytes < 0)
        return nullptr;
    ZELLAYER* layer = new (std::nothrow) ZELLAYER();
    if (!layer)
        return nullptr;
    layer->rect = {0, 0, width, height};
    layer->bits = bitsPerPixel;
    if (!TryResize(layer->pixels, size_t(bytes), BYTE(0))) {
        delete layer;
        return nullptr;
    }
    return layer;
}

// Refuses a layer that is still in a picture, since the picture's list would keep a dangling
// pointer. The mask goes with its layer, and the recursion ends there because zelLayerAttachMask
// never lets a mask have a mask.
LONG zelDestroyLayer(ZELLAYER* layer)
{
    if (!layer || layer->owner)
        return ZEL_ERR_ARGUMENT;
    if (layer->mask) {
        layer->mask->isMask = false;
        zelDestroyLayer(layer->mask);
    }
    delete layer;
    return ZEL_OK;
}

// Makes a layer that reads the caller's rows in place, without copying. The rows must therefore
// stay valid as long as the layer uses them; switching ZEL_LPROP_BITS to the other depth gives it
// pixels of its own.
ZELLAYER* zelCreateLayerOnRows(LONG width, LONG height, LONG bitsPerPixel, const void* top, LONG pitch)
{
    if (!top || (bitsPerPixel != 8 && bitsPerPixel != 24))
        return nullptr;
    // The pitch may be negative, so its size is what counts: a 24-bit layer 10 pixels wide needs
    // at least 30 bytes either way. Widening to 64 bits before negating matters because the lowest
    // LONG has no positive counterpart.
    if (CheckedPixelBytes(width, height, bitsPerPixel / 8) < 0 ||
        (pitch < 0 ? -int64_t(pitch) : int64_t(pitch)) < int64_t(width) * (bitsPerPixel / 8))
        return nullptr;
    ZELLAYER* layer = new (std::nothrow) ZELLAYER();
    if (!layer)
        return nullptr;
    layer->rect = {0, 0, width, height};
    layer->bits = bitsPerPixel;
    layer->lent = static_cast<const BYTE*>(top);
    layer->lentPitch = pitch;
    return layer;
}

// The copy always has pixels of its own, even when the source is lent, and belongs to no picture.
// It keeps the source's position, and the mask is cloned with it.
ZELLAYER* zelCloneLayer(const ZELLAYER* layer)
{
    if (!layer)
        return nullptr;
    ZELLAYER* copy = zelCreateLayer(layer->Width(), layer->Height(), layer->bits);
    if (!copy)
        return nullptr;
    copy->rect = layer->rect;
    for (LONG y = 0; y < layer->Height(); ++y)
        memcpy(copy->Row(y), layer->Row(y), layer->Stride());
    if (layer->mask) {
        ZELLAYER* mask = zelCloneLayer(layer->mask);
        // If attaching fails, the copy has not taken the mask over, so both must be destroyed
        // separately. A null mask is harmless here, as zelDestroyLayer just returns an error for
        // it.
        if (!mask || zelLayerAttachMask(copy, mask) != ZEL_OK) {
            zelDestroyLayer(mask);
            zelDestroyLayer(copy);
            return nullptr;
        }
    }
    return copy;
}

LONG zelGetLayerProp(const ZELLAYER* layer, LONG prop, void* value, LONG size)
{
    if (!layer)
        return ZEL_ERR_ARGUMENT;
    switch (prop) {
    case ZEL_LPROP_RECT:
        return PutValue<RECT>(value, size, layer->rect);
    case ZEL_LPROP_BITS:
        return PutValue<LONG>(value, size, layer->bits);
    default:
        return ZEL_ERR_NOT_FOUND;
    }
}

LONG zelSetLayerProp(ZELLAYER* layer, LONG prop, const void* value, LONG size)
{
    if (!layer || !value)
        return ZEL_ERR_ARGUMENT;
    if (prop == ZEL_LPROP_RECT) {
        RECT r;
        if (size < LONG(sizeof(RECT)))
            return ZEL_ERR_ARGUMENT;
        memcpy(&r, value, sizeof r);
        // Only the position may change: the pixels keep their size.
        if (int64_t(r.right) - r.left != layer->Width() || int64_t(r.bottom) - r.top != layer->Height())
            return ZEL_ERR_ARGUMENT;
        layer->rect = r;
        // The mask shares its layer's rectangle, so it has to move along.
        if (layer->mask)
            layer->mask->rect = r;
        return ZEL_OK;
    }
    if (prop == ZEL_LPROP_BITS) {
        LONG bits = 0;
        // A mask must stay at 8 bits, because zelGetPictureBits steps through it one byte per
        // pixel.
        if (!GetLongArg(value, size, &bits) || (bits != 8 && bits != 24) || (layer->isMask && bits != 8))
            return ZEL_ERR_ARGUMENT;
        if (bits == layer->bits)
            return ZEL_OK;
        // Rows of the layer's own in the new depth (a lent layer stops lending).
        std::vector<BYTE> converted;
        size_t width = size_t(layer->Width());
        // Converts into a separate buffer, since the old rows are still being read. If memory runs
        // out, the layer keeps its old pixels and depth.
        if (!TryResize(converted, width * size_t(layer->Height()) * size_t(bits / 8), BYTE(0)))
            return ZEL_ERR_MEMORY;
        BYTE* d = converted.data();
        for (LONG y = 0; y < layer->Height(); ++y) {
            const BYTE* s = static_cast<const ZELLAYER*>(layer)->Row(y);
            if (bits == 8) {
                for (size_t x = 0; x < width; ++x, s += 3)
                    *d++ = GreyOf(s[2], s[1], s[0]);
            } else {
                // Grey spreads to three equal channels: 90 becomes 90, 90, 90.
                for (size_t x = 0; x < width; ++x, d += 3)
                    d[0] = d[1] = d[2] = s[x];
            }
        }
        // Pixels, lent pointer and depth change together, because row access depends on all of
        // them. The old pixels leave with the local vector.
        layer->pixels.swap(converted);
        layer->lent = nullptr;
        layer->lentPitch = 0;
        layer->bits = bits;
        return ZEL_OK;
    }
    return ZEL_ERR_NOT_FOUND;
}

namespace {

// One loop serves both directions: kToLayer true writes the layer from the other buffer, false
// reads it out. The buffer holds just the area, so its first row matches r.top, not the top of the
// layer.
template <bool kToLayer> LONG CopyLayerBits(ZELLAYER* layer, const RECT* area, BYTE* other, LONG pitch)
{
    RECT r;
    if (!layer || !other || !AreaInLayer(layer, area, &r))
        return ZEL_ERR_ARGUMENT;
    // Lent rows are the lender's: never written.
    if (kToLayer && layer->IsLent())
        return ZEL_ERR_ARGUMENT;
    size_t bpp = size_t(layer->bits / 8);
    size_t rowBytes = size_t(r.right - r.left) * bpp;
    if (size_t(pitch < 0 ? -int64_t(pitch) : pitch) < rowBytes)
        return ZEL_ERR_ARGUMENT;
    for (LONG y = r.top; y < r.bottom; ++y) {
        // The area is in picture coordinates, so the layer's position is subtracted first. For a
        // 24-bit layer whose left is 100, an area starting at 110 begins 30 bytes into the row.
        BYTE* mine = layer->Row(y - layer->rect.top) + size_t(r.left - layer->rect.left) * bpp;
        // Signed arithmetic lets a negative pitch walk down in memory from the top row.
        BYTE* theirs = other + ptrdiff_t(y - r.top) * ptrdiff_t(pitch);
        if (kToLayer)
            memcpy(mine, theirs, rowBytes);
        else
            memcpy(theirs, mine, rowBytes);
    }
    return ZEL_OK;
}

} // namespace

LONG zelGetLayerBits(const ZELLAYER* layer, const RECT* area, void* dst, LONG pitch)
{
    // The false instantiation only reads the layer, so no write follows from casting const away.
    return CopyLayerBits<false>(const_cast<ZELLAYER*>(layer), area, static_cast<BYTE*>(dst), pitch);
}

LONG zelSetLayerBits(ZELLAYER* layer, const RECT* area, const void* src, LONG pitch)
{
    // Here the cast buffer is only the source of the copy, and the layer is what gets written.
    return CopyLayerBits<true>(layer, area, static_cast<BYTE*>(const_cast<void*>(src)), pitch);
}

// The layer keeps ownership of the returned mask; zelLayerDetachMask is the call that hands it
// over.
ZELLAYER* zelLayerGetMask(const ZELLAYER* layer)
{
    return layer ? layer->mask : nullptr;
}

// On success the layer owns the mask and destroys the one it had; a null mask just removes the old
// one. On failure the given mask stays with the caller.
LONG zelLayerAttachMask(ZELLAYER* layer, ZELLAYER* mask)
{
    if (!layer || layer->isMask || mask == layer)
        return ZEL_ERR_ARGUMENT;
    // Refusing a mask already in use also covers passing the layer's current mask again, which
    // would otherwise be destroyed below and then stored.
    if (mask && (mask->bits != 8 || mask->owner || mask->isMask || mask->mask ||
                 mask->Width() != layer->Width() || mask->Height() != layer->Height()))
        return ZEL_ERR_ARGUMENT;
    if (layer->mask) {
        layer->mask->isMask = false;
        zelDestroyLayer(layer->mask);
    }
    layer->mask = mask;
    if (mask) {
        mask->isMask = true;
        mask->rect = layer->rect;
    }
    return ZEL_OK;
}

// Gives the mask back to the caller as an ordinary layer, which may then be inserted, attached
// elsewhere or destroyed.
ZELLAYER* zelLayerDetachMask(ZELLAYER* layer)
{
    if (!layer || !layer->mask)
        return nullptr;
    ZELLAYER* mask = layer->mask;
    mask->isMask = false;
    layer->mask = nullptr;
    return mask;
}

// Blends the layers over what the band already holds, in list order, so later layers cover earlier
// ones. Pixels that no layer reaches keep their old value, so the caller fills in the background
// beforehand.
LONG zelGetPictureBits(const ZELPICTURE* picture, const RECT* area, const ZELBAND* band)
{
    if (!picture || !area || !band || !band->bits || (band->bitsPerPixel != 8 && band->bitsPerPixel != 24))
        return ZEL_ERR_ARGUMENT;
    if (area->right - area->left != band->width || area->bottom - area->top != band->height ||
        band->width <= 0 || band->height <= 0)
        return ZEL_ERR_ARGUMENT;
    size_t bbpp = size_t(band->bitsPerPixel / 8);
    if (size_t(band->pitch < 0 ? -int64_t(band->pitch) : band->pitch) < size_t(band->width) * bbpp)
        return ZEL_ERR_ARGUMENT;
    for (const ZELLAYER* layer : picture->layers) {
        // Only the overlap of layer and area is drawn. Unlike the layer copies above, the area may
        // reach beyond a layer or miss it entirely.
        LONG left = std::max(area->left, layer->rect.left), right = std::min(area->right, layer->rect.right);
        LONG top = std::max(area->top, layer->rect.top), bottom = std::min(area->bottom, layer->rect.bottom);
        if (left >= right || top >= bottom)
            continue;
        size_t lbpp = size_t(layer->bits / 8);
        for (LONG y = top; y < bottom; ++y) {
            const BYTE* src = layer->Row(y - layer->rect.top) + size_t(left - layer->rect.left) * lbpp;
            // The mask has the layer's size and position, so the layer's offsets serve for it too,
            // without the pixel size factor.
            const BYTE* m =
                layer->mask ? layer->mask->Row(y - layer->rect.top) + (left - layer->rect.left) : nullptr;
            BYTE* dst = static_cast<BYTE*>(band->bits) + ptrdiff_t(y - area->top) * ptrdiff_t(band->pitch) +
                        size_t(left - area->left) * bbpp;
            for (LONG x = left; x < right; ++x, src += lbpp, dst += bbpp) {
                // A grey layer repeats its one byte in all three channels. For an 8-bit band only
                // px[0] is used, and the next step turns a colour pixel into grey there.
                BYTE px[3] = {src[0], lbpp == 3 ? src[1] : src[0], lbpp == 3 ? src[2] : src[0]};
                if (bbpp == 1)
                    px[0] = lbpp == 1 ? src[0] : GreyOf(src[2], src[1], src[0]);
                unsigned a = m ? m[x - left] : 255;
                // Adding 127 rounds to the nearest value. With px 200, dst 100 and a 128, the sum
                // is 25600 + 12700 + 127 = 38427, which gives 150. An a of 255 yields px exactly,
                // and 0 leaves dst unchanged.
                for (size_t c = 0; c < bbpp; ++c)
                    dst[c] = BYTE((px[c] * a + dst[c] * (255 - a) + 127) / 255);
            }
        }
    }
    return ZEL_OK;
}
