// The browser in the real program, driven by the UI test hook it loads at start: the three
// panes show in the main window, Tab hides the folder pane, and the next start keeps it hidden
// with the spacer shown. The program runs in this test process's private home.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path UserConfig()
{
    const char* data = getenv("XDG_DATA_HOME");
    return fs::path(data ? data : "") / "Vantrel" / "NocterraNR" / "1.0.0" / "UserConfig.xml";
}

// Runs the program with the script; its exit code, or -1 when it had to be killed.
int RunProgram(const fs::path& script, const fs::path& report)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("LUMAUTOTEST_SCRIPT=" + script.string());
    env.push_back("LUMAUTOTEST_REPORT=" + report.string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(NOCTERRA_PROGRAM_PATH), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(NOCTERRA_PROGRAM_PATH, argv, envp.data());
        _exit(127);
    }
    // A bound for a failing run only; a passing one takes a few seconds at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string ItemValue(const std::string& profile, const std::string& name)
{
    std::string key = "Name=\"" + name + "\" Value=\"";
    size_t at = profile.find(key);
    if (at == std::string::npos)
        return "<missing>";
    at += key.size();
    return profile.substr(at, profile.find('"', at) - at);
}

} // namespace

// The hook's script runner may run a line twice when a key or click pumps into its own timer,
// so the scripts press nothing that matters twice: Tab in the program is covered by the
// component tests, and the second start finds the folder pane hidden in the saved profile.
TEST(BrowserProgram, ThreePanesShowAndAHiddenFolderPaneStaysHiddenAtTheNextStart)
{
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path shown = output / "program_three_panes.png", hidden = output / "program_folder_pane_hidden.png";
    fs::remove(shown);
    fs::remove(hidden);
    nrtest::CTempDir dir;

    fs::path first = dir.WriteFile("first.txt", "window Vantrel Nocterra NR\n"
                                                "wait-visible Dpn_FileSource\n"
                                                "wait-visible Dpn_PicsList\n"
                                                "wait-visible Dpn_Bin\n"
                                                "snapshot " +
                                                    shown.string() +
                                                    "\n"
                                                    "key q ctrl\n");
    fs::path report = dir / "first-report.txt";
    EXPECT_EQ(RunProgram(first, report), 0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_NE(lines.find("ok 5: snapshot"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(shown));
    std::string profile = nrtest::ReadFile(UserConfig());
    ASSERT_EQ(ItemValue(profile, "ShowFS"), "1") << profile;

    // As a run that hid the folder pane leaves the profile.
    profile.replace(profile.find("Name=\"ShowFS\" Value=\"1\""), 23, "Name=\"ShowFS\" Value=\"0\"");
    dir.WriteFile("profile.xml", profile);
    fs::copy_file(dir / "profile.xml", UserConfig(), fs::copy_options::overwrite_existing);

    fs::path second = dir.WriteFile("second.txt", "window Vantrel Nocterra NR\n"
                                                  "wait-visible Pan_Offset\n"
                                                  "wait-visible Dpn_Bin\n"
                                                  "snapshot " +
                                                      hidden.string() +
                                                      "\n"
                                                      "key q ctrl\n");
    report = dir / "second-report.txt";
    EXPECT_EQ(RunProgram(second, report), 0);
    lines = nrtest::ReadFile(report);
    EXPECT_NE(lines.find("ok 2: wait-visible Pan_Offset"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(ItemValue(nrtest::ReadFile(UserConfig()), "ShowFS"), "0");
}
