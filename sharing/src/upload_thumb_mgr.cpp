// The thumbnails of the upload list and their reader thread.
#include "sharing/upload_thumb_mgr.h"

#include "sharing/merge_images.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"
#include "sharing/upload_file_thread.h"
#include "sharing/upload_mgr.h"
#include "win/text.h"

using namespace Galvane3;

// Keeps thumbnails in a list by file path and fills it on a reader thread. SetFiles replaces the
// queue of paths and posts EVT_SHARE_THUMB_QUEUE; OnThumbQueue waits for the reader to go idle,
// lowers its stop request and posts EVT_WORKER_RUN, which works the queue off through ReadQueue,
// LoadThumb and StoreThumb. The list and the queue have a lock each, and the two are not held
// together. Nothing is read before Start has made the reader, and Stop ends the reader before it
// empties the list.
HRESULT CUploadThumbMgr::CReadThumbNailThread::RegisterHandlers(int flag)
{
    return RegisterShareHandler(this, this, &CReadThumbNailThread::OnRead, EVT_WORKER_RUN, flag);
}

LONG CUploadThumbMgr::CReadThumbNailThread::OnRead(UINT, LONG, IGVEventParam*)
{
    if (!m_owner)
        return 0;
    m_owner->ReadQueue();
    return S_OK;
}

int CUploadThumbMgr::CReadThumbNailThread::WaitIdle()
{
    // The request stays raised when this returns; OnThumbQueue lowers it again before it posts new
    // work.
    m_stopRequest.store(1);
    WaitWhileWorkerBusy(*this);
    return 1;
}

CUploadThumbMgr::CUploadThumbMgr(CUploadMgr* manager) : m_manager(manager) {}

CUploadThumbMgr::~CUploadThumbMgr()
{
    Stop();
}

// May be called again: the reader is made once and the handler registered once, and a later call
// retries whichever of the two is still missing.
int CUploadThumbMgr::Start()
{
    if (!m_reader) {
        CReadThumbNailThread* reader = new (std::nothrow) CReadThumbNailThread(this);
        if (reader) {
            m_reader = reader;
            m_reader->RegisterHandlers(1);
            int started = 0;
            m_reader->Start(&started);
        }
    }
    IGVEventServ* serv = m_manager ? m_manager->GetEventServ() : nullptr;
    if (serv && !m_handlerRegistered)
        m_handlerRegistered = RegisterShareHandler(serv, this, &CUploadThumbMgr::OnThumbQueue,
                                                   EVT_SHARE_THUMB_QUEUE, 1) == S_OK;
    return 1;
}

int CUploadThumbMgr::Stop()
{
    // A second Stop (the destructor's) touches neither the manager nor its host.
    if (m_handlerRegistered && m_manager) {
        if (IGVEventServ* serv = m_manager->GetEventServ())
            RegisterShareHandler(serv, this, &CUploadThumbMgr::OnThumbQueue, EVT_SHARE_THUMB_QUEUE, 0);
    }
    m_handlerRegistered = false;
    // The reader finishes its current file first, so that it stores nothing into the list
    // once the list is emptied.
    if (m_reader) {
        m_reader->RegisterHandlers(0);
        m_reader->WaitIdle();
        m_reader->Stop();
    }
    std::vector<CUploadImge*> items;
    {
        // The list is swapped out under the lock and the items are released after it, so no item's
        // destruction runs while the lock is held.
        CGVAutoLock_<CGVLock> guard(m_listLock);
        items.swap(m_items);
    }
    for (CUploadImge* item : items)
        item->Release();
    {
        CGVAutoLock_<CGVLock> guard(m_queueLock);
        m_queue.clear();
    }
    // Dropped last, because ReadQueue and LoadThumb read this pointer on the reader's own thread.
    m_reader = nullptr;
    return 1;
}

// A file that is gone from the disk counts as not contained, so SetFiles drops its thumbnail even
// when the new list still names it.
int CUploadThumbMgr::ContainsPath(const wchar_t* path, const std::vector<CZelStringW>& paths)
{
    if (!path || !ShareFileExists(path))
        return 0;
    for (const CZelStringW& listed : paths)
        if (_wcsicmp(listed, path) == 0)
            return 1;
    return 0;
}

