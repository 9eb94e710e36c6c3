// The UI test hook's scripts: parsing errors by line, a script that clicks, types, waits and
// snapshots a window, a wait that times out with the element trees in the report, and the
// hook library itself loaded as the program loads it.
#include <dlfcn.h>

#include <filesystem>

#include "lumora/script_runner.h"
#include "lumora_fixture.h"
#include "testing/env_guard.h"

namespace lumtest {
namespace {

class ScriptTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<StackPanel Name="root">
            <Button Name="Btn_Go" Text="Go" Height="24"/>
            <Text Name="Txt_State" Text="idle"/>
            <Edit Name="Edt_Name" Height="20"/>
          </StackPanel>)"));
        ASSERT_TRUE(m_root);
        Find(m_root.Get(), "Btn_Go")->AddHandler(LUM_EVT_CLICK, this, &ScriptTest::OnGo);
        m_window = Show(m_root.Get(), 200, 120);
        SetWindowTextW(m_window->GetHandle(), L"Script window");
    }
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
    }
    // The button changes the text only after 300 ms, so that the script has to wait.
    int OnGo(Element*, EventArgs*)
    {
        SetTimer(m_window->GetHandle(), 77, 300, &ScriptTest::OnTimer);
        s_self = this;
        return 0;
    }
    static void CALLBACK OnTimer(HWND hwnd, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(hwnd, id);
        s_self->Find(s_self->m_root.Get(), "Txt_State")->SetText(L"done now");
    }
    // Steps the runner the way the hook's timer does, moving the virtual clock between steps.
    bool RunToEnd(CLumScriptRunner& runner)
    {
        for (int i = 0; i < 2000 && runner.Step(); ++i)
            m_driver.Advance(20);
        return runner.Finished();
    }
    static inline ScriptTest* s_self = nullptr;
    Ref<Element> m_root;
    Window* m_window = nullptr;
};

TEST_F(ScriptTest, BadScriptsAreRefusedWithTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"window X\n\nfly away", "line 3: unknown command \"fly\""},
        {"# comment\nclick", "line 2: \"click\" needs an argument"},
        {"key NoSuchKey", "line 1: unknown key \"NoSuchKey\""},
        {"timeout -5", "line 1: a timeout is a positive number of ms"},
    };
    for (const auto& [text, reason] : cases) {
        CLumScriptRunner runner;
        std::string error;
        EXPECT_FALSE(runner.Load(text, &error)) << text;
        EXPECT_EQ(reason, error) << text;
    }
}

TEST_F(ScriptTest, AScriptDrivesTheWindowAndWaitsOnTheClock)
{
    std::string png = (m_dir / "script.png").string();
    CLumScriptRunner runner;
    std::string error;
    ASSERT_TRUE(runner.Load("window Script window\n"
                            "click Btn_Go\n"
                            "wait-text Txt_State done now\n"
                            "click Edt_Name\n"
                            "type night one\n"
                            "key Back\n"
                            "wait-visible Edt_Name\n"
                            "snapshot " + png + "\n",
                            &error))
        << error;
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed()) << runner.Report().back();
    ASSERT_EQ(9u, runner.Report().size());
    EXPECT_EQ("ok 3: wait-text Txt_State done now", runner.Report()[2]);
    EXPECT_EQ("done", runner.Report().back());
    EXPECT_STREQ(L"night on", Find(m_root.Get(), "Edt_Name")->GetText());
    EXPECT_TRUE(std::filesystem::file_size(png) > 100);
}

TEST_F(ScriptTest, AWaitThatNeverEndsFailsWithTheTrees)
{
    CLumScriptRunner runner;
    ASSERT_TRUE(runner.Load("timeout 500\nwindow Script window\nwait-text Txt_State never\nclick Btn_Go\n", nullptr));
    ASSERT_TRUE(RunToEnd(runner));
    ASSERT_TRUE(runner.Failed());
    const auto& r = runner.Report();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ(0u, r[2].find("FAIL 3: \"wait-text Txt_State never\" did not happen within 500 ms"));
    EXPECT_NE(r[2].find("Text \"Txt_State\""), std::string::npos) << r[2];
    EXPECT_EQ("failed", r[3]);

    CLumScriptRunner noWindow;
    ASSERT_TRUE(noWindow.Load("click Btn_Go\n", nullptr));
    EXPECT_FALSE(noWindow.Step());
    EXPECT_EQ(0u, noWindow.Report()[0].find("FAIL 1: no current window"));
}

TEST_F(ScriptTest, TheHookLibraryRunsTheScriptNamedByTheEnvironment)
{
    m_dir.WriteFile("hook.txt", "window LumTestWindow\nclick Btn_Go\nwait-text Txt_State done now\n");
    std::string report = (m_dir / "report.txt").string();
    nrtest::CEnvGuard script("LUMAUTOTEST_SCRIPT", (m_dir / "hook.txt").string().c_str());
    nrtest::CEnvGuard out("LUMAUTOTEST_REPORT", report.c_str());
    void* lib = dlopen(LUMAUTOTEST_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    auto init = reinterpret_cast<void (*)()>(dlsym(lib, "Zel0InitTestZelWin"));
    auto uninit = reinterpret_cast<void (*)()>(dlsym(lib, "Zel0UninitTestZelWin"));
    ASSERT_TRUE(init && uninit);
    init();
    EXPECT_TRUE(m_driver.PumpUntil([&] { return nrtest::ReadFile(report).find("done") != std::string::npos; }))
        << nrtest::ReadFile(report);
    EXPECT_EQ("ok 1: window LumTestWindow\nok 2: click Btn_Go\nok 3: wait-text Txt_State done now\ndone\n",
              nrtest::ReadFile(report));
    uninit();
    dlclose(lib);
}

}  // namespace
}  // namespace lumtest
