// The photo-edit plug-in's test host, for this and the later photo-edit tests: the real plug-in
// host CPluginsMgr around the shell's test doubles, grown by the test's UI application, a real
// main window (the owner of the edit window and the source of the monitor size), the real
// message box over it and the real profile service over files in the test's home. The
// plug-in is loaded from the test program's folder (the test build with fake session parts)
// or from the program folder of the build (the deliverable).
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_test_doubles.h"
#include "plugin/gv_image2.h"
#include "plugin_host/plugins_mgr.h"
#include "retaska_test_hooks.h"
#include "shell/profile_help.h"
#include "test_windows.h"
#include "window/message_box.h"
#include "window_test_helpers.h"

namespace retaskatest {

// The host interface of the test host.
class CRetaskaTestFramework : public CFakeAppFramework {
public:
    HRESULT GetMainWindow(PubLumora::Window** window) override;
    HRESULT GetProfile(IAPPProfile** profile) override;
    // Recorded as the double does, then shown by `showBox` when set (else the recorded answer).
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption, int buttons,
                   int icon, int defaultButton) override;

    PubLumora::Window* m_pMainWindow = nullptr; // not referenced; null: no main window
    CGVAutoPtr<CProfileHelp> m_pProfileHelp;
    std::function<int(const wchar_t* text, const wchar_t* caption, int buttons, int icon, int defaultButton)>
        m_showBox;
};

// ImageMagick's root-mean-square difference of two picture files, as a fraction of full scale;
// -1 when it cannot be read.
inline double PictureDifference(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::string command = "compare -metric RMSE '" + a.string() + "' '" + b.string() + "' null: 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    size_t open = out.find('(');
    return open == std::string::npos ? -1.0 : atof(out.c_str() + open + 1);
}

// The first file of that name below the test's home (where the save dialog writes), or empty.
inline std::filesystem::path FindBelowHome(const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             getenv("HOME"), std::filesystem::directory_options::skip_permission_denied))
        if (entry.path().filename() == name)
            return entry.path();
    return {};
}

class RetaskaHostTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the plug-in of type 2 through the host: the test build unless `deliverable`.
    IAPPPluginBase* LoadPlugin(bool deliverable = false);
    // Loads the test build with the real edit window (and, with `realEngine`, the library's
    // engine) and makes the snapshot folder; the tear-down switches both off again.
    void LoadWithRealWindow(bool realEngine = false);
    // The test build's control block (after LoadPlugin), reset to its defaults.
    RetaskaTestControl* Control() { return m_pControl; }
    // Runs the modal session of the host on an image: RunPlugin (2, image).
    HRESULT RunEdit(IUnknown* image) { return m_plugins.RunPlugin(PLUGIN_TYPE_RETASKA, image); }
    // The photo bin the host hands over: photos by path (empty: an empty set; null bin when
    // `none`).
    void SetBin(const std::vector<std::wstring>& paths, bool none = false);
    // A 24-bit DIB image of w x h with a pattern; type 2 holds JPEG bytes of such a picture.
    // Ramps by default; `colour` (0xRRGGBB of a pixel, its row counted from the top) paints
    // another picture.
    static CGVAutoPtr<IGVImage2> MakeDibImage(LONG width, LONG height,
                                              const std::function<uint32_t(LONG x, LONG row)>& colour = {});
    static CGVAutoPtr<IGVImage2> MakeImage(LONG type, LONG width, LONG height, const BYTE* data, DWORD size);
    // The plug-in's assist window, when one exists.
    static HWND FindPluginAssistWindow();
    // Answers the next real message box with Enter once it shows.
    void AnswerBoxWithEnter();
    // Clicks Save in the save dialog once it shows (posted from the session's loop, so that it
    // runs inside the dialog's own loop); `saved` tells whether the click went through.
    void SaveWhenDialogShows(bool* saved)
    {
        ClickWhenSaveDialogShows("Btn_Save", [saved](bool clicked) { *saved = clicked; });
    }
    // Clicks `button` of the save dialog once it shows, as SaveWhenDialogShows does; `done`
    // hears whether the click went through (nothing when the dialog never shows).
    void ClickWhenSaveDialogShows(const char* button, std::function<void(bool clicked)> done, int tries = 0)
    {
        m_actions.Post([this, button, done, tries] {
            PubLumora::Window* dialog = m_driver.FindWindow(L"PhotoSaveDlg");
            if (!dialog || !IsWindowVisible(dialog->GetHandle())) {
                if (tries < 1000)
                    ClickWhenSaveDialogShows(button, done, tries + 1);
                return;
            }
            m_driver.Pump();
            done(m_driver.Click(dialog, button));
        });
    }
    // The window drawn to RETASKA_TEST_OUTPUT_DIR/`file`; the path.
    std::string Snapshot(PubLumora::Window* window, const char* file)
    {
        // Appended, not added up: g++ 12 at -O1 takes the sum's inlined copy for an overflow.
        std::string path = RETASKA_TEST_OUTPUT_DIR;
        path.append("/").append(file);
        EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();
        return path;
    }
    // Share and the menu's row `service`, as the pointer chooses them; false when no menu showed.
    bool ShareTo(PubLumora::Window* window, const char* service)
    {
        EXPECT_TRUE(m_driver.Click(window, "Btn_Share")) << m_driver.LastError();
        PubLumora::Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        EXPECT_NE(popup, nullptr) << "the share menu shows";
        if (!popup)
            return false;
        EXPECT_TRUE(m_driver.Click(popup, service)) << m_driver.LastError();
        m_driver.Pump();
        return true;
    }
    // From the session's loop: the real edit window once it shows (pumped once more so that its
    // first layout is done), or null with the driver's reason.
    PubLumora::Window* AwaitEditWindow()
    {
        PubLumora::Window* window = nullptr;
        bool shown = m_driver.PumpUntil([&] {
            window = m_driver.FindWindow(L"RetaskaEditFrame");
            return window && IsWindowVisible(window->GetHandle());
        });
        if (!shown)
            return nullptr;
        m_driver.Pump();
        return window;
    }

    CGVAutoPtr<CRetaskaTestFramework> m_host;
    CPluginsMgr m_plugins;
    CFakeHostFrame m_frame;
    CFakePhotoBrowser m_browser;
    shelltest::CTestWindow* m_mainWindow = nullptr;
    RetaskaTestControl* m_pControl = nullptr;
    bool m_answerBoxWithEnter = false;
    std::filesystem::path m_photo;
};

// FNV-1a of a byte run, as the test build hashes the display copy.
uint64_t Fnv(const BYTE* bytes, size_t size);

} // namespace retaskatest
