// Child processes started by tests.
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace nrtest {

namespace {

// A bound for failures only; a passing run takes milliseconds.
constexpr int kWaitMs = 10000;

}  // namespace

CChildProcess::CChildProcess(const char* program, const std::vector<std::string>& args)
{
    int fds[2];
    // Both descriptors close on exec. The copy dup2 puts on standard output does not inherit that
    // flag, so it stays open in the program.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The pointers borrow from program and args, which outlive the exec because the child has its
    // own copy of the memory.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execv(program, argv.data());
        _exit(127);
    }
    // Kept open here, this end would stop the reader from ever seeing the end of the output.
    close(fds[1]);
    m_out = fds[0];
}

CChildProcess::~CChildProcess()
{
    Kill();
    if (m_out >= 0)
        close(m_out);
}

// One deadline covers the whole line, however many pieces it comes in. With "ab\ncd" buffered it
// returns "ab" and leaves "cd" for the next call. An unfinished last line stays buffered at the
// end of output, where ReadAll can still fetch it.
std::string CChildProcess::ReadLine()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "<timeout>";
        if (!Fill(static_cast<int>(left.count())))
            return m_eof ? "<eof>" : "<timeout>";
    }
}

std::string CChildProcess::ReadAll()
{
    // The bound starts afresh with each piece, so it limits silence and not the total time.
    while (Fill(kWaitMs)) {
    }
    std::string all;
    all.swap(m_buffer);
    return all;
}

// Gives -1 for a child ended by a signal as well as for a timeout. After a timeout m_pid is kept,
// so Kill can still end the child.
int CChildProcess::Wait()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the number may go to another process, which Kill must not hit.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(5000);
    }
    return -1;
}

void CChildProcess::Kill()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// False means either no data in time or the end of output; m_eof tells callers which.
bool CChildProcess::Fill(int timeoutMs)
{
    if (m_out < 0 || m_eof)
        return false;
    pollfd p = {m_out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[4096];
    ssize_t n = read(m_out, buf, sizeof(buf));
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_buffer.append(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace nrtest
