// The real program, driven by the UI test hook it loads at start: a saved window size gives a
// centred window, Ctrl+Q closes it, and closing writes the placement to the user profile. The program runs in
// this test process's private home.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
    // A bound for a failing run only; a passing one takes well under a second.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

TEST(MainWindowProgram, SavedSizeStartsCentredAndCtrlQClosesAndSavesThePlacement)
{
    fs::create_directories(UserConfig().parent_path());
    {
        std::ofstream profile(UserConfig());
        profile << R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="App">)"
                << R"(<Item Name="ShowWindMax" Value="0"/><Item Name="WindowL" Value="100"/>)"
                << R"(<Item Name="WindowR" Value="1300"/><Item Name="WindowT" Value="50"/>)"
                << R"(<Item Name="WindowB" Value="850"/></Section></Profile>)";
    }
    nrtest::CTempDir dir;
    fs::path png = fs::path(NOCTERRA_TEST_OUTPUT_DIR) / "main_window_program.png";
    fs::create_directories(png.parent_path());
    fs::remove(png);
    fs::path script = dir.WriteFile("script.txt", "window Vantrel Nocterra NR\n"
                                                  "wait-visible Chk_Menu\n"
                                                  "snapshot " +
                                                      png.string() +
                                                      "\n"
                                                      "key q ctrl\n");
    fs::path report = dir / "report.txt";

    EXPECT_EQ(RunProgram(script, report), 0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_NE(lines.find("ok 4: key q ctrl"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(png));

    // 1200 x 800 centred in the 1920 x 1040 work area of the window model's desktop.
    std::string saved = nrtest::ReadFile(UserConfig());
    EXPECT_EQ(ItemValue(saved, "ShowWindMax"), "0");
    EXPECT_EQ(ItemValue(saved, "WindowL"), "360") << saved;
    EXPECT_EQ(ItemValue(saved, "WindowR"), "1560");
    EXPECT_EQ(ItemValue(saved, "WindowT"), "120");
    EXPECT_EQ(ItemValue(saved, "WindowB"), "920");
}
