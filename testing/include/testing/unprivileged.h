// Runs a piece of work as an unprivileged user, for tests of refused writes: CI runs the tests
// as root, whom no permission bit stops.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace nrtest {

// The user and group the child takes when the tests run as root (nobody, nogroup).
constexpr uid_t kUnprivilegedId = 65534;

// `work` runs in a forked child whose working folder is `workIn` (entered before anything
// else, so that no parent folder of it needs to be open to the unprivileged user; work with
// paths relative to it). When this process is root, the child then gives `handOver` to
// kUnprivilegedId and drops to that user and group for good; otherwise it runs as this user.
// Answers the child's exit code (what `work` answered, 0-253), or -1 when it did not end
// normally, could not enter `workIn` or could not drop its privileges.
int RunUnprivileged(const std::function<int()>& work, const std::filesystem::path& workIn,
                    const std::vector<std::filesystem::path>& handOver = {});

} // namespace nrtest
