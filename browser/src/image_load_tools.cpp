// The thumbnail decoder.
#include "browser/image_load_tools.h"

#include <chrono>

#include "core/gv_image.h"
#include "core/gv_tracklog.h"
#include "win/system_info.h"

using namespace Galvane3;

HRESULT CImageLoadTools::LoadThumbnail(const wchar_t* path, IGVImage2** out, GVLoadCallback abort, void* user,
                                       const SIZE* wanted) const
{
    if (!path || !out || !*path || *out)
        return E_FAIL;
    auto start = std::chrono::steady_clock::now();
    CGVImageBufferHolder buffer;
    LONG size[2] = {THUMB_WIDTH, THUMB_HEIGHT};
    if (wanted) {
        size[0] = wanted->cx;
        size[1] = wanted->cy;
    }
    HRESULT hr = CGVPhotoHelper::LoadPicture(path, size, GVIMAGE_TYPE_FILE, *buffer, abort, user);
    if (FAILED(hr))
        return hr;
    CGVAutoPtr<CGVImage> image = new CGVImage();
    if (FAILED(image->SetData(GVIMAGE_TYPE_FILE, *buffer)))
        return E_FAIL;
    hr = image->QueryInterface(IID_IGVImage2, reinterpret_cast<void**>(out));
    GV_PERFORMANCE_LOG(L"---->(TID:%d)LoadThumbnail :%s ,time = %d\n", static_cast<int>(GetCurrentThreadId()),
                       path,
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()));
    return hr;
}
