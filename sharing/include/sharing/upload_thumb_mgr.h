// CUploadThumbMgr: the thumbnails of the files in the upload dialog's list. It keeps one
// picture provider (CUploadImge) per file, queues the files still to read, and lets its reader
// thread decode them one after another, telling the dialog of each finished file
// (EVT_SHARE_THUMB_READY). A new list stops the reader after its current file (whose result is
// dropped) and restarts it on the new queue, woken once per burst of lists (EVT_SHARE_THUMB_QUEUE).
#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "core/gv_object.h"
#include "core/gv_thread.h"
#include "core/zel_string.h"
#include "sharing/upload_imge.h"

class CUploadMgr;
class CUploadImageData;

class CUploadThumbMgr {
public:
    class CReadThumbNailThread : public Galvane3::CGVThread {
    public:
        explicit CReadThumbNailThread(CUploadThumbMgr* owner) : m_owner(owner) {}
        // EVT_WORKER_RUN on its own queue -> the owner's reading loop.
        HRESULT RegisterHandlers(int flag);
        LONG OnRead(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
        // Raises the stop request and waits, 10 ms at a time, while the thread reads.
        int WaitIdle();
        void SetStopRequest(int32_t value) { m_stopRequest.store(value); }
        bool IsStopRequested() const { return m_stopRequest.load() != 0; }

    private:
        CUploadThumbMgr* m_owner; // not counted: the owner stops the thread before it goes
        std::atomic<int32_t> m_stopRequest{0};
    };

    explicit CUploadThumbMgr(CUploadMgr* manager);
    ~CUploadThumbMgr();
    CUploadThumbMgr(const CUploadThumbMgr&) = delete;
    CUploadThumbMgr& operator=(const CUploadThumbMgr&) = delete;

    // Starts the reader and registers the EVT_SHARE_THUMB_QUEUE handler on the UI thread's
    // event service. 1.
    int Start();
    // Unregisters the handler, stops the reader after its current file, drops every element
    // and the queue. 1.
    int Stop();
    // Takes a new list of files (see the README); 1 when the reader was told, 0 for an empty
    // list or without event service.
    int SetFiles(const std::vector<CZelStringW>& paths);
    // The element of the path (letter case ignored) with a reference; 0 for a null path, a
    // missing file, a null out-pointer or no element.
    int FindThumb(const wchar_t* path, CUploadImge** out);
    // Gives the path's element the image, making the element when there is none. 0 for a null
    // path, a missing file or a null image.
    int StoreThumb(const wchar_t* path, CUploadImageData* image);
    // 1 when the file exists and the list holds its path (letter case ignored).
    static int ContainsPath(const wchar_t* path, const std::vector<CZelStringW>& paths);
    // The host's thumbnail of the file; dropped (E_FAIL) when the reader was asked to stop
    // meanwhile.
    HRESULT LoadThumb(const wchar_t* path, CUploadImageData** out);

    // EVT_SHARE_THUMB_QUEUE, on the UI thread: wakes the reader on the queue.
    LONG OnThumbQueue(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    // The reader's loop: one file after another until the queue is empty or a stop is asked.
    void ReadQueue();

    size_t GetItemCount();
    size_t GetQueueLength();

private:
    CGVLock m_listLock;
    std::vector<CUploadImge*> m_items; // one reference each
    CUploadMgr* m_manager;
    CGVLock m_queueLock;
    std::deque<CZelStringW> m_queue;
    CGVAutoPtr<CReadThumbNailThread> m_reader;
    bool m_handlerRegistered = false;
};
