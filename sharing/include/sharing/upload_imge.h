// CUploadImge: the picture provider of one file in the upload dialog's list, the element the
// thumbnail manager keeps per file: the UI layer's image element shows it without a file.
#pragma once

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/controls.h"
#include "sharing/upload_image_data.h"

class CUploadImge : public PubLumora::ImageThumb, public Galvane3::CGVUnknown {
public:
    CUploadImge() = default;

    GV_IMPLEMENT_IUNKNOWN()

    // 2 without image; 1 for a packed DIB (raw bytes, or an image of kind 1); 0 for the bytes
    // of an encoded picture file (an image of kind 2); 2 for anything else.
    int GetFormat() override;
    const void* GetData() override;
    int GetDataSize() override;
    // The holder's width and height; both untouched without image.
    void GetSize(int* width, int* height) override;

    // Holds the image (null drops it) and takes a copy of the path (null: empty).
    void SetImage(CUploadImageData* image, const wchar_t* path);
    CZelStringW GetPath();

private:
    // The reader thread stores while the UI thread reads.
    CGVLock m_lock;
    CGVAutoPtr<CUploadImageData> m_image;
    CZelStringW m_path;
};
