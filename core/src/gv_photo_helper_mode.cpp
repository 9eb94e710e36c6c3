// CGVPhotoHelper::LoadPictureByMode: the picture loader of the photo-edit plug-in, which asks
// for a picture in one of four shapes (full, reduced by a power of two, thumbnail, exact size)
// and leaves the choice of the imaging library's decode mode to this one place.
#include <math.h>

#include <algorithm>

#include "core/gv_photo_helper.h"
#include "gv_photo_helper_internal.h"

namespace Galvane3 {

namespace {

// Side of the square box that mode 3 uses when the caller passes no size.
const LONG kThumbnailSide = 256;

// The largest size of the image's shape inside the box, rounded to the nearest pixel.
void FitInto(LONG boxW, LONG boxH, LONG w, LONG h, LONG out[2])
{
    // The smaller of the two ratios makes both sides fit: 400 x 300 into 200 x 200 gives min(0.5,
    // 0.67), so 200 x 150.
    double scale = std::min(double(boxW) / w, double(boxH) / h);
    // The floor of 1 keeps very thin pictures alive: 4000 x 10 into 100 x 100 has a scale of
    // 0.025, and the height would round to 0.
    out[0] = std::max<LONG>(1, LONG(floor(w * scale + 0.5)));
    out[1] = std::max<LONG>(1, LONG(floor(h * scale + 0.5)));
}

} // namespace

// Turns the mode into one import request, imports, turns the layer upright, shrinks what the
// import left too large and builds the buffer last. Sizes are read after the turn, so they
// describe the upright picture.
HRESULT CGVPhotoHelper::LoadPictureByMode(const wchar_t* path, LONG mode, const SIZE* size, LONG kind,
                                          tagGVIMAGE_BUFFER& out, LONG level, bool forceFull,
                                          GVLoadCallback callback, void* user, const SIZE* knownImageSize)
{
    if (!path || !*path || mode == 0 || (kind != GVIMAGE_TYPE_DIB && kind != GVIMAGE_TYPE_FILE))
        return E_FAIL;
    LONG imageSize[2] = {knownImageSize ? knownImageSize->cx : 0, knownImageSize ? knownImageSize->cy : 0};
    // Reads the file's header only when a case needs the size and the caller did not supply a
    // usable one.
    auto needImageSize = [&]() {
        if (imageSize[0] > 0 && imageSize[1] > 0)
            return true;
        return SUCCEEDED(GetImageSize(path, imageSize)) && imageSize[0] > 0 && imageSize[1] > 0;
    };

    CGVPhotoCallbackHelper helper(callback, user);
    tagGVIMPORT_OPTIONS request{};
    request.size = 68;
    request.outputFlags = ZEL_OUT_24;
    request.importWord = 1;
    request.keepAspect = 1;
    request.progressStart = 0;
    request.progressEnd = 100;
    request.progress = OnImportProgress;
    request.cancel = OnImportCancel;
    // The import callbacks get this pointer back, so the helper has to live until the import
    // returns.
    request.user = &helper;

    switch (mode) {
    case 1:
        request.mode = ZEL_IMPORT_MEMORY_FULL;
        break;
    case 2:
        if (forceFull) {
            request.mode = ZEL_IMPORT_MEMORY_FULL;
        } else if (size) {
            if (std::max(size->cx, size->cy) <= 0 || !needImageSize())
                return E_FAIL;
            // Picks the deepest level whose power of two still leaves the longer side no shorter
            // than the requested one. For 4000 x 3000 and a request of 800 x 600 the ratio is 5,
            // so level 2 is taken (4000 / 4 = 1000); the box step below does the rest.
            double ratio = double(std::max(imageSize[0], imageSize[1])) / std::max(size->cx, size->cy);
            request.mode = ZEL_IMPORT_LEVEL;
            request.scaleLevel = ratio >= 8 ? 3 : ratio >= 4 ? 2 : ratio >= 2 ? 1 : 0;
        } else {
            if (level < 0 || level > 3)
                return E_FAIL;
            request.mode = ZEL_IMPORT_LEVEL;
            request.scaleLevel = level;
        }
        break;
    case 3:
        request.mode = ZEL_IMPORT_FIT;
        request.reqWidth = size ? size->cx : kThumbnailSide;
        request.reqHeight = size ? size->cy : kThumbnailSide;
        break;
    case 4:
        if (!size || size->cx <= 0 || size->cy <= 0)
            return E_FAIL;
        request.mode = ZEL_IMPORT_EXACT;
        request.reqWidth = size->cx;
        request.reqHeight = size->cy;
        break;
    default:
        return E_FAIL;
    }
    int isGif = 0;
    bool pngOrGif = IsPngOrGif(path, &isGif);
    // Replaces whatever mode the switch chose, which is why PNG and GIF thumbnails need the box
    // step after the import.
    if (pngOrGif)
        request.mode = ZEL_IMPORT_FULL;

    std::wstring buffer;
    if (!GVPhotoPathBuffer(path, buffer))
        return E_FAIL;
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return E_FAIL;
    ZELLAYER* layer = nullptr;
    bool layerTaken = false;
    HRESULT hr = E_FAIL;
    try {
        LONG rc = zelImportToPicture(GVPhotoPlugs(), picture, buffer.c_str(), &request);
        if (rc == ZEL_ERR_CANCELLED) {
            // A cancelled import gets its own result, so the caller can tell it from a failure.
            hr = E_ABORT;
        } else if (rc == ZEL_OK && SUCCEEDED(RotateLayer(GetExifRotation(picture), picture, &layer))) {
            out.width = GVPictureLong(picture, ZEL_PROP_WIDTH);
            out.height = GVPictureLong(picture, ZEL_PROP_HEIGHT);
            bool ok = out.width > 0 && out.height > 0;
            // Shrinking into a box, the picture's shape kept: mode 2 with a size, and PNG or GIF
            // thumbnails, which were decoded in full.
            LONG box[2] = {0, 0};
            if (mode == 2 && size)
                box[0] = size->cx, box[1] = size->cy;
            else if (mode == 3 && pngOrGif)
                box[0] = box[1] = size ? std::max(size->cx, size->cy) : kThumbnailSide;
            // The shorter sides are compared: a box of 256 shrinks a 1000 x 800 picture but leaves
            // a 1000 x 200 one alone.
            if (ok && box[0] > 0 && box[1] > 0 &&
                std::min(box[0], box[1]) < std::min(out.width, out.height)) {
                LONG target[2];
                // The target already has the picture's shape, so the resize is told not to fit it
                // again.
                FitInto(box[0], box[1], out.width, out.height, target);
                if (target[0] != out.width || target[1] != out.height)
                    ok = SUCCEEDED(ResizePicture(target, &layer, picture, false));
            }
            // Mode 4 with a level: the exact size divided, rounded up, shape not kept.
            if (ok && mode == 4 && level != -1) {
                // Level 1 halves, so a width of 101 becomes (101 + 1) / 2 = 51. A level outside 1
                // to 3 divides by 1 and changes nothing.
                LONG d = level == 1 ? 2 : level == 2 ? 4 : level == 3 ? 8 : 1;
                LONG target[2] = {(out.width + d - 1) / d, (out.height + d - 1) / d};
                if (target[0] != out.width || target[1] != out.height)
                    ok = SUCCEEDED(ResizePicture(target, &layer, picture, false));
            }
            if (ok) {
                // ResizePicture rewrites these properties, so the values read before it may be out
                // of date.
                out.width = GVPictureLong(picture, ZEL_PROP_WIDTH);
                out.height = GVPictureLong(picture, ZEL_PROP_HEIGHT);
                ok = GVBufferFromDecodedLayer(picture, layer, isGif, kind, out, &layerTaken);
            }
            hr = ok ? S_OK : E_FAIL;
        }
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr))
        GVDropFailedLoad(out);
    // Once taken out, the layer no longer goes with the picture and must be destroyed here, also
    // when a later step failed.
    if (layerTaken)
        zelDestroyLayer(layer);
    zelDestroyPicture(picture);
    return hr;
}

} // namespace Galvane3
