// The low-light plug-in through the real plug-in host: its protocol, its panel in the main
// window, the problems a merge reports, the hand-over of the merged picture, and the sample
// burst's merge measured against its noise-free crops.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <wchar.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/gv_image.h"
#include "core/gv_path.h"
#include "core/gv_photo_helper.h"
#include "core/gv_tracklog.h"
#include "engine_library.h"
#include "frame_reader.h"
#include "lowlight_plugin.h"
#include "lowlight_test_host.h"
#include "lumora/render.h"
#include "testing/dynamic_symbols.h"
#include "testing/machine_setting.h"
#include "merge_job.h"
#include "shell/assist_wnd.h"
#include "win/desktop.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace {

// The plug-in library as it was built. The library test opens this file directly, while the
// fixture's tests let the plug-in manager load the plug-in from under the same folder.
const char kPluginPath[] = NOCTERRA_BIN_DIR "/Plugins/PluginNocterraNR/PluginNocterraNR.so";

using nrtest::DefinedDynamicSymbols;

bool Contains(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

// Works on the bare library, with no manager, host or window. It reads the symbol table first and
// then calls the class entry itself, with a wrong class, a null output, a wrong interface and at
// last a valid request.
TEST(LowLightLibraryTest, ExportsOnlyItsTwoEntriesAndAnswersOnlyItsClass)
{
    EXPECT_EQ(DefinedDynamicSymbols(kPluginPath),
              (std::set<std::string>{"MyDllCanUnloadNow", "MyDllGetClassObject"}));
    // RTLD_NOW resolves the functions at load, so a missing one fails at the assertion below with
    // dlerror's text and not at some later call. RTLD_LOCAL keeps the library's symbols out of
    // other libraries' lookups.
    void* library = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getClassObject =
        reinterpret_cast<PFN_MyDllGetClassObject>(dlsym(library, PLUGIN_ENTRY_GET_CLASS_OBJECT));
    ASSERT_NE(getClassObject, nullptr);
    // A value that is neither null nor a real object, so that finding null afterwards proves the
    // refused call cleared the output itself.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(CLSID_RetaskaMgr, IID_IAPPPluginBase, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(CLSID_APPPluginObject, IID_IAPPPluginBase, nullptr), E_FAIL);
    EXPECT_EQ(getClassObject(CLSID_APPPluginObject, IID_IRetaska, &out), E_FAIL) << "not the photo editor";
    IUnknown* object = nullptr;
    ASSERT_EQ(getClassObject(CLSID_APPPluginObject, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(object->Release(), 0u) << "the caller held the only reference";
}

TEST_F(LowLightTest, OneObjectAnswersTheHostedProtocol)
{
    IAPPPluginBase* plugin = m_mgr.GetPlugin(PLUGIN_TYPE_NOCTERRA, 1);
    ASSERT_NE(plugin, nullptr);
    IPluginNocterra* nocterra = nullptr;
    IUnknown* unknown = nullptr;
    ASSERT_EQ(plugin->QueryInterface(IID_IPluginNocterra, reinterpret_cast<void**>(&nocterra)), S_OK);
    ASSERT_EQ(plugin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Both pointers are converted to IUnknown before they are compared, so the check passes only
    // when the interfaces lead to one and the same IUnknown base.
    EXPECT_EQ(static_cast<IUnknown*>(nocterra), static_cast<IUnknown*>(plugin));
    EXPECT_EQ(unknown, static_cast<IUnknown*>(plugin));
    // Each successful QueryInterface added a reference that belongs to this test, so both are
    // given back before the remaining calls on the plug-in.
    nocterra->Release();
    unknown->Release();
    EXPECT_EQ(plugin->GetPluginKind(), PLUGIN_KIND_HOSTED);
    EXPECT_EQ(plugin->GetRunState(), 0);
    EXPECT_EQ(plugin->Reserved1(), E_FAIL);
    EXPECT_EQ(plugin->Reserved2(), E_FAIL);
    wchar_t buffer[PLUGIN_REFUSAL_BUFFER_CHARS];
    // The fill tells a call that wrote nothing from one that wrote an empty text: after a return
    // of 0 the first character must still be x. wmemset counts characters, not bytes.
    wmemset(buffer, L'x', PLUGIN_REFUSAL_BUFFER_CHARS);
    EXPECT_EQ(plugin->GetCloseRefusalText(buffer), 0) << "nothing to object to while idle";
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_EQ(plugin->Close(), S_OK) << "closing without a session is harmless";
    EXPECT_EQ(plugin->Initialize(nullptr), E_FAIL);
}

TEST_F(LowLightTest, FewerThanTwoPhotosAreRefusedAndNothingShows)
{
    // One photo is refused by the launch itself, before any panel exists. The checks below make
    // sure the refusal leaves no trace in the container, the manager or the frame.
    EXPECT_EQ(RunOn({Picture("a.jpg", 320, 240)}), E_FAIL);
    EXPECT_EQ(PanelCount(), 0);
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 0);
    EXPECT_TRUE(m_frame.m_guides.empty());
}

TEST_F(LowLightTest, LaunchShowsThePanelASecondReplacesItAndBackCloses)
{
    const std::vector<std::wstring> photos = {Picture("a.jpg", 320, 240), Picture("b.jpg", 320, 240),
                                              Picture("c.jpg", 320, 240)};
    ASSERT_EQ(RunOn(photos), S_OK);
    EXPECT_EQ(PanelCount(), 1);
    EXPECT_EQ(Plugin()->GetRunState(), 1);
    EXPECT_TRUE(Contains(Text("Txt_LLPhotos"), L"3 photos")) << NrWideToUtf8(Text("Txt_LLPhotos"));
    EXPECT_TRUE(Contains(Text("Txt_LLPhotos"), L"a.jpg, b.jpg, c.jpg"));
    // The shots as pictures, one cell each, named; no reference before the engine chose one.
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        // With three photos, cells 0 to 2 must be visible and 3 to 5 collapsed. The reference
        // marks must be hidden in all six, used or not.
        EXPECT_EQ(Find(("Pan_LLShot" + n).c_str())->GetVisibility(),
                  i < 3 ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED)
            << i;
        EXPECT_EQ(Find(("Txt_LLRef" + n).c_str())->GetVisibility(), PubLumora::LUM_HIDDEN) << i;
    }
    // Cell names count from 0, so cell 1 holds the second photo.
    EXPECT_EQ(Text("Txt_LLShot1"), L"b.jpg");
    // Checked between the two launches, so the frame must have recorded exactly one pair by now.
    EXPECT_EQ(m_frame.m_guides, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_TRUE(Find("Btn_LLMerge")->IsEnabled());
    EXPECT_FALSE(Find("Btn_LLCancel")->IsEnabled()) << "nothing to cancel yet";

    // Launched again without closing the first panel. A plug-in that only added its panel would
    // bring the count to 2.
    ASSERT_EQ(RunOn(photos), S_OK);
    EXPECT_EQ(PanelCount(), 1) << "the second launch replaced the panel";

    m_driver.Snapshot(m_window, (std::string(NOCTERRA_BIN_DIR) + "/../tests/lowlight_panel.png").c_str());
    Click("Btn_LLBack");
    // The recording host notes the request and passes it on to the manager, so the panel really
    // goes. The list must hold a single entry for the whole test, both launches included.
    EXPECT_EQ(m_host->m_closes, std::vector<int>{PLUGIN_TYPE_NOCTERRA});
    EXPECT_EQ(PanelCount(), 0);
    EXPECT_EQ(Plugin()->GetRunState(), 0);
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 0);
    // The order counts: two launches and one close must leave false, false, true, so the browser
    // ends up activated again.
    EXPECT_EQ(m_browser.m_activations, (std::vector<bool>{false, false, true}));
}

// A camera names its shots alike but for their last characters: each caption too narrow for
// its name keeps the name's end around an ellipsis, so the five still read apart, none is cut
// mid-letter, and the pointer resting on one shows the whole name.
TEST_F(LowLightTest, LongShotNamesKeepTheirEndsApartAndShowWholeInATooltip)
{
    // Laid out with the font it is drawn in, as the program's windows are.
    std::unique_ptr<PubLumora::ITextMeasurer> pango(LumCreatePangoMeasurer());
    // The application gets a bare pointer while the unique_ptr stays the owner. It is set before
    // the launch so that the panel's captions are measured with it from the start.
    m_app->SetTextMeasurer(pango.get());
    std::vector<std::wstring> names, photos;
    for (int i = 1; i <= 5; ++i) {
        // The five names have 27 characters each and differ only in the digit before the
        // extension, so cutting off their ends would make the captions look the same.
        const std::string name = "IMG_20200608_111614_E0" + std::to_string(i) + ".jpg";
        names.push_back(NrUtf8ToWide(name));
        photos.push_back(Picture(name.c_str(), 320, 240));
    }
    ASSERT_EQ(RunOn(photos), S_OK);
    m_driver.Pump();
    EXPECT_TRUE(m_driver.TextsFit(m_window)) << m_driver.LastError();
    std::set<std::wstring> shown;
    for (int i = 0; i < 5; ++i) {
        const std::string caption = "Txt_LLShot" + std::to_string(i);
        const std::wstring& name = names[static_cast<size_t>(i)];
        // The element's text stays the full name; only what is drawn, read through LumShownText,
        // is shortened.
        EXPECT_EQ(Text(caption.c_str()), name);
        const std::wstring seen = LumShownText(Find(caption.c_str()));
        SCOPED_TRACE(NrWideToUtf8(seen));
        EXPECT_LT(seen.size(), name.size()) << "the name is wider than its 140 px caption";
        EXPECT_NE(seen.find(L'\u2026'), std::wstring::npos);
        EXPECT_EQ(seen.substr(0, 4), L"IMG_");
        // For the first photo the last 11 characters are 614_E01.jpg, which include the one digit
        // that differs between the names.
        EXPECT_EQ(seen.substr(seen.size() - 11), name.substr(name.size() - 11)) << "614_E0n.jpg kept";
        EXPECT_EQ(Find(caption.c_str())->GetToolTip(), name);
        shown.insert(seen);
    }
    // The set drops duplicates, so two captions that look alike would leave fewer than five
    // entries.
    EXPECT_EQ(shown.size(), 5u) << "the captions read apart";

    ASSERT_TRUE(m_driver.Hover(m_window, "Txt_LLShot3")) << m_driver.LastError();
    // Moves the driver's time forward instead of sleeping, so that the tooltip that waits for the
    // pointer to rest can appear.
    m_driver.Advance(600);
    PubLumora::Window* tip = LumGetToolTipWindow();
    ASSERT_NE(tip, nullptr);
    PubLumora::Element* tipText = m_driver.FindElement(tip, "ToolTipText");
    ASSERT_NE(tipText, nullptr);
    EXPECT_EQ(std::wstring(tipText->GetText()), names[3]);
    m_driver.Snapshot(m_window,
                      (std::string(NOCTERRA_BIN_DIR) + "/../tests/lowlight_long_names.png").c_str());
    // Takes the measurer away from the application before the unique_ptr deletes it at the end of
    // this scope; TearDown still works with the application after that.
    m_app->SetTextMeasurer(nullptr);
}

TEST_F(LowLightTest, MergeProblemsAreReportedInThePanel)
{
    const std::string notAPicture = (m_dir.Path() / "text.jpg").string();
    // The file exists and can be opened, so the failure tested is that of decoding it, not of a
    // missing file.
    FILE* f = fopen(notAPicture.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a picture", f);
    fclose(f);
    // The status is only the telling part of the expected message. In the first case b.jpg is 330
    // wide against the 320 of a.jpg, so the message must name b.jpg.
    struct Case {
        const char* what;
        std::vector<std::wstring> photos;
        const wchar_t* status;
    } cases[] = {
        {"sizes",
         {Picture("a.jpg", 320, 240), Picture("b.jpg", 330, 240)},
         L"not the size of the first one: b.jpg"},
        {"unreadable",
         {Picture("a.jpg", 320, 240), NrUtf8ToWide(notAPicture)},
         L"could not be read: text.jpg"},
        {"small", {Picture("s1.jpg", 100, 100), Picture("s2.jpg", 100, 100)}, L"too small"},
    };
    // The cases share one fixture: each launch replaces the panel of the case before, so the
    // status read below belongs to the current one.
    for (const Case& c : cases) {
        ASSERT_EQ(RunOn(c.photos), S_OK) << c.what;
        Click("Btn_LLMerge");
        ASSERT_TRUE(TickUntilIdle()) << c.what;
        EXPECT_TRUE(Contains(Text("Txt_LLStatus"), c.status))
            << c.what << ": " << NrWideToUtf8(Text("Txt_LLStatus"));
        // A failed merge must leave the panel usable, with both the way to try again and the way
        // out enabled.
        EXPECT_TRUE(Find("Btn_LLMerge")->IsEnabled()) << c.what;
        EXPECT_TRUE(Find("Btn_LLBack")->IsEnabled()) << c.what;
        // The list is not cleared between the cases, because none of them may add to it.
        EXPECT_TRUE(m_host->m_runs.empty()) << c.what << ": no picture for the editor";
    }
}

TEST_F(LowLightTest, TheMergedPictureGoesToTheEditorAsA24BitPicture)
{
    // A width of 321 makes 963 bytes of pixels a row, which need one byte of padding. With 320 the
    // row would be 960 bytes, and a missing padding would go unnoticed.
    ASSERT_EQ(RunOn({Picture("a.jpg", 321, 240), Picture("b.jpg", 321, 240), Picture("c.jpg", 321, 240)}),
              S_OK);
    Click("Btn_LLMerge");
    EXPECT_TRUE(Find("Btn_LLCancel")->IsEnabled()) << "a running merge can be cancelled";
    // Back is disabled while the merge runs, so Cancel is the button that remains for ending it.
    EXPECT_FALSE(Find("Btn_LLBack")->IsEnabled());
    ASSERT_TRUE(TickUntilIdle());
    ASSERT_EQ(m_host->m_runs.size(), 1u) << NrWideToUtf8(Text("Txt_LLStatus"));
    const auto& run = m_host->m_runs[0];
    EXPECT_EQ(run.type, PLUGIN_TYPE_RETASKA);
    EXPECT_EQ(run.width, 321) << "an odd width kept whole";
    EXPECT_EQ(run.height, 240);
    // The 40 bytes are the bitmap header. With 240 rows of 964 bytes the whole comes to 231400
    // bytes.
    EXPECT_EQ(run.dataSize, 40u + 964u * 240u) << "rows padded to 4 bytes";
    EXPECT_TRUE(Contains(Text("Txt_LLStatus"), L"could not be opened")) << "the host had no editor";
    // The actual widths come from the last layout pass, so one is forced before the bar is
    // measured against its track.
    m_window->UpdateLayout(true);
    EXPECT_GT(Find("Bdr_LLFill")->GetActualWidth(), Find("Bdr_LLTrack")->GetActualWidth() - 4) << "bar full";
    EXPECT_EQ(Text("Txt_LLPercent"), L"100% done");
    // The engine's reference shot is marked, and only it.
    int marked = 0;
    for (int i = 0; i < 3; ++i)
        marked += Find(("Txt_LLRef" + std::to_string(i)).c_str())->GetVisibility() == PubLumora::LUM_VISIBLE;
    EXPECT_EQ(marked, 1);
    m_driver.Snapshot(m_window, (std::string(NOCTERRA_BIN_DIR) + "/../tests/lowlight_merged.png").c_str());

    // From here on the host reports success, so the same merge must end with the other status
    // text. It also shows that Merge works again in a panel that has already merged once.
    m_host->m_runResult = S_OK;
    Click("Btn_LLMerge");
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_EQ(m_host->m_runs.size(), 2u);
    EXPECT_TRUE(Contains(Text("Txt_LLStatus"), L"editor has closed"));
}

// The merge's end is printed on the monotonic clock (what bench/editor_first_look.sh times the
// editor from), only while the timing lines are switched on ("Log.ini" of the host program's
// folder, read by each new plug-in object, and the machine-wide level), and before the editor
// is asked for.
TEST_F(LowLightTest, TheMergeEndIsPrintedOnTheMonotonicClockBeforeTheEditorIsAskedFor)
{
    const std::string logIni = NrWideToUtf8(std::wstring(GVGetModuleFolder())) + "/Log.ini";
    const std::filesystem::path output = m_dir.Path() / "debug-output.txt";
    // Sends the debug output to a file in the test's own folder, where the merge line is looked
    // for. The variable holds for the whole process and is therefore unset at the end.
    setenv("NOCTERRA_DEBUG_OUTPUT", output.c_str(), 1);
    // The machine-wide level is on in both passes, so that only the PERFORMANCELOG value decides
    // whether the line is printed.
    nrtest::SetMachineDword(L"SOFTWARE\\Vantrel\\TrackLog", L"LogLevel", 1);
    const std::vector<std::wstring> photos = {Picture("a.jpg", 320, 240), Picture("b.jpg", 320, 240)};
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        std::ofstream(logIni) << "[Section]\r\nLOG=0\r\nPERFORMANCELOG=" << on << "\r\n";
        // A new plug-in object reads the switches.
        if (IAPPPluginBase* plugin = Plugin())
            plugin->Close();
        m_mgr.UnloadAll();
        // Emptied for each pass, so that exactly one run is expected and entry 0 carries the time
        // of this pass.
        m_host->m_runs.clear();
        ASSERT_EQ(RunOn(photos), S_OK);
        // Opening with trunc and dropping the stream at once empties the file, so whatever the
        // launch printed is not searched, only the output of the merge.
        std::ofstream(output, std::ios::trunc);
        // Taken before the click as the lower bound. The printed time must lie between it and the
        // time at which the host was asked for the editor, all in microseconds of the same clock.
        const long long before = GVMonotonicMicroseconds();
        Click("Btn_LLMerge");
        ASSERT_TRUE(TickUntilIdle());
        ASSERT_EQ(m_host->m_runs.size(), 1u);
        const std::string printed = nrtest::ReadFile(output);
        std::smatch mark;
        const bool found = std::regex_search(
            printed, mark, std::regex("CMergeJob merge end \\(done\\), monotonic clock ([0-9]+) us\n"));
        // Works both ways: the line must be missing in the pass with 0 and present in the pass
        // with 1.
        ASSERT_EQ(found, on == 1) << printed;
        if (found) {
            const long long at = std::stoll(mark[1].str());
            EXPECT_LE(before, at);
            EXPECT_LE(at, m_host->m_runs[0].atUs) << "the editor is asked for after the merge's end";
        }
    }
    // Switched off again for the plug-in library, which stays loaded for later tests.
    std::ofstream(logIni) << "[Section]\r\nLOG=0\r\nPERFORMANCELOG=0\r\n";
    Plugin()->Close();
    m_mgr.UnloadAll();
    // This launch is made for its side effect: a new plug-in object reads the file while it says
    // 0. Only after that may the file be removed.
    ASSERT_EQ(RunOn(photos), S_OK);
    std::filesystem::remove(logIni);
    unsetenv("NOCTERRA_DEBUG_OUTPUT");
    nrtest::SetMachineText(L"SOFTWARE\\Vantrel\\TrackLog", L"LogLevel", L"");
}

// The merge's end wakes the UI thread through the host's event service: the editor is asked for
// on that message, with the virtual clock standing still and no tick of the poll timer given.
// When a tick takes the end first, the message that follows does nothing more.
TEST_F(LowLightTest, TheMergesEndAsksForTheEditorOnItsMessageWithoutATimerTick)
{
    CGVAutoPtr<CAppAssistWnd> events(new CAppAssistWnd(GetCurrentZelThreadID(), nullptr));
    events->CreateAssistWindow(nullptr);
    ASSERT_NE(events->GetWindowHandle(), nullptr);
    // Gives the recording host an event service. No other test here sets one; they find the end of
    // a merge by ticking.
    m_host->m_events = events;
    m_host->m_runResult = S_OK;
    ASSERT_EQ(RunOn({Picture("a.jpg", 320, 240), Picture("b.jpg", 320, 240)}), S_OK);
    // Waits for the worker thread (real time, bounded); measures nothing.
    auto pumpUntilRuns = [&](size_t runs) {
        // At most 6000 rounds of 5 ms, about 30 seconds. The loop pumps messages and never calls
        // Tick, so a run that turns up here was brought by the message.
        for (int i = 0; i < 6000 && m_host->m_runs.size() < runs; ++i) {
            m_driver.Pump();
            usleep(5000);
        }
        return m_host->m_runs.size() == runs;
    };

    Click("Btn_LLMerge");
    EXPECT_EQ(m_host->m_timers.size(), 1u) << "the poll timer shows the progress";
    ASSERT_TRUE(pumpUntilRuns(1)) << NrWideToUtf8(Text("Txt_LLStatus"));
    EXPECT_TRUE(m_host->m_timers.empty()) << "the timer went with the merge's end";
    EXPECT_TRUE(Contains(Text("Txt_LLStatus"), L"editor has closed"));
    EXPECT_EQ(Text("Txt_LLPercent"), L"100% done");

    // A second merge, its end taken by a tick before its message is dispatched.
    Click("Btn_LLMerge");
    // The reverse of the wait above: it ticks and does not pump, so the end is taken by the
    // timer's callback while the message still waits in the queue.
    for (int i = 0; i < 6000 && m_host->m_runs.size() < 2; ++i) {
        usleep(5000);
        m_host->Tick();
    }
    ASSERT_EQ(m_host->m_runs.size(), 2u);
    // Now the waiting message is dispatched. If it took the end a second time, the editor would be
    // asked for again and the count would be 3.
    m_driver.Pump();
    EXPECT_EQ(m_host->m_runs.size(), 2u) << "the end is taken once";

    // Taken from the host before the window is destroyed, because TearDown closes the plug-in
    // later and must not meet a destroyed event window there.
    m_host->m_events = nullptr;
    events->DestroyAssistWindow();
}

// The keys the shortcuts box names: the panel opens with the focus shown on Merge, Tab moves
// it (past the disabled Cancel), Enter presses the focused button and, with no button focused,
// Merge, the panel's default.
TEST_F(LowLightTest, TheFocusStartsAtMergeTabMovesItAndEnterMerges)
{
    ASSERT_EQ(RunOn({Picture("a.jpg", 320, 240), Picture("b.jpg", 320, 240), Picture("c.jpg", 320, 240)}),
              S_OK);
    m_window->UpdateLayout(true);
    // Gives an empty name when nothing has the focus, so a lost focus shows up as a failed
    // comparison and not as a null access.
    auto focused = [&] {
        PubLumora::Element* f = m_app->GetFocusedElement();
        return std::string(f ? f->GetName() : "");
    };
    EXPECT_EQ(focused(), "Btn_LLMerge");
    ASSERT_TRUE(m_driver.Key(m_window, VK_TAB)) << m_driver.LastError();
    EXPECT_EQ(focused(), "Btn_LLBack");
    const std::string shots = std::string(NOCTERRA_BIN_DIR) + "/../test-output/lowlight";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(m_driver.Snapshot(m_window, (shots + "/lowlight_panel_tab_focus.png").c_str()));
    // Shift+Tab must skip the disabled Cancel on the way back as well, or the focus would not be
    // on Merge for the Enter that follows.
    ASSERT_TRUE(m_driver.Key(m_window, VK_TAB, LUM_MOD_SHIFT));
    EXPECT_EQ(focused(), "Btn_LLMerge");
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    // Cancel is enabled only while a merge runs, which makes it the sign here that the key press
    // started one.
    EXPECT_TRUE(Find("Btn_LLCancel")->IsEnabled()) << "Enter on the focused Merge merges";
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_EQ(m_host->m_runs.size(), 1u);

    // With the focus cleared no button can take the key itself, so a merge can only come from the
    // panel's default button.
    m_app->SetFocusedElement(nullptr);
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    EXPECT_TRUE(Find("Btn_LLCancel")->IsEnabled()) << "Enter without a focused button merges too";
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_EQ(m_host->m_runs.size(), 2u);
}

TEST_F(LowLightTest, CloseDuringAMergeObjectsThenStopsIt)
{
    // Six large photos (copies of one) keep the worker busy long enough.
    std::vector<std::wstring> photos = {Picture("p1.jpg", 3000, 2000)};
    for (const char* name : {"p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}) {
        // Copying is quicker than encoding five more pictures, and the copies have the same size,
        // so the merge is not refused for unequal sizes.
        std::filesystem::copy_file(m_dir.Path() / "p1.jpg", m_dir.Path() / name);
        photos.push_back(NrUtf8ToWide((m_dir.Path() / name).string()));
    }
    ASSERT_EQ(RunOn(photos), S_OK);
    Click("Btn_LLMerge");
    wchar_t buffer[PLUGIN_REFUSAL_BUFFER_CHARS] = {};
    // The text is only an objection for the caller to show. The close that follows goes ahead all
    // the same, in the middle of the merge.
    EXPECT_EQ(Plugin()->GetCloseRefusalText(buffer), 1);
    EXPECT_TRUE(Contains(buffer, L"stops the merge")) << NrWideToUtf8(buffer);
    EXPECT_EQ(m_mgr.ClosePlugin(PLUGIN_TYPE_NOCTERRA), S_OK);
    EXPECT_EQ(PanelCount(), 0);
    EXPECT_TRUE(m_host->m_timers.empty()) << "the poll timer went with the session";
    // A merge that was stopped must not hand a picture to the editor.
    EXPECT_TRUE(m_host->m_runs.empty());
    // The plug-in object outlives its session, so it can be asked again and must have nothing to
    // object to now.
    EXPECT_EQ(Plugin()->GetCloseRefusalText(buffer), 0);
}

// The sample burst of a first start, merged as the plug-in merges it: its luma must come out at
// least 3 dB nearer the noise-free scene than the best single shot.
TEST(SampleBurstTest, MergeIsWellAboveTheBestSingleShot)
{
    const std::string sample = LOWLIGHT_SAMPLE_DIR, clean = LOWLIGHT_CLEAN_DIR;
    ASSERT_TRUE(std::filesystem::exists(sample + "/Night_01.jpg"))
        << "no sample burst: sample_burst makes it from mate-backgrounds";
    std::vector<std::wstring> paths;
    double best = 0;
    for (int i = 1; i <= 5; ++i) {
        char name[32];
        snprintf(name, sizeof name, "%02d", i);
        paths.push_back(NrUtf8ToWide(sample + "/Night_" + name + ".jpg"));
        LONG size[2] = {1920, 1072};
        CGVImageBufferHolder shot;
        ASSERT_EQ(Galvane3::CGVPhotoHelper::LoadPicture(paths.back().c_str(), size, GVIMAGE_TYPE_DIB, *shot,
                                                        nullptr, nullptr),
                  S_OK);
        int w = 0, h = 0, cw = 0, ch = 0;
        const auto noisy = LumaOfDib(shot->pixels.data, shot->dataSize, &w, &h);
        const auto truth = LumaOfPpm(clean + "/clean_" + name + ".ppm", &cw, &ch);
        // The sizes have to agree before the comparison, since LumaPsnr returns 0 for unequal
        // lengths and the shot would just count as a very poor one.
        ASSERT_EQ(w, cw);
        ASSERT_EQ(h, ch);
        // Each shot is measured against the clean crop of its own number, and the best of the five
        // is the mark the merge has to beat.
        best = std::max(best, LumaPsnr(noisy, truth));
    }
    CMergeJob job(paths, NrUtf8ToWide(NOCTERRA_BIN_DIR));
    // Runs the merge to its end on this thread, which is why the state can be read on the next
    // line without waiting.
    job.RunHere();
    ASSERT_EQ(job.GetState(), MergeState::Done) << static_cast<int>(job.GetError());
    ASSERT_GE(job.GetReferenceIndex(), 0);
    CGVAutoPtr<IGVImage2> result;
    ASSERT_EQ(job.GetResult(&result), S_OK);
    int w = 0, h = 0, cw = 0, ch = 0;
    const auto merged = LumaOfDib(result->GetData(), result->GetDataSize(), &w, &h);
    char name[32];
    // The merge is compared with the clean crop of its reference shot. The index counts from 0 and
    // the file names from 01, so index 2 leads to clean_03.ppm.
    snprintf(name, sizeof name, "%02d", job.GetReferenceIndex() + 1);
    const auto truth = LumaOfPpm(clean + "/clean_" + name + ".ppm", &cw, &ch);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1072);
    ASSERT_EQ(w, cw);
    ASSERT_EQ(h, ch);
    const double psnr = LumaPsnr(merged, truth);
    printf("sample burst: best shot %.2f dB, merge %.2f dB (reference %d); read %.0f ms (decode %.0f ms, "
           "conversion "
           "%.0f ms, summed over the photos), engine %.0f ms, output %.0f ms\n",
           best, psnr, job.GetReferenceIndex() + 1, job.GetTimings().readMs, job.GetTimings().decodeMs,
           job.GetTimings().convertMs, job.GetTimings().engineMs, job.GetTimings().outputMs);
    // On this scale 3 dB stand for about half the mean squared error. If the best shot reaches 30
    // dB, the merge must reach 33.
    EXPECT_GE(psnr, best + 3.0);
}

// The merge lets the engine write its result over the reference frame; the picture handed out
// must be the bytes of the engine's separate output, converted the same way.
TEST(SampleBurstTest, MergedPictureIsTheEnginesSeparateOutput)
{
    const std::string sample = LOWLIGHT_SAMPLE_DIR;
    ASSERT_TRUE(std::filesystem::exists(sample + "/Night_01.jpg"))
        << "no sample burst: sample_burst makes it from mate-backgrounds";
    std::vector<std::wstring> paths;
    std::vector<CYuv420Frame> frames(5);
    UfxFrameList list{};
    list.count = 5;
    // Given its full length at once, because the list below keeps pointers to the elements and a
    // vector that grew would move them.
    std::vector<UfxImage> images(5);
    for (int i = 0; i < 5; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/Night_%02d.jpg", i + 1);
        paths.push_back(NrUtf8ToWide(sample + name));
        ASSERT_EQ(ReadFrameYuv420(paths.back().c_str(), 1920, 1072, frames[i], nullptr, nullptr),
                  FrameRead::Done);
        images[i] = EngineImage(frames[i]);
        list.frames[i] = &images[i];
    }
    CEngineLibrary engine;
    ASSERT_TRUE(engine.Load(NrUtf8ToWide(NOCTERRA_BIN_DIR)));
    CYuv420Frame separate;
    separate.width = frames[0].width;
    separate.height = frames[0].height;
    // The output has a buffer of its own, as large as a frame, so the engine cannot overwrite any
    // of its inputs in this run.
    separate.bytes.assign(frames[0].bytes.size(), 0);
    UfxImage output = EngineImage(separate);
    UfxParam param{};
    engine.GetDefaultParam(&param);
    UfxEngine* handle = nullptr;
    ASSERT_EQ(engine.Init(nullptr, &handle), UFX_OK);
    const int32_t rc = engine.Enhancement(handle, &list, &output, &param, nullptr, 0);
    // The engine is released before its result is asserted, because a failing assertion leaves the
    // test at once and would skip the release.
    engine.Uninit(&handle);
    ASSERT_EQ(rc, UFX_OK);
    std::vector<uint8_t> expected(Yuv420DibSize(separate));
    ASSERT_TRUE(Yuv420ToDib(separate, expected.data()));

    CMergeJob job(paths, NrUtf8ToWide(NOCTERRA_BIN_DIR));
    job.RunHere();
    ASSERT_EQ(job.GetState(), MergeState::Done) << static_cast<int>(job.GetError());
    // The engine writes the reference it chose back into the parameters, and the job must report
    // the same one for the same photos.
    EXPECT_EQ(job.GetReferenceIndex(), param.referenceIndex);
    CGVAutoPtr<IGVImage2> result;
    ASSERT_EQ(job.GetResult(&result), S_OK);
    // The size is asserted first, so that the comparison below cannot read past the shorter
    // picture. That comparison covers the header and the row padding as well as the pixels.
    ASSERT_EQ(result->GetDataSize(), expected.size());
    EXPECT_EQ(std::memcmp(result->GetData(), expected.data(), expected.size()), 0);
}

} // namespace
