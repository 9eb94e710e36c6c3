// Events and threads over the standard library, and the two-worker runner of the stages.
#include "threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "engine.h"

struct UfxHandleObject {
    bool isThread = false;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable signal;
    bool signalled = false;
};

namespace {

std::atomic<uint32_t> g_eventFailMask{0};
std::atomic<uint32_t> g_threadFailMask{0};

// Consumes the lowest bit of the mask: true when that creation must fail.
bool TakeInjectedFailure(std::atomic<uint32_t>& mask)
{
    uint32_t m = mask.load();
    while (m != 0) {
        if (mask.compare_exchange_weak(m, m >> 1))
            return (m & 1u) != 0;
    }
    return false;
}

struct WorkerSlot {
    UfxWorkerRoutine routine;
    void* argument;
    UfxEngine* engine;
    int index;
    UfxHandle event;
    int32_t result;
};

int32_t WorkerEntry(void* p)
{
    WorkerSlot* slot = static_cast<WorkerSlot*>(p);
    slot->result = slot->routine(slot->argument);
    slot->engine->workerResults[slot->index].store(slot->result);
    // Last touch of the slot: the caller may leave the stage as soon as the signal arrives.
    if (slot->event)
        UfxSetEvent(slot->event);
    return 0;
}

} // namespace

UfxHandle UfxCreateEvent()
{
    if (TakeInjectedFailure(g_eventFailMask))
        return nullptr;
    return new (std::nothrow) UfxHandleObject;
}

UfxHandle UfxStartThread(UfxWorkerRoutine routine, void* argument)
{
    if (!routine || TakeInjectedFailure(g_threadFailMask))
        return nullptr;
    UfxHandleObject* h = new (std::nothrow) UfxHandleObject;
    if (!h)
        return nullptr;
    h->isThread = true;
    // std::thread reports a refused thread by throwing; nothing is thrown past this point.
    try {
        h->thread = std::thread([routine, argument] { routine(argument); });
    } catch (...) {
        delete h;
        return nullptr;
    }
    return h;
}

void UfxSetEvent(UfxHandle event)
{
    if (!event)
        return;
    // Notify under the lock: once the waiter is through, the setter no longer touches the event.
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = true;
    event->signal.notify_one();
}

int32_t UfxWaitEvent(UfxHandle handle)
{
    if (!handle)
        return 2;
    if (handle->isThread)
        return 1;
    std::unique_lock<std::mutex> lock(handle->mutex);
    handle->signal.wait(lock, [handle] { return handle->signalled; });
    handle->signalled = false;
    return 0;
}

int32_t UfxCloseHandle(UfxHandle handle)
{
    if (!handle)
        return 2;
    if (handle->isThread && handle->thread.joinable()) {
        if (handle->thread.get_id() == std::this_thread::get_id())
            return 1;
        handle->thread.join();
    }
    delete handle;
    return 0;
}

int32_t UfxRunWorkers(UfxEngine* engine, UfxWorkerRoutine routine, void* argument1, void* argument2)
{
    for (int i = 0; i < 2; ++i) {
        engine->workerProgress[i].store(0);
        engine->workerResults[i].store(0);
    }
    WorkerSlot slots[2] = {{routine, argument1, engine, 0, nullptr, 0},
                           {routine, argument2, engine, 1, nullptr, 0}};
    for (int i = 0; i < 2; ++i) {
        engine->workerEvents[i] = UfxCreateEvent();
        slots[i].event = engine->workerEvents[i];
    }
    bool runInline[2] = {true, true};
    for (int i = 0; i < 2; ++i) {
        if (!engine->workerEvents[i])
            continue;
        engine->workerThreads[i] = UfxStartThread(WorkerEntry, &slots[i]);
        runInline[i] = engine->workerThreads[i] == nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (runInline[i])
            WorkerEntry(&slots[i]);
    }
    for (int i = 0; i < 2; ++i)
        UfxWaitEvent(engine->workerEvents[i]);
    // Threads first: joining them guarantees no worker still holds its event.
    for (int i = 0; i < 2; ++i) {
        UfxCloseHandle(engine->workerThreads[i]);
        engine->workerThreads[i] = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        UfxCloseHandle(engine->workerEvents[i]);
        engine->workerEvents[i] = nullptr;
    }
    return slots[0].result != 0 ? slots[0].result : slots[1].result;
}

void UfxTestFailPrimitives(uint32_t eventMask, uint32_t threadMask)
{
    g_eventFailMask.store(eventMask);
    g_threadFailMask.store(threadMask);
}
