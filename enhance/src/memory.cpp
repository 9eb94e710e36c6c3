// First-fit block chain over a caller's region, or the standard heap. No lock: every allocation
// and release of a call happens on the caller's thread while no worker runs.
#include "memory.h"

#include <atomic>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

std::atomic<int32_t> g_failCountdown{0};
std::atomic<int32_t> g_liveHeapBlocks{0};

bool InjectedFailure()
{
    int32_t n = g_failCountdown.load();
    while (n > 0) {
        if (g_failCountdown.compare_exchange_weak(n, n - 1))
            return n == 1;
    }
    return false;
}

UfxMemPool* NextHeader(UfxMemPool* header)
{
    return reinterpret_cast<UfxMemPool*>(reinterpret_cast<uint8_t*>(header) + kUfxPoolHeaderBytes +
                                         header->size);
}

uint8_t* Payload(UfxMemPool* header)
{
    return reinterpret_cast<uint8_t*>(header) + kUfxPoolHeaderBytes;
}

void* PoolAlloc(UfxMemPool* pool, size_t size)
{
    if (size == 0 || size > static_cast<size_t>(INT32_MAX) - kUfxPoolGranule)
        return nullptr;
    const int32_t need = static_cast<int32_t>((size + kUfxPoolGranule - 1) & ~(kUfxPoolGranule - 1));
    for (UfxMemPool* h = pool; h->size != UFX_POOL_END; h = NextHeader(h)) {
        if (h->used != 0 || h->size < need)
            continue;
        const int32_t rest = h->size - need - kUfxPoolHeaderBytes;
        if (rest >= kUfxPoolSplitMinimum) {
            UfxMemPool* split = reinterpret_cast<UfxMemPool*>(Payload(h) + need);
            split->size = rest;
            split->used = 0;
            h->size = need;
        }
        h->used = 1;
        return Payload(h);
    }
    return nullptr;
}

void PoolFree(UfxMemPool* pool, void* address)
{
    UfxMemPool* previous = nullptr;
    UfxMemPool* h = pool;
    while (h->size != UFX_POOL_END && Payload(h) != address) {
        previous = h;
        h = NextHeader(h);
    }
    // Not a payload of this chain, or already free: releasing it would corrupt the chain.
    if (h->size == UFX_POOL_END || h->used == 0)
        return;
    h->used = 0;
    UfxMemPool* next = NextHeader(h);
    if (next->size != UFX_POOL_END && next->used == 0)
        h->size += kUfxPoolHeaderBytes + next->size;
    if (previous && previous->used == 0)
        previous->size += h->size + kUfxPoolHeaderBytes;
}

} // namespace

void* UfxAlloc(UfxMemPool* pool, size_t size)
{
    if (InjectedFailure())
        return nullptr;
    if (pool)
        return PoolAlloc(pool, size);
    void* p = malloc(size);
    if (p)
        g_liveHeapBlocks.fetch_add(1);
    return p;
}

void UfxFree(UfxMemPool* pool, void* address)
{
    if (!address)
        return;
    if (pool) {
        PoolFree(pool, address);
        return;
    }
    g_liveHeapBlocks.fetch_sub(1);
    free(address);
}

void UfxFill(void* address, int32_t value, size_t count)
{
    memset(address, value & 0xFF, count);
}

void UfxCopy(void* destination, const void* source, size_t count)
{
    memcpy(destination, source, count);
}

void UfxTestFailAllocation(int32_t n)
{
    g_failCountdown.store(n > 0 ? n : 0);
}

int32_t UfxTestLiveHeapBlocks()
{
    return g_liveHeapBlocks.load();
}
