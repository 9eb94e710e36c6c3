// CImageData: one picture of an edit session, either an image object or a packed DIB of its
// own, with the tag that tells its reduction against the full photo. Filled once before it is
// shared and not changed afterwards. (Only what the render processor needs.)
#pragma once

#include <string.h>

#include <mutex>
#include <new>

#include "core/gv_image.h"
#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

class CImageData : public IUnknown, public Galvane3::CGVUnknown {
public:
    CImageData() = default;
    ~CImageData() override { delete[] m_pRaw; }

    GV_IMPLEMENT_IUNKNOWN()

    // The packed DIB: the own bits when set from raw data, else the image's 24-bit DIB; null
    // when empty.
    virtual const BYTE* GetBits()
    {
        if (m_nFromRaw)
            return m_pRaw;
        return m_pImage ? m_pImage->GetDIB24Bits() : nullptr;
    }
    virtual int GetBitsSize()
    {
        if (m_nFromRaw)
            return m_nRawLength;
        return m_pImage ? static_cast<int>(m_pImage->GetDIB24Size()) : 0;
    }

    // Copies the DIB; drops the image. E_FAIL for null or empty input and without memory.
    HRESULT SetRawData(const void* dib, int length, const int* tag)
    {
        if (!dib || length <= 0)
            return E_FAIL;
        std::lock_guard<CGVLock> guard(m_lock);
        BYTE* copy = new (std::nothrow) BYTE[length];
        if (!copy)
            return E_FAIL;
        memcpy(copy, dib, static_cast<size_t>(length));
        delete[] m_pRaw;
        m_pRaw = copy;
        m_nRawLength = length;
        m_pImage = nullptr;
        m_nFromRaw = 1;
        if (tag)
            m_nTag = *tag;
        return S_OK;
    }
    // Takes the image (as IGVImage2) and drops the own bits.
    HRESULT SetImage(IUnknown* image, const int* tag)
    {
        Galvane3::IGVImage2* image2 = nullptr;
        if (!image ||
            FAILED(image->QueryInterface(Galvane3::IID_IGVImage2, reinterpret_cast<void**>(&image2))) ||
            !image2)
            return E_FAIL;
        std::lock_guard<CGVLock> guard(m_lock);
        m_pImage = image2;
        image2->Release();
        delete[] m_pRaw;
        m_pRaw = nullptr;
        m_nRawLength = 0;
        m_nFromRaw = 0;
        if (tag)
            m_nTag = *tag;
        return S_OK;
    }

    int GetTag() const { return m_nTag; }
    void SetTag(int tag) { m_nTag = tag; }
    Galvane3::IGVImage2* GetImage() const { return m_pImage; }

private:
    CGVLock m_lock;
    CGVAutoPtr<Galvane3::IGVImage2> m_pImage;
    BYTE* m_pRaw = nullptr;
    int m_nRawLength = 0;
    int m_nFromRaw = 0;
    int m_nTag = -1;
};
