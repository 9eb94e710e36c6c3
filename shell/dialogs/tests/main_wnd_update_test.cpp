// The main window's side of the update check and the guides, run through CreateMainWnd and its
// loop: a verified package in the update folder is offered and its installer (a test script)
// runs on OK; a planted package is deleted and never offered; the check the user asks for says
// what it found once it has found it (a feed on 127.0.0.1), the one at start says nothing; the
// first guide shows on a first start and a key hides it; settings that cannot be saved are
// said once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/gv_xml_profile.h"
#include "dialogs/shortcut_dlg.h"
#include "dialogs/ui_guides.h"
#include "host_test_doubles.h"
#include "lumora/test_driver.h"
#include "mainframe/main_wnd_mgr.h"
#include "shell/assist_wnd.h"
#include "testing/loopback_server.h"
#include "testing/machine_setting.h"
#include "testing/temp_dir.h"
#include "update/check_update.h"
#include "update/update_package.h"
#include "win/desktop.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT WM_APP_TEST_STEPS = WM_APP + 78;

class CFakeOwner : public IMainWndOwner {
public:
    IAPPFramework* GetFramework() override { return m_framework; }
    CPluginsMgr* GetPluginsMgr() override { return nullptr; }
    void SetAppExiting() override {}
    HRESULT ExitInstance() override { return S_OK; }
    HWND GetAssistWindowHandle() override { return nullptr; }
    bool OpenWebPage(const wchar_t*) override { return true; }
    CZelStringW TakeKeptAsideProfile() override
    {
        CZelStringW kept(m_keptAside.c_str());
        m_keptAside.clear();
        return kept;
    }
    int TakeSettingsWriteFailure(CZelStringW* path) override
    {
        int failure = m_writeFailure;
        m_writeFailure = 0;
        if (path)
            *path = m_writeFailurePath.c_str();
        return failure;
    }
    CZelStringW TakeTooLongProgramFolder() override
    {
        CZelStringW folder(m_tooLongFolder.c_str());
        m_tooLongFolder.clear();
        return folder;
    }
    IAPPFramework* m_framework = nullptr;
    std::wstring m_keptAside;
    std::wstring m_tooLongFolder;
    int m_writeFailure = 0;
    std::wstring m_writeFailurePath;
};

class CUpdateMainWnd : public CMainWndMgr {
public:
    CUpdateMainWnd(IMainWndOwner* owner, std::wstring folder)
        : CMainWndMgr(owner), m_folder(std::move(folder))
    {
    }
    using CMainWndMgr::CheckUpdate;
    using CMainWndMgr::GetUIGuider;
    using CMainWndMgr::OnUpdateTimer;
    std::function<void(CUpdateMainWnd*)> m_steps;

protected:
    void OnUIApplicationCreated(PubLumora::Application* application) override
    {
        application->SetProgramFolder(m_folder);
    }
    void OnInitWindow() override
    {
        CMainWndMgr::OnInitWindow();
        PostMessageW(GetHandle(), WM_APP_TEST_STEPS, 0, 0);
    }
    LRESULT OnWindowMessage(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                            BOOL* handled) override
    {
        if (message != WM_APP_TEST_STEPS)
            return CMainWndMgr::OnWindowMessage(window, message, wParam, lParam, handled);
        CGVAutoPtr<CMainWndMgr> keep(this);
        if (m_steps)
            m_steps(this);
        *handled = TRUE;
        return 0;
    }

private:
    std::wstring m_folder;
};

class MainWndUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(NOCTERRA_UI_RESOURCES, m_dir / "UI", fs::copy_options::recursive);
        NrSetVirtualClock(1000);
        NrSetProgramVersionInfo(L"NocterraNR", L"1.0.0.0");
        CUIGuiderMgr::ResetGuideFlags();
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_updateFolder = fs::path(NrWideToUtf8(temp)) / "NocterraNRUpdate1.0.0.0";
        fs::remove_all(m_updateFolder);
        m_marker = m_dir / "installer-ran.txt";
        m_app = new CFakeAppFramework();
        m_app->m_profile = new CFakeProfile();
        m_app->m_hasParsers = true;
        // The UI thread's event service, where the update thread's answers come back.
        m_events = new CAppAssistWnd(GetCurrentZelThreadID(), nullptr, AppAssistWndKind::Plugin());
        m_events->CreateAssistWindow(nullptr);
        m_app->m_events = m_events;
        m_owner.m_framework = m_app;
        m_window = new CUpdateMainWnd(&m_owner, NrUtf8ToWide(m_dir.Path().string()));
        m_app->m_application = [this] { return m_window ? m_window->GetApplication() : nullptr; };
    }
    void TearDown() override
    {
        SetFeed(L"");
        m_window = nullptr;
        m_events->DestroyAssistWindow();
        fs::remove_all(m_updateFolder);
        NrSetProgramVersionInfo(L"", L"");
        NrUseRealClock();
    }
    // The machine setting naming the update feed; empty removes it.
    static void SetFeed(const std::wstring& feed)
    {
        nrtest::SetMachineText(nrtest::kProgramSettingsKey, L"UpdateFeed", feed);
    }
    // The package as a finished check leaves it: private folder, program mode, digest record.
    fs::path PlacePackage(bool withRecord)
    {
        EXPECT_TRUE(EnsurePrivateFolder(NrUtf8ToWide(m_updateFolder.string()).c_str()));
        fs::path package = m_updateFolder / "setup.exe";
        std::ofstream(package) << "#!/bin/sh\necho \"$0\" > '" << m_marker.string() << "'\n";
        fs::permissions(package, fs::perms::owner_all);
        if (withRecord) {
            std::wstring path = NrUtf8ToWide(package.string());
            EXPECT_TRUE(WritePackageDigest(path.c_str(), ComputeFileSha256(path.c_str())));
        }
        return package;
    }
    int Run(std::function<void(CUpdateMainWnd*)> steps)
    {
        m_window->m_steps = std::move(steps);
        return m_window->CreateMainWnd(nullptr, SW_SHOWNORMAL);
    }
    std::vector<std::wstring> BoxTexts() const
    {
        std::vector<std::wstring> texts;
        for (const auto& box : m_app->m_boxes)
            texts.push_back(box.text);
        return texts;
    }

    // Pumps the UI thread's queue until the condition holds. The bound only ends a run that
    // failed: the answers come from the update thread, on real time.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            m_driver.Pump();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // A feed of one entry of `version`, the package at /dl/setup with `digest` (that of the
    // served script when empty).
    void ServeFeed(nrtest::CLoopbackServer& server, const std::string& version, std::string digest = "")
    {
        const std::string script = "#!/bin/sh\necho \"$0\" > '" + m_marker.string() + "'\n";
        if (digest.empty()) {
            fs::path copy = m_dir.WriteFile("expected", script);
            digest = NrWideToUtf8(
                static_cast<const wchar_t*>(ComputeFileSha256(NrUtf8ToWide(copy.string()).c_str())));
        }
        server.Serve("/dl/setup", script);
        server.Serve("/feed.json", "{\"updates\":[{\"product\":238010,\"version\":\"" + version +
                                       "\",\"url\":\"" + server.Url("/dl/setup") + "\",\"sha256\":\"" +
                                       digest + "\"}]}");
    }

    nrtest::CTempDir m_dir;
    fs::path m_updateFolder;
    fs::path m_marker;
    CGVAutoPtr<CAppAssistWnd> m_events;
    CGVAutoPtr<CFakeAppFramework> m_app;
    CFakeOwner m_owner;
    CGVAutoPtr<CUpdateMainWnd> m_window;
    PubLumora::CLumTestDriver m_driver;
};

const wchar_t kReady[] = L"A new version of Nocterra NR has been downloaded. Install it now?";
const wchar_t kNoUpdate[] = L"You already have the latest version of Nocterra NR.";
const wchar_t kNoSource[] = L"No update source is configured, so Nocterra NR cannot check for updates.";

} // namespace

TEST_F(MainWndUpdateTest, VerifiedPackageIsOfferedAndItsInstallerRunsOnOk)
{
    fs::path package = PlacePackage(true);
    m_app->m_boxAnswer = 0; // OK
    EXPECT_EQ(Run([&](CUpdateMainWnd* w) {
                  EXPECT_EQ(w->CheckUpdate(1), 1);
                  w->CloseMain();
              }),
              1);
    ASSERT_FALSE(m_app->m_boxes.empty());
    EXPECT_EQ(m_app->m_boxes[0].text, kReady);
    EXPECT_EQ(m_app->m_boxes[0].buttons, 3);
    EXPECT_EQ(m_app->m_boxes[0].icon, 1);
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
    EXPECT_EQ(nrtest::ReadFile(m_marker), package.string() + "\n");
}

