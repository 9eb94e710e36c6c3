// CGVPhotoHelper: static picture functions of the framework. This header holds the DIB-level
// functions (header, copy, conversion, alpha split) and the row converters that move pixels
// between the imaging library's row shapes, packed bottom-up DIBs and 8-bit masks.
#pragma once

#include "core/gv_image.h"
#include "win/types.h"
#include "zel/zel_io.h"
#include "zel/zel_memory.h"

namespace Galvane3 {

// The read request of the photo helper (the imaging library's import record).
typedef ZELIMPORTOPTIONS tagGVIMPORT_OPTIONS;

class CGVPhotoHelper {
public:
    CGVPhotoHelper() = delete;

    // Fills a DIB header for the buffer's width and height at 8, 24 or 32 bits.
    static HRESULT InitDIBHeader(BITMAPINFOHEADER* header, LONG bits, const tagGVIMAGE_BUFFER& size);
    // Gives `out` a fresh pixel block holding a copy of `data`; no mask.
    static HRESULT CopyDIBToBuffer(const LONG* size, tagGVIMAGE_BUFFER& out, DWORD byteSize, const BYTE* data,
                                   DWORD reserved);
    // A 24-bit DIB with an 8-bit mask DIB to 24 or 32 bits, or a 32-bit DIB without mask to
    // 24 bits (composited over white). The result has no mask and a reserved word of 0.
    static HRESULT ConvertDIB(const LONG* size, DWORD byteSize, const BYTE* dib, DWORD maskSize, const BYTE* maskDib,
                              LONG targetBits, tagGVIMAGE_BUFFER& out);
    // A 24- or 32-bit DIB to a 24-bit DIB plus, for 32 bits, an 8-bit mask DIB of the alpha.
    static HRESULT SplitAlphaDIB(const tagGVIMAGE_BUFFER& size, DWORD byteSize, const BYTE* dib,
                                 tagGVIMAGE_BUFFER& out);
    // The output depth of a read (8, 16, 24, 32, 48) or 0; may hand out a palette copy.
    static LONG ChooseOutputDepth(const tagGVIMPORT_OPTIONS& options, const ZELIMAGEDESC& desc, ZELHMEM* palette);
    // A heap block of 1,032 bytes: entry count (at most 256), a word, the entries.
    static ZELHMEM CopyPalette(const ZELIMAGEDESC& desc);
    static bool IsGreyPalette(const ZELPALETTE* palette);
    // Converts `rows` rows of the source band to `outBits`; answers where the converted rows
    // stand (the destination, or the source plane itself when no conversion is needed), or
    // null for a combination that is not supported.
    static BYTE* ConvertRows(const ZELIMAGEDESC& desc, BYTE* dest, BYTE* const* source, LONG outBits,
                             bool keepIndices, const ZELREADCTX& context, LONG rows);
    // Packed rows to the plane layout a writer asks for; answers the plane pointer to hand to
    // the writer, or null.
    static BYTE* SplitRows(BYTE* source, BYTE* const* destPlanes, LONG destStride, LONG rowBytes, LONG rows,
                           LONG sourceDepth, LONG sourceStride, LONG writerLayout, LONG writerSampleDepth,
                           LONG planes);
};

}  // namespace Galvane3
