// Two real processes: a first instance (the program's start-up with a message loop in place of
// the main window) and the real NocterraNR started again. The second start hands its command
// line over and exits 0; the first receives the activation, then the text; 2047 UTF-16 units
// pass, and a start with 2048 says so and exits 1, the first activated but given no text; after kill -9 of the first,
// the next start is first again; ten starts at once each hand over their own text exactly once. A start that
// finds an instance still starting (no window yet) waits and hands over; one that finds it ending becomes the
// instance; one whose instance never shows a window gives up at its bound; starts at the same
// moment, with and without a running instance, hand every text over exactly once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/assist_wnd.h"
#include "shell/single_instance.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

using nrtest::CChildProcess;

constexpr int kWaitMs = 10000; // a bound for failures only; a passing run takes milliseconds

// One run of the real program as a second start: its exit code and standard output.
struct CRun {
    int code;
    std::string out;
};
CRun SecondStart(const std::vector<std::string>& args)
{
    CChildProcess child(NOCTERRA_PROGRAM_PATH, args);
    std::string out = child.ReadAll();
    return {child.Wait(), out};
}

// The same with standard error read in the same pipe, after standard output.
CRun SecondStartWithErrors(const std::vector<std::string>& args)
{
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", NOCTERRA_PROGRAM_PATH};
    shell.insert(shell.end(), args.begin(), args.end());
    CChildProcess child("/bin/sh", shell);
    std::string out = child.ReadAll();
    return {child.Wait(), out};
}

TEST(TwoProcesses, ASecondStartHandsItsCommandLineToTheFirst)
{
    nrtest::CTempDir dir;
    std::string photo = dir.WriteFile("night 01.jpg", "x").string();

    auto first = std::make_unique<CChildProcess>(SHELL_PEER_PATH, std::vector<std::string>{});
    ASSERT_EQ(first->ReadLine(), "first");
    ASSERT_EQ(first->ReadLine(), "ready " + std::to_string(first->Pid()));

    // -AssetFilePath "<file>": the first keeps the path alone.
    CRun run = SecondStart({"-AssetFilePath", photo});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "mapping cmdline created\n");
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "mapping cmdline=-AssetFilePath \"" + photo + "\"");
    EXPECT_EQ(first->ReadLine(), "cmdline " + photo);

    // 2047 UTF-16 units pass whole: a plain argument arrives in double quotes, 2045 characters
    // and the two quotes.
    std::string fits = "\"" + std::string(2045, 'a') + "\"";
    run = SecondStart({std::string(2045, 'a')});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "mapping cmdline created\n");
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "mapping cmdline=" + fits);
    EXPECT_EQ(first->ReadLine(), "cmdline " + fits);

    // 2048 do not, nor far more: the start says so on standard error and ends with code 1; the
    // running instance is still brought forward. An empty command line activates it.
    for (size_t length : {size_t(2046), size_t(100000)}) {
        run = SecondStartWithErrors({std::string(length, 'b')});
        EXPECT_EQ(run.code, 1) << length;
        EXPECT_NE(
            run.out.find("NocterraNR: the command line is too long to hand to the running NocterraNR (" +
                         std::to_string(length + 2) + " UTF-16 units, at most 2047)"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("mapping cmdline created"), std::string::npos) << length;
    }
    run = SecondStart({});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
    // Two UTF-8 bytes per character, one UTF-16 unit each: 1024 "é", 1021 "a" and the quotes
    // are 2047 units.
    std::string accented;
    for (int i = 0; i < 1024; ++i)
        accented += "\xC3\xA9";
    run = SecondStart({accented + std::string(1021, 'a')});
    EXPECT_EQ(run.out, "mapping cmdline created\n");

    EXPECT_EQ(first->ReadLine(), "activate"); // the two refused ones
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "activate"); // the empty one
    EXPECT_EQ(first->ReadLine(), "activate");
    EXPECT_EQ(first->ReadLine(), "mapping cmdline=\"" + accented + std::string(1021, 'a') + "\"");
    EXPECT_EQ(first->ReadLine(), "cmdline \"" + accented + std::string(1021, 'a') + "\"");

    // kill -9 of the first: the next start is first again.
    first->Kill();
    CChildProcess next(SHELL_PEER_PATH, {});
    ASSERT_EQ(next.ReadLine(), "first");
    ASSERT_EQ(next.ReadLine(), "ready " + std::to_string(next.Pid()));
    run = SecondStart({"-Silence"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(next.ReadLine(), "activate");
    EXPECT_EQ(next.ReadLine(), "mapping cmdline=-Silence");
    EXPECT_EQ(next.ReadLine(), "cmdline -Silence");

    // Ten starts at once: every text arrives exactly once and whole.
    std::vector<std::string> photos;
    std::vector<std::unique_ptr<CChildProcess>> starts;
    for (int i = 1; i <= 10; ++i)
        photos.push_back(dir.WriteFile("p" + std::to_string(i) + ".jpg", "x").string());
    for (const std::string& p : photos)
        starts.push_back(std::make_unique<CChildProcess>(NOCTERRA_PROGRAM_PATH,
                                                         std::vector<std::string>{"-AssetFilePath", p}));
    for (auto& start : starts) {
        EXPECT_EQ(start->ReadAll(), "mapping cmdline created\n");
        EXPECT_EQ(start->Wait(), 0);
    }
    std::multiset<std::string> taken, sent;
    for (size_t line = 0; line < 3 * photos.size(); ++line) {
        std::string text = next.ReadLine();
        if (text.rfind("mapping cmdline=", 0) == 0)
            taken.insert(text.substr(16));
    }
    // The entry rebuilds the command line with the file in quotes.
    for (const std::string& p : photos)
        sent.insert("-AssetFilePath \"" + p + "\"");
    EXPECT_EQ(taken, sent);

    // Any process of this user may ask the running instance to close; it ends with code 0.
    HWND running = FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr);
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(PostMessageW(running, WM_APP_CLOSE_MAIN, 0, 0));
    EXPECT_EQ(next.ReadLine(), "close");
    EXPECT_EQ(next.ReadLine(), "bye");
    EXPECT_EQ(next.Wait(), 0);
}

