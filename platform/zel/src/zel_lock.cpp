// Critical sections: a recursive mutex on the heap, its address kept in the owner's 24-byte
// record.
#include <string.h>

#include <mutex>
#include <new>

#include "zel/zel_sync.h"

namespace {

// Stands in for a lock whose own mutex could not be allocated: every such record shares it,
// so mutual exclusion still holds (only with more contention).
std::recursive_mutex& FallbackMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::recursive_mutex& MutexOf(ZEL_CRITICAL_SECTION* cs)
{
    auto* mutex = static_cast<std::recursive_mutex*>(cs->impl);
    return mutex ? *mutex : FallbackMutex();
}

} // namespace

void ZelInitCriticalSection(ZEL_CRITICAL_SECTION* cs)
{
    if (!cs)
        return;
    memset(cs, 0, sizeof(*cs));
    cs->impl = new (std::nothrow) std::recursive_mutex;
}

void ZelEnterCriticalSection(ZEL_CRITICAL_SECTION* cs)
{
    if (cs)
        MutexOf(cs).lock();
}

BOOL ZelTryEnterCriticalSection(ZEL_CRITICAL_SECTION* cs)
{
    return cs && MutexOf(cs).try_lock() ? TRUE : FALSE;
}

void ZelLeaveCriticalSection(ZEL_CRITICAL_SECTION* cs)
{
    if (cs)
        MutexOf(cs).unlock();
}

void ZelDeleteCriticalSection(ZEL_CRITICAL_SECTION* cs)
{
    if (!cs)
        return;
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}
