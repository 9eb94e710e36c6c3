// What the photo helper's reading and writing files and the EXIF picker share: the one
// format plug-in handle of the process, the path copy every file import goes through,
// the header-only import, a layer's rectangle and the DIB stride.
#pragma once

#include <string>

#include "core/gv_photo_helper.h"

namespace Galvane3 {

// The image-format plug-ins, loaded on first use and kept for the life of the process.
ZELPLUGS GVPhotoPlugs();

// Copies the path whole for the imports (Linux paths run far beyond 260 characters); a null
// path is refused (false).
bool GVPhotoPathBuffer(const wchar_t* path, std::wstring& buffer);

// Imports the file's header, properties and EXIF items (no pixels) into an empty picture.
// The library's answer: 0 on success.
LONG GVPhotoImportHeader(ZELPICTURE* picture, const wchar_t* path);

// A whole-number property of a picture; 0 when it cannot be read.
inline LONG GVPictureLong(const ZELPICTURE* picture, LONG prop)
{
    LONG v = 0;
    return zelGetPictureProp(picture, prop, &v, sizeof v) == ZEL_OK ? v : 0;
}

// The end of a picture load: takes the decoded layer out of the picture (`*layerTaken` then
// tells the caller to destroy it) and fills `out` from it as `kind`; a GIF keeps its canvas
// size and its DIB is flattened to 24 bits. False when a step fails.
bool GVBufferFromDecodedLayer(ZELPICTURE* picture, ZELLAYER* layer, bool isGif, LONG kind,
                              tagGVIMAGE_BUFFER& out, bool* layerTaken);
// Gives back what a failed load may have put into `out`.
void GVDropFailedLoad(tagGVIMAGE_BUFFER& out);

// A layer's rectangle in picture coordinates; empty when it cannot be read.
inline RECT GVLayerRect(const ZELLAYER* layer)
{
    RECT r{};
    if (zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r) != ZEL_OK)
        return RECT{};
    return r;
}

// Bytes of a DIB row of `width` pixels at `bits`, padded to 4 bytes.
inline size_t GVDibStride(int64_t width, int64_t bits)
{
    return size_t(((width * bits + 31) / 32) * 4);
}

} // namespace Galvane3