// A first instance held after it took the mutexes, before its window: it goes on, or ends,
// at the line written to its FIFO.
class CHeldFirst {
public:
    CHeldFirst()
    {
        m_fifo = (m_dir.Path() / "hold").string();
        EXPECT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        setenv("NOCTERRA_PEER_HOLD", m_fifo.c_str(), 1);
        m_peer = std::make_unique<CChildProcess>(SHELL_PEER_PATH, std::vector<std::string>{});
        unsetenv("NOCTERRA_PEER_HOLD");
    }
    CChildProcess& Peer() { return *m_peer; }
    // Written from another thread while this one waits in the start; the FIFO opens once the
    // peer reads it.
    std::thread Release(const char* line)
    {
        return std::thread([this, line] {
            int fd = open(m_fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                EXPECT_EQ(write(fd, line, strlen(line)), static_cast<ssize_t>(strlen(line)));
                close(fd);
            }
        });
    }

private:
    nrtest::CTempDir m_dir;
    std::string m_fifo;
    std::unique_ptr<CChildProcess> m_peer;
};

TEST(TwoProcesses, AStartWaitsForTheWindowOfAnInstanceStillStartingAndHandsOver)
{
    CHeldFirst first;
    ASSERT_EQ(first.Peer().ReadLine(), "first");
    // This process is the second start: the mutex is held and there is no window yet.
    ASSERT_EQ(FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr), nullptr);
    const int found = CreateInstanceMutexes();
    ASSERT_EQ(found, INSTANCE_RUNNING);
    std::thread release = first.Release("go\n");
    testing::internal::CaptureStdout();
    const int result = HandleInstanceMutexResult(found, L"-AssetFilePath \"/photos/x.jpg\"");
    const std::string out = testing::internal::GetCapturedStdout();
    release.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "mapping cmdline created\n");
    EXPECT_EQ(first.Peer().ReadLine(), "ready " + std::to_string(first.Peer().Pid()));
    EXPECT_EQ(first.Peer().ReadLine(), "activate");
    EXPECT_EQ(first.Peer().ReadLine(), "mapping cmdline=-AssetFilePath \"/photos/x.jpg\"");
    EXPECT_EQ(first.Peer().ReadLine().rfind("cmdline ", 0), 0u);
    ReleaseInstanceMutexes();
    HWND running = FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr);
    ASSERT_NE(running, nullptr);
    PostMessageW(running, WM_APP_CLOSE_MAIN, 0, 0);
    EXPECT_EQ(first.Peer().ReadLine(), "close");
    EXPECT_EQ(first.Peer().Wait(), 0);
}

TEST(TwoProcesses, AStartBecomesTheInstanceWhenTheHolderEndsWithoutAWindow)
{
    CHeldFirst first;
    ASSERT_EQ(first.Peer().ReadLine(), "first");
    const int found = CreateInstanceMutexes();
    ASSERT_EQ(found, INSTANCE_RUNNING);
    std::thread release = first.Release("end\n");
    EXPECT_EQ(HandleInstanceMutexResult(found, L"-AssetFilePath \"/photos/x.jpg\""), 0)
        << "this start goes on as the instance";
    release.join();
    EXPECT_EQ(first.Peer().ReadLine(), "ended without a window");
    EXPECT_EQ(first.Peer().Wait(), 0);
    EXPECT_NE(GetInstanceMutexInfo().hMutexA, nullptr);
    // Held by this process now: another start finds an instance running.
    HANDLE other = CreateMutexW(nullptr, FALSE, GetInstanceMutexInfo().szNameA);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(other);
    ReleaseInstanceMutexes();
}

