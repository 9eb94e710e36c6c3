// The picture of one upload item.
#include "sharing/upload_image_data.h"

HRESULT CUploadImageData::SetImage(IUnknown* image, const int* tag)
{
    CGVAutoPtr<IGVImage2> picture;
    // The interface is asked for before the lock is taken, so foreign code does not run under it.
    // A null image keeps the current picture and tag and only frees the raw data.
    if (image)
        image->QueryInterface(IID_IGVImage2, reinterpret_cast<void**>(&picture));
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (image) {
        if (tag)
            m_nTag = *tag;
        m_pImage = picture.Get();
        m_nFromRaw = 0;
    }
    FreeRaw();
    return S_OK;
}
