// The thumbnail loader: task lists filled on the UI thread, drained on the reader thread,
// decoded on the decoders behind it.
#include "browser/thumb_loader.h"

#include <algorithm>
#include <chrono>

#include "browser/db_file_op.h"
#include "browser/image_load_tools.h"
#include "browser/media_set_mgr.h"
#include "browser/my_db_mgr.h"
#include "browser/read_thumb_thread.h"
#include "browser/sgv_file_view.h"
#include "browser/thumb_decoders.h"
#include "core/gv_tracklog.h"
#include "win/system_info.h"

using namespace Galvane3;

namespace {

// Keeps thumbnails loaded for the visible photos and a prefetch span on either side.
// PrepareVisibleThumbs drops thumbnails outside that range, fills one of two task lists and posts
// its number to the reader thread, which drains it in ReadThumbProc. For each photo BeginOne tries
// the database and otherwise starts a decode; FinishOne then stores the image, queues a copy for
// the database and posts an event. The threads coordinate through m_nCurrentList, m_nBusy and
// m_nAbort. The reader holds a list's lock for a whole drain, so m_nAbort has to be set before a
// list is cleared.
typedef CGVAutoLock_<CGVLock> CAutoLock;

int ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

int Tid()
{
    return static_cast<int>(GetCurrentThreadId());
}

// The row is compared with the photo's present size and modify time, so that a file rewritten
// under the same path is not given its old thumbnail.
bool IsRowCurrent(const tagDB_FILE_INFO& row, CMediaInfo* photo)
{
    FILETIME modify{};
    photo->GetModifyTime(&modify);
    return DBFileRowMatches(row, photo->GetFileSize(), modify);
}

// Fills the photo's information once (from the row when given, else from the file) and
// keeps it in the photo information cache.
void FillInfo(CMediaInfo* photo, const tagDB_FILE_INFO* row, CPhotoInfoCache* cache)
{
    // The exchange from STATE_NONE to STATE_BUSY lets one caller through; a later or concurrent
    // call finds another state and leaves the information alone.
    if (photo->CompareExchangeInfoState(STATE_BUSY, STATE_NONE) != STATE_NONE)
        return;
    tagPHOTO_INFO info;
    if (row)
        DBFileRowToPhotoInfo(*row, info);
    else
        MediaSetReadPhotoInfo(photo->GetPath(), info);
    photo->SetPhotoInfo(&info);
    if (cache) {
        FILETIME modify{};
        photo->GetModifyTime(&modify);
        cache->Store(photo->GetPath(), photo->GetFileSize(), &modify, &info);
    }
}

} // namespace

CThumbLoader::CThumbLoader(CSGVFileView* view, CMediaSetMgr* manager) : m_pManager(manager), m_pView(view) {}

CThumbLoader::~CThumbLoader()
{
    ClearList(0);
    ClearList(1);
}

void CThumbLoader::StartReadThread()
{
    if (m_pReader)
        return;
    // The decoders are made before the reader starts, because the reader uses m_pDecoders without
    // a lock. If the allocation fails, the pointer stays null and the reader decodes each photo
    // itself.
    if (!m_pDecoders && m_pView && m_pView->GetLoadTools())
        m_pDecoders.reset(new (std::nothrow)
                              CThumbDecoders(m_pView->GetLoadTools(), &CThumbLoader::AbortCallback, this));
    m_pReader = new CReadThumbThread(this, m_pView);
    m_pReader->StartThread();
}

void CThumbLoader::PrepareVisibleThumbs(int first, int last)
{
    auto start = std::chrono::steady_clock::now();
    RemoveUselessThumbs(first, last);
    PrepareTaskList(first, last);
    GV_TRACE_LOG(L"---->(TID:%d)CThumbLoader::PrepareVisibleThumbs %d,%d ,Time = %d\n", Tid(), first, last,
                 ElapsedMs(start));
}

// Releases what lies beyond the span that PrepareTaskList fetches, so the two must use the same
// bounds. Were the span 20, a visible range of 100 to 120 would release 79 down to 0 and the last
// photo down to 141, keeping 80 to 140.
void CThumbLoader::RemoveUselessThumbs(int first, int last)
{
    auto start = std::chrono::steady_clock::now();
    CMediaSetBase* set = m_pManager ? m_pManager->GetCurrentSet() : nullptr;
    int n = set ? set->GetCount() : 0;
    if (n > 0) {
        // 64-bit bounds: a range near INT_MAX must not wrap into the kept span.
        long long before = static_cast<long long>(first) - (THUMB_PREFETCH_SPAN + 1);
        if (before >= 0)
            set->ReleaseThumbsInRange(static_cast<int>(std::min<long long>(before, n - 1)), 0);
        long long after = static_cast<long long>(last) + (THUMB_PREFETCH_SPAN + 1);
        if (after <= n - 1)
            set->ReleaseThumbsInRange(n - 1, static_cast<int>(std::max<long long>(after, 0)));
    }
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CThumbLoader::RemoveUselessThumbs Time = %d\n", Tid(),
                       ElapsedMs(start));
}

