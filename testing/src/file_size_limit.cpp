/*
 * Runs a piece of work under a lowered soft file-size limit, then restores the limit and signal
 * handler.
 */
#include "testing/file_size_limit.h"

#include <signal.h>

namespace nrtest {

bool WithFileSizeLimit(rlim_t bytes, const std::function<void()>& work)
{
    struct rlimit saved {};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    // With the signal ignored, an oversized write fails with EFBIG instead of ending the process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    const bool held = setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (held)
        work();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    return held;
}

} // namespace nrtest
