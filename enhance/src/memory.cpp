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

// Headers are read and written bytewise: a block of odd size leaves the next header unaligned.
struct Header {
    int32_t size;
    int32_t used;
};

Header Load(const uint8_t* at)
{
    Header h;
    memcpy(&h, at, sizeof(h));
    return h;
}

void Store(uint8_t* at, Header h)
{
    memcpy(at, &h, sizeof(h));
}

uint8_t* Next(uint8_t* at, const Header& h)
{
    return at + kUfxPoolHeaderBytes + h.size;
}

void* PoolAlloc(UfxMemPool* pool, size_t size)
{
    if (size == 0 || size > static_cast<size_t>(INT32_MAX) - kUfxPoolGranule)
        return nullptr;
    const int32_t need = static_cast<int32_t>((size + kUfxPoolGranule - 1) & ~(kUfxPoolGranule - 1));
    uint8_t* at = reinterpret_cast<uint8_t*>(pool);
    for (Header h = Load(at); h.size != UFX_POOL_END; at = Next(at, h), h = Load(at)) {
        if (h.used != 0 || h.size < need)
            continue;
        const int32_t rest = h.size - need - kUfxPoolHeaderBytes;
        if (rest >= kUfxPoolSplitMinimum) {
            Store(at + kUfxPoolHeaderBytes + need, {rest, 0});
            h.size = need;
        }
        h.used = 1;
        Store(at, h);
        return at + kUfxPoolHeaderBytes;
    }
    return nullptr;
}

void PoolFree(UfxMemPool* pool, void* address)
{
    uint8_t* previous = nullptr;
    uint8_t* at = reinterpret_cast<uint8_t*>(pool);
    Header h = Load(at);
    while (h.size != UFX_POOL_END && at + kUfxPoolHeaderBytes != address) {
        previous = at;
        at = Next(at, h);
        h = Load(at);
    }
    // Not a payload of this chain, or already free: releasing it would corrupt the chain.
    if (h.size == UFX_POOL_END || h.used == 0)
        return;
    h.used = 0;
    const Header next = Load(Next(at, h));
    if (next.size != UFX_POOL_END && next.used == 0)
        h.size += kUfxPoolHeaderBytes + next.size;
    Store(at, h);
    if (previous) {
        Header p = Load(previous);
        if (p.used == 0) {
            p.size += h.size + kUfxPoolHeaderBytes;
            Store(previous, p);
        }
    }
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
