// A forked child that drops root before it runs the test's work.
#include "testing/unprivileged.h"

#include <grp.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nrtest {

int RunUnprivileged(const std::function<int()>& work, const std::filesystem::path& workIn,
                    const std::vector<std::filesystem::path>& handOver)
{
    // Output still buffered here would be copied into the child and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (chdir(workIn.c_str()) != 0)
            _exit(254);
        if (geteuid() == 0) {
            for (const auto& path : handOver)
                if (lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
                    _exit(254);
            // Groups and gid go first, since after setuid the process may no longer change them.
            if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0 ||
                geteuid() == 0)
                _exit(254);
        }
        // _exit skips the atexit handlers and static destructors inherited from the parent; the
        // mask turns 256 into 0.
        _exit(work() & 0xFF);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    // 254 marks failed setup, so work that returns 254 also yields -1.
    return code == 254 ? -1 : code;
}

} // namespace nrtest
