// SIGTERM, SIGHUP and SIGINT as a message to the UI thread. See end_signals.h.
#include "win/end_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "win/messages.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Read by the handler: lock-free atomics only.
std::atomic<int> g_writeEnd{-1};
std::atomic<pid_t> g_owner{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the handler reads these");

std::atomic<int> g_caught{0};

// Set up and taken down under g_lock, never by the handler. The thread object is never
// destroyed: a process that ends without stopping the watch has no destructor to run for it.
std::mutex g_lock;
std::thread* g_watcher = nullptr;
int g_readEnd = -1;
bool g_installed[kSignalCount] = {};
struct sigaction g_previous[kSignalCount];

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "a signal";
    }
}

// Async-signal-safe: one write, errno kept.
void OnEndSignal(int signal)
{
    int saved = errno;
    int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (getpid() != g_owner.load(std::memory_order_relaxed) || fd < 0) {
        // A child forked without exec inherited the handler: it ends as it would have.
        ::signal(signal, SIG_DFL);
        raise(signal);
    } else {
        unsigned char byte = static_cast<unsigned char>(signal);
        ssize_t written = write(fd, &byte, 1);
        (void)written;
    }
    errno = saved;
}

// The watching thread: the first signal becomes the message, a second one or the end of the
// grace time ends the process. A 0 byte ends the watch.
void Watch(int readEnd, HWND target, UINT message, DWORD graceMs)
{
    int first = 0;
    auto deadline = std::chrono::steady_clock::now();
    for (;;) {
        int timeout = -1;
        if (first) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd wait{readEnd, POLLIN, 0};
        int ready = poll(&wait, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && first) {
            fprintf(stderr, "%s: did not close within %u ms after %s; it ends now.\n",
                    program_invocation_short_name, static_cast<unsigned>(graceMs), SignalName(first));
            NrEndBySignal(first);
        }
        unsigned char byte = 0;
        if (ready < 0 || read(readEnd, &byte, 1) != 1)
            continue;
        if (byte == 0)
            return;
        if (!first) {
            first = byte;
            g_caught = first;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
            PostMessageW(target, message, static_cast<WPARAM>(first), 0);
            continue;
        }
        fprintf(stderr, "%s: %s while closing after %s; it ends now.\n", program_invocation_short_name,
                SignalName(byte), SignalName(first));
        NrEndBySignal(byte);
    }
}

} // namespace

BOOL NrCatchEndSignals(HWND target, UINT message, DWORD graceMs)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_watcher || !target)
        return FALSE;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return FALSE;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    g_owner = getpid();
    g_caught = 0;
    try {
        g_watcher = new std::thread(Watch, g_readEnd, target, message, graceMs);
    } catch (...) {
        g_writeEnd = -1;
        close(ends[0]);
        close(ends[1]);
        g_readEnd = -1;
        return FALSE;
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignalCount; ++i) {
        g_installed[i] = false;
        // A signal the program was started to ignore (nohup) stays ignored.
        if (sigaction(kSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN)
            continue;
        g_installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
    return TRUE;
}

int NrStopCatchingEndSignals()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_watcher)
        return g_caught;
    for (size_t i = 0; i < kSignalCount; ++i)
        if (g_installed[i])
            sigaction(kSignals[i], &g_previous[i], nullptr);
    // The pipe stays open until the thread has read the stop byte: a signal on its way writes
    // ahead of it and is handled first.
    unsigned char stop = 0;
    while (write(g_writeEnd, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        usleep(1000);
    g_watcher->join();
    delete g_watcher;
    g_watcher = nullptr;
    int writeEnd = g_writeEnd.exchange(-1);
    close(writeEnd);
    close(g_readEnd);
    g_readEnd = -1;
    return g_caught;
}

int NrGetCaughtEndSignal()
{
    return g_caught;
}

void NrEndBySignal(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}
