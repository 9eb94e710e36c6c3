// A picture of an edit session: an image object or a DIB of its own.
#include "photoedit/image_data.h"

#include <string.h>

#include <new>

using Galvane3::IID_IGVImage2;

CImageData::~CImageData()
{
    FreeRaw();
    m_pImage = nullptr;
}

HRESULT CImageData::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

void CImageData::FreeRaw()
{
    if (!m_pRaw)
        return;
    delete[] m_pRaw->bits;
    delete m_pRaw;
    m_pRaw = nullptr;
}

const BYTE* CImageData::GetBits()
{
    if (m_nFromRaw)
        return m_pRaw ? m_pRaw->bits : nullptr;
    return m_pImage ? m_pImage->GetDIB24Bits() : nullptr;
}

int CImageData::GetBitsSize()
{
    if (m_nFromRaw)
        return m_pRaw ? m_pRaw->length : 0;
    return m_pImage ? int(m_pImage->GetDIB24Size()) : 0;
}

HRESULT CImageData::GetDimensions(int out[2])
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

HRESULT CImageData::SetRawData(const void* dib, int length, const int* tag, int width, int height)
{
    if (!dib || length <= 0)
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_lock);
    BYTE* copy = new (std::nothrow) BYTE[size_t(length)];
    if (!copy)
        return E_FAIL;
    memcpy(copy, dib, size_t(length));
    if (!m_pRaw) {
        m_pRaw = new (std::nothrow) RawRecord{};
        if (!m_pRaw) {
            delete[] copy;
            return E_FAIL;
        }
    } else {
        delete[] m_pRaw->bits;
    }
    m_pRaw->bits = copy;
    m_pRaw->length = length;
    m_pRaw->valid = 1;
    m_pRaw->width = width;
    m_pRaw->height = height;
    m_pImage = nullptr;
    m_nFromRaw = 1;
    if (tag)
        m_nTag = *tag;
    return S_OK;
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
