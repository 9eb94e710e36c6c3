// The UI test hook's scripts: parsing errors by line, a script that clicks, types, waits and
// snapshots a window, a wait that times out with the element trees in the report, texts cut by
// their boxes, and the hook library itself loaded as the program loads it.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "lumora/render.h"
#include "lumora/script_runner.h"
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"
#include "autotest_hook.h"
#include "lumora_fixture.h"
#include "test_pictures.h"
#include "testing/env_guard.h"

namespace lumtest {
namespace {

struct CClickCounterProbe {
    int clicks = 0;
    int On(Element*, EventArgs*)
    {
        ++clicks;
        return 0;
    }
};

// The fixture's window stacks a 24-high button, a text and an edit box from the top, and tests
// compute boxes from that order. Its title is "Script window" while its class is LumTestWindow, so
// scripts can name it by either.
class ScriptTest : public LumoraTest {
protected:
    void SetUp() override
    {
        // The base is set up first, since Load and Show below are its services. A failed
        // ASSERT_TRUE here is fatal, and googletest then skips the test body, so tests may use
        // m_root without checking it.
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
        // The reference to the tree is dropped while the base fixture is still up, the reverse of
        // the order in SetUp.
        m_root.Reset();
        LumoraTest::TearDown();
    }
    // The button changes the text only after 300 ms, so that the script has to wait.
    int OnGo(Element*, EventArgs*)
    {
        // The timer procedure has no argument for an object, so s_self carries the fixture to it.
        // Setting s_self after SetTimer is enough, because the procedure runs from a later move of
        // the clock and not from within this call.
        SetTimer(m_window->GetHandle(), 77, 300, &ScriptTest::OnTimer);
        s_self = this;
        return 0;
    }
    static void CALLBACK OnTimer(HWND hwnd, UINT, UINT_PTR id, DWORD)
    {
        // Windows timers repeat until killed. Without this the text would be set again every 300
        // ms and could overwrite what a later line of a test put there.
        KillTimer(hwnd, id);
        s_self->Find(s_self->m_root.Get(), "Txt_State")->SetText(L"done now");
    }
    // Steps the runner the way the hook's timer does, moving the virtual clock between steps.
    bool RunToEnd(CLumScriptRunner& runner)
    {
        // Step returns true while the script has more to do. The bound of 2000 steps at 20 ms
        // gives a script 40 seconds of virtual time; one that is still going then makes the
        // function return false, so a hang becomes a failed assertion.
        for (int i = 0; i < 2000 && runner.Step(); ++i)
            m_driver.Advance(20);
        return runner.Finished();
    }
    // Points at the fixture whose button was clicked last. It is not cleared afterwards, so it may
    // be read only by a timer of the running test.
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
        {"click-item Tmg_List two", "line 1: \"click-item\" needs a whole number after the name"},
        {"wait-count Tmg_List", "line 1: \"wait-count\" needs an argument"},
        {"drag Pan_Crop 0.5", "line 1: \"drag\" takes a name and optionally two fractions of its box"},
        {"wait-item-visible Tmg_List 2", "line 1: \"wait-item-visible\" needs an argument"},
        {"wait-item-visible Tmg_List x Itm_Push",
         "line 1: \"wait-item-visible\" needs a whole number after the name"},
        {"retry soon\nend",
         "line 1: \"retry\" takes a positive number of ms, and optionally the ms of each wait"},
        {"retry 100 0\nend",
         "line 1: \"retry\" takes a positive number of ms, and optionally the ms of each wait"},
        {"retry 100\nretry 100\nend\nend",
         "line 2: a \"retry\" block cannot hold another (line 1 opened one)"},
        {"window X\nend", "line 2: \"end\" without \"retry\""},
        {"retry 100\nclick Btn_Go", "line 1: \"retry\" without \"end\""},
        {"wait-pictures Tmg_List view", "line 1: \"wait-pictures\" needs an argument"},
        {"wait-pictures Tmg_List 0 Img_Pic", "line 1: \"wait-pictures\" takes a grid, a positive count or "
                                             "\"view\", an image name and optionally a "
                                             "placeholder picture"},
    };
    for (const auto& [text, reason] : cases) {
        // A new runner for each case keeps an earlier refusal from influencing the next one.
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
                            "click Btn_Go\n"
                            "click Edt_Name\n"
                            "type night one\n"
                            "key Back\n"
                            "wait-visible Edt_Name\n"
                            "snapshot " +
                                png + "\n",
                            &error))
        << error;
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed()) << runner.Report().back();
    ASSERT_EQ(10u, runner.Report().size());
    EXPECT_EQ("ok 3: wait-text Txt_State done now", runner.Report()[2]);
    EXPECT_EQ("done", runner.Report().back());
    // "type" entered "night one" and "key Back" took the last letter, which shows that both
    // reached the box focused by the click before them.
    EXPECT_STREQ(L"night on", Find(m_root.Get(), "Edt_Name")->GetText())
        << testing::PrintToString(runner.Report());
    EXPECT_TRUE(std::filesystem::file_size(png) > 100);
}

// "texts-fit" passes while every text fits its box and fails naming the one its box cuts.
TEST_F(ScriptTest, TextsFitFailsWithTheTextItsBoxCuts)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    // The application is given a raw pointer to a measurer that this test owns, so it is set back
    // to null at the end, before the unique_ptr frees it.
    App()->SetTextMeasurer(pango.get());
    CLumScriptRunner fits;
    ASSERT_TRUE(fits.Load("window Script window\ntexts-fit\n", nullptr));
    ASSERT_TRUE(RunToEnd(fits));
    EXPECT_FALSE(fits.Failed()) << testing::PrintToString(fits.Report());

    // Twelve units are too narrow for "idle", while the first run passed with the same text at its
    // full width. The box alone changes, so the failure comes from the fit and not from the text.
    Find(m_root.Get(), "Txt_State")->SetWidth(12);
    CLumScriptRunner cut;
    ASSERT_TRUE(cut.Load("window Script window\ntexts-fit\n", nullptr));
    ASSERT_TRUE(RunToEnd(cut));
    ASSERT_TRUE(cut.Failed());
    // Only the start of the entry is compared, because the needed size that follows depends on the
    // fonts of the machine.
    EXPECT_EQ(0u, cut.Report()[1].find("FAIL 2: 1 text(s) cut by their box:\n  Txt_State \"idle\" needs"))
        << cut.Report()[1];
    App()->SetTextMeasurer(nullptr);
}

