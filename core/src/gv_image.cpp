// CGVImage: the picture object behind IGVImage/IGVImage2. Filled once, never changed; clones
// and conversions share its blocks. The 24-bit copy of a 32-bit DIB is made once, under the
// copy lock, on the first request.
#include "core/gv_image.h"

#include <string.h>

#include <new>

#include "core/gv_photo_helper.h"
#include "gv_photo_helper_internal.h"

using Galvane3::CGVPhotoHelper;
using Galvane3::IGVImage2;

namespace {

// Kind 2 to kind 1: the bytes decoded at full size, with the mask (if any) as alpha.
HRESULT DecodeFile(const tagGVIMAGE_BUFFER& file, tagGVIMAGE_BUFFER& out)
{
    // The handle owns the decoded DIB and `decoded` points into it, so the handle is unlocked and
    // freed only at the end, after the pixels have been copied or the size refused.
    ZELHMEM handle = nullptr;
    const BYTE* decoded = CGVPhotoHelper::DecodeMemoryImage(file.pixels.data, file.dataSize, &handle);
    if (!decoded)
        return E_FAIL;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(decoded);
    LONG size[2] = {file.width, file.height};
    // Header plus rows, worked out in 64 bits: a product too large for a DWORD is caught by the
    // limit test below instead of being cut by the cast.
    uint64_t dataSize =
        sizeof(BITMAPINFOHEADER) + uint64_t(Galvane3::GVDibStride(size[0], 24)) * uint64_t(size[1]);
    HRESULT hr = E_FAIL;
    // The stored size is what callers were promised; bytes of another size are refused.
    if (header->biWidth == size[0] && header->biHeight == size[1] && header->biBitCount == 24 &&
        dataSize <= 0xFFFFFFFFu) {
        if (file.maskSize == 0) {
            hr = CGVPhotoHelper::CopyDIBToBuffer(size, out, DWORD(dataSize), decoded, file.reserved);
        } else {
            // ConvertDIB is asked for 32 bits and given the mask DIB. It is not passed the
            // reserved value, so that is set separately below.
            hr = CGVPhotoHelper::ConvertDIB(size, DWORD(dataSize), decoded, file.maskSize, file.mask.data, 32,
                                            out);
            out.reserved = file.reserved;
        }
    }
    zelHeapUnlock(handle);
    zelHeapFree(handle);
    return hr;
}

// Kind 1 to kind 2: JPEG bytes, with a 32-bit DIB's alpha split off into the mask DIB.
HRESULT EncodeDib(tagGVIMAGE_BUFFER& dib, tagGVIMAGE_BUFFER& out)
{
    CGVImageBufferHolder split;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.pixels.data);
    // The size test stands first, so the header is read only when the block can hold one. A DIB
    // that is not 32-bit goes on unsplit, sharing its blocks and any mask it already has.
    if (dib.dataSize >= sizeof(BITMAPINFOHEADER) && header->biBitCount == 32) {
        if (FAILED(CGVPhotoHelper::SplitAlphaDIB(dib, dib.dataSize, dib.pixels.data, *split)))
            return E_FAIL;
    } else {
        GVImageBufferAssign(*split, dib);
    }
    ZELLAYER* layer = nullptr;
    if (FAILED(CGVPhotoHelper::LayerFromBuffer(*split, &layer)))
        return E_FAIL;
    // The JPEG keeps the colours as they are: with its mask the layer would be composed over
    // white. The mask DIB travels beside the bytes, shared, not re-encoded.
    HRESULT hr = zelLayerAttachMask(layer, nullptr) == ZEL_OK
                     ? CGVPhotoHelper::BufferFromLayer(nullptr, out, GVIMAGE_TYPE_FILE, layer)
                     : E_FAIL;
    // The layer goes before the result is looked at, so a failed encoding does not leave it
    // behind.
    zelDestroyLayer(layer);
    if (FAILED(hr))
        return E_FAIL;
    out.maskSize = (*split).maskSize;
    GVSharedBlockShare((*split).mask, out.mask);
    out.reserved = dib.reserved;
    return S_OK;
}

} // namespace

CGVImage::CGVImage()
{
    // Filling a buffer enters the locks inside it, so both buffers must be set up before SetData
    // or EnsureCopy24 can run.
    GVImageBufferInit(m_primary);
    GVImageBufferInit(m_copy24);
}

