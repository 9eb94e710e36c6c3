// A picture held as an image object or as bytes of its own.
#include "core/gv_image_holder.h"

#include <string.h>

#include <new>

CGVImageHolder::~CGVImageHolder()
{
    FreeRaw();
    m_pImage = nullptr;
}

HRESULT CGVImageHolder::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

// Frees the bytes and then the record that points to them. Setting the pointer to null makes a
// repeated call harmless.
void CGVImageHolder::FreeRaw()
{
    if (!m_pRaw)
        return;
    delete[] m_pRaw->bytes;
    delete m_pRaw;
    m_pRaw = nullptr;
}

// m_nFromRaw decides which source answers. The pointer remains the holder's, and raw bytes last
// only until the next StoreRaw or the holder's end.
const BYTE* CGVImageHolder::GetBits()
{
    if (m_nFromRaw)
        return m_pRaw ? m_pRaw->bytes : nullptr;
    return m_pImage ? ImageBits(m_pImage) : nullptr;
}

int CGVImageHolder::GetBitsSize()
{
    if (m_nFromRaw)
        return m_pRaw ? m_pRaw->length : 0;
    return m_pImage ? ImageBitsSize(m_pImage) : 0;
}

HRESULT CGVImageHolder::GetDimensions(int out[2])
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
    // `out` is written only on success; the LONG pair is there because the image does not take
    // ints.
    if (!m_pImage || FAILED(m_pImage->GetSize(size)))
        return E_FAIL;
    out[0] = size[0];
    out[1] = size[1];
    return S_OK;
}

HRESULT CGVImageHolder::StoreRaw(const void* bytes, int length, const int* tag, int width, int height)
{
    if (!bytes || length <= 0)
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_lock);
    // Copied before the old bytes are freed, so `bytes` may point into the block held now, and a
    // failed allocation leaves the holder as it was.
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
    // The image is let go as the raw bytes take over, so the holder keeps one source at a time.
    m_pImage = nullptr;
    m_nFromRaw = 1;
    // Without a tag the earlier value stays.
    if (tag)
        m_nTag = *tag;
    return S_OK;
}
