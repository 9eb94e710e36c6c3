// The session's image loader and the screen-fit loader.
#include "photoedit/image_load_tools.h"

#include <algorithm>

#include "core/gv_tracklog.h"
#include "photoedit/image_size_funcs.h"
#include "win/desktop.h"
#include "win/system_info.h"
#include "win/timers.h"

using Galvane3::CGVPhotoHelper;

// Loads pictures through CGVPhotoHelper. LoadThumbnail and LoadUserDefImg pick a mode, go through
// LoadImageFile and log the time taken; LoadImageFile wraps the loaded buffer in a new image
// object that the caller then owns. LoadPictureFitScreen fills a plain buffer instead: it derives
// a target size from the screen, tries a load at exactly that size and falls back to a load at a
// reduced level.
HRESULT CImageLoadTools::LoadImageFile(const SIZE* size, const wchar_t* path, int imageKind, int mode,
                                       int level, bool forceFull, IGVImage2** out,
                                       Galvane3::GVLoadCallback callback, void* userData)
{
    // The caller's pointer must be null on entry, because the new image is stored over it without
    // releasing an old one.
    if (!path || !*path || (imageKind != GVIMAGE_TYPE_DIB && imageKind != GVIMAGE_TYPE_FILE) || !out || *out)
        return E_FAIL;
    // Mode 2 needs something to scale by: a size or a level other than -1.
    if (mode == 2 && !size && level == -1)
        return E_FAIL;
    CGVImageBufferHolder buffer;
    HRESULT hr = CGVPhotoHelper::LoadPictureByMode(path, mode, size, imageKind, *buffer, level, forceFull,
                                                   callback, userData, nullptr);
    if (FAILED(hr))
        return hr;
    CGVAutoPtr<CGVImage> image(new CGVImage());
    if (FAILED(image->SetData(imageKind, *buffer)))
        return E_FAIL;
    *out = image.Detach();
    return S_OK;
}

HRESULT CImageLoadTools::LoadThumbnail(const wchar_t* path, IGVImage2** out)
{
    DWORD start = GetTickCount();
    HRESULT hr = LoadImageFile(nullptr, path, GVIMAGE_TYPE_FILE, 3, -1, false, out, nullptr, nullptr);
    // A null path gets this far, since LoadImageFile rejects it with an error code; the log needs
    // a real string.
    GV_PERFORMANCE_LOG(L"---->(TID:%d)LoadThumbnail :%s ,time = %d\n", int(GetCurrentThreadId()),
                       path ? path : L"", int(GetTickCount() - start));
    return hr;
}

HRESULT CImageLoadTools::LoadUserDefImg(IGVImage2** out, const wchar_t* path, int imageKind, const SIZE* size,
                                        int level, bool forceFull, Galvane3::GVLoadCallback callback,
                                        void* userData)
{
    if (!path || !out)
        return E_FAIL;
    DWORD start = GetTickCount();
    HRESULT hr = LoadImageFile(size, path, imageKind, 2, level, forceFull, out, callback, userData);
    GV_PERFORMANCE_LOG(L"---->(TID:%d)LoadUserDefImg :%s ,time = %d\n", int(GetCurrentThreadId()), path,
                       int(GetTickCount() - start));
    return hr;
}

HRESULT LoadPictureFitScreen(const SIZE* screen, const wchar_t* path, tagGVIMAGE_BUFFER& out,
                             Galvane3::GVLoadCallback callback, void* userData)
{
    if (!path || !*path)
        return E_FAIL;
    SIZE area = screen ? *screen : SIZE{GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
    LONG imageSize[2] = {0, 0};
    if (FAILED(CGVPhotoHelper::GetImageSize(path, imageSize)))
        return E_FAIL;
    SIZE image = {imageSize[0], imageSize[1]};
    // Three quarters of the area: a 1920 x 1080 screen gives bounds of 1440 x 810.
    SIZE bounds = {LONG(area.cx * 0.75), LONG(area.cy * 0.75)};
    SIZE fitted = FitSizeInBounds(bounds, image);
    // A very thin picture can round to nothing: 10000 x 1 in 1440 x 810 gives a height of 0.
    if (fitted.cx == 0 || fitted.cy == 0)
        return E_FAIL;
    // The fitted size never exceeds the image, so this is the rule 0 above a half, 1 above a
    // quarter, 2 above an eighth, else 3.
    int level = CalcDecodeScaleLevel(fitted, image);
    if (!CGVPhotoHelper::IsPngOrGif(path, nullptr)) {
        // The exact fitted size, not divided further: the level is for the fallback below.
        HRESULT hr = CGVPhotoHelper::LoadPictureByMode(path, 4, &fitted, GVIMAGE_TYPE_DIB, out, -1, false,
                                                       callback, userData, &image);
        // An abort ends the whole load; going on to the fallback would start the cancelled work
        // again.
        if (hr == E_ABORT)
            return hr;
        if (SUCCEEDED(hr))
            return S_OK;
    }
    HRESULT hr = CGVPhotoHelper::LoadPictureByMode(path, 2, nullptr, GVIMAGE_TYPE_DIB, out, level, false,
                                                   callback, userData, &image);
    return FAILED(hr) ? hr : S_OK;
}
