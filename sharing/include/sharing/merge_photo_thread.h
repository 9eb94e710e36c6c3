// CQLMergePhotoThread: the worker that turns the photos of a service-2 share into one picture
// (the service takes one picture per message): a preview for the upload dialog and a share
// image written as a JPEG file, each reported to the dialog as EVT_SHARE_MERGE_DONE. One per
// web-sharing library record, made by its first WebShareLibrary::QueueMerge, run once per
// WebShareLibrary::StartMerge, stopped by the library's teardown.
#pragma once

#include <atomic>
#include <vector>

#include "core/gv_object.h"
#include "core/gv_photo_helper.h"
#include "core/gv_thread.h"
#include "core/zel_string.h"
#include "sharing/merge_images.h"
#include "sharing/upload_mgr.h"

struct WebShareLibrary;

// Where a run's two results go: (context, MERGE_RESULT_*, preview or null, path or null).
typedef void (*PFN_MergeReport)(CUploadMgr* context, int result, CUploadImageData* preview,
                                const wchar_t* path);

// The upload dialog's merge report: posts EVT_SHARE_MERGE_DONE with a copy of the path and the
// preview (one reference) to the manager's UI event service; nothing without either.
void MergeReportToDialog(CUploadMgr* manager, int result, CUploadImageData* preview, const wchar_t* path);

// Decodes the photo at exactly tw x th (never enlarged) into a new image holder, handed out
// with one reference: the host resizes, `abortCheck` is polled during the decode.
HRESULT LoadScaledPicture(const wchar_t* path, CUploadImageData** out, IUploadMgrHost* host,
                          Galvane3::GVLoadCallback abortCheck, void* abortContext, LONG tw, LONG th);

// The host's resize and picture making as a merge's services.
MergeImageServices MergeServicesOfHost(IUploadMgrHost* host);

class CQLMergePhotoThread : public Galvane3::CGVThread {
public:
    CQLMergePhotoThread(CUploadMgr* manager, WebShareLibrary* library);
    ~CQLMergePhotoThread() override;

    // EVT_MERGE_RUN on the thread's own queue -> OnMergeRun.
    HRESULT RegisterHandlers(int flag);
    // Appends the entries (paths copied, images referenced).
    void AppendEntries(const std::vector<ShareFileEntry>& entries);
    // Sets the report, lowers the cancel flag and posts a run; false when the run could not be
    // posted (a thread that is not running).
    bool RequestRun(PFN_MergeReport report, CUploadMgr* context);
    // Raises the cancel flag, waits (10 ms at a time) until no run is pending or in progress,
    // then empties the queue. Returns at once when no run was ever posted.
    void StopAndClear();
    // The abort poll of decoding: E_FAIL for no thread, E_ABORT while cancelled, else S_OK.
    static LONG AbortCheck(LONG progress, void* context);

    // The run (merge thread).
    LONG OnMergeRun(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    bool IsIdle() const { return m_pendingRuns.load() == 0; }
    bool IsCancelled() const { return m_cancel.load() != 0; }
    size_t GetQueueLength();

private:
    CUploadMgr* m_manager;      // not counted
    WebShareLibrary* m_library; // not counted
    CGVLock m_queueLock;
    CGVLock m_reportLock;
    std::vector<ShareFileEntry> m_queue;
    PFN_MergeReport m_report = nullptr; // report lock
    CUploadMgr* m_reportContext = nullptr;
    CZelStringW m_appTitle; // report lock; read on the UI thread when a run is asked for
    std::atomic<int32_t> m_cancel{0};
    // Runs posted and not yet ended: the thread is idle at 0, so a stop without any run, or
    // after a run that could not be posted, never waits.
    std::atomic<int32_t> m_pendingRuns{0};
};