// An instance that holds the mutex and never shows a window: the start gives up at its bound
// (shortened here; 10 s in the program), not before and after no more looks than the bound
// has room for, says so and hands nothing over. The looks are counted rather than the time
// taken, which a loaded machine stretches.
TEST(TwoProcesses, AStartGivesUpAtItsBoundWhenTheInstanceNeverShowsAWindow)
{
    CHeldFirst first;
    ASSERT_EQ(first.Peer().ReadLine(), "first");
    const int found = CreateInstanceMutexes();
    ASSERT_EQ(found, INSTANCE_RUNNING);
    const auto bound = std::chrono::milliseconds(50);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    int looks = 0;
    const int result = HandleInstanceMutexResult(found, L"-AssetFilePath \"/photos/x.jpg\"",
                                                 static_cast<int>(bound.count()), &looks);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(took, bound);
    // One look at the start and one after each pause that began before the bound.
    EXPECT_GE(looks, 2);
    EXPECT_LE(looks, bound.count() / INSTANCE_HAND_OVER_POLL_MS + 1);
    EXPECT_EQ(result, -1);
    // A failed start: said on standard error, where a launcher's log looks.
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "NocterraNR is starting or ending but did not answer; this start ends without handing "
                   "over its command line.\n");
    ReleaseInstanceMutexes();
    // Still held, it was never activated: let go, it ends without a window.
    std::thread release = first.Release("end\n");
    EXPECT_EQ(first.Peer().ReadLine(), "ended without a window");
    release.join();
    EXPECT_EQ(first.Peer().Wait(), 0);
}

// Starts at the same moment, each naming its own photo, with or without an instance already
// running: every photo but the one of the start that became the instance reaches the instance
// exactly once. The evidence for a change here is this test repeated (--gtest_repeat=50).
TEST(TwoProcesses, SimultaneousStartsHandEveryPhotoOverExactlyOnce)
{
    nrtest::CTempDir dir;
    for (const bool running : {true, false}) {
        for (const int starts : {2, 10}) {
            SCOPED_TRACE(testing::Message()
                         << starts << " starts, " << (running ? "with" : "without") << " a running instance");
            std::unique_ptr<CChildProcess> instance;
            if (running) {
                instance = std::make_unique<CChildProcess>(SHELL_PEER_PATH, std::vector<std::string>{});
                ASSERT_EQ(instance->ReadLine(), "first");
                ASSERT_EQ(instance->ReadLine(), "ready " + std::to_string(instance->Pid()));
            }
            std::vector<std::string> photos;
            std::vector<std::unique_ptr<CChildProcess>> peers;
            for (int i = 0; i < starts; ++i)
                photos.push_back("/photos/" + std::to_string(starts) + "-" + std::to_string(i) + ".jpg");
            for (const std::string& photo : photos)
                peers.push_back(std::make_unique<CChildProcess>(
                    SHELL_PEER_PATH, std::vector<std::string>{"-AssetFilePath", photo}));
            // Each start either hands over and ends, or is the instance.
            std::multiset<std::string> sent;
            for (size_t i = 0; i < peers.size(); ++i) {
                const std::string line = peers[i]->ReadLine();
                if (line == "first") {
                    EXPECT_FALSE(instance) << "one instance only";
                    instance = std::move(peers[i]);
                    ASSERT_EQ(instance->ReadLine(), "ready " + std::to_string(instance->Pid()));
                    continue;
                }
                EXPECT_EQ(line, "mapping cmdline created");
                EXPECT_EQ(peers[i]->ReadLine(), "second");
                EXPECT_EQ(peers[i]->Wait(), 0);
                sent.insert("-AssetFilePath \"" + photos[i] + "\"");
            }
            ASSERT_TRUE(instance) << "one start is the instance";
            EXPECT_EQ(sent.size(), static_cast<size_t>(running ? starts : starts - 1));
            // The instance reads each text; one read twice would show before its close.
            std::multiset<std::string> taken;
            const auto take = [&](const std::string& line) {
                if (line.rfind("mapping cmdline=", 0) == 0)
                    taken.insert(line.substr(16));
                return line.front() != '<';
            };
            while (taken.size() < sent.size())
                ASSERT_TRUE(take(instance->ReadLine())) << taken.size() << " of " << sent.size();
            HWND window = FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr);
            ASSERT_NE(window, nullptr);
            PostMessageW(window, WM_APP_CLOSE_MAIN, 0, 0);
            for (std::string line = instance->ReadLine(); line != "close"; line = instance->ReadLine())
                ASSERT_TRUE(take(line)) << line;
            EXPECT_EQ(taken, sent);
            EXPECT_EQ(instance->Wait(), 0);
        }
    }
}

TEST(TwoProcesses, AStartWithoutARunningInstanceRunsUntilItsMainWindowCloses)
{
    CChildProcess first(NOCTERRA_PROGRAM_PATH, {"-AssetFilePath", "/nowhere/x.jpg"});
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
