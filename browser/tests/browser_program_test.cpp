// The browser in the real program, driven by the UI test hook it loads at start: the three
// panes show in the main window, Tab hides the folder pane, and the next start keeps it hidden
// with the spacer shown. The program runs in this test process's private home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

// Tab in the program is covered by the component tests; the second start finds the folder pane
// hidden in the saved profile.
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
    EXPECT_EQ(nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, first, report), 0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_NE(lines.find("ok 5: snapshot"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(shown));
    std::string profile = nrtest::ReadFile(nrtest::ProgramUserConfig());
    ASSERT_EQ(nrtest::ProfileItemValue(profile, "ShowFS"), "1") << profile;

    // As a run that hid the folder pane leaves the profile.
    profile.replace(profile.find("Name=\"ShowFS\" Value=\"1\""), 23, "Name=\"ShowFS\" Value=\"0\"");
    dir.WriteFile("profile.xml", profile);
    fs::copy_file(dir / "profile.xml", nrtest::ProgramUserConfig(), fs::copy_options::overwrite_existing);

    fs::path second = dir.WriteFile("second.txt", "window Vantrel Nocterra NR\n"
                                                  "wait-visible Pan_Offset\n"
                                                  "wait-visible Dpn_Bin\n"
                                                  "snapshot " +
                                                      hidden.string() +
                                                      "\n"
                                                      "key q ctrl\n");
    report = dir / "second-report.txt";
    EXPECT_EQ(nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, second, report), 0);
    lines = nrtest::ReadFile(report);
    EXPECT_NE(lines.find("ok 2: wait-visible Pan_Offset"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(nrtest::ProfileItemValue(nrtest::ReadFile(nrtest::ProgramUserConfig()), "ShowFS"), "0");
}

// The folder tree in the real program: a first start opens the program's Sample folder (the
// selection highlight shows on it, grey while the tree has no focus), and the folder the user
// then clicks is kept as "LastSelect" for the next start. The first start shows the first-run
// guide over the window; a key closes it.
TEST(BrowserProgram, FirstStartOpensTheSampleFolderInTheFolderTree)
{
    fs::path sample = fs::path(NOCTERRA_PROGRAM_PATH).parent_path() / "Sample";
    ASSERT_TRUE(fs::is_directory(sample)) << "no Sample folder: sample_burst makes it from mate-backgrounds";
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path opened = output / "program_folder_tree.png", chosen = output / "program_folder_tree_chosen.png";
    fs::remove(opened);
    fs::remove(chosen);
    fs::remove(nrtest::ProgramUserConfig());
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
    EXPECT_EQ(nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, script, report), 0);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(opened));
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_EQ(nrtest::ProfileItemValue(nrtest::ReadFile(nrtest::ProgramUserConfig()), "LastSelect"),
              "*15**" + (sample.parent_path() / "Plugins").string() + "/*");
}

// The main road in the real program: the Sample burst, one click in group mode fills the photo
// bin, Enter starts the low-light plug-in, whose panel shows in the main window.
TEST(BrowserProgram, ABurstClickedIntoTheBinIsProcessedByTheLowLightPlugin)
{
    fs::path sample = fs::path(NOCTERRA_PROGRAM_PATH).parent_path() / "Sample";
    ASSERT_TRUE(fs::is_directory(sample)) << "no Sample folder: sample_burst makes it from mate-backgrounds";
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path filled = output / "program_photo_bin.png", processing = output / "program_processing.png";
    fs::path tip = output / "program_photo_tip.png";
    fs::remove(tip);
    fs::remove(filled);
    fs::remove(processing);
    fs::remove(nrtest::ProgramUserConfig());
    nrtest::CTempDir dir;
    fs::path script = dir.WriteFile("process.txt", "window Vantrel Nocterra NR\n"
                                                   "timeout 30000\n"
                                                   "wait-visible Tree_PC\n"
                                                   "key Esc\n" // closes the first-run guide
                                                   "wait-count Tmg_PicsList 6\n"
                                                   // The burst is listed before it is parsed,
                                                   // and a click selects the burst only from
                                                   // parsed shots: wait until the group
                                                   // preview of the first shot reaches the
                                                   // fifth (the sixth is hours later). The
                                                   // preview is asked for on entering a
                                                   // photo, so the block enters it again.
                                                   "retry 30000 1500\n"
                                                   "hover-item Tmg_PicsList 1\n"
                                                   "hover-item Tmg_PicsList 0\n"
                                                   "wait-item-visible Tmg_PicsList 4 Itm_PrvSel\n"
                                                   "end\n"
                                                   // The pointer rests on the first shot: its tip.
                                                   "wait-visible Pan_PicTips\n"
                                                   "wait-text Txt_PicSize 1920X1072\n"
                                                   "snapshot " +
                                                       tip.string() +
                                                       "\n"
                                                       "click-item Tmg_PicsList 0\n"
                                                       "wait-enabled Btn_Press\n"
                                                       "snapshot " +
                                                       filled.string() +
                                                       "\n"
                                                       "key Enter\n"
                                                       "wait-visible Pan_LowLight\n"
                                                       "snapshot " +
                                                       processing.string() +
                                                       "\n"
                                                       "key q ctrl\n");
    fs::path report = dir / "process-report.txt";
    nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, script, report);
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("wait-visible Pan_LowLight"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(tip));
    EXPECT_TRUE(fs::exists(filled));
    EXPECT_TRUE(fs::exists(processing));
}

// On from the low-light plug-in: the merged picture opens in the photo editor's window over the
// main window, and the editor's Close gives the main window back.
TEST(BrowserProgram, TheMergedPictureOpensInThePhotoEditor)
{
    fs::path sample = fs::path(NOCTERRA_PROGRAM_PATH).parent_path() / "Sample";
    ASSERT_TRUE(fs::is_directory(sample)) << "no Sample folder: sample_burst makes it from mate-backgrounds";
    fs::path output = NOCTERRA_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    fs::path shown = output / "program_edit_window.png";
    fs::remove(shown);
    fs::remove(nrtest::ProgramUserConfig());
    nrtest::CTempDir dir;
    // No toggles: the runner may repeat a line that runs inside the editor's modal loop.
    fs::path script = dir.WriteFile("edit.txt", "window Vantrel Nocterra NR\n"
                                                "timeout 45000\n"
                                                "wait-visible Tree_PC\n"
                                                "key Esc\n"
                                                "wait-count Tmg_PicsList 6\n"
                                                // The burst is selected only from parsed shots
                                                // (as the low-light test above waits for).
                                                "retry 30000 1500\n"
                                                "hover-item Tmg_PicsList 1\n"
                                                "hover-item Tmg_PicsList 0\n"
                                                "wait-item-visible Tmg_PicsList 4 Itm_PrvSel\n"
                                                "end\n"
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
    EXPECT_EQ(nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, script, report), 0)
        << "the program ended when its window closed";
    std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("snapshot"), std::string::npos) << lines;
    EXPECT_NE(lines.find("done"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(shown));
}
