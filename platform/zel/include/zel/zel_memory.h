// Heap blocks and memory operations of the imaging platform library. Picture code hands
// blocks around by handle and locks them for access; the handle keeps its size with it.
#pragma once

#include "win/types.h"

typedef struct ZelHeapBlock* ZELHMEM;

#define ZEL_HEAP_ZEROINIT 0x0040u

// A movable block of `bytes` bytes (0 gives a valid empty block); null when out of memory.
ZELHMEM zelHeapAlloc(size_t bytes, DWORD flags);
// The block's address, valid until it is freed; every lock is matched by an unlock. Blocks
// never move here, but callers keep to the lock rule. Null for a null handle.
void* zelHeapLock(ZELHMEM block);
// Answers the number of locks still held.
int32_t zelHeapUnlock(ZELHMEM block);
// Frees the block (locked or not); a null handle is ignored.
void zelHeapFree(ZELHMEM block);
size_t zelHeapSize(ZELHMEM block);
int32_t zelHeapLockCount(ZELHMEM block);

// Copies `bytes` bytes; the ranges may overlap. Null pointers or 0 bytes do nothing.
void zelMemCopy(void* dest, const void* source, size_t bytes);
void zelMemSet(void* dest, int value, size_t bytes);
void zelMemZero(void* dest, size_t bytes);