TEST_F(ScriptTest, AWaitThatNeverEndsFailsWithTheTrees)
{
    CLumScriptRunner runner;
    ASSERT_TRUE(
        runner.Load("timeout 500\nwindow Script window\nwait-text Txt_State never\nclick Btn_Go\n", nullptr));
    ASSERT_TRUE(RunToEnd(runner));
    ASSERT_TRUE(runner.Failed());
    const auto& r = runner.Report();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ(0u, r[2].find("FAIL 3: \"wait-text Txt_State never\" did not happen within 500 ms"));
    EXPECT_NE(r[2].find("Text \"Txt_State\""), std::string::npos) << r[2];
    EXPECT_EQ("failed", r[3]);

    CLumScriptRunner noWindow;
    ASSERT_TRUE(noWindow.Load("click Btn_Go\n", nullptr));
    // Step returns false at once: a missing "window" line is an error, not something that the
    // runner waits for.
    EXPECT_FALSE(noWindow.Step());
    EXPECT_EQ(0u, noWindow.Report()[0].find("FAIL 1: no current window"));
}

// "wait-focus" waits for the keys to reach the named element of the current window; one that
// never comes fails naming what has the focus.
TEST_F(ScriptTest, WaitFocusFollowsTheKeysAndATimeoutNamesWhereTheyAre)
{
    CLumScriptRunner runner;
    // Tab on the edit box, the last control that takes focus, comes round to the button, the
    // first. The text between them is passed over.
    ASSERT_TRUE(runner.Load("window Script window\nclick Edt_Name\nwait-focus Edt_Name\nkey Tab\n"
                            "wait-focus Btn_Go\n",
                            nullptr));
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed()) << testing::PrintToString(runner.Report());
    EXPECT_EQ("ok 5: wait-focus Btn_Go", runner.Report()[4]);

    CLumScriptRunner never;
    // This script moves nothing, so the focus is still on the button where the previous script
    // left it. That is why the failure names Btn_Go.
    ASSERT_TRUE(never.Load("timeout 300\nwindow Script window\nwait-focus Edt_Name\n", nullptr));
    ASSERT_TRUE(RunToEnd(never));
    ASSERT_TRUE(never.Failed());
    EXPECT_EQ(0u, never.Report()[2].find("FAIL 3: \"wait-focus Edt_Name\" did not happen within 300 ms; "
                                         "the focus: Btn_Go; windows:"))
        << never.Report()[2];
}

// The hook library loaded as the program loads it, with the script and report it is given.
TEST_F(ScriptTest, TheHookLibraryRunsTheScriptNamedByTheEnvironment)
{
    // The script names the window by its class here, not by the title that the other scripts use.
    m_dir.WriteFile("hook.txt", "window LumTestWindow\nclick Btn_Go\nwait-text Txt_State done now\n");
    std::string report = (m_dir / "report.txt").string();
    CScriptHook hook((m_dir / "hook.txt").string(), report);
    // Both entry points must have been found in the library before either is called; dlerror gives
    // the loader's reason when one is missing.
    ASSERT_TRUE(hook.init && hook.uninit) << dlerror();
    hook.init();
    // The hook steps itself from its own timer, so the test pumps and polls the report file
    // instead of calling Step. "done" is the last line written, so once it is there the whole
    // report can be compared.
    EXPECT_TRUE(m_driver.PumpUntil([&] {
        return nrtest::ReadFile(report).find("done") != std::string::npos;
    })) << nrtest::ReadFile(report);
    EXPECT_EQ("ok 1: window LumTestWindow\nok 2: click Btn_Go\nok 3: wait-text Txt_State done now\ndone\n",
              nrtest::ReadFile(report));
    hook.uninit();
}

// The hook's timer period: 50 ms unless LUMAUTOTEST_TICK_MS gives 10 to 1000.
TEST_F(ScriptTest, TheHookStepsAtThePeriodTheEnvironmentGives)
{
    m_dir.WriteFile("tick.txt", "window LumTestWindow\n");
    std::string report = (m_dir / "tick.txt.report").string();
    CScriptHook hook((m_dir / "tick.txt").string(), report);
    ASSERT_TRUE(hook.init && hook.uninit) << dlerror();
    // A null tick leaves the variable without a value. Both limits, 10 and 1000, are accepted as
    // given; 5 and 2000 lie outside them, and "20ms" has text after its number, so these three
    // fall back to 50.
    const std::pair<const char*, ULONGLONG> cases[] = {{nullptr, 50}, {"10", 10},   {"1000", 1000},
                                                       {"5", 50},     {"2000", 50}, {"20ms", 50}};
    for (const auto& [tick, period] : cases) {
        // The report of the round before would make the "does not exist yet" check fail, so it
        // goes before the hook is started again.
        std::filesystem::remove(report);
        nrtest::CEnvGuard setting("LUMAUTOTEST_TICK_MS", tick);
        hook.init();
        m_driver.Pump();
        if (period > 1) {
            // The period is pinned from both sides. For "10", nothing is written after 9 ms and
            // the report is there after one more; a period of 9 would fail the first check and one
            // of 11 the second. One tick is enough for the line and the "done".
            m_driver.Advance(period - 1);
            EXPECT_FALSE(std::filesystem::exists(report)) << (tick ? tick : "unset");
        }
        m_driver.Advance(1);
        EXPECT_EQ("ok 1: window LumTestWindow\ndone\n", nrtest::ReadFile(report)) << (tick ? tick : "unset");
        hook.uninit();
    }
}

