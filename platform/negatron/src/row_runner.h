// Runs a row loop in chunks of kRowsPerPoll rows, on the calling thread and optionally on
// worker threads, polling the caller's abort function between chunks.
#pragma once

#include "negatron/negatron.h"

#include <functional>

namespace negatron {

constexpr int kRowsPerPoll = 32;

// body(first, end) handles rows first..end-1; chunks are independent, so the result does not
// depend on which thread ran which chunk. Only the calling thread calls the abort function
// (once before each chunk it takes); false when it asked to stop.
bool RunRows(int rows, bool threads, IspAbortFunction abortFunction, void* abortUser,
             const std::function<void(int, int)>& body);

} // namespace negatron
