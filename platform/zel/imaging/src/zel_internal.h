// Private records of the imaging layer: what a picture and a layer are inside, and the
// size checks every allocation goes through.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "zel/zel_exif.h"
#include "zel/zel_picture.h"

namespace zel {

class CExifStore;

// Bytes of `width` x `height` pixels of `bytesPerPixel`, or -1 when a side is not positive,
// a side exceeds ZEL_MAX_SIDE or the pixel count exceeds ZEL_MAX_PIXELS.
int64_t CheckedPixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel);

// Resizes a vector without letting std::bad_alloc out; false when memory is short.
template <class T> bool TryResize(std::vector<T>& v, size_t n, T fill = T())
{
    try {
        v.assign(n, fill);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

} // namespace zel

struct ZELLAYER {
    RECT rect{};              // picture coordinates; right - left = width
    LONG bits = 24;           // 8 or 24
    std::vector<BYTE> pixels; // top-down, rows of Stride() bytes; empty while rows are lent
    // Rows the caller lends (zelCreateLayerOnRows): the top row and the step to the row below.
    // They are only read; whatever would write them is refused or makes rows of the layer's own.
    const BYTE* lent = nullptr;
    ptrdiff_t lentPitch = 0;
    ZELLAYER* mask = nullptr;
    ZELPICTURE* owner = nullptr;
    bool isMask = false;

    LONG Width() const { return rect.right - rect.left; }
    LONG Height() const { return rect.bottom - rect.top; }
    size_t Stride() const { return size_t(Width()) * size_t(bits / 8); }
    bool IsLent() const { return lent != nullptr; }
    // Bytes from one row to the next below it.
    ptrdiff_t Pitch() const { return lent ? lentPitch : ptrdiff_t(Stride()); }
    const BYTE* Row(LONG y) const
    {
        return lent ? lent + ptrdiff_t(y) * lentPitch : pixels.data() + size_t(y) * Stride();
    }
    // Rows to write: only a layer's own are ever written (writes into a lent layer are refused
    // where they are asked for).
    BYTE* Row(LONG y) { return const_cast<BYTE*>(static_cast<const ZELLAYER*>(this)->Row(y)); }
};

struct ZELPICTURE {
    LONG kind = ZEL_KIND_PHOTO;
    LONG format = ZEL_FORMAT_UNKNOWN;
    LONG width = 0;
    LONG height = 0;
    LONG fileWidth = 0;
    LONG fileHeight = 0;
    LONG fileBits = 0;
    LONG bits = 0;
    LONG exportBits = 0;
    LONG byteOrder = 0;
    std::vector<ZELLAYER*> layers;
    zel::CExifStore* exif = nullptr; // created on first use
};