// The looks answer what the program shows (screen boxes, focus, windows) and touch nothing: a
// harness that sends real input reads them.
TEST_F(ScriptTest, LooksAnswerWhatIsShownAndActOnNothing)
{
    // The window is moved off the origin so that screen boxes differ from boxes inside the window:
    // the button at 0,0 in the window has to be reported at 100,50.
    MoveWindow(m_window->GetHandle(), 100, 50, 200, 120, TRUE);
    Find(m_root.Get(), "Edt_Name")->SetText(L"say \"hi\"");
    Ref<Element> other(
        Load(R"(<StackPanel><Button Name="Btn_Other" Text="idle" Height="20"/></StackPanel>)"));
    Window* second = Show(other.Get(), 80, 40);
    SetWindowTextW(second->GetHandle(), L"Second");
    // The second window is disabled as a window, with its button left enabled, so the "enabled 0"
    // in its query can come only from the window.
    EnableWindow(second->GetHandle(), FALSE);
    ASSERT_TRUE(m_driver.Click(m_window, "Edt_Name")) << m_driver.LastError();
    // The keys go back to the first window after the second was shown, and the edit box clicked
    // before is what "focus" should name.
    SetFocus(m_window->GetHandle());
    Find(m_root.Get(), "Txt_State")->SetVisibility(LUM_HIDDEN);
    // A second handler beside the fixture's own counts clicks, so that a look that pressed the
    // button would show here even before OnGo's timer changed the text.
    CClickCounterProbe clicks;
    Find(m_root.Get(), "Btn_Go")->AddHandler(LUM_EVT_CLICK, &clicks, &CClickCounterProbe::On);

    CLumScriptRunner runner;
    // "look" chooses the window for the queries after it and succeeds for a title that no window
    // has; the following query then answers that there is no such window. A "query" of an unknown
    // name likewise answers "none" instead of failing, so the script reaches "done".
    ASSERT_TRUE(runner.Load("look Script window\n"
                            "query Btn_Go\n"
                            "query Edt_Name\n"
                            "query Txt_State\n"
                            "query Nothing\n"
                            "focus\n"
                            "windows\n"
                            "look Second\n"
                            "query-text idle\n"
                            "look Gone\n"
                            "query Btn_Go\n",
                            nullptr));
    ASSERT_TRUE(RunToEnd(runner));
    // The text has no height in the layout, so its laid out height is read. The edit box starts at
    // 50 for the window, plus 24 for the button, plus this height, which is the 74 + textHeight
    // below.
    const int textHeight = static_cast<int>(Find(m_root.Get(), "Txt_State")->GetActualHeight());
    const std::vector<std::string> expected{
        "ok 1: look Script window",
        "ok 2: query Btn_Go = visible 1 enabled 1 focused 0 box 100 50 200 24 text \"Go\"",
        // A hidden text keeps its place above the edit box.
        "ok 3: query Edt_Name = visible 1 enabled 1 focused 1 box 100 " + std::to_string(74 + textHeight) +
            " 200 20 text \"say \\\"hi\\\"\"",
        "ok 4: query Txt_State = visible 0 enabled 1 focused 0 box none text \"idle\"",
        "ok 5: query Nothing = none", "ok 6: focus = LumTestWindow \"Script window\" Edt_Name",
        "ok 7: windows = LumTestWindow \"Script window\"; LumTestWindow \"Second\" disabled",
        "ok 8: look Second",
        // The disabled window's elements are disabled with it.
        "ok 9: query-text idle = visible 1 enabled 0 focused 0 box 0 0 80 20 text \"idle\" name "
        "\"Btn_Other\"",
        "ok 10: look Gone", "ok 11: query Btn_Go = no window \"Gone\"", "done"};
    EXPECT_EQ(runner.Report(), expected);
    EXPECT_EQ(clicks.clicks, 0);
    EXPECT_STREQ(Find(m_root.Get(), "Txt_State")->GetText(), L"idle");
    EXPECT_EQ(App()->GetFocusedElement(), Find(m_root.Get(), "Edt_Name"));
}

// A window is found by its class before another's title: a dialog classed by a title that
// the main window bears is found, not the main window.
TEST_F(ScriptTest, AWindowIsFoundByItsClassBeforeAnotherWindowsTitle)
{
    Ref<Element> other(Load(R"(<StackPanel><Button Name="Btn_Other" Text="other"/></StackPanel>)"));
    // This window's class is the other window's title, so a search by title alone would have two
    // reasons to return the wrong one. Its content goes in before it is shown.
    Window* classed = App()->CreateWindow(0, WS_POPUP, L"Script window", 0, 0, 80, 40, nullptr);
    ASSERT_NE(classed, nullptr);
    Ref<Window> keep(classed);
    classed->SetContent(other.Get(), 1);
    classed->Show(SW_SHOW);
    EXPECT_EQ(m_driver.FindWindow(L"Script window"), classed);
    // The reverse check: the fixture's window can still be reached through its class while the
    // other one is open.
    EXPECT_EQ(m_driver.FindWindow(L"LumTestWindow"), m_window);
    classed->Destroy();
}

