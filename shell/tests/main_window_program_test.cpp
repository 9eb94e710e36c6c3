// The real program, driven by the UI test hook it loads at start: a saved window size gives a
// centred window, Ctrl+Q closes it, and closing writes the placement to the user profile; a
// damaged profile is kept aside and said in a box; the keyboard shortcuts box fits its lines; an
// update check that cannot reach its feed says so; settings that cannot be saved are said once;
// the ending signals close it as Ctrl+Q does. The program runs in this test process's private home.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/loopback_server.h"
#include "testing/machine_setting.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace mainwindowprogramtest {

// Runs the program on a script whose "{png}" stands for the snapshot `png` (made afresh in the
// test output folder); the report, the run having ended with code 0 and the snapshot made.
std::string RunMainWindowScript(std::string script, const char* png)
{
    const fs::path picture = fs::path(NOCTERRA_TEST_OUTPUT_DIR) / png;
    fs::create_directories(picture.parent_path());
    fs::remove(picture);
    script.replace(script.find("{png}"), 5, picture.string());
    nrtest::CTempDir dir;
    fs::path report = dir / "report.txt";
    EXPECT_EQ(nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, dir.WriteFile("script.txt", script), report,
                                       std::chrono::seconds(30)),
              0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(picture));
    return lines;
}

} // namespace mainwindowprogramtest

using mainwindowprogramtest::RunMainWindowScript;

TEST(MainWindowProgram, SavedSizeStartsCentredAndCtrlQClosesAndSavesThePlacement)
{
    fs::create_directories(nrtest::ProgramUserConfig().parent_path());
    {
        std::ofstream profile(nrtest::ProgramUserConfig());
        profile << R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="App">)"
                << R"(<Item Name="ShowWindMax" Value="0"/><Item Name="WindowL" Value="100"/>)"
                << R"(<Item Name="WindowR" Value="1300"/><Item Name="WindowT" Value="50"/>)"
                << R"(<Item Name="WindowB" Value="850"/></Section></Profile>)";
    }
    // Every text of the window fits its box, measured by pango as the hook lays it out.
    std::string lines = RunMainWindowScript("window Vantrel Nocterra NR\n"
                                            "wait-visible Chk_Menu\n"
                                            "texts-fit\n"
                                            "snapshot {png}\n"
                                            "key q ctrl\n",
                                            "main_window_program.png");
    EXPECT_NE(lines.find("ok 5: key q ctrl"), std::string::npos) << lines;

    // 1200 x 800 centred in the 1920 x 1040 work area of the window model's desktop.
    std::string saved = nrtest::ReadFile(nrtest::ProgramUserConfig());
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "ShowWindMax"), "0");
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowL"), "360") << saved;
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowR"), "1560");
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowT"), "120");
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowB"), "920");
}

// A damaged user profile: the program starts, says in a box over its window which file it kept
// aside, and after OK runs on the defaults and saves its profile again on close.
TEST(MainWindowProgram, ADamagedProfileIsKeptAsideAndSaidInABox)
{
    const fs::path config = nrtest::ProgramUserConfig();
    fs::create_directories(config.parent_path());
    auto keptFiles = [&] {
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(config.parent_path()))
            if (entry.path().filename().string().rfind("UserConfig.xml.damaged-", 0) == 0)
                kept.push_back(entry.path());
        return kept;
    };
    for (const fs::path& old : keptFiles())
        fs::remove(old);
    const std::string damaged =
        R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="App"><Item Na)";
    std::ofstream(config) << damaged;
    std::string lines = RunMainWindowScript("window LumMessageBox\n"
                                            "wait-visible _TitleStr\n"
                                            "texts-fit\n"
                                            "snapshot {png}\n"
                                            "click Btn_OK\n"
                                            "window Vantrel Nocterra NR\n"
                                            "wait-visible Chk_Menu\n"
                                            "key q ctrl\n",
                                            "main_window_damaged_profile.png");
    EXPECT_NE(lines.find("ok 8: key q ctrl"), std::string::npos) << lines;
    std::vector<fs::path> kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(nrtest::ReadFile(kept[0]), damaged);
    EXPECT_NE(nrtest::ProfileItemValue(nrtest::ReadFile(config), "ShowWindMax"), "<missing>")
        << "saved again on close";
}

