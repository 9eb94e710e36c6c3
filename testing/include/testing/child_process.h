// A child process for tests that need two real processes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace nrtest {

// A started program with its standard output on a pipe, read with bounded waits; killed if
// the test ends while it runs.
class CChildProcess {
public:
    // Runs `program` with `args` after its own path.
    CChildProcess(const char* program, const std::vector<std::string>& args);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The caller has reaped the process.
    void Forget() { m_pid = -1; }

    // The next line, or "<timeout>" / "<eof>".
    std::string ReadLine();
    // Everything until the output closes.
    std::string ReadAll();
    // Waits for a normal end; the exit code, or -1.
    int Wait();
    void Kill();

private:
    bool Fill(int timeoutMs);

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_eof = false;
    std::string m_buffer;
};

}  // namespace nrtest