// A followed script goes on after a failing line, takes the lines appended later (numbered on)
// and ends with no "done"; a bad appended line is refused and adds nothing.
TEST_F(ScriptTest, AFollowedScriptGoesOnAfterAFailureAndTakesLinesAppendedLater)
{
    CLumScriptRunner runner;
    // Following is switched on before the script is loaded. RunToEnd then returns once the lines
    // known so far are used up, and the runner can be stepped again after more are appended.
    runner.SetFollow(true);
    ASSERT_TRUE(
        runner.Load("timeout 100\nlook Script window\nwait-text Txt_State never\nclick Nothing\n", nullptr));
    ASSERT_TRUE(RunToEnd(runner));
    // The two failed lines stand in the report, yet the runner as a whole does not count as failed
    // and no "failed" entry closes it. Four entries for four lines leave 5 as the next number.
    EXPECT_FALSE(runner.Failed());
    ASSERT_EQ(runner.Report().size(), 4u) << testing::PrintToString(runner.Report());
    EXPECT_EQ(0u,
              runner.Report()[2].find("FAIL 3: \"wait-text Txt_State never\" did not happen within 100 ms"));
    EXPECT_EQ(0u, runner.Report()[3].find("FAIL 4: no element \"Nothing\""));
    EXPECT_EQ(runner.NextLineNumber(), 5);

    std::string error;
    EXPECT_FALSE(runner.Append("query Txt_State\nfly away\n", &error));
    EXPECT_EQ(error, "line 6: unknown command \"fly\"");
    ASSERT_TRUE(runner.Append("\nquery Txt_State\n", &error)) << error;
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_EQ(runner.Report().back(),
              "ok 6: query Txt_State = visible 1 enabled 1 focused 0 box 0 24 200 " +
                  std::to_string(static_cast<int>(Find(m_root.Get(), "Txt_State")->GetActualHeight())) +
                  " text \"idle\"");
    EXPECT_EQ(runner.Report().size(), 5u);
}

// LUMAUTOTEST_FOLLOW=1: the hook runs each whole line appended to the script as it comes.
TEST_F(ScriptTest, TheHookFollowsTheScriptFileAsLinesAreAppended)
{
    const std::filesystem::path script = m_dir.WriteFile("follow.txt", "look LumTestWindow\n");
    const std::string report = (m_dir / "follow-report.txt").string();
    // The variable is set before init is called and stays set until the test ends, since the guard
    // lives as long as the test.
    nrtest::CEnvGuard follow("LUMAUTOTEST_FOLLOW", "1");
    CScriptHook hook(script.string(), report);
    ASSERT_TRUE(hook.init && hook.uninit) << dlerror();
    hook.init();
    auto reported = [&](const char* text) {
        return m_driver.PumpUntil([&] { return nrtest::ReadFile(report).find(text) != std::string::npos; },
                                  2000);
    };
    EXPECT_TRUE(reported("ok 1: look LumTestWindow")) << nrtest::ReadFile(report);
    {
        // The stream's own scope closes it, which writes the text out before the hook is pumped to
        // read the file.
        std::ofstream more(script, std::ios::app);
        more << "query Txt_State\nquery Btn"; // the last line is not whole yet
    }
    EXPECT_TRUE(reported("ok 2: query Txt_State = visible 1")) << nrtest::ReadFile(report);
    m_driver.Advance(200);
    EXPECT_EQ(nrtest::ReadFile(report).find("ok 3"), std::string::npos) << nrtest::ReadFile(report);
    {
        std::ofstream more(script, std::ios::app);
        // The rest of the name and the line end turn the two writes into one line, "query Btn_Go",
        // still numbered 3.
        more << "_Go\n";
    }
    EXPECT_TRUE(reported("ok 3: query Btn_Go = visible 1")) << nrtest::ReadFile(report);
    hook.uninit();
    // Stopping a followed script is not its end, so uninit leaves the report without "done".
    EXPECT_EQ(nrtest::ReadFile(report).find("done"), std::string::npos) << nrtest::ReadFile(report);
    EXPECT_EQ(nrtest::ReadFile(report).find("FAIL"), std::string::npos) << nrtest::ReadFile(report);
}

// Stands for the program's list. The count is a plain field so that a timer can let the list grow
// while a script waits. References are counted but nothing is deleted at zero, since the object
// lives on a test's stack, and its items are null because the tests need positions, not data.
struct CScriptItems : LumArray {
    int count = 0;
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetCount() override { return count; }
    IUnknown* GetItem(int) override { return nullptr; }
};

// Takes part in filling grid items without building anything: CreateItemUI returns null. In the
// tests whose grid has an ItemTemplate, the elements looked up in an item are those of the
// template.
struct CScriptCustomize : IDCDataItemUICustomize {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    Element* CreateItemUI(IUnknown*, int, Element*) override { return nullptr; }
    int UpdateItemUI(IUnknown*, int, Element*) override { return 1; }
    Element* ReleaseItemUI(IUnknown*, int, Element*) override { return nullptr; }
};

// Gives tree rows the texts by which "click-row" finds them. An item's data pointer is used only
// as a flag: null makes the row "Desktop", anything else "Pictures".
struct CScriptRows : ITreeCtrlDateItemCustomize {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    void FillItem(TreeItem* item, Element* row) override
    {
        Element* text = nullptr;
        // FindName hands back a counted reference, which is released once the text is set; the row
        // keeps its own. A row without that name is left as it is.
        if (row->FindName("txt_TreeItem", &text)) {
            text->SetText(item->GetData() ? L"Pictures" : L"Desktop");
            text->Release();
        }
    }
};

