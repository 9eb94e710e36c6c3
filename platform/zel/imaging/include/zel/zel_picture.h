// Pictures and layers: the in-memory model the program's photo helper decodes into, edits
// and encodes from. A picture holds properties, EXIF items and an ordered list of layers
// (index 1 is the image); a layer holds 8-bit (grey/mask) or 24-bit (B, G, R) pixels,
// top-down, at a rectangle in picture coordinates, and optionally an 8-bit mask layer.
#pragma once

#include "win/types.h"
#include "zel/zel_numbers.h"

struct ZELPICTURE;
struct ZELLAYER;

// The grey of a pixel: 0.3 R + 0.59 G + 0.11 B in 16-bit fixed point, truncated. A layer made
// 8-bit, a grey band of a picture and the photo helper's grey rows all use it, so a picture
// made grey any of these ways has the same bytes.
inline BYTE GreyOf(unsigned r, unsigned g, unsigned b)
{
    return BYTE((19661 * r + 38666 * g + 7209 * b) >> 16);
}

// A rational as the resampling calls take it (num / den, both positive).
struct ZELRATIO {
    LONG num;
    LONG den;
};

// A block of pixels outside the layer model: rows of `pitch` bytes (negative for bottom-up
// memory, `bits` then points at the top row's memory) and `bitsPerPixel` 8 or 24.
struct ZELBAND {
    void* bits;
    LONG width;
    LONG height;
    LONG pitch;
    LONG bitsPerPixel;
};

// --- pictures ---------------------------------------------------------------------------
ZELPICTURE* zelCreatePicture(LONG reserved);
// Destroys the picture and every layer still inserted in it.
LONG zelDestroyPicture(ZELPICTURE* picture);
LONG zelGetPictureProp(const ZELPICTURE* picture, LONG prop, void* value, LONG size);
LONG zelSetPictureProp(ZELPICTURE* picture, LONG prop, const void* value, LONG size);
// Copies properties and EXIF items (not layers) from one picture to another.
LONG zelClonePictureProp(const ZELPICTURE* source, ZELPICTURE* target);
LONG zelGetLayerCount(const ZELPICTURE* picture);
// Layer at a 1-based index, still owned by the picture; null when absent.
ZELLAYER* zelGetLayer(const ZELPICTURE* picture, LONG index);
// Inserts a layer (the picture takes it) before 1-based `index`; an index of 0 or past the
// end appends. Answers the new index, negative on failure (the layer stays the caller's).
LONG zelInsertLayer(ZELPICTURE* picture, ZELLAYER* layer, LONG index);
// Detaches a layer without destroying it; it becomes the caller's.
LONG zelRemoveLayer(ZELPICTURE* picture, ZELLAYER* layer);
// Composes all layers (mask = coverage) over the pixels already in `band`, for the band's
// rectangle `area` of the picture. The band is 24-bit B, G, R or 8-bit grey.
LONG zelGetPictureBits(const ZELPICTURE* picture, const RECT* area, const ZELBAND* band);

// --- layers -----------------------------------------------------------------------------
// A layer of width x height at 0, 0 with zeroed pixels; bits 8 or 24.
ZELLAYER* zelCreateLayer(LONG width, LONG height, LONG bitsPerPixel);
// A layer of width x height at 0, 0 over rows the caller keeps (bits 8 or 24): `top` addresses
// the top row and `pitch` is the step to the row below (negative for bottom-up rows, as a DIB
// keeps them). Nothing is copied: the rows must stay alive and unchanged until the layer is
// destroyed (with the picture it is inserted in). They are only read: zelSetLayerBits refuses
// the layer, a change of depth gives it rows of its own. Null for a null `top`, another depth,
// a size beyond the limits or a pitch shorter than a row.
ZELLAYER* zelCreateLayerOnRows(LONG width, LONG height, LONG bitsPerPixel, const void* top, LONG pitch);
// Destroys a layer and its mask. Fails for a layer that is inserted in a picture.
LONG zelDestroyLayer(ZELLAYER* layer);
ZELLAYER* zelCloneLayer(const ZELLAYER* layer);
LONG zelGetLayerProp(const ZELLAYER* layer, LONG prop, void* value, LONG size);
LONG zelSetLayerProp(ZELLAYER* layer, LONG prop, const void* value, LONG size);
// Copies the layer's pixels inside `area` (picture coordinates, within the layer's rectangle;
// null = the whole layer) to or from `dst`/`src`, rows `pitch` bytes apart (negative: the
// pointer addresses the top row and rows go down in memory). Bytes per pixel = layer bits / 8.
LONG zelGetLayerBits(const ZELLAYER* layer, const RECT* area, void* dst, LONG pitch);
LONG zelSetLayerBits(ZELLAYER* layer, const RECT* area, const void* src, LONG pitch);
ZELLAYER* zelLayerGetMask(const ZELLAYER* layer);
// The layer takes the mask (8-bit, same size) and destroys a mask it held before; a null
// mask removes and destroys the current one.
LONG zelLayerAttachMask(ZELLAYER* layer, ZELLAYER* mask);
// Detaches the mask and hands it to the caller.
ZELLAYER* zelLayerDetachMask(ZELLAYER* layer);

// --- resampling and rotation ------------------------------------------------------------
// Resamples the layer into `band`. `rect` is the band's place in the scaled frame, where the
// layer's picture coordinates are multiplied by xRatio and yRatio; the band must be
// rect-sized and of the layer's depth. Answers non-zero on success.
LONG zelCropResize(const ZELBAND* band, const RECT* rect, const ZELLAYER* layer, const ZELRATIO* xRatio,
                   const ZELRATIO* yRatio, LONG mode);

// Rotation request of zetRotateLayer: angle in degrees (negative = clockwise; multiples of
// 90 only), the source size and the size of the rotated result.
struct ZETROTATE {
    LONG angle;
    SIZE source;
    SIZE target;
};
// A new rotated copy of the layer (and its mask) at 0, 0, or null.
ZELLAYER* zetRotateLayer(const ZELLAYER* layer, const ZETROTATE* request, LONG reserved1, LONG reserved2);
