// The photo set: an ordered collection of photo records, the unit the media-set manager works
// on (the folder's set, one set per frame size) and the unit handed to plug-ins. The photo
// list is read and changed only under the set lock, except the count.
#pragma once

#include <atomic>

#include "browser/group_condition.h"
#include "browser/media_info.h"

class CMediaSetBase : public IMediaInfoSet, public Galvane3::CGVUnknown {
public:
    CMediaSetBase();
    ~CMediaSetBase() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // IMediaInfoSet.
    int GetCount() override;
    int GetItem(UINT index, IMediaInfoBase** item) override;

    // Appends with one reference; 0 for null.
    int Add(CMediaInfo* item);
    // Appends every element in order, each with one reference (an empty entry stays empty).
    int AddRange(const CMediaInfoArray& items);
    // Appends every photo to `out`, each with one reference.
    int AppendTo(CMediaInfoArray& out);
    void Clear();
    // The first photo with exactly this path, with a reference; 0 when none.
    int FindByPath(const wchar_t* path, CMediaInfo** out);
    // The photo with this path and the ones after it, at most `count`, appended to `out` with a
    // reference each; 0 when the path is not in the set.
    int GetItemsFrom(const wchar_t* path, CMediaInfoArray& out, int count);
    // Drops the thumbnails of indexes first..last (last lowered to the end); 0 when last is
    // below first or an empty entry is met.
    int ReleaseThumbsInRange(int last, int first);
    // Appends the photos of first..last whose thumbnail is neither being read nor present,
    // forward or backward, each with a reference; 0 for a range outside the set.
    int GetMediaInfosWithNoThumb(int last, int first, CMediaInfoArray& out, int forward);
    // The auto group of the condition's reference photo: at most 5 same-shot photos of its
    // frame size within 300 seconds (the nearest in time when there are more), then the
    // reference itself; each appended with a reference. A scan stopped by *cancel == 1 leaves
    // `out` unchanged. Always 1.
    int GetAutoGroup(CMediaInfoArray& out, const tagGroupCondition* condition,
                     const std::atomic<int>* cancel);

private:
    CGVLock m_csSet;
    std::vector<CMediaInfo*> m_photos; // each referenced; insertion order
    // Written under the lock, read without it by GetCount.
    std::atomic<int> m_nCount{0};
};
