// Two real processes: a first instance (the program's start-up with a message loop in place of
// the main window) and the real NocterraNR started again. The second start hands its command
// line over and exits 0; the first receives the activation, then the text; 2047 UTF-16 units
// pass and 2048 do not; after kill -9 of the first, the next start is first again; ten starts
// at once each hand over their own text exactly once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/assist_wnd.h"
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

    // 2048 do not; the activation is still sent. So is it for an empty command line.
    run = SecondStart({std::string(2046, 'b')});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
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

    EXPECT_EQ(first->ReadLine(), "activate"); // 2048 units
    EXPECT_EQ(first->ReadLine(), "activate"); // empty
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
