// Locks, threads, events and sleeping of the imaging platform library, written over the C++
// standard library and POSIX threads. The system's framework builds its objects' locks and its
// worker threads on these calls.
#pragma once

#include "win/types.h"

// The critical-section record owners embed by value. Its size is part of the layout of every
// object that holds a lock; the mutex itself lives on the heap because a POSIX mutex does not
// fit in 24 bytes.
struct ZEL_CRITICAL_SECTION {
    void* impl; // the recursive mutex; null only when it could not be allocated
    uint32_t reserved[4];
};
static_assert(sizeof(ZEL_CRITICAL_SECTION) == 24, "the critical-section record is 24 bytes");

// The lock is recursive: the owning thread may enter it again and leaves it as often.
void ZelInitCriticalSection(ZEL_CRITICAL_SECTION* cs);
void ZelEnterCriticalSection(ZEL_CRITICAL_SECTION* cs); // blocks until entered
BOOL ZelTryEnterCriticalSection(ZEL_CRITICAL_SECTION* cs);
void ZelLeaveCriticalSection(ZEL_CRITICAL_SECTION* cs);
void ZelDeleteCriticalSection(ZEL_CRITICAL_SECTION* cs);

// Handles are opaque; a null handle means "absent".
typedef struct ZelThreadRec* ZELTHREAD;
typedef struct ZelEventRec* ZELEVENT;
typedef DWORD (*ZEL_THREAD_PROC)(void* argument);

// Wait results.
#define ZEL_WAIT_OBJECT_0 0
#define ZEL_WAIT_TIMEOUT 258
#define ZEL_WAIT_FAILED (-1)

// A negative time-out waits without limit (callers pass -1).
#define ZEL_INFINITE (-1)

// Thread priorities the framework uses.
#define ZEL_THREAD_PRIORITY_LOWEST (-2)
#define ZEL_THREAD_PRIORITY_NORMAL 0
#define ZEL_THREAD_PRIORITY_HIGHEST 2

// Starts `entry(argument)` on a new thread; answers its handle, or null when no thread could be
// made. stackSize 0 takes the default size; flags must be 0. The thread id is known when this
// returns.
ZELTHREAD ZelCreateThread(ZEL_THREAD_PROC entry, void* argument, DWORD stackSize, DWORD flags);
// ZEL_WAIT_OBJECT_0 once the thread has ended (its entry returned), ZEL_WAIT_TIMEOUT, or
// ZEL_WAIT_FAILED for a null handle. Any number of threads may wait on one handle.
int32_t ZelWaitThread(ZELTHREAD thread, int32_t timeoutMs);
// Gives up the handle; a thread still running goes on and cleans up after itself.
void ZelCloseThreadRef(ZELTHREAD thread);
// The system thread id (the kernel's), 0 for a null handle.
DWORD GetZelThreadID(ZELTHREAD thread);
DWORD GetCurrentZelThreadID();
// The entry's answer once the thread has ended; FALSE while it runs or for a null handle.
BOOL ZelGetExitCodeThread(ZELTHREAD thread, DWORD* exitCode);
// Levels -2 (lowest) to 2 (highest). The level is recorded and applied as the thread's nice
// value as far as the process may; lowering always works, raising above the process's own
// priority needs privileges the program normally lacks. FALSE for a null handle or a level
// out of range.
BOOL ZelSetThreadPriority(ZELTHREAD thread, int level);
// The level last set (0 for a new thread or a null handle).
int ZelGetThreadPriority(ZELTHREAD thread);

// Events: manualReset 0 makes an auto-reset event, released by exactly one wait, which resets
// it; initialState non-zero starts it signalled. Null when it cannot be made.
ZELEVENT ZelCreateEvent(BOOL manualReset, BOOL initialState);
BOOL ZelSetEvent(ZELEVENT event);
BOOL ZelResetEvent(ZELEVENT event);
// ZEL_WAIT_OBJECT_0 when signalled, ZEL_WAIT_TIMEOUT, or ZEL_WAIT_FAILED for a null handle.
int32_t ZelWaitEvent(ZELEVENT event, int32_t timeoutMs);
// Waits for the first of `count` events (1 to ZEL_MAXIMUM_WAIT_EVENTS): ZEL_WAIT_OBJECT_0 + the
// index of the signalled event, the lowest when several are; only that one is taken (an
// auto-reset event is reset, the others keep their state). ZEL_WAIT_TIMEOUT, or ZEL_WAIT_FAILED
// for a null array, a null handle or a count out of range.
#define ZEL_MAXIMUM_WAIT_EVENTS 64
int32_t ZelWaitEvents(DWORD count, const ZELEVENT* events, int32_t timeoutMs);
// The caller makes sure no thread still waits on or signals the event.
void ZelCloseEvent(ZELEVENT event);

void ZelSleep(DWORD milliseconds);
