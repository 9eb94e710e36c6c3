// CThumbDecoders: the threads that decode thumbnails behind the thumbnail reader. The reader
// hands them photos in its own order and takes each picture back with Wait, so what it does
// with them (cache, announcement, cache writes) keeps that order. One decoder per core the
// process may use unless told otherwise.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gv_photo_helper.h"
#include "plugin/gv_image2.h"
#include "win/types.h"

class CImageLoadTools;

class CThumbDecoders {
public:
    // One decode: the path in, the decoder's answer and picture out.
    struct CJob {
        std::wstring path;
        HRESULT result = E_FAIL;
        CGVAutoPtr<Galvane3::IGVImage2> image;
        bool finished = false; // under the decoders' lock
    };

    // `threads` 0: one per usable core. `abort` and `user` are handed to every decode.
    CThumbDecoders(const CImageLoadTools* tools, Galvane3::GVLoadCallback abort, void* user, int threads = 0);
    // Lets queued jobs go undone (their Wait answers E_ABORT) and joins the threads.
    ~CThumbDecoders();
    CThumbDecoders(const CThumbDecoders&) = delete;
    CThumbDecoders& operator=(const CThumbDecoders&) = delete;

    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }
    // Queues the photo's decode (fitted into THUMB_WIDTH x THUMB_HEIGHT); null when no job
    // could be made, and then the caller decodes it itself.
    std::shared_ptr<CJob> Submit(const wchar_t* path);
    // Waits until the job is decoded; its answer, and its picture handed to the caller (once).
    HRESULT Wait(CJob& job, Galvane3::IGVImage2** out);

    // Cores this process may run on.
    static int UsableCores();

private:
    void Work();

    const CImageLoadTools* m_tools;
    Galvane3::GVLoadCallback m_abort;
    void* m_user;
    std::mutex m_lock;
    std::condition_variable m_queued;   // a job arrived, or stopping
    std::condition_variable m_finished; // a job finished
    std::deque<std::shared_ptr<CJob>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
