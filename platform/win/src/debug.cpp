// The debugger output channel: a file or standard error named by NOCTERRA_DEBUG_OUTPUT.
#include "win/debug.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "win/text_convert.h"

namespace {

struct Sink {
    std::mutex lock;
    std::string target; // the variable's value the descriptor was opened for
    int fd = -1;
};

Sink& TheSink()
{
    static Sink sink;
    return sink;
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void Emit(const std::string& text)
{
    const char* target = getenv("NOCTERRA_DEBUG_OUTPUT");
    if (!target || !*target || text.empty())
        return;
    Sink& sink = TheSink();
    std::lock_guard guard(sink.lock);
    if (sink.target != target) {
        if (sink.fd > 2)
            close(sink.fd);
        sink.fd = -1;
        sink.target = target;
        if (sink.target == "stderr")
            sink.fd = STDERR_FILENO;
        else
            sink.fd = open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (sink.fd >= 0)
        WriteAll(sink.fd, text.data(), text.size());
}

} // namespace

void OutputDebugStringW(LPCWSTR text)
{
    if (text)
        Emit(NrWideToUtf8(text));
}

void OutputDebugStringA(LPCSTR text)
{
    // Re-encoded so that the channel only ever carries valid UTF-8.
    if (text)
        Emit(NrWideToUtf8(NrUtf8ToWide(text)));
}
