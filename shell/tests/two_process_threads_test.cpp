// Two real processes: a first instance (the program's start-up with a message loop in place of
// the main window) and the real NocterraNR started again. The second start hands its command
// line over and exits 0; the first receives the activation, then the text; 2047 UTF-16 units
// pass and 2048 do not; after kill -9 of the first, the next start is first again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/assist_wnd.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kWaitMs = 10000; // a bound for failures only; a passing run takes milliseconds

// A child process with its standard output on a pipe; killed if the test ends while it runs.
class CChild {
public:
    CChild(const char* program, const std::vector<std::string>& args)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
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
        close(fds[1]);
        m_out = fds[0];
    }
    ~CChild()
    {
        Kill();
        if (m_out >= 0)
            close(m_out);
    }
    pid_t Pid() const { return m_pid; }
    // The caller has reaped the process.
    void Forget() { m_pid = -1; }

    // The next line, or "<timeout>" / "<eof>".
    std::string ReadLine()
    {
        for (;;) {
            size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            if (!Fill())
                return m_eof ? "<eof>" : "<timeout>";
        }
    }
    // Everything until the output closes.
    std::string ReadAll()
    {
        while (Fill()) {
        }
        std::string all;
        all.swap(m_buffer);
        return all;
    }
    // Waits for the end; the exit code, or -1.
    int Wait()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(5000);
        }
        return -1;
    }
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    bool Fill()
    {
        if (m_out < 0 || m_eof)
            return false;
        pollfd p = {m_out, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0)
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

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_eof = false;
    std::string m_buffer;
};

// One run of the real program as a second start: its exit code and standard output.
struct CRun {
    int code;
    std::string out;
};
CRun SecondStart(const std::vector<std::string>& args)
{
    CChild child(NOCTERRA_PROGRAM_PATH, args);
    std::string out = child.ReadAll();
    return {child.Wait(), out};
}

TEST(TwoProcesses, ASecondStartHandsItsCommandLineToTheFirst)
{
    nrtest::CTempDir dir;
    std::string photo = dir.WriteFile("night 01.jpg", "x").string();

    auto first = std::make_unique<CChild>(SHELL_PEER_PATH, std::vector<std::string>{});
    ASSERT_EQ(first->ReadLine(), "first");
    ASSERT_EQ(first->ReadLine(), "ready " + std::to_string(first->Pid()));

    // -AssetFilePath "<file>": the first keeps the path alone.
    CRun run = SecondStart({"-AssetFilePath", photo});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "mapping cmdline created\n");
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "mapping cmdline=-AssetFilePath \"" + photo + "\"");
    EXPECT_EQ(first->ReadLine(), "cmdline " + photo);

    // 2047 UTF-16 units pass whole.
    std::string fits(2047, 'a');
    run = SecondStart({fits});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "mapping cmdline created\n");
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "mapping cmdline=" + fits);
    EXPECT_EQ(first->ReadLine(), "cmdline " + fits);

    // 2048 do not; the activation is still sent. So is it for an empty command line.
    run = SecondStart({std::string(2048, 'b')});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
    run = SecondStart({});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
    // Two UTF-8 bytes per character, one UTF-16 unit each: 1024 "é" and 1023 "a" are 2047 units.
    std::string accented;
    for (int i = 0; i < 1024; ++i)
        accented += "\xC3\xA9";
    run = SecondStart({accented + std::string(1023, 'a')});
    EXPECT_EQ(run.out, "mapping cmdline created\n");

    EXPECT_EQ(first->ReadLine(), "activate"); // 2048 units
    EXPECT_EQ(first->ReadLine(), "activate"); // empty
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "mapping cmdline=" + accented + std::string(1023, 'a'));
    EXPECT_EQ(first->ReadLine(), "cmdline " + accented + std::string(1023, 'a'));

    // kill -9 of the first: the next start is first again.
    first->Kill();
    CChild next(SHELL_PEER_PATH, {});
    ASSERT_EQ(next.ReadLine(), "first");
    ASSERT_EQ(next.ReadLine(), "ready " + std::to_string(next.Pid()));
    run = SecondStart({"-Silence"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(next.ReadLine(), "activate");
    EXPECT_EQ(next.ReadLine(), "mapping cmdline=-Silence");
    EXPECT_EQ(next.ReadLine(), "cmdline -Silence");

    // Any process of this user may ask the running instance to close; it ends with code 0.
    HWND running = FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr);
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(PostMessageW(running, WM_APP_CLOSE_MAIN, 0, 0));
    EXPECT_EQ(next.ReadLine(), "close");
    EXPECT_EQ(next.ReadLine(), "bye");
    EXPECT_EQ(next.Wait(), 0);
}

TEST(TwoProcesses, AStartWithoutARunningInstanceRunsUntilItsMainWindowCloses)
{
    CChild first(NOCTERRA_PROGRAM_PATH, {"-AssetFilePath", "/nowhere/x.jpg"});
    // The program shows its main window and runs until asked to close; the request is repeated
    // until it ends, since one that comes before the main window exists finds nothing to close.
    int code = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND running = FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr);
        if (running)
            PostMessageW(running, WM_APP_CLOSE_MAIN, 0, 0);
        int status = 0;
        if (waitpid(first.Pid(), &status, WNOHANG) == first.Pid()) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            first.Forget();
            break;
        }
        usleep(20000);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(first.ReadAll(), "");
}

} // namespace