// Records what the new commands do to a window with a grid, a tree, a panel and a slow button.
struct CScriptInput {
    // One list for the grid and the panel, so the order of events across both can be compared, not
    // just their number.
    std::vector<std::string> log;
    int On(Element* sender, EventArgs* a)
    {
        switch (LumGetEventId(a)) {
        case LUM_EVT_ROUTED:
            // Routed events come for more than the pointer arriving, so the id is checked, and the
            // element must be under the pointer at that moment. Others leave no trace in the log.
            if (LumGetRoutedEventId(a) == LUM_ROUTED_POINTER_OVER && sender->IsMouseOver())
                log.push_back(std::string("over ") + sender->GetName());
            break;
        case LUM_EVT_GRID_ITEM_CLICK:
            log.push_back("item " + std::to_string(LumGetEventItemIndex(a)));
            break;
        case LUM_EVT_POINTER_PRESSED:
            log.push_back("press");
            break;
        case LUM_EVT_POINTER_MOVE:
            log.push_back("move");
            break;
        case LUM_EVT_POINTER_RELEASED:
            log.push_back("release");
            break;
        case LUM_EVT_MOUSE_WHEEL:
            log.push_back("wheel");
            break;
        default:
            break;
        }
        return 0;
    }
};

// What a timer does later in the next test: the listing arrives and the button is enabled.
struct CLater {
    CScriptItems* items = nullptr;
    TemplateGrid* grid = nullptr;
    Element* button = nullptr;
} s_later;

// Timer procedures are given no object of the test, so what they need is in s_later, which must be
// filled before the timer is set.
void CALLBACK OnListed(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    KillTimer(hwnd, id);
    // The count is raised before the grid is told of the last item, index 199, so that a grid
    // asking for the count during that call already gets 200. The button comes last, as a program
    // enables it when its list is there.
    s_later.items->count = 200;
    s_later.grid->InvalidateItem(199);
    s_later.button->SetEnabled(TRUE);
}

// With rows 300 wide the centre is at 150, while the tree ends at 80 and the panel covers 80 to
// 200. A click at the centre would hit the panel and select nothing, so the selected row proves
// that the visible part was clicked.
TEST_F(ScriptTest, ARowWiderThanItsScrolledTreeIsClickedWhereItShows)
{
    // The rows are wider than the tree (a deep folder's long name): the row's centre lies
    // beyond the tree, under the panel beside it, as in the program's folder pane.
    Ref<Element> root(Load(R"(<Canvas Name="root3">
        <TreeControl Name="Tree_PC" Left="0" Top="0" Width="80" Height="60">
          <ItemTemplate><Element Height="20" Width="300"><Text Name="txt_TreeItem"/></Element></ItemTemplate>
        </TreeControl>
        <Element Name="Pan_Beside" Left="80" Top="0" Width="120" Height="60" Background="#808080"/>
      </Canvas>)"));
    ASSERT_TRUE(root);
    auto* tree = static_cast<TreeControl*>(Find(root.Get(), "Tree_PC"));
    CScriptRows rows;
    tree->SetItemCustomize(&rows);
    CScriptItems items;
    TreeItem* desktop = tree->InsertItem(nullptr, nullptr, nullptr);
    // The list is passed only as data that is not null, which makes CScriptRows write "Pictures".
    // The parent is expanded next, since a child of a closed item has no row to click.
    TreeItem* pictures = tree->InsertItem(desktop, nullptr, &items);
    tree->Expand(desktop, TRUE);
    Window* w = Show(root.Get(), 200, 60);
    SetWindowTextW(w->GetHandle(), L"Wide rows");
    CLumScriptRunner runner;
    std::string error;
    ASSERT_TRUE(runner.Load("window Wide rows\nclick-row Tree_PC Pictures\n", &error)) << error;
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed()) << runner.Report()[runner.Report().size() > 1 ? 1 : 0];
    EXPECT_EQ(pictures, tree->GetSelectedItem());
    // The items and rows are declared after root and so are destroyed before it. The tree has to
    // let go of both here, or it would hold pointers to dead objects while it is taken down.
    tree->RemoveAll();
    tree->SetItemCustomize(nullptr);
    m_windows.clear();
}

