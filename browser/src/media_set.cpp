// The photo set and its auto-group scan.
#include "browser/media_set.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "browser/same_path.h"
#include "browser/shot_rules.h"
#include "core/gv_tracklog.h"
#include "win/system_info.h"
#include "win/timers.h"

// Keeps an ordered list of reference-counted photo records and hands out parts of it by index,
// path, range or likeness to one photo. m_csSet guards the list, and a record leaving it gets its
// own reference under that lock, so a Clear on another thread cannot free it first. The count is
// mirrored in an atomic after each change, so it can be read without the lock. The group scan
// compares the records with a reference photo and appends the nearest matches, then the photo
// itself.
typedef CGVAutoLock_<CGVLock> CAutoLock;

namespace {

const size_t kReservedPhotos = 512;
const size_t kMostGroupCandidates = 5;

} // namespace

CMediaSetBase::CMediaSetBase()
{
    m_photos.reserve(kReservedPhotos);
}

CMediaSetBase::~CMediaSetBase()
{
    Clear();
}

HRESULT CMediaSetBase::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaInfoSet || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IMediaInfoSet*>(this), ppv);
    return E_FAIL;
}

// Takes no lock, so the number may be out of date by the time the caller uses it; GetItem
// therefore tests its index again.
int CMediaSetBase::GetCount()
{
    return m_nCount.load(std::memory_order_acquire);
}

// On success the caller owns one reference to *item; on 0 *item is left untouched.
int CMediaSetBase::GetItem(UINT index, IMediaInfoBase** item)
{
    CAutoLock lock(m_csSet);
    if (!item || index >= m_photos.size() || !m_photos[index])
        return 0;
    *item = m_photos[index];
    (*item)->AddRef();
    return 1;
}

int CMediaSetBase::Add(CMediaInfo* item)
{
    if (!item)
        return 0;
    CAutoLock lock(m_csSet);
    item->AddRef();
    m_photos.push_back(item);
    m_nCount.store(static_cast<int>(m_photos.size()), std::memory_order_release);
    return 1;
}

// Unlike Add, null entries are kept, so positions match the source array. That is why the readers
// below test each element.
int CMediaSetBase::AddRange(const CMediaInfoArray& items)
{
    CAutoLock lock(m_csSet);
    for (CMediaInfo* item : items) {
        if (item)
            item->AddRef();
        m_photos.push_back(item);
    }
    m_nCount.store(static_cast<int>(m_photos.size()), std::memory_order_release);
    return 1;
}

int CMediaSetBase::AppendTo(CMediaInfoArray& out)
{
    CAutoLock lock(m_csSet);
    // Only what is appended here is referenced, so a caller's earlier elements keep their count.
    for (CMediaInfo* item : m_photos) {
        if (item)
            item->AddRef();
        out.push_back(item);
    }
    return 1;
}

void CMediaSetBase::Clear()
{
    CAutoLock lock(m_csSet);
    ReleaseMediaInfoArray(m_photos);
    m_nCount.store(0, std::memory_order_release);
}

// The first match wins and comes back with a reference the caller must release.
int CMediaSetBase::FindByPath(const wchar_t* path, CMediaInfo** out)
{
    if (!path || !out)
        return 0;
    CAutoLock lock(m_csSet);
    for (CMediaInfo* item : m_photos) {
        if (item && SGVIsSamePath(item->GetPath(), path)) {
            item->AddRef();
            *out = item;
            return 1;
        }
    }
    return 0;
}

// Appends up to count entries, starting at the first photo with this path. With 10 photos, a match
// at index 7 and count 5, entries 7, 8 and 9 are appended and the result is still 1. Null entries
// are copied and use up count.
int CMediaSetBase::GetItemsFrom(const wchar_t* path, CMediaInfoArray& out, int count)
{
    if (!path || count <= 0)
        return 0;
    CAutoLock lock(m_csSet);
    for (size_t i = 0; i < m_photos.size(); ++i) {
        if (!m_photos[i] || !SGVIsSamePath(m_photos[i]->GetPath(), path))
            continue;
        for (size_t j = i; j < m_photos.size() && static_cast<int>(j - i) < count; ++j) {
            if (m_photos[j])
                m_photos[j]->AddRef();
            out.push_back(m_photos[j]);
        }
        return 1;
    }
    return 0;
}

