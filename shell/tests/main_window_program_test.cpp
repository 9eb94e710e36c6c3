// The real program, driven by the UI test hook it loads at start: a saved window size gives a
// centred window, Ctrl+Q closes it, and closing writes the placement to the user profile. The program runs in
// this test process's private home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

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

    EXPECT_EQ(nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, script, report, std::chrono::seconds(30)), 0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_NE(lines.find("ok 4: key q ctrl"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(png));

    // 1200 x 800 centred in the 1920 x 1040 work area of the window model's desktop.
    std::string saved = nrtest::ReadFile(nrtest::ProgramUserConfig());
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "ShowWindMax"), "0");
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowL"), "360") << saved;
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowR"), "1560");
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowT"), "120");
    EXPECT_EQ(nrtest::ProfileItemValue(saved, "WindowB"), "920");
}
