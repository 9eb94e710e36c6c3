// CImageData: one picture of an edit session, either an image object (the decoded photo the
// host handed over) or a packed DIB of its own (a reduced copy or a render result), with the
// tag that tells its reduction against the full photo. Filled once before it is stored in a
// slot of the session record and not changed afterwards: the getters read without the lock.
#pragma once

#include "plugin/gv_image2.h"
#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

class CImageData : public IUnknown, public Galvane3::CGVUnknown {
public:
    CImageData() = default;
    ~CImageData() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // The packed DIB: the own bits when set from raw data, else the image's 24-bit DIB; null
    // when empty.
    virtual const BYTE* GetBits();
    virtual int GetBitsSize();
    // Width and height; E_FAIL for null or when empty.
    virtual HRESULT GetDimensions(int out[2]);

    // Copies the DIB; drops the image. E_FAIL for null or empty input and without memory.
    HRESULT SetRawData(const void* dib, int length, const int* tag, int width, int height);
    // Takes the image (as IGVImage2) and drops the own bits. E_FAIL for an image that does not
    // answer IGVImage2.
    HRESULT SetImage(IUnknown* image, const int* tag);

    // 1 full size, 2, 4 or 8 for a reduced copy; -1 until set.
    int GetTag() const { return m_nTag; }
    void SetTag(int tag) { m_nTag = tag; }
    bool IsFromRaw() const { return m_nFromRaw != 0; }
    IGVImage2* GetImage() const { return m_pImage; }

private:
    struct RawRecord {
        BYTE* bits;
        int length;
        int valid;
        int width;
        int height;
    };
    void FreeRaw();

    CGVLock m_lock;
    CGVAutoPtr<IGVImage2> m_pImage;
    RawRecord* m_pRaw = nullptr;
    int m_nFromRaw = 0;
    int m_nTag = -1;
};