void CThumbLoader::PrepareTaskList(int first, int last)
{
    auto start = std::chrono::steady_clock::now();
    CMediaSetBase* set = m_pManager ? m_pManager->GetCurrentSet() : nullptr;
    int n = set ? set->GetCount() : 0;
    int chosen = -1;
    if (n > 0) {
        LONG current = m_nCurrentList.load();
        // The list the reader is not on; when the reader still holds that one (it is leaving
        // an older drain), the current list is refilled as long as the reader has not begun
        // it, so the newest range is never dropped.
        int candidates[3] = {-1, -1, -1};
        int k = 0;
        // With current 0 the candidates become 1, 0, -1; with current 1 they become 0, 1, -1. If
        // current is neither, this loop alone lists both. The remaining -1 ends the search below.
        for (int i = 0; i < 2; ++i)
            if (i != current)
                candidates[k++] = i;
        if (current == 0 || current == 1)
            candidates[k++] = static_cast<int>(current);
        for (int c : candidates) {
            if (c < 0)
                break;
            LONG idle = 0;
            // Going from 0 to 1 claims the list only if nobody holds it. If both lists are held,
            // chosen stays -1 and nothing is changed or posted.
            if (m_nBusy[c].compare_exchange_strong(idle, 1)) {
                chosen = c;
                break;
            }
        }
    }
    if (chosen >= 0) {
        size_t count = 0;
        {
            CAutoLock lock(m_csList[chosen]);
            std::deque<CMediaInfo*>& list = m_lists[chosen];
            // The list holds one reference for each entry, so leftovers are released before the
            // refill.
            for (CMediaInfo* photo : list)
                photo->Release();
            list.clear();
            CMediaInfoArray found;
            long long lo = std::max(first, 0);
            long long hi = std::min<long long>(last, n - 1);
            // The reader takes tasks from the front, so the visible photos come first, then those
            // after the range, then those before it. The clamps leave out a part that falls
            // outside the set.
            if (lo <= hi)
                set->GetMediaInfosWithNoThumb(static_cast<int>(hi), static_cast<int>(lo), found, 1);
            long long below = static_cast<long long>(last) + 1;
            if (below <= n - 1 && below >= 0)
                set->GetMediaInfosWithNoThumb(static_cast<int>(std::min<long long>(
                                                  static_cast<long long>(last) + THUMB_PREFETCH_SPAN, n - 1)),
                                              static_cast<int>(below), found, 1);
            long long above = static_cast<long long>(first) - 1;
            if (above >= 0)
                set->GetMediaInfosWithNoThumb(static_cast<int>(std::min<long long>(above, n - 1)),
                                              static_cast<int>(std::max<long long>(
                                                  static_cast<long long>(first) - THUMB_PREFETCH_SPAN, 0)),
                                              found, 0);
            list.assign(found.begin(), found.end());
            count = list.size();
        }
        m_nBusy[chosen].fetch_sub(1);
        if (count) {
            // The current list is switched before the abort flag is cleared. In the opposite
            // order, a drain of the old list could see no reason to stop and carry on with photos
            // that are no longer wanted.
            m_nCurrentList.store(chosen);
            m_nAbort.store(0);
            if (m_pReader)
                m_pReader->PostEvent(EVT_THREAD_WORK, 0, chosen, nullptr);
        }
    }
    GV_TRACE_LOG(L"---->(TID:%d)CThumbLoader::PrepareTaskList Time = %d\n", Tid(), ElapsedMs(start));
}

void CThumbLoader::ClearList(int list)
{
    CAutoLock lock(m_csList[list]);
    for (CMediaInfo* photo : m_lists[list])
        photo->Release();
    m_lists[list].clear();
}

void CThumbLoader::ClearAllTask()
{
    auto start = std::chrono::steady_clock::now();
    // Set first, because ClearList needs the lock the reader holds while draining; without the
    // flag this call would wait until the whole list was decoded. The flag stays set until
    // PrepareTaskList next finds photos to load.
    m_nAbort.store(1);
    ClearList(0);
    ClearList(1);
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CThumbLoader::ClearAllTask Time = %d\n", Tid(), ElapsedMs(start));
}