TEST_F(ScriptTest, GridTreeGestureAndWaitCommands)
{
    Ref<Element> root(Load(R"(<StackPanel Name="root2">
        <TemplateGrid Name="Tmg_List" Height="100" ItemWidth="40" ItemHeight="40" ItemSpacing="4"/>
        <TreeControl Name="Tree_PC" Height="60">
          <ItemTemplate><Element Height="20"><Text Name="txt_TreeItem"/></Element></ItemTemplate>
        </TreeControl>
        <Element Name="Pan_Crop" Height="40" Background="#808080"/>
        <Button Name="Btn_Process" Height="24" IsEnabled="false"/>
      </StackPanel>)"));
    ASSERT_TRUE(root);
    auto* grid = static_cast<TemplateGrid*>(Find(root.Get(), "Tmg_List"));
    auto* tree = static_cast<TreeControl*>(Find(root.Get(), "Tree_PC"));
    CScriptItems items;
    CScriptCustomize custom;
    CScriptRows rows;
    CScriptInput input;
    grid->SetDataArray(&items);
    grid->SetItemCustomize(&custom);
    tree->SetItemCustomize(&rows);
    TreeItem* desktop = tree->InsertItem(nullptr, nullptr, nullptr);
    // As data, the list only marks this row as "Pictures"; the grid is the control that counts its
    // items.
    TreeItem* pictures = tree->InsertItem(desktop, nullptr, &items);
    tree->Expand(desktop, TRUE);
    grid->AddHandler(LUM_EVT_GRID_ITEM_CLICK, &input, &CScriptInput::On);
    // The grid reports clicks and the wheel but not the pointer passing over it, so "hover-item"
    // succeeds without adding to the log.
    grid->AddHandler(LUM_EVT_MOUSE_WHEEL, &input, &CScriptInput::On);
    Element* crop = Find(root.Get(), "Pan_Crop");
    for (UINT id : {LUM_EVT_ROUTED, LUM_EVT_POINTER_PRESSED, LUM_EVT_POINTER_MOVE, LUM_EVT_POINTER_RELEASED})
        crop->AddHandler(id, &input, &CScriptInput::On);
    Window* w = Show(root.Get(), 200, 260);
    SetWindowTextW(w->GetHandle(), L"Browser window");
    // The listing arrives later, and the button is enabled once it has.
    s_later = {&items, grid, Find(root.Get(), "Btn_Process")};
    SetTimer(w->GetHandle(), 78, 400, &OnListed);

    CLumScriptRunner runner;
    std::string error;
    // The two waits need the timer to have run, so they hold only if the runner gives the clock a
    // chance between steps. A view of 200 by 100 has room for at most fifteen items of 40 by 40 in
    // whole or in part, so item 57 cannot be clicked without scrolling.
    ASSERT_TRUE(runner.Load("window Browser window\n"
                            "wait-count Tmg_List 200\n"
                            "wait-enabled Btn_Process\n"
                            "click-item Tmg_List 57\n"
                            "hover-item Tmg_List 3\n"
                            "wheel Tmg_List -120\n"
                            "key PageDown\n"
                            "click-row Tree_PC Pictures\n"
                            "hover Pan_Crop\n"
                            "press Pan_Crop 0.1 0.5\n"
                            "drag Pan_Crop 0.9 0.5\n"
                            "release Pan_Crop 0.9 0.5\n",
                            &error))
        << error;
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed()) << runner.Report().back();
    EXPECT_EQ("done", runner.Report().back());
    EXPECT_EQ(pictures, tree->GetSelectedItem());
    // 57 clicked (scrolled into view), the wheel reached the grid, PageDown moved the focus on;
    // the press moves to its point first, the release comes where the drag ended.
    EXPECT_EQ((std::vector<std::string>{"item 57", "wheel", "over Pan_Crop", "move", "move", "press", "move",
                                        "move", "release"}),
              input.log);
    // The click put the focus on 57, so a greater index can come only from PageDown. The later
    // click on the tree row leaves the grid's index alone.
    EXPECT_GT(grid->GetFocusIndex(), 57);
    // The stack objects are detached before they go out of scope, as root, declared first, is
    // destroyed after them.
    tree->RemoveAll();
    grid->SetDataArray(nullptr);
    grid->SetItemCustomize(nullptr);
    m_windows.clear();
}

// The third click of the button says so at once.
struct CClickCounter {
    Element* state = nullptr;
    int clicks = 0;
    int On(Element*, EventArgs*)
    {
        // The test is for equality, so the fourth click, after the block, only counts. The text is
        // set inside the click, so the third wait holds without any time passing.
        if (++clicks == 3)
            state->SetText(L"third");
        return 0;
    }
};

// A block repeats its actions until its wait holds; one whose time runs out fails as a wait does.
TEST_F(ScriptTest, ARetryBlockRunsAgainUntilItsWaitHolds)
{
    CClickCounter counter{Find(m_root.Get(), "Txt_State")};
    // The fixture's OnGo stays attached and still starts its 300 ms timer. It does not disturb the
    // block: with waits of 100 ms the third click comes about 200 ms after the first, before "done
    // now" can be written.
    Find(m_root.Get(), "Btn_Go")->AddHandler(LUM_EVT_CLICK, &counter, &CClickCounter::On);
    CLumScriptRunner runner;
    std::string error;
    // The block may take 5000 ms in all, and each round gives its wait 100 ms. The global timeout
    // plays no part in the rounds.
    ASSERT_TRUE(runner.Load("window Script window\n"
                            "retry 5000 100\n"
                            "click Btn_Go\n"
                            "wait-text Txt_State third\n"
                            "end\n"
                            "click Btn_Go\n",
                            &error))
        << error;
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed()) << runner.Report().back();
    EXPECT_EQ(counter.clicks, 4) << "three in the block, one after it";
    // The report keeps every round: a wait that runs out inside the block is an "again" entry, not
    // a FAIL, and the click appears with the same line number each time. "retry" and "end" are
    // reported once, on entering and on leaving.
    const std::vector<std::string> expected{
        "ok 1: window Script window",
        "ok 2: retry 5000 100",
        "ok 3: click Btn_Go",
        "again 4: \"wait-text Txt_State third\" did not happen within 100 ms",
        "ok 3: click Btn_Go",
        "again 4: \"wait-text Txt_State third\" did not happen within 100 ms",
        "ok 3: click Btn_Go",
        "ok 4: wait-text Txt_State third",
        "ok 5: end",
        "ok 6: click Btn_Go",
        "done"};
    EXPECT_EQ(runner.Report(), expected);

    CLumScriptRunner never;
    ASSERT_TRUE(never.Load("window Script window\nretry 300 100\nwait-text Txt_State never\nend\n", nullptr));
    ASSERT_TRUE(RunToEnd(never));
    ASSERT_TRUE(never.Failed());
    // The last entry is the closing "failed", so the reason is the one before it. Its index
    // depends on how many rounds were made, which is why it is counted from the end.
    const std::string& fail = never.Report()[never.Report().size() - 2];
    EXPECT_EQ(0u, fail.find("FAIL 3: \"wait-text Txt_State never\" did not happen within 100 ms (retried"))
        << fail;
}