CGVImage::~CGVImage()
{
    // Clearing takes each holder's lock to give up its block, and destroying deletes those locks.
    // The clearing therefore has to come first.
    GVImageBufferClear(m_copy24);
    GVImageBufferClear(m_primary);
    GVImageBufferDestroy(m_copy24);
    GVImageBufferDestroy(m_primary);
}

HRESULT CGVImage::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_FAIL;
    // All three ids are answered from the same IGVImage2 base, so the id asked for does not change
    // which pointer is handed on.
    if (riid == Galvane3::IID_IGVImage || riid == Galvane3::IID_IGVImage2 || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IGVImage2*>(this), ppv);
    return E_FAIL;
}

HRESULT CGVImage::SetData(LONG type, const tagGVIMAGE_BUFFER& buffer)
{
    // The refusal comes before the first write, so a failed call leaves the picture as it was.
    // m_copy24 is not reset here: filling has to come before the first request for 24-bit data.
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

// True only for a DIB whose header gives another depth than 24, such as 32. For file bytes, a
// 24-bit DIB or an unfilled image the answer is false, and the GetDIB24 methods then return the
// primary data itself.
bool CGVImage::NeedsCopy24()
{
    if (m_type != GVIMAGE_TYPE_DIB || !m_primary.pixels.data || m_primary.dataSize < sizeof(BITMAPINFOHEADER))
        return false;
    return reinterpret_cast<const BITMAPINFOHEADER*>(m_primary.pixels.data)->biBitCount != 24;
}

// The lock is held through the whole conversion, so a second caller waits and then finds the
// finished copy. A failure stores nothing, and the next request tries again.
bool CGVImage::EnsureCopy24()
{
    CGVAutoLock_<CGVLock> guard(m_copyLock);
    if (m_copy24.dataSize != 0)
        return true;
    LONG size[2] = {m_primary.width, m_primary.height};
    // The conversion fills a local buffer first. A non-zero m_copy24.dataSize is the mark that the
    // copy exists, so it must not be set by a conversion that then fails.
    CGVImageBufferHolder made;
    if (FAILED(CGVPhotoHelper::ConvertDIB(size, m_primary.dataSize, m_primary.pixels.data, m_primary.maskSize,
                                          m_primary.mask.data, 24, *made)))
        return false;
    (*made).reserved = m_primary.reserved;
    GVImageBufferAssign(m_copy24, *made);
    return true;
}

// Gives 0 when the conversion fails, matching the null from GetDIB24Bits. For an image of file
// bytes this is the size of those bytes, not of a DIB.
DWORD CGVImage::GetDIB24Size()
{
    if (NeedsCopy24())
        return EnsureCopy24() ? m_copy24.dataSize : 0;
    return GetDataSize();
}

// The pointer stays the image's own. Once made, m_copy24 is not replaced by these getters, so
// repeated calls give the same address.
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

// The clone takes another count on the pixel and mask blocks but not on m_copy24, so it converts
// again if asked for 24-bit data. An unfilled image cannot be cloned, because SetData refuses its
// buffer.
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
    // The caller's bytes are copied, so they may be freed or reused as soon as the call returns.
    BYTE* block = GVSharedBlockAllocate(size);
    if (!block)
        return E_FAIL;
    memcpy(block, data, size);
    CGVImageBufferHolder local;
    (*local).width = width;
    (*local).height = height;
    (*local).dataSize = size;
    // Reset makes the local buffer the first owner, with a count of 1. SetData then shares the
    // block with m_primary, which raises the count to 2.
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
    // Asking for the kind already held gives this same object with one more reference, so the
    // caller releases the result in the same way as a converted one.
    if (type == m_type) {
        AddRef();
        *out = this;
        return S_OK;
    }
    if (m_primary.dataSize == 0 || !m_primary.pixels.data)
        return E_FAIL;
    CGVImageBufferHolder result;
    if (m_type == GVIMAGE_TYPE_FILE && type == GVIMAGE_TYPE_DIB) {
        if (FAILED(DecodeFile(m_primary, *result)))
            return E_FAIL;
    } else if (m_type == GVIMAGE_TYPE_DIB && type == GVIMAGE_TYPE_FILE) {
        if (FAILED(EncodeDib(m_primary, *result)))
            return E_FAIL;
    } else {
        return E_FAIL;
    }
    CGVAutoPtr<CGVImage> image(new (std::nothrow) CGVImage());
    if (!image || FAILED(image->SetData(type, *result)))
        return E_FAIL;
    // The query gives the caller a reference of its own, which is why the pointer is not detached
    // here as it is in Clone.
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