// The upper bound comes first in the parameter list. Both ends are clamped: with 10 photos, last
// 20 and first -3 cover 0 to 9. A null entry ends the walk with 0, though the thumbnails before it
// are already released.
int CMediaSetBase::ReleaseThumbsInRange(int last, int first)
{
    if (last < first)
        return 0;
    CAutoLock lock(m_csSet);
    int count = static_cast<int>(m_photos.size());
    if (last > count - 1)
        last = count - 1;
    for (int i = std::max(first, 0); i <= last; ++i) {
        CMediaInfo* item = m_photos[i];
        if (!item)
            return 0;
        item->SetThumbState(STATE_NONE);
        item->ReleaseThumbnail();
    }
    return 1;
}

// Unlike ReleaseThumbsInRange, a range reaching outside the set is refused, not clamped. A zero
// forward walks from last down to first, which sets the order in out.
int CMediaSetBase::GetMediaInfosWithNoThumb(int last, int first, CMediaInfoArray& out, int forward)
{
    DWORD start = GetTickCount();
    CAutoLock lock(m_csSet);
    int count = static_cast<int>(m_photos.size());
    if (first < 0 || first > last || last >= count) {
        GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetBase::GetMediaInfosWithNoThumb time %d \n",
                           static_cast<int>(GetCurrentThreadId()), static_cast<int>(GetTickCount() - start));
        return 0;
    }
    int step = forward ? 1 : -1;
    for (int i = forward ? first : last; forward ? i <= last : i >= first; i += step) {
        CMediaInfo* item = m_photos[i];
        if (!item)
            break;
        LONG state = item->GetThumbState();
        if (state == STATE_BUSY || state == STATE_READY)
            continue;
        item->AddRef();
        out.push_back(item);
    }
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetBase::GetMediaInfosWithNoThumb num = %d,time %d \n",
                       static_cast<int>(GetCurrentThreadId()), static_cast<int>(out.size()),
                       static_cast<int>(GetTickCount() - start));
    return 1;
}

int CMediaSetBase::GetAutoGroup(CMediaInfoArray& out, const tagGroupCondition* condition,
                                const std::atomic<int>* cancel)
{
    if (!condition)
        return 1;
    const tagPHOTO_INFO& reference = condition->info;
    // Without a shooting time, an Exif summary and an ISO value there is nothing to compare by, so
    // the group is just the photo itself.
    if (!reference.bHasShootingTime || !reference.pExifInfo || reference.pExifInfo->nISOSpeed == 0) {
        CMediaInfo* found = nullptr;
        if (FindByPath(condition->strPath, &found))
            out.push_back(found); // keeps the reference FindByPath gave
        return 1;
    }

    // Lock order: the set, then each record's information lock inside it.
    CAutoLock lock(m_csSet);
    CMediaInfo* referenceRecord = nullptr;
    std::vector<std::pair<CMediaInfo*, int>> candidates; // record, shot time difference
    tagPHOTO_INFO info;
    for (CMediaInfo* item : m_photos) {
        if (cancel && cancel->load() == 1)
            return 1; // a cancelled scan leaves the output as it was
        if (!item)
            continue;
        if (SGVIsSamePath(item->GetPath(), condition->strPath)) {
            referenceRecord = item;
            continue;
        }
        item->GetPhotoInfo(&info);
        if (info.nWidth != reference.nWidth || info.nHeight != reference.nHeight)
            continue;
        // The reference has a shooting time here, so this drops photos without one before their
        // times are compared.
        if (info.bHasShootingTime != reference.bHasShootingTime)
            continue;
        if (!info.pExifInfo || !IsSameShot(info.pExifInfo, reference.pExifInfo))
            continue; // the reference has a summary: a photo without one is another shot
        int difference = 0;
        if (!IsWithinShotWindow(&reference.ftShootingTime, &info.ftShootingTime, &difference))
            continue;
        // The difference is also written to the record itself, including records the limit below
        // then leaves out.
        item->SetShotTimeDiff(difference);
        candidates.emplace_back(item, difference);
    }
    // Differences of 4, 1, -3, 2, -1 and 6 sort by distance to 1, -1, 2, -3, 4 and 6, and the 6 is
    // cut. With five or fewer candidates no sort runs and they stay in folder order.
    if (candidates.size() > kMostGroupCandidates) {
        // Equal distances keep their folder order.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return abs(a.second) < abs(b.second); });
        candidates.resize(kMostGroupCandidates);
    }
    for (const auto& candidate : candidates) {
        candidate.first->AddRef();
        out.push_back(candidate.first);
    }
    // The reference photo goes last and does not count towards the limit, so up to six records are
    // appended. If it is no longer in the set, only the candidates are.
    if (referenceRecord) {
        referenceRecord->AddRef();
        out.push_back(referenceRecord);
    }
    return 1;
}