int CThumbLoader::GetTaskCount(int list)
{
    if (list < 0 || list > 1)
        return 0;
    // The reader keeps this lock throughout a drain, so a call from another thread waits for the
    // drain to end.
    CAutoLock lock(m_csList[list]);
    return static_cast<int>(m_lists[list].size());
}

LONG CThumbLoader::AbortCallback(LONG, void* user)
{
    auto* loader = static_cast<CThumbLoader*>(user);
    // Only the abort flag stops a decode midway. A switch to the other list does not: decodes
    // already begun run to their end.
    return loader && loader->m_nAbort.load() ? E_ABORT : 0;
}

HRESULT CThumbLoader::ReadThumbProc(int list)
{
    if (list < 0 || list > 1 || !m_pManager || !m_pView || !m_pView->GetLoadTools())
        return E_FAIL;
    CGVAutoPtr<IGVEventServ> serv;
    if (FAILED(m_pManager->GetEventServ(&serv)) || !serv)
        return E_FAIL;
    // UseDBMgr creates the manager on first use. BeginOne and FinishOne fetch it with GetDBMgr and
    // use it untested, so this check has to come before them.
    if (!m_pView->UseDBMgr() || !m_pView->GetPhotoInfoCache())
        return E_FAIL;
    // A work event for a list that has since been replaced does nothing; its photos stay listed
    // until the next refill or clear.
    if (m_nCurrentList.load() != list)
        return E_FAIL;

    // Counted rather than set, since PrepareTaskList may hold the list at the same moment: the
    // value is then 2, and each side takes back its own 1. While it is above 0, PrepareTaskList
    // cannot claim the list.
    m_nBusy[list].fetch_add(1);
    {
        CAutoLock lock(m_csList[list]);
        std::deque<CMediaInfo*>& tasks = m_lists[list];
        // Photos begun in the list's order and finished in it, up to two per decoder ahead
        // of the one finished next; without decoders one at a time, decoded here.
        std::deque<CPendingThumb> begun;
        // With 4 decoders ahead is 8, so up to 9 photos are begun at once: the one finished next
        // and 8 behind it. With none it is 0, and a photo is begun only when begun is empty.
        const size_t ahead = m_pDecoders ? 2 * static_cast<size_t>(m_pDecoders->GetThreadCount()) : 0;
        for (;;) {
            const bool stop = m_nAbort.load() || m_pManager->IsAppExiting() || m_nCurrentList.load() != list;
            while (!stop && !tasks.empty() && (begun.empty() || begun.size() <= ahead)) {
                CMediaInfo* photo = tasks.front();
                tasks.pop_front();
                begun.emplace_back();
                begun.back().photo = photo;
                BeginOne(begun.back(), list);
            }
            // After a stop no further photo is begun, but those in begun still pass through
            // FinishOne. Leaving them would keep their state at STATE_BUSY, and BeginOne would
            // skip them from then on.
            if (begun.empty())
                break;
            FinishOne(begun.front(), list);
            begun.front().photo->Release();
            begun.pop_front();
        }
        // After a stop, the photos never begun still carry the list's references, which are
        // dropped here.
        for (CMediaInfo* photo : tasks)
            photo->Release();
        tasks.clear();
    }
    m_nBusy[list].fetch_sub(1);
    return E_FAIL;
}

void CThumbLoader::BeginOne(CPendingThumb& pending, int list)
{
    CMediaInfo* photo = pending.photo;
    auto start = std::chrono::steady_clock::now();
    pending.start = start;
    LONG state = photo->GetThumbState();
    // A photo may be listed again while it is loading or after it has loaded. Marking it skipped
    // makes FinishOne leave its state alone and post no event.
    if (state == STATE_BUSY || state == STATE_READY) {
        GV_PERFORMANCE_LOG(L"---->(TID:%d)ReadThumbProc need not do for status = %d,%s\n", Tid(),
                           static_cast<int>(state), static_cast<const wchar_t*>(photo->GetPath()));
        pending.skipped = true;
        return;
    }
    photo->SetThumbState(STATE_BUSY);

    CMyDBMgr* db = m_pView->GetDBMgr();
    CPhotoInfoCache* infoCache = m_pView->GetPhotoInfoCache();
    IGVSQConnection* connection = db->GetConnection();
    bool done = false;
    if (connection) {
        tagDB_FILE_INFO row;
        HRESULT hr = CDBFileOP::GetFileInfo(connection, photo->GetPath(), &row);
        if (hr == S_OK) {
            // A thumbnail whose bytes no longer decode is no hit: its row goes and the photo
            // is decoded again.
            if (!IsRowCurrent(row, photo) ||
                (row.pThumbnail && !CImageLoadTools::ThumbnailDecodes(row.pThumbnail.Get()))) {
                db->DeleteRow(photo->GetPath());
            } else if (row.pThumbnail) {
                // The thumbnail is set before the state, so that whoever sees STATE_READY finds
                // the image in place.
                photo->SetThumbnail(row.pThumbnail.Get());
                photo->SetThumbState(STATE_READY);
                FillInfo(photo, &row, infoCache);
                GV_PERFORMANCE_LOG(
                    L"---->(TID:%d)Thumb Thread finish read from DB %s ,Index = %d,time = %d \n", Tid(),
                    static_cast<const wchar_t*>(photo->GetPath()), list, ElapsedMs(start));
                done = true;
            }
        } else if (hr == DBFILE_E_BAD_ROW) {
            // A row that cannot be read back whole would block this photo's caching for good.
            db->DeleteRow(photo->GetPath());
        }
        // No row, a row without thumbnail, or another file's row: decoded, the row left.
    }
    pending.decode = !done;
    // Submit may return null; the job then stays empty and FinishOne decodes on the reader thread.
    if (pending.decode && m_pDecoders)
        pending.job = m_pDecoders->Submit(photo->GetPath());
}

