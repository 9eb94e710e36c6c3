// CImageLoadTools: the thumbnail decoder of the browser, used by the thumbnail reader and the
// photo bin. It holds no state.
#pragma once

#include "core/gv_photo_helper.h"
#include "plugin/gv_image2.h"
#include "win/types.h"

// The size every grid thumbnail is fitted into.
#define THUMB_WIDTH 160
#define THUMB_HEIGHT 120

class CImageLoadTools {
public:
    CImageLoadTools() = default;
    virtual ~CImageLoadTools() = default;

    // Decodes the picture file fitted into `wanted` as a type-2 image (encoded JPEG bytes and
    // an 8-bit mask); one reference for the caller in *out. A JPEG's embedded thumbnail of the
    // frame's shape that covers three quarters of `wanted` is taken instead of the picture. E_FAIL for a null or empty path,
    // a null out, an out that already holds an image, or an image that cannot be made; the
    // decoder's failure unchanged (E_ABORT when the callback cancelled).
    HRESULT LoadThumbnail(const wchar_t* path, Galvane3::IGVImage2** out, Galvane3::GVLoadCallback abort,
                          void* user, const SIZE* wanted) const;
    // True when a type-2 thumbnail's bytes decode to a picture of its stated size: a cached
    // thumbnail whose bytes were damaged would otherwise show as a blank tile for good.
    static bool ThumbnailDecodes(Galvane3::IGVImage2* image);
};
