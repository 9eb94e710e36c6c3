// Builders of small packed DIBs for the image tests.
#pragma once

#include <string.h>

#include <vector>

#include "core/gv_image.h"

namespace gvimagetest {

inline size_t Stride(LONG width, LONG bits)
{
    return size_t(((width * bits + 31) / 32) * 4);
}

// A DIB of width x height at `bits`, pixel (x, y) counted from the top given by `pixel`,
// which writes bits / 8 bytes.
template <class F> std::vector<BYTE> MakeDib(LONG width, LONG height, LONG bits, F pixel)
{
    size_t stride = Stride(width, bits);
    std::vector<BYTE> dib(40 + stride * size_t(height), 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biSizeImage = DWORD(stride * size_t(height));
    memcpy(dib.data(), &h, 40);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            pixel(x, y, &dib[40 + size_t(height - 1 - y) * stride + size_t(x) * size_t(bits / 8)]);
    return dib;
}

// Byte `c` of pixel (x, y from the top) of a DIB.
inline BYTE At(const BYTE* dib, LONG x, LONG y, int c)
{
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    size_t stride = Stride(h->biWidth, h->biBitCount);
    return dib[40 + size_t(h->biHeight - 1 - y) * stride + size_t(x) * (h->biBitCount / 8) + size_t(c)];
}

// A buffer owning a fresh copy of the bytes (and of a mask when given).
inline void FillBuffer(tagGVIMAGE_BUFFER& b, LONG width, LONG height, const std::vector<BYTE>& data,
                       const std::vector<BYTE>& mask = {})
{
    b.width = width;
    b.height = height;
    b.dataSize = DWORD(data.size());
    BYTE* block = GVSharedBlockAllocate(data.size());
    memcpy(block, data.data(), data.size());
    GVSharedBlockReset(b.pixels, block);
    b.maskSize = DWORD(mask.size());
    if (!mask.empty()) {
        BYTE* m = GVSharedBlockAllocate(mask.size());
        memcpy(m, mask.data(), mask.size());
        GVSharedBlockReset(b.mask, m);
    }
}

} // namespace gvimagetest