// The keyboard shortcuts box, opened from the title row's menu: every line fits its box, the
// lines that say where a key works included (measured by pango as the hook lays it out).
TEST(MainWindowProgram, EveryLineOfTheKeyboardShortcutsBoxFitsItsBox)
{
    fs::create_directories(nrtest::ProgramUserConfig().parent_path());
    // Without the first-run guides.
    std::ofstream(nrtest::ProgramUserConfig())
        << R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="AppUIGuider">)"
        << R"(<Item Name="1" Value="0"/><Item Name="2" Value="0"/></Section></Profile>)";
    std::string lines = RunMainWindowScript("window Vantrel Nocterra NR\n"
                                            "wait-visible Chk_Menu\n"
                                            "click Chk_Menu\n"
                                            "window LumPopupMenu\n"
                                            "click Itm_Shortcut\n"
                                            "window ShortCutDlg\n"
                                            "wait-visible Btn_OK\n"
                                            "texts-fit\n"
                                            "snapshot {png}\n"
                                            "key Esc\n"
                                            "window Vantrel Nocterra NR\n"
                                            "key q ctrl\n",
                                            "keyboard_shortcuts_box.png");
    EXPECT_NE(lines.find("ok 8: texts-fit"), std::string::npos) << lines;
}

namespace mainwindowprogramtest {

// The machine setting that names the update feed; empty removes it.
void SetUpdateFeed(const std::string& feed)
{
    nrtest::SetMachineText(nrtest::kProgramSettingsKey, L"UpdateFeed", std::wstring(feed.begin(), feed.end()));
}

// The lines of a file that contain `text`.
size_t LinesWith(const std::string& all, const std::string& text)
{
    size_t n = 0;
    for (size_t at = 0; (at = all.find(text, at)) != std::string::npos; at += text.size())
        ++n;
    return n;
}

} // namespace mainwindowprogramtest

using mainwindowprogramtest::LinesWith;
using mainwindowprogramtest::SetUpdateFeed;

// A start whose main window cannot be made (its layout is missing from the program folder)
// says so on standard error and ends with code 1: it ended with 0 and said nothing.
TEST(MainWindowProgram, AStartWhoseMainWindowCannotBeMadeSaysSoAndEndsWithOne)
{
    nrtest::CTempDir dir;
    const fs::path program =
        nrtest::MakeProgramFolder(NOCTERRA_PROGRAM_PATH, dir / "bin", {"UI/App_MainFrame.xml"});
    nrtest::CProgramRunOptions options;
    options.stderrFile = dir / "stderr.txt";
    const fs::path script =
        dir.WriteFile("script.txt", "window Vantrel Nocterra NR\nwait-visible Chk_Menu\n");
    const int status =
        nrtest::WaitProgram(nrtest::StartProgramScript(program.string(), script, dir / "report.txt", options),
                            std::chrono::seconds(30));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string said = nrtest::ReadFile(options.stderrFile);
    EXPECT_NE(said.find("NocterraNR could not start: its main window could not be made"), std::string::npos)
        << said;
}

// The program in a folder longer than the host interface hands out (the Sample burst's folder
// past 259 characters): it starts, reads every file beside it whole, and says once, on
// standard error and in a box over its window, why the Sample burst is not offered. It started
// without the Sample burst, silently, and read its settings' defaults from the working folder.
TEST(MainWindowProgram, AProgramFolderTooLongForTheSampleBurstIsSaidOnce)
{
    nrtest::CTempDir dir;
    const fs::path folder = dir.Path() / std::string(100, 'a') / std::string(100, 'b') / std::string(60, 'c');
    const fs::path program = nrtest::MakeProgramFolder(NOCTERRA_PROGRAM_PATH, folder);
    ASSERT_GE((folder / "Sample").string().size(), 260u);
    nrtest::CProgramRunOptions options;
    options.stderrFile = dir / "stderr.txt";
    const fs::path picture = fs::path(NOCTERRA_TEST_OUTPUT_DIR) / "long_program_folder_box.png";
    fs::create_directories(picture.parent_path());
    const fs::path script = dir.WriteFile("script.txt", "window LumMessageBox\n"
                                                        "wait-visible _Warning\n"
                                                        "texts-fit\n"
                                                        "snapshot " +
                                                            picture.string() +
                                                            "\n"
                                                            "click Btn_OK\n"
                                                            "window Vantrel Nocterra NR\n"
                                                            "wait-visible Chk_Menu\n"
                                                            "key q ctrl\n");
    const fs::path report = dir / "report.txt";
    const int status = nrtest::WaitProgram(
        nrtest::StartProgramScript(program.string(), script, report, options), std::chrono::seconds(30));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ok 8: key q ctrl"), std::string::npos) << lines;
    const std::string said = nrtest::ReadFile(options.stderrFile);
    EXPECT_EQ(LinesWith(said, "NocterraNR: the program folder " + folder.string() + " is too long"), 1u)
        << said;
    EXPECT_EQ(LinesWith(said, "the Sample burst is not offered"), 1u) << said;
}

