// CImageData: one picture of an edit session, either an image object (the decoded photo the
// host handed over) or a packed DIB of its own (a reduced copy or a render result), with the
// tag that tells its reduction against the full photo. Filled once before it is stored in a
// slot of the session record and not changed afterwards: the getters read without the lock.
#pragma once

#include "core/gv_image_holder.h"
#include "plugin/gv_image2.h"

// GetBits is the packed DIB: the own bits when set from raw data, else the image's 24-bit DIB.
// The tag: 1 full size, 2, 4 or 8 for a reduced copy; -1 until set.
class CImageData : public CGVImageHolder {
public:
    // Copies the DIB; drops the image. E_FAIL for null or empty input and without memory.
    HRESULT SetRawData(const void* dib, int length, const int* tag, int width, int height);
    // Takes the image (as IGVImage2) and drops the own bits. E_FAIL for an image that does not
    // answer IGVImage2.
    HRESULT SetImage(IUnknown* image, const int* tag);

protected:
    const BYTE* ImageBits(IGVImage2* image) override { return image->GetDIB24Bits(); }
    int ImageBitsSize(IGVImage2* image) override { return int(image->GetDIB24Size()); }
};
