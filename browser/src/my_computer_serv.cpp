// The enumeration service: synchronous runs and the worker's life.
#include "browser/my_computer_serv.h"

#include "browser/folder_enum_thread.h"

// Runs folder enumerations either directly in the call (EnumerateNow) or as tasks for a worker
// thread (PostRequest). The worker is started by the first posted request and ended by StopThread,
// which the destructor calls. m_lock guards the worker pointer.
CSGVMyComputerServ::CSGVMyComputerServ(ISGVMyComputerServOwner* owner) : m_pOwner(owner) {}

CSGVMyComputerServ::~CSGVMyComputerServ()
{
    StopThread();
}

HRESULT CSGVMyComputerServ::EnumerateNow(const SGVFS_ENUM_REQUEST* request, ISGVMyComputerFolder** result)
{
    if (!request || !result)
        return E_FAIL;
    SGVFS_ENUM_REQUEST copy;
    SGVFSCopyEnumRequest(&copy, request);
    if (copy.nType == SGVFT_NONE)
        return E_FAIL;
    return SGVFSEnumerate(copy.nFullTree, copy.nType, this, copy.szLocation, copy.szPath, result, 0, nullptr);
}

HRESULT CSGVMyComputerServ::PostRequest(const SGVFS_ENUM_REQUEST* request)
{
    if (!request || request->nType == SGVFT_NONE)
        return E_FAIL;
    HRESULT hr = EnsureThread();
    if (FAILED(hr))
        return hr;
    // A pointer of its own lets the task be posted outside m_lock. The null test below covers a
    // StopThread that ran after EnsureThread returned.
    CGVAutoPtr<CSGVMyComputerEnumThread> thread;
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        thread = m_pThread.Get();
    }
    if (!thread)
        return E_FAIL;
    CGVAutoPtr<CSGVMyComputerEnumTask> task(new CSGVMyComputerEnumTask(*request));
    thread->PostTask(task);
    return S_OK;
}

HRESULT CSGVMyComputerServ::EnsureThread()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_pThread)
        return S_OK;
    CGVAutoPtr<CSGVMyComputerEnumThread> thread(new CSGVMyComputerEnumThread(this));
    HRESULT hr = thread->StartWorker();
    // Stored only after a successful start, so a failed one leaves m_pThread null and the next
    // request tries again.
    if (SUCCEEDED(hr))
        m_pThread = thread.Get();
    return hr;
}

void CSGVMyComputerServ::StopThread()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (!m_pThread)
        return;
    m_pThread->UnregisterTaskHandler();
    m_pThread->Stop();
    m_pThread = nullptr;
}