// "Check for updates" from the main menu with the feed on a port nothing listens on: the box
// says the check could not be made, and why, once it has tried.
TEST(MainWindowProgram, CheckForUpdatesWithAnUnreachableFeedSaysItCouldNotCheck)
{
    SetUpdateFeed("http://127.0.0.1:" + std::to_string(nrtest::ClosedLoopbackPort()) + "/feed.json");
    std::string lines =
        RunMainWindowScript("window Vantrel Nocterra NR\n"
                            "wait-visible Chk_Menu\n"
                            "key Esc\n" // the first-run guide goes
                            "click Chk_Menu\n"
                            "window LumPopupMenu\n"
                            "click Itm_Update\n"
                            "window LumMessageBox\n"
                            "wait-text _TitleStr Nocterra NR could not check for updates. The update "
                            "feed could not be reached. Check your network connection and try again.\n"
                            "texts-fit\n"
                            "snapshot {png}\n"
                            "click Btn_OK\n"
                            "window Vantrel Nocterra NR\n"
                            "key q ctrl\n",
                            "update_check_unreachable.png");
    SetUpdateFeed("");
    EXPECT_NE(lines.find("ok 13: key q ctrl"), std::string::npos) << lines;
}

// A settings folder on a disk that refuses writes (the file-size limit stands in for a full
// disk): one line on standard error, one box once the window shows, however many saves fail,
// and the settings file on disk as it was.
TEST(MainWindowProgram, SettingsThatCannotBeSavedAreSaidOnce)
{
    const fs::path config = nrtest::ProgramUserConfig();
    fs::create_directories(config.parent_path());
    // Larger than the limit: no save of it fits, and the hook's short report does.
    const std::string old = R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="App">)"
                            R"(<Item Name="ShowWindMax" Value="1"/></Section><Section Name="Notes">)"
                            R"(<Item Name="Long" Value=")" +
                            std::string(2000, 'n') + R"("/></Section></Profile>)";
    std::ofstream(config) << old;
    nrtest::CTempDir dir;
    const fs::path report = dir / "report.txt", errors = dir / "stderr.txt";
    const fs::path script = dir.WriteFile("script.txt", "window LumMessageBox\n"
                                                        "wait-visible _Warning\n"
                                                        "click Btn_OK\n"
                                                        "window Vantrel Nocterra NR\n"
                                                        "wait-visible Chk_Menu\n"
                                                        "key Esc\n"
                                                        "key q ctrl\n");
    nrtest::CProgramRunOptions options;
    options.stderrFile = errors;
    options.fileSizeLimit = 1500;
    int status =
        nrtest::WaitProgram(nrtest::StartProgramScript(NOCTERRA_PROGRAM_PATH, script, report, options));
    std::string lines = nrtest::ReadFile(report);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ok 7: key q ctrl"), std::string::npos) << lines;
    const std::string said = nrtest::ReadFile(errors);
    EXPECT_EQ(LinesWith(said, "the settings cannot be saved"), 1u) << said;
    EXPECT_EQ(LinesWith(said, config.string()), 1u) << said;
    EXPECT_EQ(nrtest::ReadFile(config), old) << "kept as it was";
}

// SIGTERM, SIGHUP and SIGINT close the program as Ctrl+Q does: what changed is saved (here the
// first-run guide, seen), and the program ends by the signal.
TEST(MainWindowProgram, EachEndingSignalKeepsAChangedSetting)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path config = nrtest::ProgramUserConfig();
        fs::remove(config);
        nrtest::CTempDir dir;
        const fs::path report = dir / "report.txt";
        const fs::path script =
            dir.WriteFile("script.txt", "window Vantrel Nocterra NR\nwait-visible Chk_Menu\nkey Esc\n");
        pid_t pid = nrtest::StartProgramScript(NOCTERRA_PROGRAM_PATH, script, report);
        ASSERT_GT(pid, 0);
        bool ready = nrtest::WaitForReportLine(report, "ok 3: key Esc");
        EXPECT_TRUE(ready) << nrtest::ReadFile(report);
        EXPECT_EQ(nrtest::ProfileItemValue(nrtest::ReadFile(config), "1"), "<missing>")
            << "nothing saved yet";
        kill(pid, signal);
        int status = nrtest::WaitProgram(pid, std::chrono::seconds(20));
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::string saved = nrtest::ReadFile(config);
        EXPECT_EQ(nrtest::ProfileItemValue(saved, "1"), "0")
            << "the first-run guide is not shown again: " << saved;
        EXPECT_NE(nrtest::ProfileItemValue(saved, "WindowR"), "<missing>") << saved;
    }
}
