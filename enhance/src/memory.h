// Every allocation of the engine goes through UfxAlloc / UfxFree: first fit from the caller's
// block chain (UfxMemPool) when the engine was made with one, else the standard heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

// Payload sizes handed out by a pool are rounded up to this, so payloads stay aligned for the
// pointer-holding records the engine keeps there (the pool region itself must be 8-aligned).
constexpr size_t kUfxPoolGranule = 8;
constexpr int32_t kUfxPoolHeaderBytes = 8;
// A free remainder smaller than this stays with the block handed out.
constexpr int32_t kUfxPoolSplitMinimum = 32;

// pool null: malloc(size). Else null for size 0, for a size the chain cannot describe and when
// no free block fits.
void* UfxAlloc(UfxMemPool* pool, size_t size);
// pool null: free(address). Else marks the block free and merges it with free neighbours; an
// address that is not a payload of the chain changes nothing.
void UfxFree(UfxMemPool* pool, void* address);
void UfxFill(void* address, int32_t value, size_t count);
void UfxCopy(void* destination, const void* source, size_t count);

// Test hooks (not exported from the library). The n-th allocation from now (1-based) fails;
// 0 turns it off.
void UfxTestFailAllocation(int32_t n);
// Heap allocations made and not yet freed (pools are inspected directly).
int32_t UfxTestLiveHeapBlocks();