// A line whose command pumps the hook's own timer runs once: the nested step does nothing.
TEST_F(ScriptTest, LinesAfterAClickRunInsideTheLoopItOpensAndNoLineRunsTwice)
{
    // The click's handler stands for a modal dialog: its loop steps the runner (as the hook's
    // timer does) until a later line of the script ends it.
    struct CModal {
        CLumScriptRunner* runner = nullptr;
        CLumTestDriver* driver = nullptr;
        int opened = 0;
        bool closed = false;
        int Open(Element*, EventArgs*)
        {
            if (opened) { // the second click, from inside the loop, ends it
                closed = true;
                return 0;
            }
            ++opened;
            // The bound ends the loop after 200 steps, 4000 ms of virtual time, if no later line
            // closes it. Checking closed before Step matters too: once the second click has closed
            // the loop, the lines left belong to the outer run.
            for (int i = 0; i < 200 && !closed && runner->Step(); ++i)
                driver->Advance(20);
            return 0;
        }
    } modal;
    CLumScriptRunner runner;
    modal.runner = &runner;
    modal.driver = &m_driver;
    Find(m_root.Get(), "Btn_Go")->AddHandler(LUM_EVT_CLICK, &modal, &CModal::Open);
    // Both waits for "idle" hold at once: the fixture's handler also runs on these clicks, but its
    // text change comes 300 ms later, well after the few steps used here.
    ASSERT_TRUE(runner.Load("window Script window\nclick Btn_Go\nwait-text Txt_State idle\nclick Btn_Go\n"
                            "wait-text Txt_State idle\n",
                            nullptr));
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_FALSE(runner.Failed());
    EXPECT_EQ(modal.opened, 1) << "the click that opened the loop ran once";
    EXPECT_TRUE(modal.closed);
    EXPECT_EQ(runner.Report(),
              (std::vector<std::string>{"ok 1: window Script window", "ok 3: wait-text Txt_State idle",
                                        "ok 4: click Btn_Go", "ok 2: click Btn_Go",
                                        "ok 5: wait-text Txt_State idle", "done"}));
}

struct CMarkedItems : LumArray {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetCount() override { return 6; }
    IUnknown* GetItem(int) override { return nullptr; }
};

