// The main road in the real program, driven by its UI test hook: the Sample burst goes into the
// photo bin with one click, the low-light plug-in merges it, the photo editor opens on the
// result, Save writes it beside the user's pictures as "<photo>_NR.jpg", and closing the editor
// and Back bring the browser with its bin back; or the saved photo is shared to the tests'
// photo service from the editor. A screenshot is left for every step.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/gv_image.h"
#include "core/gv_photo_helper.h"
#include "lowlight_test_host.h"
#include "sharing/cipher_key.h"
#include "testing/browser_agent.h"
#include "testing/env_guard.h"
#include "testing/machine_setting.h"
#include "testing/program_run.h"
#include "testing/share_provider.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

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

// The steps' screenshots go to the output folder, old ones taken away first.
class CShots {
public:
    explicit CShots(std::initializer_list<const char*> steps) : m_steps(steps)
    {
        fs::create_directories(Folder());
        for (const char* step : m_steps)
            fs::remove(Path(step));
    }
    static fs::path Folder() { return fs::path(NOCTERRA_TEST_OUTPUT_DIR); }
    static fs::path Path(const char* step) { return Folder() / (std::string(step) + ".png"); }
    // Every window shown on the road is checked for texts its boxes cut before it is kept.
    static std::string Line(const char* step) { return "texts-fit\nsnapshot " + Path(step).string() + "\n"; }
    void ExpectAll() const
    {
        for (const char* step : m_steps)
            EXPECT_TRUE(fs::exists(Path(step))) << step;
    }

private:
    std::vector<const char*> m_steps;
};

// The save dialog proposes the user's pictures folder: an empty one, and a first start.
fs::path FreshPicturesAndProfile()
{
    const fs::path pictures = fs::path(getenv("HOME")) / "Pictures";
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    fs::remove(nrtest::ProgramUserConfig());
    return pictures;
}

// The shown folder's burst, `items` photos in all, into the photo bin with one click.
std::string BurstIntoTheBin(int items)
{
    return "wait-count Tmg_PicsList " + std::to_string(items) +
           "\n"
           // A click selects the burst only from parsed shots: hover until the first shot's
           // group preview reaches the fifth.
           "retry 60000 1500\n"
           "hover-item Tmg_PicsList 1\n"
           "hover-item Tmg_PicsList 0\n"
           "wait-item-visible Tmg_PicsList 4 Itm_PrvSel\n"
           "end\n"
           "click-item Tmg_PicsList 0\n"
           "wait-enabled Btn_Press\n";
}

// Runs the script in the program through its UI test hook; answers the hook's report.
std::string RunRoad(const nrtest::CTempDir& dir, const std::string& name, const std::string& script,
                    int seconds)
{
    const fs::path scriptFile = dir.WriteFile(name + ".txt", script);
    const fs::path report = dir / (name + "-report.txt");
    nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, scriptFile, report, std::chrono::seconds(seconds));
    return nrtest::ReadFile(report);
}

// From the first start to the photo editor on the merged burst.
std::string BurstToEditor()
{
    return "window Vantrel Nocterra NR\n"
           "timeout 60000\n"
           "wait-visible Tree_PC\n"
           "key Esc\n" + // the first-run guide
           BurstIntoTheBin(6) +
           CShots::Line("01_bin") +
           "key Enter\n"
           "wait-visible Pan_LowLight\n" +
           CShots::Line("02_lowlight") +
           "key Esc\n" // the guide to the merge
           "click Btn_LLMerge\n"
           "timeout 180000\n"
           "window RetaskaEditFrame\n"
           "timeout 60000\n" +
           CShots::Line("03_editor");
}

// Save through the save dialog, back in the editor.
std::string SaveInEditor()
{
    return "click Btn_Save\n"
           "window PhotoSaveDlg\n" +
           CShots::Line("04_save") +
           "click Btn_Save\n"
           "window RetaskaEditFrame\n" +
           CShots::Line("05_saved");
}

