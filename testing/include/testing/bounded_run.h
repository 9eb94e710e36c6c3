// Runs a piece of work in a forked child and reports how much address space it took at its
// peak, for tests that a few bytes of bad input cannot cost the machine's memory.
#pragma once

#include <stddef.h>

#include <functional>

namespace nrtest {

struct CBoundedRun {
    bool exited = false;      // the child ended normally (no signal, no limit hit)
    bool timedOut = false;    // it had not ended when the wall-clock bound passed, and was killed
    int answer = -1;          // its exit code: what `work` answered
    size_t peakGrowthMiB = 0; // its peak address space above what it had before `work`,
                              // allocations never touched included
};

// `work` runs in a child that may spend `cpuSeconds` of processor time and, as a guard
// against a runaway request (not under AddressSanitizer, which reserves its shadow memory up
// front), grow its address space by `guardMiB` at most. The child ends with what `work`
// answers (0-255). A child still running `wallSeconds` after it started (blocked, using no
// processor time) is killed and the run reported as timed out.
CBoundedRun RunBounded(const std::function<int()>& work, size_t guardMiB = 2048, unsigned cpuSeconds = 20,
                       unsigned wallSeconds = 120);

} // namespace nrtest