// Keeps the thumbnails that are still wanted and queues the rest: with A and B in the list and the
// paths B and C given, B stays, A is released and C is queued.
int CUploadThumbMgr::SetFiles(const std::vector<CZelStringW>& paths)
{
    if (paths.empty())
        return 0;
    // Makes the reader leave after its current file, and makes LoadThumb throw that file's picture
    // away.
    if (m_reader)
        m_reader->SetStopRequest(1);
    {
        CGVAutoLock_<CGVLock> guard(m_queueLock);
        m_queue.clear();
    }
    std::vector<CZelStringW> toRead;
    std::vector<CUploadImge*> dropped;
    {
        CGVAutoLock_<CGVLock> guard(m_listLock);
        std::vector<CUploadImge*> kept;
        for (CUploadImge* item : m_items) {
            CZelStringW path = item->GetPath();
            if (ContainsPath(path, paths))
                kept.push_back(item);
            else
                dropped.push_back(item);
        }
        m_items.swap(kept);
        // A new path given twice is queued twice; the second read then only replaces the picture
        // of the item the first one stored.
        for (const CZelStringW& path : paths) {
            bool known = false;
            for (CUploadImge* item : m_items)
                if (_wcsicmp(item->GetPath(), path) == 0) {
                    known = true;
                    break;
                }
            if (!known)
                toRead.push_back(ShareTextCopy(path));
        }
    }
    for (CUploadImge* item : dropped)
        item->Release();
    {
        CGVAutoLock_<CGVLock> guard(m_queueLock);
        for (CZelStringW& path : toRead)
            m_queue.push_back(path);
    }
    IGVEventServ* serv = m_manager ? m_manager->GetEventServ() : nullptr;
    if (!serv)
        return 0;
    // The wait for the reader is left to the handler of this event, so the caller does not sit
    // through a decode.
    PostShareEventOnce(serv, EVT_SHARE_THUMB_QUEUE);
    return 1;
}

int CUploadThumbMgr::FindThumb(const wchar_t* path, CUploadImge** out)
{
    if (!path || !out || !ShareFileExists(path))
        return 0;
    CGVAutoLock_<CGVLock> guard(m_listLock);
    for (CUploadImge* item : m_items) {
        if (_wcsicmp(item->GetPath(), path) == 0) {
            // Counted while the lock is held, so that SetFiles or Stop cannot free the item before
            // the caller has its own reference. The caller must release it.
            item->AddRef();
            *out = item;
            return 1;
        }
    }
    return 0;
}

int CUploadThumbMgr::StoreThumb(const wchar_t* path, CUploadImageData* image)
{
    if (!path || !image || !ShareFileExists(path))
        return 0;
    CGVAutoLock_<CGVLock> guard(m_listLock);
    for (CUploadImge* item : m_items) {
        if (_wcsicmp(item->GetPath(), path) == 0) {
            item->SetImage(image, path);
            return 1;
        }
    }
    CUploadImge* item = new (std::nothrow) CUploadImge;
    if (!item)
        return 0;
    // The list's own reference, given back by SetFiles when the path is dropped or by Stop.
    item->AddRef();
    item->SetImage(image, path);
    m_items.push_back(item);
    return 1;
}

// On S_OK the caller owns the picture in *out; on failure *out is left untouched.
HRESULT CUploadThumbMgr::LoadThumb(const wchar_t* path, CUploadImageData** out)
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (!host || !out || !ShareFileExists(path))
        return E_FAIL;
    CUploadImageData* holder = nullptr;
    HRESULT hr = host->LoadThumbnail(path, &holder);
    // A list that changed during the decode makes its result stale.
    if (SUCCEEDED(hr) && holder && !(m_reader && m_reader->IsStopRequested())) {
        *out = holder;
        return S_OK;
    }
    if (holder)
        holder->Release();
    // A picture decoded well but found stale comes back as E_FAIL, so ReadQueue does not store it.
    return FAILED(hr) ? hr : E_FAIL;
}

LONG CUploadThumbMgr::OnThumbQueue(UINT, LONG, IGVEventParam*)
{
    if (!m_reader)
        return S_OK;
    m_reader->WaitIdle();
    CGVAutoLock_<CGVLock> guard(m_queueLock);
    if (!m_queue.empty()) {
        // Must come before the event: ReadQueue returns at its first check while the request is
        // raised.
        m_reader->SetStopRequest(0);
        m_reader->PostEvent(EVT_WORKER_RUN, 0, 0, nullptr);
    }
    return S_OK;
}

void CUploadThumbMgr::ReadQueue()
{
    for (;;) {
        if (!m_reader || m_reader->IsStopRequested())
            return;
        CZelStringW path;
        {
            CGVAutoLock_<CGVLock> guard(m_queueLock);
            if (m_queue.empty())
                return;
            // The path is taken off before the decode, so the queue lock is free meanwhile and
            // SetFiles can replace the queue.
            path = m_queue.front();
            m_queue.pop_front();
        }
        if (!ShareFileExists(path))
            continue;
        CUploadImageData* holder = nullptr;
        if (SUCCEEDED(LoadThumb(path, &holder)) && holder) {
            if (StoreThumb(path, holder)) {
                IGVEventServ* serv = m_manager ? m_manager->GetEventServ() : nullptr;
                PostSharePayload(serv, EVT_SHARE_THUMB_READY, ShareTextCopy(path));
            }
            // Gives back the reference from LoadThumb, whether the picture was stored or not.
            holder->Release();
        }
    }
}

size_t CUploadThumbMgr::GetItemCount()
{
    CGVAutoLock_<CGVLock> guard(m_listLock);
    return m_items.size();
}

size_t CUploadThumbMgr::GetQueueLength()
{
    CGVAutoLock_<CGVLock> guard(m_queueLock);
    return m_queue.size();
}
