// CUploadImageData: the picture of one upload item (a thumbnail, a preview or a merged share
// picture), either an image object or raw bytes of its own with their size. Filled on worker
// threads and read on the UI thread once the event that hands it over has arrived: every set
// operation holds the lock, the getters read without it. Laid out as the edit session's
// CImageData.
#pragma once

#include "core/gv_object.h"
#include "plugin/gv_image2.h"
#include "win/types.h"
#include "win/unknown.h"

class CUploadImageData : public IUnknown, public Galvane3::CGVUnknown {
public:
    CUploadImageData() = default;
    ~CUploadImageData() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // The raw bytes while they are the content, else the image's data; null when empty.
    virtual const BYTE* GetBits();
    virtual int GetBitsSize();
    // Width and height; E_FAIL for null or when nothing is held.
    virtual HRESULT GetDimensions(int out[2]);

    // Takes the image (as IGVImage2) and its tag when given; the raw bytes go in every case.
    HRESULT SetImage(IUnknown* image, const int* tag);
    // Copies the bytes and drops the image. E_FAIL, holder unchanged, for null or empty bytes
    // and without memory.
    HRESULT SetRawData(const void* bytes, int length, int width, int height);

    int GetTag() const { return m_nTag; }
    void SetTag(int tag) { m_nTag = tag; }
    bool IsFromRaw() const { return m_nFromRaw != 0; }
    bool HasRaw() const { return m_pRaw != nullptr; }
    IGVImage2* GetImage() const { return m_pImage; }

private:
    struct RawRecord {
        BYTE* bytes;
        int length;
        int present;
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
