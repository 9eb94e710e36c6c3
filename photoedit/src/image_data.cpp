// A picture of an edit session: an image object or a DIB of its own.
#include "photoedit/image_data.h"

HRESULT CImageData::SetRawData(const void* dib, int length, const int* tag, int width, int height)
{
    return StoreRaw(dib, length, tag, width, height);
}

HRESULT CImageData::SetImage(IUnknown* image, const int* tag)
{
    CGVAutoPtr<IGVImage2> picture;
    if (!image || FAILED(image->QueryInterface(IID_IGVImage2, reinterpret_cast<void**>(&picture))) ||
        !picture)
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_lock);
    m_pImage = picture.Get();
    m_nFromRaw = 0;
    FreeRaw();
    if (tag)
        m_nTag = *tag;
    return S_OK;
}
