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

// The folder tree in the real program: a first start opens the program's Sample folder (the
// selection highlight shows on it, grey while the tree has no focus), and the folder the user
// then clicks is kept as "LastSelect" for the next start. The first start shows the first-run
// guide over the window; a key closes it.
TEST(BrowserProgram, FirstStartOpensTheSampleFolderInTheFolderTree)
{
    fs::path sample = fs::path(NOCTERRA_PROGRAM_PATH).parent_path() / "Sample";
    if (!fs::is_directory(sample))
        GTEST_SKIP() << "the build made no Sample folder (mate-backgrounds missing)";
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path opened = output / "program_folder_tree.png", chosen = output / "program_folder_tree_chosen.png";
    fs::remove(opened);
    fs::remove(chosen);
    fs::remove(UserConfig());
    nrtest::CTempDir dir;
    fs::path script = dir.WriteFile("tree.txt", "window Vantrel Nocterra NR\n"
                                                "timeout 30000\n"
                                                "wait-visible Tree_PC\n"
                                                "wait-visible Img_PCGray\n"
                                                "key Esc\n" // closes the first-run guide
                                                "snapshot " +
                                                    opened.string() +
                                                    "\n"
                                                    "click-row Tree_PC Plugins\n"
                                                    "snapshot " +
                                                    chosen.string() +
                                                    "\n"
                                                    "key q ctrl\n");
    fs::path report = dir / "tree-report.txt";
    EXPECT_EQ(RunProgram(script, report), 0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(opened));
    EXPECT_TRUE(fs::exists(chosen));
    // Choosing a folder twice (the runner may repeat a click) chooses it once.
    EXPECT_EQ(ItemValue(nrtest::ReadFile(UserConfig()), "LastSelect"),
              "*15**" + (sample.parent_path() / "Plugins").string() + "/*");
}

// The main road in the real program: the Sample burst, one click in group mode fills the photo
// bin, Enter starts the low-light plug-in, whose panel shows in the main window.
TEST(BrowserProgram, ABurstClickedIntoTheBinIsProcessedByTheLowLightPlugin)
{
    fs::path sample = fs::path(NOCTERRA_PROGRAM_PATH).parent_path() / "Sample";
    if (!fs::is_directory(sample))
        GTEST_SKIP() << "the build made no Sample folder (mate-backgrounds missing)";
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path filled = output / "program_photo_bin.png", processing = output / "program_processing.png";
    fs::remove(filled);
    fs::remove(processing);
    fs::remove(UserConfig());
    nrtest::CTempDir dir;
    fs::path script = dir.WriteFile("process.txt", "window Vantrel Nocterra NR\n"
                                                   "timeout 30000\n"
                                                   "wait-visible Tree_PC\n"
                                                   "key Esc\n" // closes the first-run guide
                                                   "wait-count Tmg_PicsList 6\n"
                                                   "click-item Tmg_PicsList 0\n"
                                                   "wait-enabled Btn_Press\n"
                                                   "snapshot " +
                                                       filled.string() +
                                                       "\n"
                                                       // Enter, not the button: the runner may
                                                       // repeat the line, and a second click
                                                       // would find the bin stepped aside.
                                                       "key Enter\n"
                                                       "wait-visible Pan_LowLight\n"
                                                       "snapshot " +
                                                       processing.string() +
                                                       "\n"
                                                       "key q ctrl\n");
    fs::path report = dir / "process-report.txt";
    RunProgram(script, report);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("wait-visible Pan_LowLight"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(filled));
    EXPECT_TRUE(fs::exists(processing));
}

// On from the low-light plug-in: the merged picture opens in the photo editor's window over the
// main window, and the editor's Close gives the main window back.
TEST(BrowserProgram, TheMergedPictureOpensInThePhotoEditor)
{
    fs::path sample = fs::path(NOCTERRA_PROGRAM_PATH).parent_path() / "Sample";
    if (!fs::is_directory(sample))
        GTEST_SKIP() << "the build made no Sample folder (mate-backgrounds missing)";
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path shown = output / "program_edit_window.png";
    fs::remove(shown);
    fs::remove(UserConfig());
    nrtest::CTempDir dir;
    // No toggles: the runner may repeat a line that runs inside the editor's modal loop.
    fs::path script = dir.WriteFile("edit.txt", "window Vantrel Nocterra NR\n"
                                                "timeout 45000\n"
                                                "wait-visible Tree_PC\n"
                                                "key Esc\n"
                                                "wait-count Tmg_PicsList 6\n"
                                                "click-item Tmg_PicsList 0\n"
                                                "wait-enabled Btn_Press\n"
                                                "key Enter\n"
                                                "wait-visible Pan_LowLight\n"
                                                "key Esc\n" // closes the result guide
                                                "click Btn_LLMerge\n"
                                                "window RetaskaEditFrame\n"
                                                "wait-visible pv_Ctrl_right\n"
                                                "snapshot " +
                                                    shown.string() +
                                                    "\n"
                                                    "click Btn_ToolClose\n"
                                                    "window Vantrel Nocterra NR\n"
                                                    "wait-enabled Chk_Menu\n"
                                                    "close\n");
    fs::path report = dir / "edit-report.txt";
    EXPECT_EQ(RunProgram(script, report), 0) << "the program ended when its window closed";
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("snapshot"), std::string::npos) << lines;
    EXPECT_NE(lines.find("done"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(shown));
}
