// CThumbLoader: produces the grid's thumbnails on one reader thread, in the order of what is
// on screen (the decodes themselves run on decoders behind it, one per core, and come back
// in that order): the visible range, then up to 512 photos below it, then up to 512 above it. Each
// is taken from the metadata cache when the cached row still matches the file, else decoded
// (160 x 120) and handed to the cache writer. Thumbnails more than 512 places from the
// visible range are released. Each finished photo is announced to the media-set manager's
// observers as its thumbnail notification, also when no thumbnail could be made.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>

#include "browser/media_info.h"
#include "browser/thumb_decoders.h"
#include "core/gv_event_param.h"
#include "core/gv_object.h"
#include "win/unknown.h"

class CSGVFileView;
class CMediaSetMgr;
class CReadThumbThread;

// How far beyond the visible range photos are read, and thumbnails kept.
#define THUMB_PREFETCH_SPAN 512

class CThumbLoader : public IUnknown, public Galvane3::CGVUnknown {
public:
    CThumbLoader(CSGVFileView* view, CMediaSetMgr* manager);
    ~CThumbLoader() override;

    GV_IMPLEMENT_IUNKNOWN()

    // Creates and starts the reader once.
    void StartReadThread();
    // UI thread, after every change of the grid's visible range (first and last visible index
    // of the current set): releases far thumbnails and prepares the reader's work.
    void PrepareVisibleThumbs(int first, int last);
    // Releases the thumbnails of photos more than 512 places before first or after last.
    void RemoveUselessThumbs(int first, int last);
    // Fills a task list with the photos without thumbnail of the visible range, then up to
    // 512 below and 512 above it, and asks the reader to drain it. An empty list posts
    // nothing, so an older drain goes on.
    void PrepareTaskList(int first, int last);
    // Stops the running drain and cancels its decode, then empties both lists (waiting for
    // the drain to let its list go). The abort stays set until work is posted again.
    void ClearAllTask();
    // Reader thread: drains the list while it is the current one. Always E_FAIL.
    HRESULT ReadThumbProc(int list);
    // UI thread: passes the reader's announcement on as the thumbnail notification. E_FAIL.
    HRESULT OnThumbReady(Galvane3::IGVEventParam* param);
    // Stops the reader, empties the lists, lets the manager and the view go.
    void UnInit();

    // The decoder's cancel test: E_ABORT while the abort flag is set.
    static LONG AbortCallback(LONG progress, void* user);

    // State seen by tests and the grid.
    int GetCurrentList() const { return m_nCurrentList.load(); }
    int IsAborting() const { return m_nAbort.load(); }
    int GetTaskCount(int list);
    CReadThumbThread* GetReader() const { return m_pReader.Get(); }

private:
    // Empties one list under its lock, releasing each entry.
    void ClearList(int list);
    // A photo the reader has begun: taken from the cache, or its decode queued.
    struct CPendingThumb {
        CMediaInfo* photo = nullptr; // referenced by the list's entry it came from
        bool skipped = false;        // already read or being read
        bool decode = false;
        std::shared_ptr<CThumbDecoders::CJob> job; // null: decoded by the reader itself
        std::chrono::steady_clock::time_point start;
    };
    // Reader thread: the first half of a photo, in the list's order: its cached row, else its
    // decode handed to the decoders.
    void BeginOne(CPendingThumb& pending, int list);
    // Reader thread: the second half, in the same order: the decoded picture taken (waited
    // for), the cache writer given its row, the photo announced.
    void FinishOne(CPendingThumb& pending, int list);

    CGVAutoPtr<CMediaSetMgr> m_pManager;
    CGVAutoPtr<CReadThumbThread> m_pReader;
    std::unique_ptr<CThumbDecoders> m_pDecoders; // made with the reader, gone with it
    // Non-zero while a thread fills or drains the list. Counted: the UI thread takes a list
    // only from 0, the reader adds itself whatever it finds, so the UI thread never takes a
    // list the reader is about to drain and never waits for a whole drain.
    std::atomic<LONG> m_nBusy[2] = {0, 0};
    CGVLock m_csList[2];
    std::deque<CMediaInfo*> m_lists[2]; // each referenced; under m_csList
    std::atomic<LONG> m_nCurrentList{-1};
    std::atomic<LONG> m_nAbort{0};
    CSGVFileView* m_pView; // not counted; forgotten by UnInit
};
