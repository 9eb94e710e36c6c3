// The merge thread, its report to the upload dialog, and the library record's merge requests.
#include "sharing/merge_photo_thread.h"

#include <new>

#include "sharing/share_events.h"
#include "sharing/share_payloads.h"
#include "sharing/web_share_library.h"
#include "zel/zel_sync.h"

using namespace Galvane3;

// Serves as the report callback of a run. The path is null for a preview and for a failure, and
// preview is null for everything but a finished preview. OnMergeRun drops its own reference to the
// preview as soon as this returns.
void MergeReportToDialog(CUploadMgr* manager, int result, CUploadImageData* preview, const wchar_t* path)
{
    IGVEventServ* serv = manager ? manager->GetEventServ() : nullptr;
    if (!serv)
        return;
    PARAM_UPLOAD_MERGEIMGCALLBACK record;
    record.path = ShareTextCopy(CZelStringW(path));
    record.result = result;
    record.preview = preview;
    PostSharePayload(serv, EVT_SHARE_MERGE_DONE, record);
}

// The callbacks capture the bare host pointer, so the host must outlive the returned services.
// Without a host they stay empty, which the image functions test for before calling them.
MergeImageServices MergeServicesOfHost(IUploadMgrHost* host)
{
    MergeImageServices services;
    if (!host)
        return services;
    services.resizeDib = [host](const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) {
        return host->ResizeDib(dib, target, out, length, mode);
    };
    services.createPicture = [host](const BYTE* dib, ZELPICTURE** picture) {
        return host->CreatePictureFromDib(dib, picture);
    };
    return services;
}

// On success the caller receives one reference to the image and has to release it. On failure the
// output isn't touched.
HRESULT LoadScaledPicture(const wchar_t* path, CUploadImageData** out, IUploadMgrHost* host,
                          GVLoadCallback abortCheck, void* abortContext, LONG tw, LONG th)
{
    if (!path || !out || !host)
        return E_FAIL;
    MergeImageServices services = MergeServicesOfHost(host);
    services.abortCheck = abortCheck;
    services.abortContext = abortContext;
    std::vector<BYTE> dib;
    HRESULT hr = LoadScaledDib(path, services, tw, th, &dib);
    // Keeps E_ABORT apart, so the caller can tell a stopped load from a bad file.
    if (FAILED(hr))
        return hr == E_ABORT ? hr : E_FAIL;
    CUploadImageData* image = new (std::nothrow) CUploadImageData;
    if (!image)
        return E_FAIL;
    // This reference is the one handed to the caller; on the failure path below it is given back.
    image->AddRef();
    if (FAILED(image->SetRawData(dib.data(), int(dib.size()), tw, th))) {
        image->Release();
        return E_FAIL;
    }
    *out = image;
    return S_OK;
}

CQLMergePhotoThread::CQLMergePhotoThread(CUploadMgr* manager, WebShareLibrary* library)
    : m_manager(manager), m_library(library)
{
}

CQLMergePhotoThread::~CQLMergePhotoThread()
{
    Stop();
}

// A flag of 1 adds the handler for the run event and 0 removes it.
HRESULT CQLMergePhotoThread::RegisterHandlers(int flag)
{
    return RegisterShareHandler(this, this, &CQLMergePhotoThread::OnMergeRun, EVT_MERGE_RUN, flag);
}

// Adds to what is already queued. A run copies the queue without emptying it, so entries stay
// until StopAndClear and a later run merges them again with the new ones.
void CQLMergePhotoThread::AppendEntries(const std::vector<ShareFileEntry>& entries)
{
    CGVAutoLock_<CGVLock> guard(m_queueLock);
    for (const ShareFileEntry& entry : entries) {
        ShareFileEntry copy;
        copy.path = ShareTextCopy(entry.path);
        copy.preview = entry.preview.Get();
        m_queue.push_back(copy);
    }
}

bool CQLMergePhotoThread::RequestRun(PFN_MergeReport report, CUploadMgr* context)
{
    {
        // Report, context and title change under one lock, and OnMergeRun reads them under the
        // same lock, so a run can't pair a new callback with an old context.
        CGVAutoLock_<CGVLock> guard(m_reportLock);
        m_report = report;
        m_reportContext = context;
        m_appTitle.Empty();
        if (context)
            context->GetAppTitle(&m_appTitle);
    }
    // An earlier StopAndClear leaves the flag at 1, and with that the run would skip both
    // pictures.
    m_cancel.store(0);
    // Counted before the post, so that a stop right after it waits for this run.
    m_pendingRuns.fetch_add(1);
    // If the post fails the count is taken back, or StopAndClear would wait for a run that isn't
    // coming.
    if (FAILED(PostEvent(EVT_MERGE_RUN, 0, 0, nullptr))) {
        m_pendingRuns.fetch_sub(1);
        return false;
    }
    return true;
}

// Must not be called from the merge thread itself: the run in progress would be waiting for its
// own end.
void CQLMergePhotoThread::StopAndClear()
{
    m_cancel.store(1);
    // A run nobody will dispatch (stopped thread, handler gone) is not waited for.
    while (m_pendingRuns.load() > 0 && !IsStopped() && m_eventQueue.GetObserverCount(EVT_MERGE_RUN) > 0)
        ZelSleep(10);
    // The lock is taken after the wait. Held during it, the lock would block OnMergeRun at its
    // first step, and the count would not drop.
    CGVAutoLock_<CGVLock> guard(m_queueLock);
    m_queue.clear();
}

