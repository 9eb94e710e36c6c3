// The metadata cache manager: write queue, flush timer and writer.
#include "browser/my_db_mgr.h"

#include <stdio.h>

#include <vector>

#include "browser/db_connection.h"
#include "browser/db_file_op.h"
#include "browser/db_op_thread.h"
#include "browser/media_set_mgr.h"
#include "browser/sgv_file_view.h"
#include "core/gv_sqlite.h"
#include "core/gv_tracklog.h"
#include "win/files.h"
#include "win/timers.h"

using namespace Galvane3;

// Collects decoded photos in a queue and has a writer thread store them in the cache database in
// batches. Enqueue posts a flush once a full batch is waiting and otherwise sets a timer that
// posts it later; Flush turns queued photos into rows and inserts them. m_csQueue guards the queue
// and m_csPaths the set of paths already queued, and the two are not held together. Init has to
// succeed before anything is queued, and UnInit ends the timer, the writer and the connection in
// that order.
CMyDBMgr::CMyDBMgr(CSGVFileView* view) : m_pView(view) {}

CMyDBMgr::~CMyDBMgr()
{
    // The queue's references; the writer and the timer are gone with UnInit.
    CGVAutoLock_<CGVLock> lock(m_csQueue);
    for (CMediaInfo* item : m_queue)
        item->Release();
    m_queue.clear();
}

HRESULT CMyDBMgr::GetFramework(IAPPFramework** out)
{
    return m_pView ? m_pView->GetFramework(out) : E_FAIL;
}

// Returns 1 only with an open connection and a writer. The writer is created last, so after a
// failed first Init m_pWriter is null and Enqueue turns photos away.
int CMyDBMgr::Init()
{
    DWORD start = GetTickCount();
    CGVAutoPtr<IAPPFramework> framework;
    if (FAILED(GetFramework(&framework)) || !framework)
        return 0;
    if (!m_pDBConnection)
        m_pDBConnection = new CDBConnection();
    // The framework appends to what the buffer holds.
    // The browser runs on without its cache (slower, nothing remembered): said once.
    wchar_t folder[APP_TEXT_BUFFER_CHARS] = {};
    if (FAILED(framework->GetUserDataRootFolder(folder))) {
        fprintf(stderr,
                "NocterraNR: the photo cache's data folder is not known, or is too long to hand to the photo "
                "browser (%d characters or more); this run goes without the cache.\n",
                APP_TEXT_BUFFER_CHARS);
        return 0;
    }
    const HRESULT opened = m_pDBConnection->Init(folder);
    if (FAILED(opened)) {
        // The SQLite layer has said an unguarded cache itself.
        if (opened != GV_E_SQ_UNGUARDED)
            fprintf(stderr, "NocterraNR: the photo cache in %s cannot be used; this run goes without it.\n",
                    NrNativePath(folder).c_str());
        return 0;
    }
    m_pConnection = m_pDBConnection->GetConnection();
    if (!m_pConnection)
        return 0;
    if (!m_pWriter) {
        m_pWriter = new CDBOPThread(m_pView, this);
        m_pWriter->StartThread();
    }
    GV_TRACE_LOG(L"---->CMyDBMgr::Init() time %d \n", static_cast<int>(GetTickCount() - start));
    return 1;
}

void CMyDBMgr::UnInit()
{
    // The timer goes first so that it posts no more flushes, and the writer stops before the
    // connection is dropped, because Flush uses m_pConnection. Photos still queued are released
    // without being written.
    RemoveFlushTimer();
    ClearQueue();
    if (m_pWriter) {
        m_pWriter->StopThread();
        m_pWriter = nullptr;
    }
    m_pConnection = nullptr;
    if (m_pDBConnection) {
        m_pDBConnection->ReleaseConnection();
        m_pDBConnection = nullptr;
    }
}

int CMyDBMgr::IsPathQueued(const wchar_t* path)
{
    if (!path)
        return 0;
    CGVAutoLock_<CGVLock> lock(m_csPaths);
    return m_queuedPaths.count(path) ? 1 : 0;
}

HRESULT CMyDBMgr::DeleteRow(const wchar_t* path)
{
    if (!path || !m_pConnection)
        return E_FAIL;
    HRESULT hr = CDBFileOP::DeleteFileInfo(m_pConnection.Get(), path);
    // The path leaves the set even if the deletion failed, so the photo can be queued again.
    CGVAutoLock_<CGVLock> lock(m_csPaths);
    m_queuedPaths.erase(path);
    return hr;
}

// Takes over the caller's reference: it is released at once if the photo is refused, and otherwise
// belongs to the queue until Flush or ClearQueue gives it back.
void CMyDBMgr::Enqueue(CMediaInfo* copy)
{
    if (!copy)
        return;
    // Without a usable cache there is no writer: a queued photo (its thumbnail included) would
    // only be held until the browser closes, out of reach of the release of far thumbnails.
    const wchar_t* path = copy->GetPath();
    if (!m_pWriter || IsPathQueued(path)) {
        copy->Release();
        return;
    }
    {
        CGVAutoLock_<CGVLock> lock(m_csPaths);
        // Flush does not take the path out again, so a photo already written is not queued a
        // second time until DeleteRow forgets it.
        m_queuedPaths.insert(path);
    }
    // A photo decoded while the parse thread still held its information was copied without
    // it: its row would carry no frame and be refused on the next browse, so the photo would
    // be decoded again. The copy reads it from the file.
    if (copy->GetInfoState() != STATE_READY) {
        tagPHOTO_INFO info;
        MediaSetReadPhotoInfo(path, info);
        copy->SetPhotoInfo(&info);
    }
    bool posted = false;
    {
        CGVAutoLock_<CGVLock> lock(m_csQueue);
        // From here the queue owns the photo. Once the lock is free a flush may release it, so
        // neither copy nor path may be used after this block.
        m_queue.push_back(copy);
        if (m_queue.size() >= DBCACHE_BATCH && m_pWriter)
            posted = SUCCEEDED(PostFlush(0));
    }
    // Covers both a batch that is not yet full and a post that failed, so the photo does not wait
    // for the next Enqueue.
    if (!posted)
        AddFlushTimer();
}

