// CMyDBMgr: the metadata cache manager. It opens the cache file on first use (the view makes
// it for whichever thread asks first), and two threads read rows through it: the folder's
// parse thread takes a photo's information from its row on a later start, and the thumbnail
// reader its thumbnail (deleting a row that is stale or cannot be read back). Freshly decoded
// photos go into a write queue that its writer thread (CDBOPThread) empties in batches: at
// once when 64 are waiting, otherwise on a 5000 ms flush timer of the UI thread, and wholly
// when the folder changes. A path is queued at most once in the manager's life.
#pragma once

#include <deque>
#include <set>
#include <string>

#include "browser/media_info.h"
#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "core/gv_sqlite.h"
#include "plugin/app_framework.h"
#include "win/unknown.h"

class CSGVFileView;
class CDBOPThread;
class CDBConnection;

// A normal flush writes at most this many photos; this many queued posts one at once.
#define DBCACHE_BATCH 64
#define DBCACHE_FLUSH_TIMER_ID 1
#define DBCACHE_FLUSH_INTERVAL_MS 5000

class CMyDBMgr : public IUnknown, public Galvane3::CGVUnknown {
public:
    explicit CMyDBMgr(CSGVFileView* view);
    ~CMyDBMgr() override;
    GV_IMPLEMENT_IUNKNOWN()

    // Opens the cache in the user data root folder and starts the writer: 1 when the cache is
    // ready, else 0 (then without connection and writer).
    int Init();
    // Removes the flush timer, drops the queue unwritten, stops the writer, lets the file go.
    void UnInit();
    // Takes a decoded photo's copy (one reference handed over; null is ignored). Reader thread.
    void Enqueue(CMediaInfo* copy);
    // Posts a forced flush when photos are queued. UI thread, on a folder change.
    void FlushNow();
    void ClearQueue();
    int IsPathQueued(const wchar_t* path);
    // Deletes the photo's row (reader thread) and lets its path be queued again, so the photo
    // decoded in its place reaches the cache in this run too.
    HRESULT DeleteRow(const wchar_t* path);
    // Writer thread: writes the first 64 queued photos, or all when forced.
    HRESULT Flush(int forced);
    // The flush timer's callback (UI thread): posts a normal flush.
    void OnFlushTimer(UINT timerId, int* handled);

    // Referenced by the manager; null without cache.
    Galvane3::IGVSQConnection* GetConnection() const { return m_pConnection.Get(); }
    CSGVFileView* GetView() const { return m_pView; }
    int GetQueueCount();
    // Not referenced; null without cache.
    CDBOPThread* GetWriter() const { return m_pWriter.Get(); }

    // The host interface, reached through the view and its browser; overridden by hosts
    // without a view.
    virtual HRESULT GetFramework(IAPPFramework** out);

private:
    HRESULT PostFlush(int forced);
    void AddFlushTimer();
    void RemoveFlushTimer();

    CSGVFileView* m_pView; // not counted: the view owns the manager
    CGVAutoPtr<CDBOPThread> m_pWriter;
    CGVAutoPtr<CDBConnection> m_pDBConnection;
    CGVAutoPtr<Galvane3::IGVSQConnection> m_pConnection;
    CGVLock m_csQueue;
    std::deque<CMediaInfo*> m_queue; // each referenced; under m_csQueue
    CGVLock m_csPaths;
    std::set<std::wstring> m_queuedPaths; // under m_csPaths
};
