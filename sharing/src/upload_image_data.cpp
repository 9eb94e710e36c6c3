// The picture of one upload item.
#include "sharing/upload_image_data.h"

#include <string.h>

#include <new>

using Galvane3::IID_IGVImage2;

CUploadImageData::~CUploadImageData()
{
    FreeRaw();
    m_pImage = nullptr;
}

HRESULT CUploadImageData::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

void CUploadImageData::FreeRaw()
{
    if (!m_pRaw)
        return;
    delete[] m_pRaw->bytes;
    delete m_pRaw;
    m_pRaw = nullptr;
}

const BYTE* CUploadImageData::GetBits()
{
    if (m_nFromRaw)
        return m_pRaw ? m_pRaw->bytes : nullptr;
    return m_pImage ? m_pImage->GetData() : nullptr;
}

int CUploadImageData::GetBitsSize()
{
    if (m_nFromRaw)
        return m_pRaw ? m_pRaw->length : 0;
    return m_pImage ? int(m_pImage->GetDataSize()) : 0;
}

HRESULT CUploadImageData::GetDimensions(int out[2])
{
    if (!out)
        return E_FAIL;
    if (m_nFromRaw) {
        if (!m_pRaw)
            return E_FAIL;
        out[0] = m_pRaw->width;
        out[1] = m_pRaw->height;
        return S_OK;
    }
    LONG size[2] = {0, 0};
    if (!m_pImage || FAILED(m_pImage->GetSize(size)))
        return E_FAIL;
    out[0] = size[0];
    out[1] = size[1];
    return S_OK;
}

HRESULT CUploadImageData::SetImage(IUnknown* image, const int* tag)
{
    CGVAutoPtr<IGVImage2> picture;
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

HRESULT CUploadImageData::SetRawData(const void* bytes, int length, int width, int height)
{
    if (!bytes || length <= 0)
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_lock);
    BYTE* copy = new (std::nothrow) BYTE[size_t(length)];
    if (!copy)
        return E_FAIL;
    memcpy(copy, bytes, size_t(length));
    if (!m_pRaw) {
        m_pRaw = new (std::nothrow) RawRecord{};
        if (!m_pRaw) {
            delete[] copy;
            return E_FAIL;
        }
    } else {
        delete[] m_pRaw->bytes;
    }
    m_pRaw->bytes = copy;
    m_pRaw->length = length;
    m_pRaw->present = 1;
    m_pRaw->width = width;
    m_pRaw->height = height;
    m_pImage = nullptr;
    m_nFromRaw = 1;
    return S_OK;
}