TEST_F(MainWndUpdateTest, CancelLeavesThePackageForTheNextStart)
{
    fs::path package = PlacePackage(true);
    m_app->m_boxAnswer = 1; // Cancel
    Run([&](CUpdateMainWnd* w) {
        w->CheckUpdate(1);
        w->CloseMain();
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>({kReady}));
    EXPECT_TRUE(fs::exists(package));
    EXPECT_FALSE(fs::exists(m_marker));
}

TEST_F(MainWndUpdateTest, PlantedPackageIsNeverOfferedAndTheManualCheckRunsInstead)
{
    nrtest::CLoopbackServer server;
    ServeFeed(server, "1.0.0.0");
    SetFeed(NrUtf8ToWide(server.Url("/feed.json")));
    fs::path planted = PlacePackage(false);
    m_app->m_boxAnswer = 0;
    Run([&](CUpdateMainWnd* w) {
        EXPECT_EQ(w->CheckUpdate(0), 1);
        EXPECT_FALSE(fs::exists(planted));
        EXPECT_TRUE(PumpUntil([&] { return !m_app->m_boxes.empty(); }));
        w->CloseMain();
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>({kNoUpdate}));
    EXPECT_EQ(m_app->m_boxes[0].icon, 3);
    EXPECT_FALSE(fs::exists(m_marker));
}

// The check the user asks for answers only once it has its answer, and says which of the
// three it was: up to date, a new version on its way, or no check possible and why. Until then
// the program runs on: the answer comes through the UI thread's loop.
TEST_F(MainWndUpdateTest, TheManualCheckSaysWhatItFoundOnceItHasFoundIt)
{
    const std::wstring kFailed = L"Nocterra NR could not check for updates. ";
    const std::wstring kNoConnection =
        kFailed + L"The update feed could not be reached. Check your network connection and try again.";
    const std::wstring kNotUnderstood = kFailed + L"The update server's answer was not understood.";
    const std::wstring kAvailable =
        L"A new version of Nocterra NR is available (1.1.0.0). It is being downloaded; "
        L"you will be asked to install it once it is ready.";
    nrtest::CLoopbackServer server(50);
    server.Serve("/garbage.json", "<html><body>Welcome</body></html>");
    const struct {
        const char* why;
        std::string feed; // "" serves a feed of `version`
        std::string version;
        std::vector<std::wstring> boxes;
        int icon;
    } cases[] = {
        {"closed port",
         "http://127.0.0.1:" + std::to_string(nrtest::ClosedLoopbackPort()) + "/feed.json",
         "",
         {kNoConnection},
         2},
        {"garbage answer", server.Url("/garbage.json"), "", {kNotUnderstood}, 2},
        {"up to date", "", "1.0.0.0", {kNoUpdate}, 3},
        // Offered, then downloaded, checked and offered for installing (Cancel keeps it).
        {"newer version", "", "1.1.0.0", {kAvailable, kReady}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(m_updateFolder);
        if (c.feed.empty())
            ServeFeed(server, c.version);
        SetFeed(NrUtf8ToWide(c.feed.empty() ? server.Url("/feed.json") : c.feed));
        m_app->m_boxes.clear();
        m_app->m_boxAnswer = 1;
        m_window = new CUpdateMainWnd(&m_owner, NrUtf8ToWide(m_dir.Path().string()));
        size_t boxesRightAfter = 99;
        Run([&](CUpdateMainWnd* w) {
            EXPECT_EQ(w->CheckUpdate(0), 1);
            boxesRightAfter = m_app->m_boxes.size();
            EXPECT_EQ(w->CheckUpdate(0), 1) << "asked again while waiting: one answer";
            EXPECT_TRUE(PumpUntil([&] { return m_app->m_boxes.size() >= c.boxes.size(); }));
            w->CloseMain();
        });
        EXPECT_EQ(boxesRightAfter, 0u) << "nothing is said before the check has answered";
        EXPECT_EQ(BoxTexts(), c.boxes);
        if (!m_app->m_boxes.empty()) {
            EXPECT_EQ(m_app->m_boxes[0].icon, c.icon);
        }
    }
}

// A package that does not match the digest its feed gave is deleted, and the user who was
// told it was coming is told that it is not.
TEST_F(MainWndUpdateTest, APromisedPackageThatFailsItsCheckIsSaid)
{
    nrtest::CLoopbackServer server;
    ServeFeed(server, "1.1.0.0", std::string(64, 'e'));
    SetFeed(NrUtf8ToWide(server.Url("/feed.json")));
    m_app->m_boxAnswer = 0;
    Run([&](CUpdateMainWnd* w) {
        EXPECT_EQ(w->CheckUpdate(0), 1);
        EXPECT_TRUE(PumpUntil([&] { return m_app->m_boxes.size() >= 2; }));
        w->CloseMain();
    });
    ASSERT_EQ(m_app->m_boxes.size(), 2u);
    EXPECT_EQ(
        m_app->m_boxes[1].text,
        L"The new version of Nocterra NR could not be downloaded. Please check for updates again later.");
    CZelStringW offered;
    EXPECT_EQ(HasDownloadedPackage(&offered), 0);
    EXPECT_FALSE(fs::exists(m_marker));
}

// The check at start says nothing, whatever it finds: here a feed it cannot reach.
TEST_F(MainWndUpdateTest, TheCheckAtStartStaysSilent)
{
    SetFeed(NrUtf8ToWide("http://127.0.0.1:" + std::to_string(nrtest::ClosedLoopbackPort()) + "/feed.json"));
    struct CAnswers {
        std::vector<UINT> seen;
        LONG OnAnswer(UINT answer, LONG, Galvane3::IGVEventParam*)
        {
            seen.push_back(answer);
            return 0;
        }
    } answers;
    CGVAutoPtr<Galvane3::CGVEvetnHandler> observer(
        new Galvane3::CGVEvetnHandler(&answers, &CAnswers::OnAnswer, EVT_UPDATE_CHECK_ANSWER));
    m_events->RegisterObserver(observer);
    Run([&](CUpdateMainWnd* w) {
        EXPECT_EQ(w->CheckUpdate(1), 1);
        EXPECT_TRUE(PumpUntil([&] { return !answers.seen.empty(); }));
        w->CloseMain();
    });
    m_events->UnregisterObserver(observer);
    EXPECT_EQ(answers.seen, std::vector<UINT>({UPDATE_ANSWER_NO_CONNECTION}));
    EXPECT_TRUE(m_app->m_boxes.empty());
}

TEST_F(MainWndUpdateTest, WithoutAFeedTheManualCheckSaysSoAndTheStartCheckStaysQuiet)
{
    // Blank counts as none. The start check neither runs nor warns about the network, whatever
    // the machine's network; the manual one says that there is no source, not "latest".
    SetFeed(L"  ");
    Run([&](CUpdateMainWnd* w) {
        int handled = 0;
        w->OnUpdateTimer(1, &handled);
        EXPECT_TRUE(m_app->m_boxes.empty());
        EXPECT_EQ(w->CheckUpdate(0), 0);
        w->CloseMain();
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>({kNoSource}));
    EXPECT_EQ(m_app->m_boxes[0].icon, 2);
}

TEST_F(MainWndUpdateTest, FirstStartShowsTheGuideAndAKeyHidesIt)
{
    int before = -1, after = -1;
    Run([&](CUpdateMainWnd* w) {
        ASSERT_NE(w->GetUIGuider(), nullptr);
        before = w->GetUIGuider()->GetGuideOnScreen();
        EXPECT_TRUE(m_driver.Key(w->GetNativeWindow(), VK_TAB)) << m_driver.LastError();
        after = w->GetUIGuider()->GetGuideOnScreen();
        w->CloseMain();
    });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    auto it = m_app->m_profile->m_user.find({L"AppUIGuider", L"1"});
    ASSERT_NE(it, m_app->m_profile->m_user.end());
    EXPECT_EQ(it->second, L"0");
}

// A user profile kept aside as damaged at start is said once, in a warning box over the shown
// window that names the kept file; a start without one says nothing.
TEST_F(MainWndUpdateTest, AKeptAsideProfileIsSaidOnceOverTheShownWindow)
{
    const std::wstring kept = NrUtf8ToWide((m_dir / "UserConfig.xml.damaged-20261217-190000").string());
    m_owner.m_keptAside = kept;
    bool shownAtBox = false;
    m_app->m_onBox = [&] {
        shownAtBox = m_window->GetNativeWindow() && m_window->GetNativeWindow()->IsShown();
    };
    Run([&](CUpdateMainWnd* w) { w->CloseMain(); });
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    const auto& box = m_app->m_boxes[0];
    EXPECT_EQ(box.text,
              std::wstring(L"Your settings file was damaged, so Nocterra NR has started with its default "
                           L"settings. The damaged file is kept as:\n") +
                  kept);
    EXPECT_EQ(box.caption, L"Nocterra NR");
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.icon, 2);
    EXPECT_TRUE(shownAtBox) << "after the main window shows";

    m_app->m_boxes.clear();
    m_window = new CUpdateMainWnd(&m_owner, NrUtf8ToWide(m_dir.Path().string()));
    Run([&](CUpdateMainWnd* w) { w->CloseMain(); });
    EXPECT_TRUE(m_app->m_boxes.empty());
}

// A failure that comes while a dialog holds the main window disabled (as a plug-in's save or
// sign-in dialog does) is said over that dialog: the box went over the main window, behind the
// dialog, which kept its keys and could be brought over the box.
TEST_F(MainWndUpdateTest, ASettingsFailureWhileADialogIsOpenIsSaidOverThatDialog)
{
    HWND boxOver = nullptr, dialog = nullptr, main = nullptr;
    BOOL dialogEnabled = FALSE;
    m_app->m_onBox = [&] {
        PubLumora::Element* owner = m_app->m_boxes.back().owner;
        boxOver = owner && owner->GetWindow() ? owner->GetWindow()->GetHandle() : nullptr;
        dialog = GetActiveWindow();
        dialogEnabled = IsWindowEnabled(dialog);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
    Run([&](CUpdateMainWnd* w) {
        m_driver.Pump();
        main = w->GetNativeWindow()->GetHandle();
        m_owner.m_writeFailure = Galvane3::GV_PROFILE_WRITE_DISK_FULL;
        // Handled while the dialog's own loop runs.
        m_events->PostEvent(EVT_SETTINGS_NOT_SAVED, 0, 0, nullptr);
        // A dialog of the window layer over the main window, as the host's and the plug-ins'
        // dialogs are.
        CGVAutoPtr<CShortCutDlg> over(new CShortCutDlg(m_app));
        ASSERT_TRUE(over->Create(w->GetNativeWindow(), WS_POPUP | WS_CLIPCHILDREN, L"\\UI\\Dlg_ShortCut.xml",
                                 L"ShortCutDlg", w->GetApplication(), w->GetResourceSet()->GetDictionary(), 0,
                                 0, SHORTCUT_DLG_WIDTH, SHORTCUT_DLG_HEIGHT));
        over->CMyLumDlg::DoModal(1);
        w->CloseMain();
    });
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    EXPECT_NE(dialog, main);
    EXPECT_TRUE(dialogEnabled) << "the window the user is in";
    EXPECT_EQ(boxOver, dialog);
}

// Settings that cannot be saved are said in a warning box over the shown window: a failure
// found at start once the window shows, one that comes later when it comes, each once.
TEST_F(MainWndUpdateTest, SettingsThatCannotBeSavedAreSaidOverTheShownWindow)
{
    const std::wstring kCannotSave =
        L"Nocterra NR cannot save its settings, so the settings you change now will be "
        L"lost when it closes.\n";
    m_owner.m_writeFailure = Galvane3::GV_PROFILE_WRITE_DISK_FULL;
    m_owner.m_writeFailurePath = L"/home/u/.local/share/Vantrel/NocterraNR/1.0.0/UserConfig.xml";
    bool shownAtBox = false;
    m_app->m_onBox = [&] {
        shownAtBox = m_window->GetNativeWindow() && m_window->GetNativeWindow()->IsShown();
    };
    Run([&](CUpdateMainWnd* w) {
        EXPECT_TRUE(PumpUntil([&] { return m_app->m_boxes.size() == 1; }));
        // Later saves that fail: the profile hands the failure out once, and so it is said once.
        for (int i = 0; i < 3; ++i)
            m_events->PostEvent(EVT_SETTINGS_NOT_SAVED, 0, 0, nullptr);
        m_driver.Pump();
        w->CloseMain();
    });
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    EXPECT_EQ(m_app->m_boxes[0].text, kCannotSave + L"The disk is full:\n" + m_owner.m_writeFailurePath);
    EXPECT_EQ(m_app->m_boxes[0].icon, 2);
    EXPECT_TRUE(shownAtBox);

    // A start that could save; a save fails while the window shows.
    m_app->m_boxes.clear();
    m_window = new CUpdateMainWnd(&m_owner, NrUtf8ToWide(m_dir.Path().string()));
    Run([&](CUpdateMainWnd* w) {
        m_driver.Pump();
        EXPECT_TRUE(m_app->m_boxes.empty());
        m_owner.m_writeFailure = Galvane3::GV_PROFILE_WRITE_REFUSED;
        m_events->PostEvent(EVT_SETTINGS_NOT_SAVED, 0, 0, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return m_app->m_boxes.size() == 1; }));
        w->CloseMain();
    });
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    EXPECT_EQ(m_app->m_boxes[0].text,
              kCannotSave + L"The disk or the folder does not allow writing:\n" + m_owner.m_writeFailurePath);
}
