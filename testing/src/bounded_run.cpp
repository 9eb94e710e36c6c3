// Forked child with address-space and processor-time limits; its peak address space read
// from /proc/self/status before it ends and handed back over a pipe, waited for with a bound.
#include "testing/bounded_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // This runs inside the limited child too, so the line buffer sits on the stack. A failed open
    // gives 0, the same as an absent name.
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

} // namespace

// The child measures and limits itself, and the parent learns the growth from the pipe and the
// answer from the exit status. A failed pipe or fork returns the result untouched.
CBoundedRun RunBounded(const std::function<int()>& work, size_t guardMiB, unsigned cpuSeconds,
                       unsigned wallSeconds)
{
    CBoundedRun result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        // The limit counts from what the child already has mapped: a guard of 64 allows 67108864
        // bytes more than that.
        size_t before = StatusBytes("VmSize");
        // AddressSanitizer reserves a huge shadow range, which an address-space limit would
        // refuse.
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
        // Skips the exit handlers and static destructors inherited from the parent. Only the low
        // eight bits reach the parent, so 256 would arrive as 0.
        _exit(answer & 0xFF);
    }
    // With the parent's write end closed, a child that dies early ends the pipe and wakes poll at
    // once.
    close(fds[1]);
    size_t growth = 0;
    pollfd answer{fds[0], POLLIN, 0};
    int ready;
    while ((ready = poll(&answer, 1, static_cast<int>(wallSeconds * 1000))) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        result.timedOut = true;
        // Without the kill, waitpid below could block for as long as the work runs.
        kill(pid, SIGKILL);
    }
    // A child killed by a limit also makes poll ready, but the read then finds no bytes and got
    // stays false.
    bool got = ready > 0 && read(fds[0], &growth, sizeof growth) == sizeof growth;
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return result;
    result.exited = got && !result.timedOut && WIFEXITED(status);
    result.answer = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Rounds down, so growth of 1.5 MiB is given as 1.
    result.peakGrowthMiB = growth >> 20;
    return result;
}

} // namespace nrtest
