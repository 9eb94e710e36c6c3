// The photo record and its parsed information.
#include "browser/media_info.h"

#include <wchar.h>

using Galvane3::IGVImage2;
// Holds one photo's record: path, file size and modification time are set at construction, while
// parsed information and thumbnail are filled in later. Each of these two parts has its own lock
// and its own atomic state, so work on one does not hold up the other. Getters for parsed values
// first require STATE_READY and then read under the lock. Callers move the states with the
// compare-exchange methods, and SetPhotoInfo itself sets the information to ready.
typedef CGVAutoLock_<CGVLock> CAutoLock;

// ---- tagPHOTO_INFO ----

tagPHOTO_INFO::tagPHOTO_INFO(const tagPHOTO_INFO& other)
{
    *this = other;
}

tagPHOTO_INFO& tagPHOTO_INFO::operator=(const tagPHOTO_INFO& other)
{
    // Self-assignment would otherwise delete pExifInfo and then copy from the freed block.
    if (this == &other)
        return *this;
    bHasShootingTime = other.bHasShootingTime;
    ftShootingTime = other.ftShootingTime;
    nWidth = other.nWidth;
    nHeight = other.nHeight;
    delete pExifInfo;
    // The block is duplicated, since each record deletes its own; a shared pointer would be freed
    // twice.
    pExifInfo = other.pExifInfo ? new tagPHOTO_EXIF_INFO(*other.pExifInfo) : nullptr;
    return *this;
}

tagPHOTO_INFO::~tagPHOTO_INFO()
{
    delete pExifInfo;
}

void tagPHOTO_INFO::Reset()
{
    bHasShootingTime = 0;
    ftShootingTime = FILETIME{};
    nWidth = nHeight = 0;
    delete pExifInfo;
    pExifInfo = nullptr;
}

// ---- CMediaInfo ----

CMediaInfo::CMediaInfo(const wchar_t* path, ULONGLONG fileSize, const FILETIME& modifyTime)
    : m_strPath(path), m_ullFileSize(fileSize), m_ftModify(modifyTime)
{
}

CMediaInfo::CMediaInfo(const CMediaInfo& other)
    : IMediaInfoBase(), Galvane3::CGVUnknown(), m_strPath(other.m_strPath),
      m_ullFileSize(other.m_ullFileSize), m_ftModify(other.m_ftModify)
{
    // The const is cast away only because taking the source's locks modifies them.
    CMediaInfo& source = const_cast<CMediaInfo&>(other);
    LONG infoState = source.m_nInfoState.load();
    m_nInfoState.store(infoState);
    // Parsed data is copied only once it is ready; until then the new record keeps its defaults.
    if (infoState == STATE_READY) {
        CAutoLock lock(source.m_csInfo);
        m_info = source.m_info;
    }
    LONG thumbState = source.m_nThumbState.load();
    m_nThumbState.store(thumbState);
    if (thumbState == STATE_READY) {
        CAutoLock lock(source.m_csThumb);
        // The image is shared with the source, not duplicated.
        m_pThumbnail = source.m_pThumbnail.Get();
    }
}

HRESULT CMediaInfo::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaInfoBase || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IMediaInfoBase*>(this), ppv);
    return E_FAIL;
}

HRESULT CMediaInfo::GetFilePath(wchar_t* buffer)
{
    // Callers hand MAX_PATH + 1 characters; a longer path (possible on Linux) is refused
    // rather than written past their buffer.
    if (!buffer || m_strPath.GetLength() > MAX_PATH)
        return E_FAIL;
    // The extra character is the terminator, so the longest accepted path fills all MAX_PATH + 1
    // characters.
    wmemcpy(buffer, m_strPath.GetString(), m_strPath.GetLength() + 1);
    return S_OK;
}

HRESULT CMediaInfo::GetModifyTime(FILETIME* time)
{
    if (!time)
        return E_FAIL;
    *time = m_ftModify;
    return S_OK;
}

