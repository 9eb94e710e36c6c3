// The main window's side of the update check and the guides, run through CreateMainWnd and its
// loop: a verified package in the update folder is offered and its installer (a test script)
// runs on OK; a planted package is deleted, never offered, and the manual check answers at
// once; the first guide shows on a first start and a key hides it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "dialogs/ui_guides.h"
#include "host_test_doubles.h"
#include "lumora/test_driver.h"
#include "mainframe/main_wnd_mgr.h"
#include "testing/temp_dir.h"
#include "update/update_package.h"
#include "win/desktop.h"
#include "win/registry.h"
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
    IAPPFramework* m_framework = nullptr;
    std::wstring m_keptAside;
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
        m_owner.m_framework = m_app;
        m_window = new CUpdateMainWnd(&m_owner, NrUtf8ToWide(m_dir.Path().string()));
        m_app->m_application = [this] { return m_window ? m_window->GetApplication() : nullptr; };
    }
    void TearDown() override
    {
        SetFeed(L"");
        m_window = nullptr;
        fs::remove_all(m_updateFolder);
        NrSetProgramVersionInfo(L"", L"");
        NrUseRealClock();
    }
    // The machine setting naming the update feed; empty removes it.
    static void SetFeed(const std::wstring& feed)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (feed.empty())
            RegDeleteValueW(key, L"UpdateFeed");
        else
            RegSetValueExW(key, L"UpdateFeed", 0, REG_SZ, reinterpret_cast<const BYTE*>(feed.c_str()),
                           static_cast<DWORD>((feed.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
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

    nrtest::CTempDir m_dir;
    fs::path m_updateFolder;
    fs::path m_marker;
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

TEST_F(MainWndUpdateTest, PlantedPackageIsNeverOfferedAndTheManualCheckAnswersAtOnce)
{
    SetFeed(NrUtf8ToWide((m_dir / "feed.json").string()));
    fs::path planted = PlacePackage(false);
    m_app->m_boxAnswer = 0;
    Run([&](CUpdateMainWnd* w) {
        EXPECT_EQ(w->CheckUpdate(0), 1);
        w->CloseMain();
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>({kNoUpdate}));
    EXPECT_EQ(m_app->m_boxes[0].icon, 3);
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(m_marker));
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
    m_app->m_onBox = [&] { shownAtBox = m_window->GetNativeWindow() && m_window->GetNativeWindow()->IsShown(); };
    Run([&](CUpdateMainWnd* w) {
        w->CloseMain();
    });
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    const auto& box = m_app->m_boxes[0];
    EXPECT_EQ(box.text, std::wstring(L"Your settings file was damaged, so Nocterra NR has started with its default "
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
