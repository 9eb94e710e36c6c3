// Thread and event primitives of the engine, and the two-worker pattern every parallel stage
// runs on: two workers on disjoint ranges, each signalling its own auto-reset event as its last
// act, the caller's thread waiting for both events before the stage goes on.
#pragma once

#include <stdint.h>

struct UfxEngine;
struct UfxHandleObject;
typedef UfxHandleObject* UfxHandle;

typedef int32_t (*UfxWorkerRoutine)(void* argument);

// Unnamed auto-reset event, initially not signalled; null when it cannot be made.
UfxHandle UfxCreateEvent();
// Starts routine(argument) on a new thread; null for a null routine or when no thread can be
// made. The routine's answer is not kept.
UfxHandle UfxStartThread(UfxWorkerRoutine routine, void* argument);
void UfxSetEvent(UfxHandle event);
// 2 for null; else waits without time-out: 0 when the signal ended the wait, 1 otherwise.
int32_t UfxWaitEvent(UfxHandle handle);
// 2 for null; else closes it (a thread is joined: it has signalled and is ending) and answers 0.
int32_t UfxCloseHandle(UfxHandle handle);

// Runs routine(argument1) and routine(argument2) as the stage's two workers. Clears the
// engine's workerProgress and workerResults first; each worker's answer is stored in its
// workerResults word when it ends. Handles live in the engine record only while the stage runs.
// A worker whose thread or event cannot be made runs on the caller's thread instead, so the
// caller never waits for a signal that cannot come and never returns while a worker runs.
// Answers the first worker's nonzero result, else the second's, else 0.
int32_t UfxRunWorkers(UfxEngine* engine, UfxWorkerRoutine routine, void* argument1, void* argument2);

// Test hooks (not exported). Bit n of a mask makes the n-th creation from now (0-based) fail.
void UfxTestFailPrimitives(uint32_t eventMask, uint32_t threadMask);
