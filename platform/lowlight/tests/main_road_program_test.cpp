// The main road in the real program, driven by its UI test hook: the Sample burst goes into the
// photo bin with one click, the low-light plug-in merges it, the photo editor opens on the
// result, Save writes it beside the user's pictures as "<photo>_NR.jpg", and closing the editor
// and Back bring the browser with its bin back. A screenshot is left for every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/gv_image.h"
#include "core/gv_photo_helper.h"
#include "lowlight_test_host.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        fclose(f);
    }
    return text;
}

// One EXIF tag of a file as exiftool prints it (-s3: the value only).
std::string ExifValue(const fs::path& file, const char* tag)
{
    std::string command = std::string("exiftool -s3 -") + tag + " '" + file.string() + "' 2>/dev/null";
    std::string value;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            value += buffer;
        pclose(p);
    }
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// The luma of a picture file as a 24-bit DIB of its own size.
std::vector<double> LumaOfFile(const fs::path& file, int* width, int* height)
{
    LONG size[2] = {0, 0};
    CGVImageBufferHolder picture;
    if (Galvane3::CGVPhotoHelper::LoadPicture(NrUtf8ToWide(file.string()).c_str(), size, GVIMAGE_TYPE_DIB,
                                              *picture, nullptr, nullptr) != S_OK)
        return {};
    return LumaOfDib(picture->pixels.data, picture->dataSize, width, height);
}

TEST(MainRoad, BurstToBinMergeEditSaveAndBack)
{
    const fs::path sample = fs::path(NOCTERRA_BIN_DIR) / "Sample";
    if (!fs::exists(sample / "Night_01.jpg"))
        GTEST_SKIP() << "no sample burst: mate-backgrounds is not installed (tools/setup installs it)";
    if (system("command -v exiftool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is missing (tools/setup installs it)";
    const fs::path output = fs::path(NOCTERRA_TEST_OUTPUT_DIR);
    fs::create_directories(output);
    const char* steps[] = {"01_bin",   "02_lowlight",      "03_editor", "04_save",
                           "05_saved", "06_back_in_panel", "07_browser"};
    for (const char* step : steps)
        fs::remove(output / (std::string(step) + ".png"));
    auto shot = [&](const char* step) {
        return "snapshot " + (output / (std::string(step) + ".png")).string() + "\n";
    };
    // The save dialog proposes the user's pictures folder.
    const fs::path pictures = fs::path(getenv("HOME")) / "Pictures";
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    fs::remove(nrtest::ProgramUserConfig());

    nrtest::CTempDir dir;
    const std::string script = "window Vantrel Nocterra NR\n"
                               "timeout 60000\n"
                               "wait-visible Tree_PC\n"
                               "key Esc\n" // the first-run guide
                               "wait-count Tmg_PicsList 6\n"
                               // A click selects the burst only from parsed shots: hover until
                               // the first shot's group preview reaches the fifth.
                               "retry 60000 1500\n"
                               "hover-item Tmg_PicsList 1\n"
                               "hover-item Tmg_PicsList 0\n"
                               "wait-item-visible Tmg_PicsList 4 Itm_PrvSel\n"
                               "end\n"
                               "click-item Tmg_PicsList 0\n"
                               "wait-enabled Btn_Press\n" +
                               shot("01_bin") +
                               "key Enter\n"
                               "wait-visible Pan_LowLight\n" +
                               shot("02_lowlight") +
                               "key Esc\n" // the guide to the merge
                               "click Btn_LLMerge\n"
                               "timeout 180000\n"
                               "window RetaskaEditFrame\n"
                               "timeout 60000\n" +
                               shot("03_editor") +
                               "click Btn_Save\n"
                               "window PhotoSaveDlg\n" +
                               shot("04_save") +
                               "click Btn_Save\n"
                               "window RetaskaEditFrame\n" +
                               shot("05_saved") +
                               "click Btn_Colse\n"
                               "window Vantrel Nocterra NR\n"
                               "wait-visible Pan_LowLight\n" +
                               shot("06_back_in_panel") +
                               "click Btn_LLBack\n"
                               "wait-visible Tmg_PicsList\n"
                               "wait-enabled Btn_Press\n" +
                               shot("07_browser") + "key q ctrl\n";
    const fs::path scriptFile = dir.WriteFile("main-road.txt", script);
    const fs::path report = dir / "main-road-report.txt";
    nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, scriptFile, report, std::chrono::seconds(400));
    const std::string lines = ReadText(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    ASSERT_NE(lines.find("wait-enabled Btn_Press\n"), lines.rfind("wait-enabled Btn_Press\n"))
        << "the browser came back with its bin filled:\n"
        << lines;
    for (const char* step : steps)
        EXPECT_TRUE(fs::exists(output / (std::string(step) + ".png"))) << step;

    // The result is saved under the name of the bin's first photo, with the source's camera
    // and shooting time.
    fs::path saved;
    for (const auto& entry : fs::directory_iterator(pictures))
        if (entry.path().filename().string().find("_NR.jpg") != std::string::npos)
            saved = entry.path();
    ASSERT_FALSE(saved.empty()) << "no <photo>_NR.jpg in " << pictures;
    const std::string stem = saved.filename().string().substr(0, saved.filename().string().size() - 7);
    const fs::path source = sample / (stem + ".jpg");
    ASSERT_TRUE(fs::exists(source)) << saved;
    for (const char* tag : {"Make", "Model", "DateTimeOriginal"})
        EXPECT_EQ(ExifValue(saved, tag), ExifValue(source, tag)) << tag;
    EXPECT_FALSE(ExifValue(saved, "Make").empty());

    // With the editor's default edits the saved merge is still well above the best single shot.
    int w = 0, h = 0;
    const std::vector<double> merged = LumaOfFile(saved, &w, &h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1072);
    const std::string clean = LOWLIGHT_CLEAN_DIR;
    double best = 0, savedPsnr = 0;
    for (int i = 1; i <= 5; ++i) {
        char name[8];
        snprintf(name, sizeof name, "%02d", i);
        int sw = 0, sh = 0, cw = 0, ch = 0;
        const auto noisy = LumaOfFile(sample / ("Night_" + std::string(name) + ".jpg"), &sw, &sh);
        const auto truth = LumaOfPpm(clean + "/clean_" + name + ".ppm", &cw, &ch);
        ASSERT_EQ(sw, cw);
        best = std::max(best, LumaPsnr(noisy, truth));
        // The merge is aligned on the engine's reference shot, one of the five.
        savedPsnr = std::max(savedPsnr, LumaPsnr(merged, truth));
    }
    printf("main road: best shot %.2f dB, saved merge %.2f dB\n", best, savedPsnr);
    EXPECT_GE(savedPsnr, best + 3.0);
}

} // namespace
