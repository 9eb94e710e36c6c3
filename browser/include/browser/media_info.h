// The photo record of the browser: one image file of the current folders with what the
// listing gave (path, size, last-write time), the information parsed later on a worker
// thread (frame size, shooting time, EXIF summary) and the thumbnail read later on another.
// Records are shared between the UI thread and the workers: the two states are atomic, the
// information is guarded by its own lock and the thumbnail by another.
#pragma once

#include <atomic>
#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "plugin/gv_image2.h"
#include "plugin/media_info.h"

// Values of the information state and of the thumbnail state.
enum : LONG {
    STATE_NONE = 0,  // not parsed / no thumbnail requested
    STATE_BUSY = 1,  // being parsed / being read
    STATE_READY = 16 // parsed, information valid / thumbnail present
};

// The EXIF summary of one photo; each pair is the rational value of its EXIF item
// (numerator, denominator). Owned by exactly one tagPHOTO_INFO.
struct tagPHOTO_EXIF_INFO {
    CZelStringW strMaker;
    CZelStringW strModel;
    CZelStringW strSoftware;
    UINT nISOSpeed = 0;
    LONG ExposureTime[2] = {};
    LONG FNumber[2] = {};
    LONG MaxFNumber[2] = {};
    LONG ExposureBias[2] = {};
    LONG FocalLength[2] = {};
};

// The parsed information of one photo. Copies are deep: the copy owns a summary of its own.
struct tagPHOTO_INFO {
    int bHasShootingTime = 0;
    FILETIME ftShootingTime{}; // the EXIF date on the camera's clock, no zone conversion
    int nWidth = 0;            // pixels, 0 when unreadable
    int nHeight = 0;
    tagPHOTO_EXIF_INFO* pExifInfo = nullptr; // owned; null without usable EXIF values

    tagPHOTO_INFO() = default;
    tagPHOTO_INFO(const tagPHOTO_INFO& other);
    tagPHOTO_INFO& operator=(const tagPHOTO_INFO& other);
    ~tagPHOTO_INFO();
    // Zeroes the five words and frees the summary.
    void Reset();
};

class CMediaInfo : public IMediaInfoBase, public Galvane3::CGVUnknown {
public:
    CMediaInfo(const wchar_t* path, ULONGLONG fileSize, const FILETIME& modifyTime);
    // The photo bin's and the thumbnail reader's own copy: the listing facts, the information
    // when parsed and the thumbnail when present (shared); the shot time difference starts at 0.
    CMediaInfo(const CMediaInfo& other);
    CMediaInfo& operator=(const CMediaInfo&) = delete;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // IMediaInfoBase.
    HRESULT GetFilePath(wchar_t* buffer) override;
    ULONGLONG GetFileSize() override { return m_ullFileSize; }
    HRESULT GetModifyTime(FILETIME* time) override;
    HRESULT GetShootingTime(FILETIME* time, int* exists) override;
    HRESULT GetFrameSize(int* size) override;
    int GetThumbnail(Galvane3::IGVImage2** thumbnail) override;
    HRESULT GetISOSpeed(UINT* speed) override;

    // A deep copy in, then the information state becomes STATE_READY; null does nothing.
    void SetPhotoInfo(const tagPHOTO_INFO* info);
    // A deep copy out; null does nothing.
    void GetPhotoInfo(tagPHOTO_INFO* out);
    // Keeps the image (1); null answers 0 and changes nothing. The caller sets the state.
    int SetThumbnail(Galvane3::IGVImage2* image);
    int ReleaseThumbnail();

    const CZelStringW& GetPath() const { return m_strPath; }
    LONG GetInfoState() const { return m_nInfoState.load(); }
    void SetInfoState(LONG state) { m_nInfoState.exchange(state); }
    // Sets the state only when it still is `expected`; answers the state found.
    LONG CompareExchangeInfoState(LONG state, LONG expected);
    LONG GetThumbState() const { return m_nThumbState.load(); }
    void SetThumbState(LONG state) { m_nThumbState.exchange(state); }
    LONG CompareExchangeThumbState(LONG state, LONG expected);
    // Seconds from the reference photo of the last auto-group scan that took this photo.
    int GetShotTimeDiff() const { return m_nShotTimeDiff.load(std::memory_order_relaxed); }
    void SetShotTimeDiff(int seconds) { m_nShotTimeDiff.store(seconds, std::memory_order_relaxed); }

private:
    CZelStringW m_strPath;
    std::atomic<LONG> m_nInfoState{STATE_NONE};
    CGVLock m_csInfo;
    tagPHOTO_INFO m_info; // under m_csInfo
    CGVLock m_csThumb;
    CGVAutoPtr<Galvane3::IGVImage2> m_pThumbnail; // under m_csThumb
    std::atomic<LONG> m_nThumbState{STATE_NONE};
    ULONGLONG m_ullFileSize = 0;
    FILETIME m_ftModify{};
    std::atomic<int> m_nShotTimeDiff{0};
};

// A list of records, each element holding one reference.
typedef std::vector<CMediaInfo*> CMediaInfoArray;
// Releases every element and empties the list.
void ReleaseMediaInfoArray(CMediaInfoArray& items);
