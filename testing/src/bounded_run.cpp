// Forked child with address-space, processor-time and wall-clock limits; its peak address
// space read from /proc/self/status before it ends and handed back over a pipe.
#include "testing/bounded_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace nrtest {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A "Name:  <n> kB" line of /proc/self/status in bytes; 0 when absent.
size_t StatusBytes(const char* name)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    size_t kib = 0, length = strlen(name);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, name, length) == 0 && line[length] == ':')
            kib = strtoul(line + length + 1, nullptr, 10);
    fclose(f);
    return kib * 1024;
}

enum class CReport { Whole, Missing, Late };

// Reads the child's report, giving up at the deadline.
CReport ReadBefore(int fd, size_t* growth, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return CReport::Late;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return CReport::Late;
        // The child writes its report in one piece just before it ends; a hang-up without
        // it is a child that ended early.
        return ready > 0 && read(fd, growth, sizeof *growth) == sizeof *growth ? CReport::Whole
                                                                               : CReport::Missing;
    }
}

} // namespace

CBoundedRun RunBounded(const std::function<int()>& work, size_t guardMiB, unsigned cpuSeconds,
                       unsigned wallSeconds)
{
    CBoundedRun result;
    const auto start = std::chrono::steady_clock::now();
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        size_t before = StatusBytes("VmSize");
        if (!kAddressSanitizer) {
            rlimit memory{before + (guardMiB << 20), before + (guardMiB << 20)};
            setrlimit(RLIMIT_AS, &memory);
        }
        rlimit cpu{cpuSeconds, cpuSeconds};
        setrlimit(RLIMIT_CPU, &cpu);
        int answer = work();
        size_t peak = StatusBytes("VmPeak");
        size_t growth = peak > before ? peak - before : 0;
        if (write(fds[1], &growth, sizeof growth) != sizeof growth)
            answer = 255;
        _exit(answer & 0xFF);
    }
    close(fds[1]);
    size_t growth = 0;
    CReport report = ReadBefore(fds[0], &growth, start + std::chrono::seconds(wallSeconds));
    const bool got = report == CReport::Whole;
    close(fds[0]);
    int status = 0;
    if (report == CReport::Late) {
        kill(pid, SIGKILL);
        result.timedOut = true;
    }
    if (waitpid(pid, &status, 0) != pid)
        return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.exited = got && WIFEXITED(status);
    result.answer = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakGrowthMiB = growth >> 20;
    return result;
}

} // namespace nrtest