// The one "<photo>_NR.jpg" in the folder, or an empty path.
fs::path SavedPhoto(const fs::path& pictures)
{
    fs::path saved;
    for (const auto& entry : fs::directory_iterator(pictures))
        if (entry.path().filename().string().find("_NR.jpg") != std::string::npos)
            saved = entry.path();
    return saved;
}

TEST(MainRoad, BurstToBinMergeEditSaveAndBack)
{
    const fs::path sample = fs::path(NOCTERRA_BIN_DIR) / "Sample";
    ASSERT_TRUE(fs::exists(sample / "Night_01.jpg"))
        << "no sample burst: sample_burst makes it from mate-backgrounds";
    ASSERT_EQ(system("command -v exiftool >/dev/null 2>&1"), 0)
        << "exiftool is missing (tools/setup installs it)";
    const CShots shots{"01_bin",   "02_lowlight",      "03_editor", "04_save",
                       "05_saved", "06_back_in_panel", "07_browser"};
    const fs::path pictures = FreshPicturesAndProfile();

    nrtest::CTempDir dir;
    const std::string script = BurstToEditor() + SaveInEditor() +
                               "click Btn_Colse\n"
                               "window Vantrel Nocterra NR\n"
                               "wait-visible Pan_LowLight\n" +
                               CShots::Line("06_back_in_panel") +
                               "click Btn_LLBack\n"
                               "wait-visible Tmg_PicsList\n"
                               "wait-enabled Btn_Press\n" +
                               CShots::Line("07_browser") + "key q ctrl\n";
    const std::string lines = RunRoad(dir, "main-road", script, 400);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    ASSERT_NE(lines.find("wait-enabled Btn_Press\n"), lines.rfind("wait-enabled Btn_Press\n"))
        << "the browser came back with its bin filled:\n"
        << lines;
    shots.ExpectAll();

    // The result is saved under the name of the bin's first photo, with the source's camera
    // and shooting time.
    const fs::path saved = SavedPhoto(pictures);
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

// A burst named as a camera names it, alike but for the shots' numbers at the end: every text
// of the browser and of the low-light panel fits its box (a caption too narrow for a name keeps
// its end around an ellipsis; a name cut mid-letter is a cut text).
TEST(MainRoad, CameraNamedShotsFitEveryTextBoxOfTheRoad)
{
    const fs::path sample = fs::path(NOCTERRA_BIN_DIR) / "Sample";
    ASSERT_TRUE(fs::exists(sample / "Night_01.jpg"))
        << "no sample burst: sample_burst makes it from mate-backgrounds";
    const CShots shots{"21_camera_names_bin", "22_camera_names_lowlight"};
    FreshPicturesAndProfile();
    const fs::path burst = fs::path(getenv("HOME")) / "Pictures" / "DCIM_100CANON";
    fs::create_directories(burst);
    for (int i = 1; i <= 5; ++i) {
        char from[32], to[48];
        snprintf(from, sizeof from, "Night_%02d.jpg", i);
        snprintf(to, sizeof to, "IMG_20200608_111614_E%02d.jpg", i);
        fs::copy_file(sample / from, burst / to, fs::copy_options::overwrite_existing);
    }
    // The program opens on the burst's folder, without the first-run guides.
    fs::create_directories(nrtest::ProgramUserConfig().parent_path());
    std::ofstream(nrtest::ProgramUserConfig())
        << R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="App_SGV_FS">)"
        << R"(<Item Name="LastSelect" Value="*15**)" << burst.string() << R"(/*"/></Section>)"
        << R"(<Section Name="AppUIGuider"><Item Name="1" Value="0"/><Item Name="2" Value="0"/></Section></Profile>)";

    nrtest::CTempDir dir;
    const std::string script = "window Vantrel Nocterra NR\n"
                               "timeout 60000\n"
                               "wait-visible Tree_PC\n" +
                               BurstIntoTheBin(5) + CShots::Line("21_camera_names_bin") +
                               "click Btn_Press\n"
                               "wait-visible Pan_LowLight\n" +
                               CShots::Line("22_camera_names_lowlight") + "key q ctrl\n";
    const std::string lines = RunRoad(dir, "camera-names", script, 120);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    int fitted = 0;
    for (size_t at = lines.find("ok "); at != std::string::npos; at = lines.find("ok ", at + 1))
        fitted += lines.compare(lines.find(": ", at) + 2, 9, "texts-fit") == 0;
    EXPECT_EQ(fitted, 2) << "the browser's and the panel's texts checked\n" << lines;
    shots.ExpectAll();
}

// The keys on the road, as the shortcuts box tells them: in the low-light panel Tab goes round
// in reading order, the title row's buttons from left to right (they ran right to left), then
// the panel's; the editor opens with the keys on Save, its default button; Ctrl+Q there closes
// the editor, then the program (it did nothing in the editor).
TEST(MainRoad, TabGoesInReadingOrderAndCtrlQInTheEditorEndsTheProgram)
{
    const fs::path sample = fs::path(NOCTERRA_BIN_DIR) / "Sample";
    ASSERT_TRUE(fs::exists(sample / "Night_01.jpg"))
        << "no sample burst: sample_burst makes it from mate-backgrounds";
    const CShots shots{"31_lowlight_tab", "32_editor_first_focus"};
    FreshPicturesAndProfile();
    // From Merge, which has the keys as the panel opens (Cancel is disabled until a merge runs).
    std::string tabs;
    for (const char* stop :
         {"Btn_LLBack", "Chk_Menu", "Btn_Person", "Btn_Min", "Chk_Restore", "Btn_Close", "Btn_LLMerge"})
        tabs += std::string("key Tab\nwait-focus ") + stop + "\n";
    const std::string script = "window Vantrel Nocterra NR\n"
                               "timeout 60000\n"
                               "wait-visible Tree_PC\n"
                               "key Esc\n" + // the first-run guide
                               BurstIntoTheBin(6) +
                               "key Enter\n"
                               "wait-visible Pan_LowLight\n"
                               "key Esc\n" // the guide to the merge
                               "wait-focus Btn_LLMerge\n" +
                               tabs +
                               "key Tab shift\n"
                               "wait-focus Btn_Close\n" +
                               CShots::Line("31_lowlight_tab") +
                               "key Tab\n"
                               "wait-focus Btn_LLMerge\n"
                               "key Enter\n" // Merge
                               "timeout 180000\n"
                               "window RetaskaEditFrame\n"
                               "timeout 60000\n"
                               "wait-focus Btn_Save\n" +
                               CShots::Line("32_editor_first_focus") + "key q ctrl\n";
    nrtest::CTempDir dir;
    const fs::path report = dir / "keys-report.txt";
    const int code = nrtest::RunProgramScript(NOCTERRA_PROGRAM_PATH, dir.WriteFile("keys.txt", script),
                                              report, std::chrono::seconds(300));
    const std::string lines = nrtest::ReadFile(report);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("wait-focus Btn_Save\n"), std::string::npos) << lines;
    EXPECT_EQ(code, 0) << "Ctrl+Q in the editor ended the program\n" << lines;
    shots.ExpectAll();
}

// A luma plane brought down to `width` x `height` by averaging the pixels each target pixel
// covers (the centres that fall in it).
std::vector<double> BoxDown(const std::vector<double>& plane, int w, int h, int width, int height)
{
    std::vector<double> sum(size_t(width) * height, 0.0), count(size_t(width) * height, 0.0);
    for (int y = 0; y < h; ++y) {
        const int ty = std::min(height - 1, int((y + 0.5) * height / h));
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(ty) * width + std::min(width - 1, int((x + 0.5) * width / w));
            sum[at] += plane[size_t(y) * w + x];
            count[at] += 1;
        }
    }
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = count[i] > 0 ? sum[i] / count[i] : 0;
    return sum;
}

// The user's browser for the sign-in: the program opens the page with the "xdg-open" first on
// its PATH, here one that leaves the address in a file. A thread of the test fetches it once the
// sign-in window's screenshot exists (the page host must be seen before the way back closes
// it) and follows the service's answer back to the library's receiver, as a browser would.
class CFileBrowser {
public:
    CFileBrowser(const nrtest::CTempDir& dir, fs::path waitFor)
        : m_opened(dir / "opened"), m_path("PATH", (dir / "bin").string() + ":" + getenv("PATH")),
          m_waitFor(std::move(waitFor))
    {
        const std::string part = m_opened.string() + ".part";
        const fs::path opener =
            dir.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + part + "'\nmv '" + part +
                                              "' '" + m_opened.string() + "'\n");
        chmod(opener.c_str(), 0755);
        m_thread = std::thread([this] { Browse(); });
    }
    ~CFileBrowser() { Stop(); }
    // Ends the browsing (the program has ended); what it did can be read afterwards.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string Opened() const { return m_address; }
    long ReceiverStatus() const { return m_status; }

private:
    bool Await(const fs::path& file)
    {
        while (!m_stop && !fs::exists(file))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !m_stop;
    }
    void Browse()
    {
        if (!Await(m_opened) || !Await(m_waitFor))
            return;
        m_address = nrtest::ReadFile(m_opened);
        nrtest::AgentReply sent = nrtest::AgentFetch(m_address);
        if (sent.status == 302 && !sent.location.empty())
            m_status = nrtest::AgentFetch(sent.location).status;
    }

    fs::path m_opened;
    nrtest::CEnvGuard m_path;
    fs::path m_waitFor;
    std::atomic<bool> m_stop{false};
    std::string m_address; // written by the thread, read after Stop
    long m_status = 0;
    std::thread m_thread;
};

// The road goes on from Save to Share > Flickr: the sign-in in the user's browser, the upload
// dialog with the photo's preview, Share and the finished panel. The service then holds the
// edited photo.
TEST(MainRoad, EditedPhotoIsSharedToTheService)
{
    const fs::path sample = fs::path(NOCTERRA_BIN_DIR) / "Sample";
    ASSERT_TRUE(fs::exists(sample / "Night_01.jpg"))
        << "no sample burst: sample_burst makes it from mate-backgrounds";
    const CShots shots{"01_bin",        "02_lowlight", "03_editor", "04_save",   "05_saved",
                       "08_share_menu", "09_signin",   "10_upload", "11_shared", "12_after_share"};
    const fs::path pictures = FreshPicturesAndProfile();

    // Flickr is the third service; the program finds the tests' service through its settings.
    const int kService = 3;
    nrtest::CShareProvider provider(kService, "road-key", "road-secret");
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, L"Provider3", NrUtf8ToWide(provider.Base()));
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, L"AppKey3", L"road-key");
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, L"AppSecret3", L"road-secret");

    nrtest::CTempDir dir;
    CFileBrowser browser(dir, CShots::Path("09_signin"));
    const std::string script = BurstToEditor() + SaveInEditor() +
                               "click Btn_Share\n"
                               "window LumPopupMenu\n" +
                               CShots::Line("08_share_menu") +
                               "click Itm_Flickr\n"
                               "window DLG_UPLOADWEBLOGIN\n"
                               "wait-visible Ewb_Web\n" +
                               CShots::Line("09_signin") +
                               "window DLG_UPLOAD\n"
                               "wait-enabled Btn_Share\n"
                               "wait-visible Img_Upload\n" +
                               CShots::Line("10_upload") +
                               "click Btn_Share\n"
                               "wait-visible Dpl_Finished\n" +
                               CShots::Line("11_shared") +
                               "click Btn_OK\n"
                               "window RetaskaEditFrame\n" +
                               CShots::Line("12_after_share") +
                               "click Btn_Colse\n"
                               "window Vantrel Nocterra NR\n"
                               "wait-visible Pan_LowLight\n"
                               "key q ctrl\n";
    const std::string lines = RunRoad(dir, "share-road", script, 400);
    browser.Stop();
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\ndone"), std::string::npos) << lines;
    shots.ExpectAll();

    // The sign-in page went to the browser, and the way back reached the library's receiver.
    EXPECT_EQ(browser.Opened().rfind(provider.Base() + "/oauth/authorize?", 0), 0u) << browser.Opened();
    EXPECT_EQ(browser.ReceiverStatus(), 200);
    // The account is kept for the next share (enciphered in the user profile).
    const std::string profile = nrtest::ReadFile(nrtest::ProgramUserConfig());
    EXPECT_EQ(nrtest::ProfileItemValue(profile, "Valid"), "1");
    EXPECT_EQ(nrtest::ProfileItemValue(profile, "AutoLogin"), "1");
    EXPECT_EQ(profile.find(nrtest::CShareProvider::kUserId), std::string::npos)
        << "the user id is stored enciphered";

    // The service holds exactly one upload: the edited photo, brought under the service's
    // limit of 1024 on the longer side (the other side in proportion, truncated).
    const fs::path saved = SavedPhoto(pictures);
    ASSERT_FALSE(saved.empty()) << "no <photo>_NR.jpg in " << pictures;
    int savedWidth = 0, savedHeight = 0;
    const std::vector<double> savedLuma = LumaOfFile(saved, &savedWidth, &savedHeight);
    ASSERT_EQ(savedWidth, 1920);
    ASSERT_EQ(savedHeight, 1072);
    const std::vector<nrtest::CShareProvider::Photo> photos = provider.Photos();
    ASSERT_EQ(photos.size(), 1u) << provider.LastRefusal();
    // The dialog's proposal, a new album, was made around it.
    int albumsWithIt = 0;
    for (const nrtest::CShareProvider::Album& album : provider.Albums())
        if (album.photos == std::vector<std::string>{photos[0].id}) {
            ++albumsWithIt;
            EXPECT_FALSE(album.name.empty());
        }
    EXPECT_EQ(albumsWithIt, 1);
    // Kept beside the screenshots.
    const fs::path uploaded = CShots::Folder() / "shared.jpg";
    {
        std::ofstream out(uploaded, std::ios::binary | std::ios::trunc);
        out.write(photos[0].bytes.data(), std::streamsize(photos[0].bytes.size()));
    }
    int width = 0, height = 0;
    const std::vector<double> luma = LumaOfFile(uploaded, &width, &height);
    ASSERT_FALSE(luma.empty()) << "the uploaded bytes are no picture (" << photos[0].bytes.size()
                               << " bytes)";
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 1072 * 1024 / 1920);
    ASSERT_EQ(luma.size(), size_t(width) * height);
    // It is the saved photo and no shot of the burst: compared at a scale where how each side
    // was resampled no longer counts.
    auto coarse = [](const std::vector<double>& plane, int w, int h) {
        return BoxDown(plane, w, h, 256, 143);
    };
    const std::vector<double> shared = coarse(luma, width, height);
    const double toSaved = LumaPsnr(shared, coarse(savedLuma, savedWidth, savedHeight));
    EXPECT_GE(toSaved, 40.0);
    for (int i = 1; i <= 5; ++i) {
        char name[32];
        snprintf(name, sizeof name, "Night_%02d.jpg", i);
        int sw = 0, sh = 0;
        const std::vector<double> shot = LumaOfFile(sample / name, &sw, &sh);
        ASSERT_FALSE(shot.empty()) << name;
        const double toShot = LumaPsnr(shared, coarse(shot, sw, sh));
        EXPECT_GT(toSaved, toShot + 1.0) << name;
        printf("shared photo: %.2f dB to the saved merge, %.2f dB to %s\n", toSaved, toShot, name);
    }
}

} // namespace
