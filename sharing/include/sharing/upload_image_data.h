// CUploadImageData: the picture of one upload item (a thumbnail, a preview or a merged share
// picture), either an image object or raw bytes of its own with their size. Filled on worker
// threads and read on the UI thread once the event that hands it over has arrived: every set
// operation holds the lock, the getters read without it. Kept, as the edit session's
// CImageData, by CGVImageHolder; GetBits is the raw bytes or the image's data.
#pragma once

#include "core/gv_image_holder.h"
#include "plugin/gv_image2.h"

class CUploadImageData : public CGVImageHolder {
public:
    // Takes the image (as IGVImage2) and its tag when given; the raw bytes go in every case.
    HRESULT SetImage(IUnknown* image, const int* tag);
    // Copies the bytes and drops the image. E_FAIL, holder unchanged, for null or empty bytes
    // and without memory.
    HRESULT SetRawData(const void* bytes, int length, int width, int height)
    {
        return StoreRaw(bytes, length, nullptr, width, height);
    }

protected:
    const BYTE* ImageBits(IGVImage2* image) override { return image->GetData(); }
    int ImageBitsSize(IGVImage2* image) override { return int(image->GetDataSize()); }
};