void CThumbLoader::FinishOne(CPendingThumb& pending, int list)
{
    if (pending.skipped)
        return;
    CMediaInfo* photo = pending.photo;
    const auto start = pending.start;
    CMyDBMgr* db = m_pView->GetDBMgr();
    CPhotoInfoCache* infoCache = m_pView->GetPhotoInfoCache();

    if (pending.decode) {
        CGVAutoPtr<IGVImage2> image;
        HRESULT hr;
        if (pending.job) {
            hr = m_pDecoders->Wait(*pending.job, &image);
        } else {
            SIZE wanted{THUMB_WIDTH, THUMB_HEIGHT};
            hr = m_pView->GetLoadTools()->LoadThumbnail(photo->GetPath(), &image,
                                                        &CThumbLoader::AbortCallback, this, &wanted);
        }
        if (FAILED(hr) || !image) {
            // An aborted decode ends here too. Back at STATE_NONE, the photo is loaded afresh when
            // it is next listed.
            photo->SetThumbState(STATE_NONE);
        } else {
            photo->SetThumbnail(image);
            photo->SetThumbState(STATE_READY);
            FillInfo(photo, nullptr, infoCache);
            // The copy is given the decoded image itself: the UI thread may release the
            // photo's thumbnail at any moment once it is ready.
            auto* copy = new (std::nothrow) CMediaInfo(*photo);
            if (copy)
                copy->SetThumbnail(image);
            db->Enqueue(copy);
        }
    }

    // Posted for a database hit and for a decode, failed ones included. The event carries the path
    // and not the photo, so it needs no reference to it.
    CGVAutoPtr<IGVEventServ> serv;
    if (SUCCEEDED(m_pManager->GetEventServ(&serv)) && serv) {
        tagMEDIASET_NOTIFY_INFO ready;
        ready.strFilePath = photo->GetPath();
        CGVAutoPtr<IGVEventParam> param = new CGVEventParam(ready);
        serv->PostEvent(EVT_THUMB_READY, 0, 0, param);
    }
    GV_PERFORMANCE_LOG(L"---->(TID:%d)Thumb Thread finish read %s ,Index = %d,time = %d \n", Tid(),
                       static_cast<const wchar_t*>(photo->GetPath()), list, ElapsedMs(start));
}

HRESULT CThumbLoader::OnThumbReady(IGVEventParam* param)
{
    if (!param)
        return E_FAIL;
    tagMEDIASET_NOTIFY_INFO info = GVEventDataCast<tagMEDIASET_NOTIFY_INFO>(param);
    // The manager pointer is null after UnInit, so an event arriving later is dropped.
    if (m_pManager) {
        CGVAutoPtr<IGVEventParam> copy = new CGVEventParam(info);
        m_pManager->Notify(MEDIASET_NOTIFY_THUMB_READY, copy);
    }
    return E_FAIL;
}

// The order matters: the abort flag shortens running decodes, the reader stops before the decoders
// it waits on are destroyed, and the manager and view pointers, which the reader uses, are cleared
// last. The view must call this before deleting its load tools, as the decoders still use them
// until they are joined.
void CThumbLoader::UnInit()
{
    m_nAbort.store(1);
    if (m_pReader) {
        m_pReader->StopThread();
        m_pReader = nullptr;
    }
    m_pDecoders.reset();
    ClearAllTask();
    m_pManager = nullptr;
    m_pView = nullptr;
}