// Only posts the request and does not wait for it. The forced flag makes Flush take the whole
// queue instead of one batch.
void CMyDBMgr::FlushNow()
{
    CGVAutoLock_<CGVLock> lock(m_csQueue);
    if (!m_queue.empty() && m_pWriter)
        PostFlush(1);
}

void CMyDBMgr::ClearQueue()
{
    RemoveFlushTimer();
    CGVAutoLock_<CGVLock> lock(m_csQueue);
    for (CMediaInfo* item : m_queue)
        item->Release();
    m_queue.clear();
}

int CMyDBMgr::GetQueueCount()
{
    CGVAutoLock_<CGVLock> lock(m_csQueue);
    return static_cast<int>(m_queue.size());
}

HRESULT CMyDBMgr::Flush(int forced)
{
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> service;
    if (FAILED(GetFramework(&framework)) || !framework || FAILED(framework->GetEventServ(&service)) ||
        !service)
        return E_FAIL;
    // During exit the queue is left as it is; ClearQueue or the destructor releases the photos.
    if (framework->IsAppExiting())
        return S_OK;

    CDBFileInfoList rows;
    {
        // Rows are built under the lock but inserted after it is free, so Enqueue does not wait
        // for the database.
        CGVAutoLock_<CGVLock> lock(m_csQueue);
        size_t n = m_queue.size();
        if (!n)
            return S_OK;
        // With DBCACHE_BATCH + 5 photos waiting, an unforced flush takes the oldest DBCACHE_BATCH
        // and leaves 5, while a forced one takes them all.
        size_t count = forced ? n : std::min<size_t>(n, DBCACHE_BATCH);
        rows.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            CMediaInfo* photo = m_queue.front();
            m_queue.pop_front();
            tagDB_FILE_INFO row;
            row.strFilePath = photo->GetPath();
            photo->GetModifyTime(&row.ftModifyTime);
            row.ullFileSize = photo->GetFileSize();
            tagPHOTO_INFO info;
            photo->GetPhotoInfo(&info);
            // Without both dimensions the row carries only path, time, size and thumbnail;
            // shooting time and camera data are left out as well.
            if (info.nWidth && info.nHeight) {
                row.nFrameWidth = info.nWidth;
                row.nFrameHeight = info.nHeight;
                row.bExistShootingTime = info.bHasShootingTime;
                if (info.bHasShootingTime)
                    row.ftShootingTime = info.ftShootingTime;
                if (const tagPHOTO_EXIF_INFO* exif = info.pExifInfo) {
                    row.bExistExifInfo = 1;
                    row.strCameraMaker = exif->strMaker;
                    row.strCameraModel = exif->strModel;
                    row.strSoftware = exif->strSoftware;
                    row.nISOSpeed = exif->nISOSpeed;
                    // Fractions stay as two numbers, element 0 in Mul and element 1 in Div: an
                    // exposure of {1, 125} is stored as 1 and 125, with no rounding.
                    row.nExposureTimeMul = exif->ExposureTime[0];
                    row.nExposureTimeDiv = exif->ExposureTime[1];
                    row.nFNumberMul = exif->FNumber[0];
                    row.nFNumberDiv = exif->FNumber[1];
                    row.nMaxFNumberMul = exif->MaxFNumber[0];
                    row.nMaxFNumberDiv = exif->MaxFNumber[1];
                    row.nExposureBiasMul = exif->ExposureBias[0];
                    row.nExposureBiasDiv = exif->ExposureBias[1];
                    row.nFocalLengthMul = exif->FocalLength[0];
                    row.nFocalLengthDiv = exif->FocalLength[1];
                }
            }
            photo->GetThumbnail(&row.pThumbnail);
            rows.push_back(std::move(row));
            // Gives back the queue's reference, after the last read from the photo.
            photo->Release();
        }
    }
    if (m_pConnection)
        CDBFileOP::BatchInsertFileInfo(m_pConnection.Get(), rows);
    return S_OK;
}

// Leaves the database work to the writer; the timer's own thread just posts.
void CMyDBMgr::OnFlushTimer(UINT, int*)
{
    if (m_pWriter)
        PostFlush(0);
}

HRESULT CMyDBMgr::PostFlush(int forced)
{
    return m_pWriter ? m_pWriter->PostEvent(EVT_THREAD_WORK, forced ? 1u : 0u, 0, nullptr) : E_FAIL;
}

void CMyDBMgr::AddFlushTimer()
{
    CGVAutoPtr<IAPPFramework> framework;
    if (FAILED(GetFramework(&framework)) || !framework)
        return;
    AppTimerInfo key = MakeAppTimerInfo(this, &CMyDBMgr::OnFlushTimer, DBCACHE_FLUSH_TIMER_ID);
    framework->AddTimer(&key, DBCACHE_FLUSH_INTERVAL_MS);
}

void CMyDBMgr::RemoveFlushTimer()
{
    CGVAutoPtr<IAPPFramework> framework;
    if (FAILED(GetFramework(&framework)) || !framework)
        return;
    // Built from the same object, method and id as in AddFlushTimer, so that it names the same
    // timer.
    AppTimerInfo key = MakeAppTimerInfo(this, &CMyDBMgr::OnFlushTimer, DBCACHE_FLUSH_TIMER_ID);
    framework->RemoveTimer(&key);
}