// Called by the picture loader with the thread as its context, so a stop can interrupt a long
// decode and not just take effect between photos.
LONG CQLMergePhotoThread::AbortCheck(LONG, void* context)
{
    CQLMergePhotoThread* thread = static_cast<CQLMergePhotoThread*>(context);
    if (!thread)
        return E_FAIL;
    return thread->IsCancelled() ? E_ABORT : S_OK;
}

// Does one whole run on copies: first the preview, then the share picture, with a report after
// each. A cancelled run may end without either report.
LONG CQLMergePhotoThread::OnMergeRun(UINT, LONG, IGVEventParam*)
{
    std::vector<ShareFileEntry> copy;
    {
        // Copying keeps the lock short, so entries can be added during the slow merge. The copies
        // also hold the previews whose pixels are used below.
        CGVAutoLock_<CGVLock> guard(m_queueLock);
        copy = m_queue;
    }
    PFN_MergeReport report = nullptr;
    CUploadMgr* context = nullptr;
    MergeImageServices services;
    {
        CGVAutoLock_<CGVLock> guard(m_reportLock);
        report = m_report;
        context = m_reportContext;
        services.appTitle = ShareTextCopy(m_appTitle);
    }
    if (report && context) {
        std::vector<MergeEntryView> views;
        // The views borrow the path and pixels of copy, which therefore must not change until both
        // pictures are done. An entry without a usable preview keeps null bits and is read from
        // its file.
        for (ShareFileEntry& entry : copy) {
            MergeEntryView view;
            view.path = entry.path;
            int size[2] = {0, 0};
            if (entry.preview && entry.preview->GetBits() && SUCCEEDED(entry.preview->GetDimensions(size))) {
                view.bits = entry.preview->GetBits();
                view.bitsSize = DWORD(entry.preview->GetBitsSize());
                view.width = size[0];
                view.height = size[1];
            }
            views.push_back(view);
        }
        // The two callbacks are taken over singly, because assigning the whole structure would
        // wipe the title set above.
        MergeImageServices host = MergeServicesOfHost(context->GetHost());
        services.resizeDib = host.resizeDib;
        services.createPicture = host.createPicture;
        services.abortCheck = &CQLMergePhotoThread::AbortCheck;
        services.abortContext = this;
        services.cancel = &m_cancel;

        if (!IsCancelled()) {
            std::vector<BYTE> dib;
            CUploadImageData* preview = nullptr;
            if (MakeMergePreview(views, services, &dib)) {
                // The preview's size isn't returned separately, so it is read from the header at
                // the front of the composed DIB.
                BITMAPINFOHEADER header;
                memcpy(&header, dib.data(), sizeof header);
                preview = new (std::nothrow) CUploadImageData;
                if (preview) {
                    preview->AddRef();
                    if (FAILED(preview->SetRawData(dib.data(), int(dib.size()), header.biWidth,
                                                   header.biHeight))) {
                        preview->Release();
                        preview = nullptr;
                    }
                }
            }
            // A failed preview is reported but doesn't end the run; the share picture is still
            // tried.
            report(context, preview ? MERGE_RESULT_OK : MERGE_RESULT_PREVIEW_FAILED, preview, nullptr);
            if (preview)
                preview->Release();
        }
        if (!IsCancelled()) {
            CZelStringW sharePath, shared;
            GetShareImagePath(&sharePath);
            // The return value isn't needed, since an empty string already stands for failure.
            MakeMergeShare(views, services, sharePath, &shared);
            if (!shared.IsEmpty())
                report(context, MERGE_RESULT_OK, nullptr, shared);
            else
                report(context, MERGE_RESULT_SHARE_FAILED, nullptr, nullptr);
        }
    }
    // The count drops last: StopAndClear takes zero to mean that the run is done with the previews
    // and the context.
    copy.clear();
    m_pendingRuns.fetch_sub(1);
    return S_OK;
}

// Counts the entries since the last clear, including those that a run has already merged.
size_t CQLMergePhotoThread::GetQueueLength()
{
    CGVAutoLock_<CGVLock> guard(m_queueLock);
    return m_queue.size();
}

void WebShareLibrary::QueueMerge(const std::vector<ShareFileEntry>& entries)
{
    // The thread is made on first use. If it can't be allocated, the entries are dropped.
    if (!mergeThread) {
        CQLMergePhotoThread* thread = new (std::nothrow) CQLMergePhotoThread(owner, this);
        if (!thread)
            return;
        // Balanced by the Release in StopMergeThread.
        thread->AddRef();
        mergeThread = thread;
        // The handler is in place before the thread starts and before a run can be requested.
        thread->RegisterHandlers(1);
        int started = 0;
        thread->Start(&started);
    }
    mergeThread->AppendEntries(entries);
}

// Does nothing until QueueMerge has created the thread, so the entries have to be queued first.
void WebShareLibrary::StartMerge(CUploadMgr* manager)
{
    if (mergeThread)
        mergeThread->RequestRun(&MergeReportToDialog, manager);
}

void WebShareLibrary::StopMergeThread()
{
    if (!mergeThread)
        return;
    // Comes first because its wait needs a live thread with its handler. If the handler were
    // removed earlier, the wait would end at once while a run might still be using the manager.
    mergeThread->StopAndClear();
    mergeThread->RegisterHandlers(0);
    mergeThread->Stop();
    mergeThread->Release();
    // Lets the next QueueMerge create a fresh thread.
    mergeThread = nullptr;
}
