// The session's image record: four locked slots and their status words.
#include "photoedit/media_info.h"

CMediaInfo::CMediaInfo(const RetaskaPictureInfo& info) : m_info(info) {}

CMediaInfo::~CMediaInfo() = default;

HRESULT CMediaInfo::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

bool CMediaInfo::Get(Slot& slot, CImageData** out)
{
    if (!out)
        return false;
    CGVAutoLock_<CGVLock> guard(slot.lock);
    *out = slot.image;
    if (!*out)
        return false;
    (*out)->AddRef();
    return true;
}

void CMediaInfo::Set(Slot& slot, CImageData* image)
{
    // The old picture is released outside the lock: its last reader may be on another thread.
    CGVAutoPtr<CImageData> old;
    {
        CGVAutoLock_<CGVLock> guard(slot.lock);
        old = slot.image.Get();
        slot.image = image;
    }
}

int CMediaInfo::Status(Slot& slot)
{
    CGVAutoLock_<CGVLock> guard(slot.statusLock);
    return slot.status;
}

void CMediaInfo::SetStatus(Slot& slot, int status)
{
    CGVAutoLock_<CGVLock> guard(slot.statusLock);
    slot.status = status;
}

bool CMediaInfo::GetFullImage(CImageData** out)
{
    return Get(m_full, out);
}

void CMediaInfo::SetFullImage(CImageData* image)
{
    Set(m_full, image);
}

bool CMediaInfo::GetFullResult(CImageData** out)
{
    return Get(m_fullResult, out);
}

void CMediaInfo::SetFullResult(CImageData* image)
{
    Set(m_fullResult, image);
}

bool CMediaInfo::GetDisplayImage(CImageData** out)
{
    if (!out)
        return false;
    {
        // One maker runs at a time and a second asker waits for it; the slot's own lock is held
        // only to look and to store, so that the size and the other readers never wait on a make.
        CGVAutoLock_<CGVLock> making(m_displayMaking);
        std::function<CGVAutoPtr<CImageData>()> maker;
        {
            CGVAutoLock_<CGVLock> guard(m_display.lock);
            if (!m_display.image)
                maker = m_displayMaker;
        }
        if (maker) {
            CGVAutoPtr<CImageData> made = maker();
            CGVAutoLock_<CGVLock> guard(m_display.lock);
            // A picture set meanwhile stands; else the made one, and the maker (and what it held) goes.
            if (!m_display.image && m_displayMaker) {
                m_display.image = made.Get();
                m_displayMaker = nullptr;
            }
        }
    }
    return Get(m_display, out);
}

bool CMediaInfo::SetDisplayImage(CImageData* image)
{
    if (!image)
        return false;
    {
        CGVAutoLock_<CGVLock> guard(m_display.lock);
        m_displayMaker = nullptr;
    }
    Set(m_display, image);
    return true;
}

void CMediaInfo::SetDisplayImageMaker(std::function<CGVAutoPtr<CImageData>()> maker, SIZE size)
{
    CGVAutoPtr<CImageData> old;
    CGVAutoLock_<CGVLock> guard(m_display.lock);
    old = m_display.image.Get();
    m_display.image = nullptr;
    m_displayMaker = std::move(maker);
    m_displaySize = size;
}

bool CMediaInfo::HasDisplayImage()
{
    CGVAutoLock_<CGVLock> guard(m_display.lock);
    return m_display.image.Get() != nullptr;
}

SIZE CMediaInfo::GetDisplaySize()
{
    CGVAutoLock_<CGVLock> guard(m_display.lock);
    int size[2] = {0, 0};
    if (m_display.image && SUCCEEDED(m_display.image->GetDimensions(size)))
        return SIZE{size[0], size[1]};
    return m_displayMaker ? m_displaySize : SIZE{0, 0};
}

bool CMediaInfo::GetPreviewResult(CImageData** out)
{
    return Get(m_preview, out);
}

void CMediaInfo::SetPreviewResult(CImageData* image, int tag)
{
    if (image)
        image->SetTag(tag);
    Set(m_preview, image);
}

int CMediaInfo::GetFullImageStatus()
{
    return Status(m_full);
}

void CMediaInfo::SetFullImageStatus(int status)
{
    SetStatus(m_full, status);
}

int CMediaInfo::GetFullResultStatus()
{
    return Status(m_fullResult);
}

void CMediaInfo::SetFullResultStatus(int status)
{
    SetStatus(m_fullResult, status);
}

int CMediaInfo::GetDisplayImageStatus()
{
    return Status(m_display);
}

void CMediaInfo::SetDisplayImageStatus(int status)
{
    SetStatus(m_display, status);
}

int CMediaInfo::GetPreviewResultStatus()
{
    return Status(m_preview);
}

void CMediaInfo::SetPreviewResultStatus(int status)
{
    SetStatus(m_preview, status);
}