// Each item has its own element called Itm_Mark, hidden by the template, so the name alone does
// not say which is meant and the wait has to start from the item's index.
TEST_F(ScriptTest, WaitItemVisibleLooksInsideOneGridItem)
{
    Ref<Element> root(Load(R"(<StackPanel Name="root3">
        <TemplateGrid Name="Tmg_Marks" Height="100" ItemWidth="40" ItemHeight="40" ItemSpacing="4">
          <ItemTemplate><Element><Border Name="Itm_Mark" Visibility="Hidden"/></Element></ItemTemplate>
        </TemplateGrid>
      </StackPanel>)"));
    ASSERT_TRUE(root);
    auto* grid = static_cast<TemplateGrid*>(Find(root.Get(), "Tmg_Marks"));
    CMarkedItems items;
    CScriptCustomize custom;
    grid->SetDataArray(&items);
    grid->SetItemCustomize(&custom);
    Window* w = Show(root.Get(), 200, 120);
    SetWindowTextW(w->GetHandle(), L"Marks window");
    m_driver.Pump();
    Element* mark = nullptr;
    ASSERT_TRUE(grid->GetItemElement(2) && grid->GetItemElement(2)->FindName("Itm_Mark", &mark) && mark);
    // The lookup only proves that item 2 has its element, and its reference is given back at once;
    // the item still holds the element.
    mark->Release();

    CLumScriptRunner runner;
    ASSERT_TRUE(
        runner.Load("timeout 300\nwindow Marks window\nwait-item-visible Tmg_Marks 2 Itm_Mark\n", nullptr));
    // One step runs the first two lines and leaves the wait open. The clock is not moved between
    // these three steps, so the 300 ms cannot run out however long the test takes.
    EXPECT_TRUE(runner.Step()) << "item 0's mark would not do";
    Find(grid->GetItemElement(0), "Itm_Mark")->SetVisibility(LUM_VISIBLE);
    // Showing the mark in item 0 must leave the script waiting; a search through the whole grid
    // would end here.
    EXPECT_TRUE(runner.Step());
    Find(grid->GetItemElement(2), "Itm_Mark")->SetVisibility(LUM_VISIBLE);
    // False means the script has ended: the wait held and no line was left after it.
    EXPECT_FALSE(runner.Step());
    EXPECT_EQ("ok 3: wait-item-visible Tmg_Marks 2 Itm_Mark", runner.Report()[2]);
    EXPECT_EQ("done", runner.Report().back());

    CLumScriptRunner beyond;
    // Only six items exist, so 40 is beyond the list. That is not refused when loading or on the
    // first look: the wait goes on until its 200 ms are over, since a list may still grow.
    ASSERT_TRUE(
        beyond.Load("timeout 200\nwindow Marks window\nwait-item-visible Tmg_Marks 40 Itm_Mark\n", nullptr));
    ASSERT_TRUE(RunToEnd(beyond));
    EXPECT_TRUE(beyond.Failed()) << "an item that is not there never shows its mark";
    grid->SetDataArray(nullptr);
    grid->SetItemCustomize(nullptr);
    m_windows.clear();
}

// Enough items that some lie outside the view, which the last part of the test below depends on.
struct CThirtyItems : CMarkedItems {
    int GetCount() override { return 30; }
};

// A thumbnail arriving changes no visibility: the wait looks at the picture each item's image
// holds, and a stand-in picture read from the placeholder's file does not count.
TEST_F(ScriptTest, WaitPicturesWaitsForEveryItemInViewToHoldAPictureOtherThanThePlaceholder)
{
    Ref<Element> root(Load(R"(<StackPanel Name="root4">
        <TemplateGrid Name="Tmg_Pics" Height="100" ItemWidth="40" ItemHeight="40" ItemSpacing="4">
          <ItemTemplate><Element><Image Name="Img_Pic"/></Element></ItemTemplate>
        </TemplateGrid>
      </StackPanel>)"));
    ASSERT_TRUE(root);
    auto* grid = static_cast<TemplateGrid*>(Find(root.Get(), "Tmg_Pics"));
    CThirtyItems items;
    CScriptCustomize custom;
    grid->SetDataArray(&items);
    grid->SetItemCustomize(&custom);
    Window* w = Show(root.Get(), 200, 120);
    SetWindowTextW(w->GetHandle(), L"Pictures window");
    m_driver.Pump();
    int first = -1, last = -1;
    grid->GetVisibleRange(&first, &last);
    ASSERT_EQ(0, first);
    // At least five items in view keep the roles apart: the first three for the counted wait, item
    // 1 for the hidden image, and the last for the one left without a thumbnail.
    ASSERT_GT(last, 3);
    ASSERT_LT(last, 29) << "some items lie out of view";

    // The placeholder: a half-transparent file in the program folder, handed to the items as
    // a 32-bit DIB (read with its own rounding of the alpha); a thumbnail: JPEG bytes.
    std::filesystem::create_directories(m_dir / "Icons");
    ASSERT_TRUE(WritePng(m_dir / "Icons" / "NoThumb.png", 4, 3, 0x80336699u));
    CTestThumb placeholder;
    // Dropping the 14 bytes of the BMP file header leaves the bitmap as a DIB, starting with its
    // 40-byte info header.
    placeholder.bytes = MakeBmp(4, 3, 0, 0, 0).substr(14);
    placeholder.bytes[14] = 32; // bits per pixel: 4 bytes a pixel, rows need no padding
    // The 40-byte header and 3 rows of 4 pixels at 4 bytes each make 88 bytes. The size must
    // follow the new bit depth, or the pixels would end early.
    placeholder.bytes.resize(40 + 4 * 4 * 3);
    for (size_t at = 40; at < placeholder.bytes.size(); at += 4)
        placeholder.bytes.replace(at, 4, "\x99\x66\x33\x80", 4);
    CTestThumb thumb;
    thumb.format = 0;
    thumb.bytes = MakeJpeg(4, 3, 200, 120, 40);
    ASSERT_FALSE(thumb.bytes.empty());
    auto image = [&](int i) {
        Element* found = nullptr;
        EXPECT_TRUE(grid->GetItemElement(i)->FindName("Img_Pic", &found) && found) << i;
        // Takes over the counted reference and gives it back on return. The pointer handed out is
        // therefore borrowed and is good only while the item keeps its container.
        Ref<Element> held(found);
        return static_cast<Image*>(held.Get());
    };
    // Steps a fresh runner once: true when the script ended at once, without failing.
    auto holds = [&](const std::string& wait) {
        CLumScriptRunner runner;
        std::string error;
        EXPECT_TRUE(runner.Load("timeout 200\nwindow Pictures window\n" + wait + "\n", &error)) << error;
        // A single step with no move of the clock asks whether the wait holds now. The runner is
        // then dropped while still waiting, so a false answer costs no time and is not a failure.
        bool going = runner.Step();
        EXPECT_FALSE(runner.Failed()) << runner.Report().back();
        return !going && !runner.Failed();
    };
    const std::string view = "wait-pictures Tmg_Pics view Img_Pic \\Icons\\NoThumb.png";
    EXPECT_FALSE(holds("wait-pictures Tmg_Pics view Img_Pic")) << "no image holds a picture yet";
    for (int i = first; i <= last; ++i)
        ASSERT_TRUE(image(i)->SetImageThumb(&placeholder)) << LumGetLastErrorText();
    EXPECT_TRUE(holds("wait-pictures Tmg_Pics view Img_Pic")) << "without a placeholder any picture counts";
    EXPECT_FALSE(holds(view)) << "the placeholder is no thumbnail";
    // Stops before the last item on purpose. The first three now have thumbnails, so a count of 3
    // holds, while "view" still meets the placeholder in the last one.
    for (int i = first; i < last; ++i)
        ASSERT_TRUE(image(i)->SetImageThumb(&thumb)) << LumGetLastErrorText();
    EXPECT_TRUE(holds("wait-pictures Tmg_Pics 3 Img_Pic \\Icons\\NoThumb.png"));
    EXPECT_FALSE(holds(view)) << "the last item in view still shows the placeholder";
    image(last)->SetImageThumb(&thumb);
    // Item 1 keeps its thumbnail and is only hidden, so the wait has to look at visibility as well
    // as at the picture.
    image(1)->SetVisibility(LUM_HIDDEN);
    EXPECT_FALSE(holds(view)) << "a hidden image shows no picture";
    image(1)->SetVisibility(LUM_VISIBLE);
    EXPECT_TRUE(holds(view));

    // Items out of view have no containers: the first 30 never all show a picture. An
    // unreadable placeholder fails at once.
    CLumScriptRunner beyond;
    // No placeholder is named, so the pictures in view all count; what keeps the wait from holding
    // is the items below the view, and it ends by timeout.
    ASSERT_TRUE(
        beyond.Load("timeout 200\nwindow Pictures window\nwait-pictures Tmg_Pics 30 Img_Pic\n", nullptr));
    ASSERT_TRUE(RunToEnd(beyond));
    EXPECT_TRUE(beyond.Failed());
    CLumScriptRunner missing;
    // The path has a space in it and is the last argument, taken to the end of the line. The error
    // shows it whole.
    ASSERT_TRUE(missing.Load(
        "window Pictures window\nwait-pictures Tmg_Pics view Img_Pic /no/such file.png\n", nullptr));
    EXPECT_FALSE(missing.Step());
    ASSERT_TRUE(missing.Failed());
    EXPECT_EQ(0u, missing.Report()[1].find("FAIL 2: cannot read the placeholder picture /no/such file.png: "))
        << missing.Report()[1];
    // The grid gives up the list and the customizer while both still exist, before the test's
    // locals are destroyed.
    grid->SetDataArray(nullptr);
    grid->SetItemCustomize(nullptr);
    m_windows.clear();
}

} // namespace
} // namespace lumtest