// Tells two cases apart: E_FAIL while the information is not ready, and S_OK with *exists at 0
// when the photo has no shooting time. In the second case *time is not written, so callers need to
// look at exists.
HRESULT CMediaInfo::GetShootingTime(FILETIME* time, int* exists)
{
    if (!time)
        return E_FAIL;
    if (exists)
        *exists = 0;
    if (m_nInfoState.load() != STATE_READY)
        return E_FAIL;
    CAutoLock lock(m_csInfo);
    const FILETIME& shot = m_info.ftShootingTime;
    if (shot.dwLowDateTime == 0 && shot.dwHighDateTime == 0)
        return S_OK;
    *time = shot;
    if (exists)
        *exists = 1;
    return S_OK;
}

HRESULT CMediaInfo::GetFrameSize(int* size)
{
    if (!size || m_nInfoState.load() != STATE_READY)
        return E_FAIL;
    CAutoLock lock(m_csInfo);
    size[0] = m_info.nWidth;
    size[1] = m_info.nHeight;
    return S_OK;
}

int CMediaInfo::GetThumbnail(IGVImage2** thumbnail)
{
    // The lock is held until the caller's reference is added. Otherwise ReleaseThumbnail on
    // another thread could free the image in between.
    CAutoLock lock(m_csThumb);
    if (!thumbnail || !m_pThumbnail)
        return 0;
    *thumbnail = m_pThumbnail.Get();
    (*thumbnail)->AddRef();
    return 1;
}

HRESULT CMediaInfo::GetISOSpeed(UINT* speed)
{
    if (!speed || m_nInfoState.load() != STATE_READY)
        return E_FAIL;
    CAutoLock lock(m_csInfo);
    // A stored speed of 0 is treated as not known.
    if (!m_info.pExifInfo || m_info.pExifInfo->nISOSpeed == 0)
        return E_FAIL;
    *speed = m_info.pExifInfo->nISOSpeed;
    return S_OK;
}

void CMediaInfo::SetPhotoInfo(const tagPHOTO_INFO* info)
{
    if (!info)
        return;
    {
        CAutoLock lock(m_csInfo);
        m_info = *info;
    }
    // Set only after the data is in place, so a reader that sees STATE_READY finds the information
    // filled in.
    m_nInfoState.exchange(STATE_READY);
}

// Unlike the single getters this does not test the state; before the information is ready the
// caller receives whatever the record holds so far.
void CMediaInfo::GetPhotoInfo(tagPHOTO_INFO* out)
{
    if (!out)
        return;
    CAutoLock lock(m_csInfo);
    *out = m_info;
}

int CMediaInfo::SetThumbnail(IGVImage2* image)
{
    if (!image)
        return 0;
    // Only the pointer changes here; the thumbnail state is moved separately through
    // CompareExchangeThumbState.
    CAutoLock lock(m_csThumb);
    m_pThumbnail = image;
    return 1;
}

int CMediaInfo::ReleaseThumbnail()
{
    CAutoLock lock(m_csThumb);
    m_pThumbnail = nullptr;
    return 1;
}

// The new state comes first and the expected one second. The return value is the state found
// before the call, because a failed exchange writes it into expected. The caller has made the
// change exactly when the result equals the expected value it passed.
LONG CMediaInfo::CompareExchangeInfoState(LONG state, LONG expected)
{
    m_nInfoState.compare_exchange_strong(expected, state);
    return expected;
}

LONG CMediaInfo::CompareExchangeThumbState(LONG state, LONG expected)
{
    m_nThumbState.compare_exchange_strong(expected, state);
    return expected;
}

// Gives up one reference per entry, which the array must own. Clearing it afterwards keeps the
// released pointers from being used again.
void ReleaseMediaInfoArray(CMediaInfoArray& items)
{
    for (CMediaInfo* item : items) {
        if (item)
            item->Release();
    }
    items.clear();
}
