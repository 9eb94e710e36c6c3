// CGVImageHolder: one picture held either as an image object or as bytes of its own with their
// size, and a tag its user gives meaning to. Every set operation holds the lock; the getters
// read without it. The edit session's pictures and web sharing's upload pictures are kept so:
// they differ in which bytes of the image they hand out and in how they take an image.
#pragma once

#include "core/gv_image.h"
#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

class CGVImageHolder : public IUnknown, public Galvane3::CGVUnknown {
public:
    CGVImageHolder() = default;
    ~CGVImageHolder() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // The own bytes while they are the content, else the image's (ImageBits); null when empty.
    virtual const BYTE* GetBits();
    virtual int GetBitsSize();
    // Width and height; E_FAIL for null or when nothing is held.
    virtual HRESULT GetDimensions(int out[2]);

    int GetTag() const { return m_nTag; }
    void SetTag(int tag) { m_nTag = tag; }
    bool IsFromRaw() const { return m_nFromRaw != 0; }
    bool HasRaw() const { return m_pRaw != nullptr; }
    Galvane3::IGVImage2* GetImage() const { return m_pImage; }

protected:
    // The bytes of the held image that GetBits hands out.
    virtual const BYTE* ImageBits(Galvane3::IGVImage2* image) = 0;
    virtual int ImageBitsSize(Galvane3::IGVImage2* image) = 0;
    // Copies the bytes and drops the image; takes the tag when given. E_FAIL, holder unchanged,
    // for null or empty bytes and without memory.
    HRESULT StoreRaw(const void* bytes, int length, const int* tag, int width, int height);
    // Frees the own bytes; the caller holds the lock.
    void FreeRaw();

    struct RawRecord {
        BYTE* bytes;
        int length;
        int present;
        int width;
        int height;
    };
    CGVLock m_lock;
    CGVAutoPtr<Galvane3::IGVImage2> m_pImage;
    RawRecord* m_pRaw = nullptr;
    int m_nFromRaw = 0;
    int m_nTag = -1;
};
