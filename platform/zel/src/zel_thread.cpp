// Threads over POSIX threads. A handle may be waited on by any number of threads and closed
// while its thread still runs, so the record is shared by the handle and the running thread
// and freed by whichever lets go last.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "zel/zel_sync.h"
#include "zel_wait.h"

struct ZelThreadRec {
    ZEL_THREAD_PROC entry = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    std::atomic<int> refs{2}; // the handle and the running thread

    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;  // tid and baseNice are set
    bool finished = false; // the entry has returned
    bool joined = false;
    bool detached = false;
    DWORD tid = 0;
    DWORD exitCode = 0;
    int baseNice = 0;
    int priority = ZEL_THREAD_PRIORITY_NORMAL;
};

namespace {

void Unref(ZelThreadRec* rec)
{
    if (rec->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete rec;
}

int CurrentNice()
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0); // on Linux: the calling thread's nice value
    return errno ? 0 : nice;
}

void* ThreadStart(void* param)
{
    auto* rec = static_cast<ZelThreadRec*>(param);
    {
        std::lock_guard<std::mutex> guard(rec->mutex);
        rec->tid = GetCurrentZelThreadID();
        rec->baseNice = CurrentNice();
        rec->started = true;
    }
    rec->cv.notify_all();

    DWORD code = 0;
    // Nothing may unwind out of a thread's start routine: it would end the process.
    try {
        code = rec->entry(rec->argument);
    } catch (...) {
        fprintf(stderr, "ZelCreateThread: the thread entry ended with an exception\n");
        code = 0xFFFFFFFFu;
    }
    {
        std::lock_guard<std::mutex> guard(rec->mutex);
        rec->exitCode = code;
        rec->finished = true;
    }
    rec->cv.notify_all();
    Unref(rec);
    return nullptr;
}

} // namespace

ZELTHREAD ZelCreateThread(ZEL_THREAD_PROC entry, void* argument, DWORD stackSize, DWORD flags)
{
    if (!entry || flags != 0)
        return nullptr;
    auto* rec = new (std::nothrow) ZelThreadRec;
    if (!rec)
        return nullptr;
    rec->entry = entry;
    rec->argument = argument;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete rec;
        return nullptr;
    }
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    int rc = pthread_create(&rec->thread, &attr, ThreadStart, rec);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete rec;
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(rec->mutex);
    rec->cv.wait(guard, [rec] { return rec->started; });
    return rec;
}

int32_t ZelWaitThread(ZELTHREAD thread, int32_t timeoutMs)
{
    if (!thread)
        return ZEL_WAIT_FAILED;
    std::unique_lock<std::mutex> guard(thread->mutex);
    if (!ZelWaitUntil(thread->cv, guard, timeoutMs, [thread] { return thread->finished; }))
        return ZEL_WAIT_TIMEOUT;
    // The entry has returned; joining also waits out the thread's last steps, so a caller may
    // unload the code the thread ran once this returns.
    if (!thread->joined) {
        pthread_join(thread->thread, nullptr);
        thread->joined = true;
    }
    return ZEL_WAIT_OBJECT_0;
}

void ZelCloseThreadRef(ZELTHREAD thread)
{
    if (!thread)
        return;
    {
        std::lock_guard<std::mutex> guard(thread->mutex);
        if (!thread->joined && !thread->detached) {
            pthread_detach(thread->thread);
            thread->detached = true;
        }
    }
    Unref(thread);
}

DWORD GetZelThreadID(ZELTHREAD thread)
{
    if (!thread)
        return 0;
    std::lock_guard<std::mutex> guard(thread->mutex);
    return thread->tid;
}

DWORD GetCurrentZelThreadID()
{
    return static_cast<DWORD>(gettid());
}

BOOL ZelGetExitCodeThread(ZELTHREAD thread, DWORD* exitCode)
{
    if (!thread || !exitCode)
        return FALSE;
    std::lock_guard<std::mutex> guard(thread->mutex);
    if (!thread->finished)
        return FALSE;
    *exitCode = thread->exitCode;
    return TRUE;
}

BOOL ZelSetThreadPriority(ZELTHREAD thread, int level)
{
    if (!thread || level < ZEL_THREAD_PRIORITY_LOWEST || level > ZEL_THREAD_PRIORITY_HIGHEST)
        return FALSE;
    std::lock_guard<std::mutex> guard(thread->mutex);
    thread->priority = level;
    if (!thread->finished) {
        // Five nice steps a level, around the nice value the thread started with. Raising
        // is refused by the kernel for ordinary users; the level stays recorded all the same.
        int nice = std::clamp(thread->baseNice - 5 * level, -20, 19);
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), nice);
    }
    return TRUE;
}

int ZelGetThreadPriority(ZELTHREAD thread)
{
    if (!thread)
        return ZEL_THREAD_PRIORITY_NORMAL;
    std::lock_guard<std::mutex> guard(thread->mutex);
    return thread->priority;
}

void ZelSleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
