// CGVImage: the picture object behind IGVImage/IGVImage2. Filled once, never changed; clones
// and conversions share its blocks. The 24-bit copy of a 32-bit DIB is made once, under the
// copy lock, on the first request.
#include "core/gv_image.h"

#include <string.h>

#include <new>

#include "core/gv_photo_helper.h"
#include "gv_image_codec.h"

using Galvane3::CGVPhotoHelper;
using Galvane3::IGVImage2;

CGVImage::CGVImage()
{
    GVImageBufferInit(m_primary);
    GVImageBufferInit(m_copy24);
}

CGVImage::~CGVImage()
{
    GVImageBufferClear(m_copy24);
    GVImageBufferClear(m_primary);
    GVImageBufferDestroy(m_copy24);
    GVImageBufferDestroy(m_primary);
}

HRESULT CGVImage::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_FAIL;
    if (riid == Galvane3::IID_IGVImage || riid == Galvane3::IID_IGVImage2 || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IGVImage2*>(this), ppv);
    return E_FAIL;
}

HRESULT CGVImage::SetData(LONG type, const tagGVIMAGE_BUFFER& buffer)
{
    if (type == GVIMAGE_TYPE_EMPTY || !GVImageBufferIsComplete(buffer))
        return E_FAIL;
    // Sharing takes the source holder's lock, which is why the buffer is not const inside.
    m_type = type;
    GVImageBufferAssign(m_primary, const_cast<tagGVIMAGE_BUFFER&>(buffer));
    return S_OK;
}

LONG CGVImage::GetType()
{
    return m_type;
}

bool CGVImage::NeedsCopy24()
{
    if (m_type != GVIMAGE_TYPE_DIB || !m_primary.pixels.data || m_primary.dataSize < sizeof(BITMAPINFOHEADER))
        return false;
    return reinterpret_cast<const BITMAPINFOHEADER*>(m_primary.pixels.data)->biBitCount != 24;
}

bool CGVImage::EnsureCopy24()
{
    CGVAutoLock_<CGVLock> guard(m_copyLock);
    if (m_copy24.dataSize != 0)
        return true;
    LONG size[2] = {m_primary.width, m_primary.height};
    CGVImageBufferHolder made;
    if (FAILED(CGVPhotoHelper::ConvertDIB(size, m_primary.dataSize, m_primary.pixels.data, m_primary.maskSize,
                                          m_primary.mask.data, 24, *made)))
        return false;
    (*made).reserved = m_primary.reserved;
    GVImageBufferAssign(m_copy24, *made);
    return true;
}

DWORD CGVImage::GetDIB24Size()
{
    if (NeedsCopy24())
        return EnsureCopy24() ? m_copy24.dataSize : 0;
    return GetDataSize();
}

const BYTE* CGVImage::GetDIB24Bits()
{
    if (NeedsCopy24())
        return EnsureCopy24() ? m_copy24.pixels.data : nullptr;
    return GetData();
}

LONG CGVImage::GetVersion()
{
    return 3;
}

HRESULT CGVImage::GetSize(LONG size[2])
{
    if (!size)
        return E_FAIL;
    size[0] = m_primary.width;
    size[1] = m_primary.height;
    return S_OK;
}

HRESULT CGVImage::Clone(IGVImage2** out)
{
    if (!out)
        return E_FAIL;
    CGVAutoPtr<CGVImage> image(new (std::nothrow) CGVImage());
    if (!image || FAILED(image->SetData(m_type, m_primary)))
        return E_FAIL;
    *out = static_cast<IGVImage2*>(image.Detach());
    return S_OK;
}

HRESULT CGVImage::SetImageData(LONG type, DWORD, LONG width, LONG height, DWORD size, const BYTE* data)
{
    if (width == 0 || height == 0 || size == 0 || !data)
        return E_FAIL;
    BYTE* block = GVSharedBlockAllocate(size);
    if (!block)
        return E_FAIL;
    memcpy(block, data, size);
    CGVImageBufferHolder local;
    (*local).width = width;
    (*local).height = height;
    (*local).dataSize = size;
    GVSharedBlockReset((*local).pixels, block);
    return SetData(type, *local);
}

DWORD CGVImage::GetDataSize()
{
    return m_primary.dataSize;
}

const BYTE* CGVImage::GetData()
{
    return m_primary.pixels.data;
}

DWORD CGVImage::GetMaskSize()
{
    return m_primary.maskSize;
}

const BYTE* CGVImage::GetMask()
{
    return m_primary.mask.data;
}

DWORD CGVImage::GetReserved()
{
    return m_primary.reserved;
}

HRESULT CGVImage::ConvertTo(LONG type, IGVImage2** out)
{
    if (type == GVIMAGE_TYPE_EMPTY || !out)
        return E_FAIL;
    if (type == m_type) {
        AddRef();
        *out = this;
        return S_OK;
    }
    if (m_primary.dataSize == 0 || !m_primary.pixels.data)
        return E_FAIL;
    CGVImageBufferHolder result;
    if (m_type == GVIMAGE_TYPE_FILE && type == GVIMAGE_TYPE_DIB) {
        CGVImageBufferHolder dib24;
        if (FAILED(Galvane3::GVDecodeFileBytes(m_primary.pixels.data, m_primary.dataSize, m_primary.width,
                                               m_primary.height, *dib24)))
            return E_FAIL;
        if (m_primary.maskSize == 0) {
            LONG size[2] = {m_primary.width, m_primary.height};
            if (FAILED(CGVPhotoHelper::CopyDIBToBuffer(size, *result, (*dib24).dataSize, (*dib24).pixels.data,
                                                       m_primary.reserved)))
                return E_FAIL;
        } else {
            LONG size[2] = {m_primary.width, m_primary.height};
            if (FAILED(CGVPhotoHelper::ConvertDIB(size, (*dib24).dataSize, (*dib24).pixels.data,
                                                  m_primary.maskSize, m_primary.mask.data, 32, *result)))
                return E_FAIL;
            (*result).reserved = m_primary.reserved;
        }
    } else if (m_type == GVIMAGE_TYPE_DIB && type == GVIMAGE_TYPE_FILE) {
        CGVImageBufferHolder split;
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(m_primary.pixels.data);
        if (m_primary.dataSize >= sizeof(BITMAPINFOHEADER) && header->biBitCount == 32) {
            if (FAILED(CGVPhotoHelper::SplitAlphaDIB(m_primary, m_primary.dataSize, m_primary.pixels.data,
                                                     *split)))
                return E_FAIL;
        } else {
            GVImageBufferAssign(*split, m_primary);
        }
        if (FAILED(Galvane3::GVEncodeDib(*split, *result)))
            return E_FAIL;
        (*result).reserved = m_primary.reserved;
    } else {
        return E_FAIL;
    }
    CGVAutoPtr<CGVImage> image(new (std::nothrow) CGVImage());
    if (!image || FAILED(image->SetData(type, *result)))
        return E_FAIL;
    return image->QueryInterface(Galvane3::IID_IGVImage2, reinterpret_cast<void**>(out));
}

HRESULT CGVImage::Reserved1(DWORD, DWORD)
{
    return E_FAIL;
}

HRESULT CGVImage::Reserved2(DWORD, DWORD)
{
    return E_FAIL;
}
