// The thumbnail decoders: a queue of jobs under one lock, taken by any free thread.
#include "browser/thumb_decoders.h"

#include <sched.h>

#include <algorithm>

#include "browser/image_load_tools.h"
#include "xml/com.h"

using namespace Galvane3;

// Decodes thumbnails on a pool of threads. Submit queues a path and returns a shared job, a free
// thread takes the oldest job in Work and stores its image and result, and Wait blocks until that
// one job is finished. One mutex guards the queue, the stop flag and the job results. Submit
// returns null when no thread could be started, so its caller must be ready to decode the picture
// itself.
CThumbDecoders::CThumbDecoders(const CImageLoadTools* tools, GVLoadCallback abort, void* user, int threads)
    : m_tools(tools), m_abort(abort), m_user(user)
{
    const int count = threads > 0 ? threads : UsableCores();
    try {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { Work(); });
    } catch (...) {
        // Fewer decoders only make the browse slower; with none the caller decodes itself.
    }
}

CThumbDecoders::~CThumbDecoders()
{
    {
        // Jobs still queued are finished here with E_ABORT so that a thread in Wait wakes up; a
        // job already taken runs to its end before the join returns.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        for (const std::shared_ptr<CJob>& job : m_jobs) {
            job->result = E_ABORT;
            job->finished = true;
        }
        m_jobs.clear();
    }
    m_queued.notify_all();
    m_finished.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

int CThumbDecoders::UsableCores()
{
    cpu_set_t set;
    // The affinity mask counts the cores this thread may run on: pinned to 2 of 16, it gives 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::shared_ptr<CThumbDecoders::CJob> CThumbDecoders::Submit(const wchar_t* path)
{
    if (!path || m_threads.empty())
        return nullptr;
    std::shared_ptr<CJob> job;
    try {
        job = std::make_shared<CJob>();
        job->path = path;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping)
            return nullptr;
        m_jobs.push_back(job);
    } catch (...) {
        return nullptr;
    }
    m_queued.notify_one();
    return job;
}

HRESULT CThumbDecoders::Wait(CJob& job, IGVImage2** out)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_finished.wait(guard, [&] { return job.finished; });
    // Detach hands the job's reference to the caller, so a second Wait on the same job yields a
    // null image.
    if (out)
        *out = job.image.Detach();
    return job.result;
}

void CThumbDecoders::Work()
{
    // COM for the pictures' readers, as on the reader thread.
    CoInitialize(nullptr);
    for (;;) {
        std::shared_ptr<CJob> job;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_queued.wait(guard, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Decoding runs without the lock; under it the threads would work one at a time.
        CGVAutoPtr<IGVImage2> image;
        const SIZE wanted{THUMB_WIDTH, THUMB_HEIGHT};
        const HRESULT hr = m_tools->LoadThumbnail(job->path.c_str(), &image, m_abort, m_user, &wanted);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            job->result = hr;
            job->image.Attach(image.Detach());
            job->finished = true;
        }
        // Waiters for different jobs share this condition, so waking just one could wake the wrong
        // one.
        m_finished.notify_all();
    }
    CoUninitialize();
}
