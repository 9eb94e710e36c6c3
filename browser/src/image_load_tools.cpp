// The thumbnail decoder.
#include "browser/image_load_tools.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/gv_image.h"
#include "core/gv_tracklog.h"
#include "zel/zel_io.h"
#include "zel/zel_memory.h"
#include "win/system_info.h"

using namespace Galvane3;

namespace {

// A JPEG's embedded thumbnail stands in for the picture only when it has the frame's shape
// (within one of its pixels): cameras letterbox the thumbnail of a wide frame into 160 x 120.
bool EmbeddedThumbnailHasTheFramesShape(const wchar_t* path)
{
    LONG frame[2] = {0, 0};
    // If the frame's size cannot be read there is nothing to compare with, and the answer is no,
    // which leaves the embedded thumbnail unused.
    if (FAILED(CGVPhotoHelper::GetImageSize(path, frame)) || frame[0] <= 0 || frame[1] <= 0)
        return false;
    ZELSTREAM* stream = Zel0FSRCreateWithPath(path);
    if (!stream)
        return false;
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    LONG error = 0;
    ZELIMAGE* thumb = zelIOOpenThumb(nullptr, stream, &desc, 0, &error);
    bool same = false;
    if (thumb) {
        const long long tw = desc.width, th = desc.height;
        // The size read is turned upright; the embedded thumbnail is not.
        for (int turn = 0; turn < 2 && !same; ++turn) {
            // The first turn takes the frame as read and the second swaps its sides, so an upright
            // 4000 x 6000 picture can match a 160 x 107 thumbnail stored lying down.
            const long long fw = frame[turn], fh = frame[1 - turn];
            // Cross products compare the ratios without division. For a 6000 x 4000 frame, 160 x
            // 107 gives 640000 - 642000, a gap of 2000 within the 6000 allowed, while a
            // letterboxed 160 x 120 gives a gap of 80000 and is rejected. The 64-bit type keeps
            // the products from overflowing.
            same = tw > 0 && th > 0 && std::llabs(tw * fh - th * fw) <= std::max(fw, fh);
        }
        zelIOCloseImage(thumb);
    }
    // Released only after the image opened from it has been closed.
    Zel0FSRRelease(stream);
    return same;
}

} // namespace

// Expects *out to be null on entry and refuses otherwise, so a pointer the caller still holds is
// not overwritten. Without a wanted size, THUMB_WIDTH by THUMB_HEIGHT applies.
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
    HRESULT hr = CGVPhotoHelper::LoadPicture(path, size, GVIMAGE_TYPE_FILE, *buffer, abort, user,
                                             EmbeddedThumbnailHasTheFramesShape(path));
    if (FAILED(hr))
        return hr;
    CGVAutoPtr<CGVImage> image = new CGVImage();
    if (FAILED(image->SetData(GVIMAGE_TYPE_FILE, *buffer)))
        return E_FAIL;
    // This gives the caller a reference of its own; the local pointer drops its one on return.
    hr = image->QueryInterface(IID_IGVImage2, reinterpret_cast<void**>(out));
    GV_PERFORMANCE_LOG(L"---->(TID:%d)LoadThumbnail :%s ,time = %d\n", static_cast<int>(GetCurrentThreadId()),
                       path,
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()));
    return hr;
}

// Decodes the stored data in full and compares the outcome with the size the image reports.
// Missing data, another image type or a failed decode all give false.
bool CImageLoadTools::ThumbnailDecodes(IGVImage2* image)
{
    if (!image || image->GetType() != GVIMAGE_TYPE_FILE || !image->GetDIB24Bits() || !image->GetDIB24Size())
        return false;
    LONG size[2] = {0, 0};
    image->GetSize(size);
    ZELHMEM handle = nullptr;
    const BYTE* decoded =
        CGVPhotoHelper::DecodeMemoryImage(image->GetDIB24Bits(), image->GetDIB24Size(), &handle);
    if (!decoded)
        return false;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(decoded);
    // Evaluated before the block is freed, because header points into it. The heights must agree
    // in sign as well, so a top-down bitmap with a negative biHeight does not match.
    bool whole = header->biWidth == size[0] && header->biHeight == size[1];
    zelHeapUnlock(handle);
    zelHeapFree(handle);
    return whole;
}
