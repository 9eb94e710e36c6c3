// A full disk as a test makes one: the process's file-size limit, which fails a write past it
// with EFBIG as write() fails on a full disk. CI runs as root, whom a full disk of a test's own
// cannot be made for otherwise.
#pragma once

#include <sys/resource.h>

#include <functional>

namespace nrtest {

// Runs `work` with the file-size limit (the soft one) at `bytes` and SIGXFSZ ignored, so that
// the write fails instead of ending the process; both are put back before it returns. False,
// `work` not run, when the limit could not be set.
bool WithFileSizeLimit(rlim_t bytes, const std::function<void()>& work);

} // namespace nrtest
