// The photo-edit plug-in's picture routines that web sharing decodes and writes pictures with
// (the screen-fit loader, the picture export, freeing the DIBs its resizer hands out). Web
// sharing's library holds no photo-edit code: the plug-in registers these when it starts, and
// until then every picture step fails cleanly.
#pragma once

#include "core/gv_image.h"
#include "core/gv_photo_helper.h"
#include "win/types.h"
#include "zel/zel_picture.h"

struct SharePictureFuncs {
    // Decodes the file as a 24-bit DIB fitted into three quarters of `box`.
    HRESULT(*loadPictureFitScreen)
    (const SIZE* box, const wchar_t* path, tagGVIMAGE_BUFFER& out, Galvane3::GVLoadCallback callback,
     void* userData);
    // Writes the picture (format by extension, JPEG quality 90); 1 when written.
    int (*exportPictureToFile)(const wchar_t* text, ZELPICTURE* picture, const wchar_t* path);
    HRESULT (*destroyPicture)(ZELPICTURE* picture);
    // Frees a DIB the host's resizer handed out.
    void (*freeDib)(BYTE* dib);
};

// Registers the routines (copied); null removes them.
void SharingSetPictureFuncs(const SharePictureFuncs* funcs);
// The registered routines; null when none are.
const SharePictureFuncs* SharingGetPictureFuncs();
