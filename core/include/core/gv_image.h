// The picture object of the system: CGVImage behind IGVImage/IGVImage2, and the picture
// record tagGVIMAGE_BUFFER whose pixel and mask blocks are shared by count between buffers,
// clones and conversions. Images cross into plug-ins, so the slot order and the layouts of
// the data handed out are fixed.
#pragma once

#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

#ifndef NOCTERRA_BITMAPINFOHEADER_DEFINED
#define NOCTERRA_BITMAPINFOHEADER_DEFINED
// The 40-byte header that starts every packed DIB.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "a DIB header is 40 bytes");
#endif

// Image kinds: the image's type word and every `type` argument.
enum : LONG {
    GVIMAGE_TYPE_EMPTY = 0,
    GVIMAGE_TYPE_DIB = 1,  // packed DIB, 24 or 32 bits, bottom-up, rows padded to 4 bytes
    GVIMAGE_TYPE_FILE = 2, // the bytes of an encoded file (JPEG), mask as an 8-bit DIB
};

// Count record of one heap block (made with new, deleted when the count reaches 0).
struct tagGVSHARED_REF {
    LONG count;
    CGVLock lock;
};

// Holder of one heap block. Invariant: a holder with data also holds the count record, and
// the count equals the number of holders pointing at the block. Block bytes never change
// once filled; sharing relies on that.
struct tagGVSHARED_BLOCK {
    BYTE* data;
    tagGVSHARED_REF* ref;
    ZEL_CRITICAL_SECTION lock; // initialised by the buffer's init or copy, deleted by destroy
};

// One picture in memory.
struct tagGVIMAGE_BUFFER {
    LONG width;
    LONG height;
    DWORD dataSize;
    tagGVSHARED_BLOCK pixels;
    DWORD maskSize;
    tagGVSHARED_BLOCK mask;
    DWORD reserved; // carried along by every copy and conversion; 0 from every producer
};

// Block functions. The caller of Reset hands over a block allocated with new[].
void GVSharedBlockAddRef(tagGVSHARED_BLOCK& block);
void GVSharedBlockRelease(tagGVSHARED_BLOCK& block);
void GVSharedBlockReset(tagGVSHARED_BLOCK& block, BYTE* data);
void GVSharedBlockShare(tagGVSHARED_BLOCK& source, tagGVSHARED_BLOCK& target);
void GVSharedBlockCopy(tagGVSHARED_BLOCK& target, tagGVSHARED_BLOCK& source);
void GVSharedBlockDestroy(tagGVSHARED_BLOCK& block);
// A new block of `size` bytes for Reset, or null (never throws).
BYTE* GVSharedBlockAllocate(size_t size);

// Buffer functions.
void GVImageBufferInit(tagGVIMAGE_BUFFER& buffer);
void GVImageBufferClear(tagGVIMAGE_BUFFER& buffer);
void GVImageBufferDestroy(tagGVIMAGE_BUFFER& buffer);
void GVImageBufferCopy(tagGVIMAGE_BUFFER& target, tagGVIMAGE_BUFFER& source);
void GVImageBufferAssign(tagGVIMAGE_BUFFER& target, tagGVIMAGE_BUFFER& source);
// Complete: width, height, data size and pixels set, and a mask block when a mask size is.
bool GVImageBufferIsComplete(const tagGVIMAGE_BUFFER& buffer);

// A buffer that inits itself and destroys itself, for local use.
class CGVImageBufferHolder {
public:
    CGVImageBufferHolder() { GVImageBufferInit(m_buffer); }
    ~CGVImageBufferHolder() { GVImageBufferDestroy(m_buffer); }
    CGVImageBufferHolder(const CGVImageBufferHolder&) = delete;
    CGVImageBufferHolder& operator=(const CGVImageBufferHolder&) = delete;
    tagGVIMAGE_BUFFER& operator*() { return m_buffer; }
    tagGVIMAGE_BUFFER* operator->() { return &m_buffer; }

private:
    tagGVIMAGE_BUFFER m_buffer;
};

namespace Galvane3 {

// {ED121A29-A328-478C-BF47-182E027F85BE}
inline constexpr IID IID_IGVImage = {
    0xED121A29, 0xA328, 0x478C, {0xBF, 0x47, 0x18, 0x2E, 0x02, 0x7F, 0x85, 0xBE}};
// {3B85E39F-DC6E-447F-A58D-2695A5476CBC}
inline constexpr IID IID_IGVImage2 = {
    0x3B85E39F, 0xDC6E, 0x447F, {0xA5, 0x8D, 0x26, 0x95, 0xA5, 0x47, 0x6C, 0xBC}};

struct IGVImage2;

// Slots 3 to 7.
struct IGVImage : public IUnknown {
    virtual LONG GetType() = 0;
    virtual DWORD GetDIB24Size() = 0;
    virtual const BYTE* GetDIB24Bits() = 0;
    virtual LONG GetVersion() = 0;
    virtual HRESULT GetSize(LONG size[2]) = 0;
};

// Slots 8 to 17.
struct IGVImage2 : public IGVImage {
    virtual HRESULT Clone(IGVImage2** out) = 0;
    virtual HRESULT SetImageData(LONG type, DWORD unused, LONG width, LONG height, DWORD size,
                                 const BYTE* data) = 0;
    virtual DWORD GetDataSize() = 0;
    virtual const BYTE* GetData() = 0;
    virtual DWORD GetMaskSize() = 0;
    virtual const BYTE* GetMask() = 0;
    virtual DWORD GetReserved() = 0;
    virtual HRESULT ConvertTo(LONG type, IGVImage2** out) = 0;
    virtual HRESULT Reserved1(DWORD a, DWORD b) = 0;
    virtual HRESULT Reserved2(DWORD a, DWORD b) = 0;
};

} // namespace Galvane3

class CGVImage : public Galvane3::IGVImage2, public Galvane3::CGVUnknown {
public:
    CGVImage();
    ~CGVImage() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Fills the image once: shares the buffer's blocks. E_FAIL for type 0 or an incomplete
    // buffer.
    HRESULT SetData(LONG type, const tagGVIMAGE_BUFFER& buffer);

    LONG GetType() override;
    DWORD GetDIB24Size() override;
    const BYTE* GetDIB24Bits() override;
    LONG GetVersion() override;
    HRESULT GetSize(LONG size[2]) override;
    HRESULT Clone(Galvane3::IGVImage2** out) override;
    HRESULT SetImageData(LONG type, DWORD unused, LONG width, LONG height, DWORD size,
                         const BYTE* data) override;
    DWORD GetDataSize() override;
    const BYTE* GetData() override;
    DWORD GetMaskSize() override;
    const BYTE* GetMask() override;
    DWORD GetReserved() override;
    HRESULT ConvertTo(LONG type, Galvane3::IGVImage2** out) override;
    HRESULT Reserved1(DWORD a, DWORD b) override;
    HRESULT Reserved2(DWORD a, DWORD b) override;

private:
    // Builds the 24-bit copy of a 32-bit DIB under the copy lock; false when it cannot.
    bool EnsureCopy24();
    bool NeedsCopy24();

    LONG m_type = GVIMAGE_TYPE_EMPTY;
    tagGVIMAGE_BUFFER m_primary;
    CGVLock m_copyLock;
    tagGVIMAGE_BUFFER m_copy24;
};
