// Movable heap blocks (a handle that knows its size and lock count) and memory operations.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "zel/zel_memory.h"

struct ZelHeapBlock {
    size_t bytes = 0;
    std::atomic<int32_t> locks{0};
    unsigned char* data = nullptr;
};

ZELHMEM zelHeapAlloc(size_t bytes, DWORD flags)
{
    // No object may be larger than half the address space; refuse such sizes outright.
    if (bytes > static_cast<size_t>(PTRDIFF_MAX))
        return nullptr;
    auto* block = new (std::nothrow) ZelHeapBlock;
    if (!block)
        return nullptr;
    // One byte at least, so an empty block still has an address of its own.
    size_t size = bytes ? bytes : 1;
    block->data = static_cast<unsigned char*>((flags & ZEL_HEAP_ZEROINIT) ? calloc(1, size) : malloc(size));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    block->bytes = bytes;
    return block;
}

void* zelHeapLock(ZELHMEM block)
{
    if (!block)
        return nullptr;
    block->locks.fetch_add(1, std::memory_order_relaxed);
    return block->data;
}

int32_t zelHeapUnlock(ZELHMEM block)
{
    if (!block)
        return 0;
    // An unlock without a lock leaves the count at 0 instead of going negative.
    int32_t count = block->locks.load(std::memory_order_relaxed);
    while (count > 0 && !block->locks.compare_exchange_weak(count, count - 1, std::memory_order_relaxed))
        ;
    return count > 0 ? count - 1 : 0;
}

void zelHeapFree(ZELHMEM block)
{
    if (!block)
        return;
    free(block->data);
    delete block;
}

size_t zelHeapSize(ZELHMEM block)
{
    return block ? block->bytes : 0;
}

int32_t zelHeapLockCount(ZELHMEM block)
{
    return block ? block->locks.load(std::memory_order_relaxed) : 0;
}

void zelMemCopy(void* dest, const void* source, size_t bytes)
{
    if (dest && source && bytes)
        memmove(dest, source, bytes);
}

void zelMemSet(void* dest, int value, size_t bytes)
{
    if (dest && bytes)
        memset(dest, value, bytes);
}

void zelMemZero(void* dest, size_t bytes)
{
    zelMemSet(dest, 0, bytes);
}
