// CImageLoadTools: the image loader of an edit session (the full picture at a reduced level
// for sharing, thumbnails), over CGVPhotoHelper::LoadPictureByMode; and the screen-fit loader
// of the sharing code. Timing lines go out while "PERFORMANCELOG" is set.
#pragma once

#include "plugin/gv_image2.h"
#include "core/gv_photo_helper.h"
#include "win/types.h"

class CImageLoadTools {
public:
    CImageLoadTools() = default;
    virtual ~CImageLoadTools() = default;

    // Decodes the file as LoadPictureByMode does and hands it out as a new image of that kind.
    // Needs a path, kind 1 or 2, for mode 2 a size or a level other than -1, and an out
    // pointer that holds null. The loader's errors come back unchanged (E_ABORT on cancel).
    HRESULT LoadImageFile(const SIZE* size, const wchar_t* path, int imageKind, int mode, int level,
                          bool forceFull, IGVImage2** out, Galvane3::GVLoadCallback callback, void* userData);
    // A 256 x 256 thumbnail as JPEG bytes (kind 2).
    HRESULT LoadThumbnail(const wchar_t* path, IGVImage2** out);
    // The picture reduced (mode 2) for an upload.
    HRESULT LoadUserDefImg(IGVImage2** out, const wchar_t* path, int imageKind, const SIZE* size, int level,
                           bool forceFull, Galvane3::GVLoadCallback callback, void* userData);
};

// The picture as a 24-bit DIB fitted into three quarters of the screen (the given size, else
// the full-screen client area): exact size where the format allows, else reduced by the level
// that keeps the fitted size. E_ABORT when cancelled.
HRESULT LoadPictureFitScreen(const SIZE* screen, const wchar_t* path, tagGVIMAGE_BUFFER& out,
                             Galvane3::GVLoadCallback callback, void* userData);
