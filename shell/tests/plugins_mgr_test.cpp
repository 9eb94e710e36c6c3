// The plug-in host over real plug-in libraries: a hosted one written in C and a modal one in
// C++, loaded from the Plugins folder beside the test program, steered through a control
// block handed over by slot 12.
#include <gtest/gtest.h>

#include <stdio.h>
#include <wchar.h>

#include <set>
#include <string>

#include "core/gv_image.h"
#include "core/gv_tracklog.h"
#include "plugin/gv_image2.h"
#include "host_test_doubles.h"
#include "plugin_host/plugins_mgr.h"
#include "test_plugin_control.h"
#include "testing/dynamic_symbols.h"
#include "testing/temp_dir.h"
#include "win/module.h"
#include "win/text_convert.h"

namespace {

// Drives a CPluginsMgr through load, launch, close and unload against fake application, browser
// and frame objects that record what the host does to them. Load attaches a test's control block;
// the test sets the wanted answers there and reads back the calls and values the plug-in recorded.
// References on the application are the shared measure: the fixture holds one, each loaded plug-in
// adds one, and TearDown expects the count to be back at 1.
class PluginsMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = new CFakeAppFramework();
        m_frame.m_browser = &m_browser;
        // The two ints only supply distinct addresses; cast to elements they may be compared but
        // not dereferenced.
        m_frame.m_container = reinterpret_cast<PubLumora::Element*>(&m_containerStorage);
        m_frame.m_root = reinterpret_cast<PubLumora::Element*>(&m_rootStorage);
        m_frame.m_strings = {{"IDS_COLSEAPP", L"Close anyway?"}, {"IDS_APPTITLE", L"Nocterra"}};
        m_browser.m_bin = new CFakeMediaSet({L"/photos/one.jpg", L"/photos/two.jpg"});
        m_mgr.SetApplication(m_app);
        m_mgr.SetHostFrame(&m_frame);
    }
    void TearDown() override
    {
        // Unloading has to come before the count: with both plug-ins loaded it stands at 3 and
        // drops to 1 only when they are released.
        m_mgr.UnloadAll();
        EXPECT_EQ(m_app->RefCount(), 1) << "every plug-in gave its host reference back";
    }

    // Loads the plug-in of `type` and hands it the control block.
    IAPPPluginBase* Load(int type, TestPluginControl& control)
    {
        // GetPlugin already calls Initialize, so that call is counted in the plug-in's own
        // g_unsteered and not in control.
        IAPPPluginBase* plugin = m_mgr.GetPlugin(type, 1);
        if (plugin)
            plugin->Reserved3(reinterpret_cast<LONG_PTR>(&control));
        return plugin;
    }
    // The length leaves out the terminator, so "Busy" gives 4; the text and its terminator must
    // fit the 1100 characters of refusalText.
    static void Refuse(TestPluginControl& control, const wchar_t* text)
    {
        control.refuseClose = 1;
        control.refusalChars = static_cast<int32_t>(wcslen(text));
        wcscpy(control.refusalText, text);
    }

    // Members are destroyed in reverse order, so the manager goes before the frame, the browser
    // and the application it was given.
    CGVAutoPtr<CFakeAppFramework> m_app;
    CFakePhotoBrowser m_browser;
    CFakeHostFrame m_frame;
    int m_containerStorage = 0, m_rootStorage = 0;
    CPluginsMgr m_mgr;
};

using nrtest::DefinedDynamicSymbols;

} // namespace

TEST_F(PluginsMgrTest, TableGivesPathsAndKinds)
{
    std::wstring root = NrProgramFolder();
    struct Case {
        int type;
        int kind;
        const char* file; // the file the loader maps the path to, below the program folder
    } cases[] = {
        {1, 1, "/Plugins/PluginNocterraNR/PluginNocterraNR.so"},
        {2, 2, "/Plugins/Retaska/Retaska.so"},
        {0, 0, nullptr},
        {3, 0, nullptr},
    };
    // Types 0 and 3 lie just outside the known ones, so both ends of the range must answer kind 0
    // and an empty path.
    for (const Case& c : cases) {
        EXPECT_EQ(m_mgr.GetPluginKind(c.type), c.kind) << c.type;
        CZelStringW path = m_mgr.GetPluginPath(c.type);
        if (!c.file) {
            EXPECT_TRUE(path.IsEmpty()) << c.type;
            continue;
        }
        EXPECT_EQ(NrMapModulePath(path.GetString()), NrWideToUtf8(root) + c.file);
    }
}

TEST_F(PluginsMgrTest, LoadsOnFirstRequestOnlyWhenAllowed)
{
    // The second argument permits loading: with 0 the manager only looks up what is already there,
    // so this first call finds nothing.
    EXPECT_EQ(m_mgr.GetPlugin(1, 0), nullptr);
    IAPPPluginBase* plugin = m_mgr.GetPlugin(1, 1);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(m_app->RefCount(), 2) << "the plug-in keeps its host";
    EXPECT_EQ(m_mgr.GetPlugin(1, 0), plugin);
    EXPECT_EQ(m_mgr.GetPlugin(1, 1), plugin);
    EXPECT_EQ(plugin->GetPluginKind(), PLUGIN_KIND_HOSTED);

    IAPPPluginBase* out = nullptr;
    EXPECT_EQ(m_mgr.GetPluginForHost(2, nullptr), E_FAIL);
    // Nothing of type 2 is loaded yet, so this call loads it, and out carries a reference of its
    // own.
    ASSERT_EQ(m_mgr.GetPluginForHost(2, &out), S_OK);
    EXPECT_EQ(out, m_mgr.GetPlugin(2, 0));
    void* retaska = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IRetaska, &retaska), S_OK);
    EXPECT_EQ(retaska, static_cast<void*>(out)) << "IRetaska and IAPPPluginBase are one pointer";
    static_cast<IUnknown*>(retaska)->Release();
    // Without this the plug-in would outlive UnloadAll and keep its host, and TearDown would see a
    // count of 2.
    out->Release();
}

TEST_F(PluginsMgrTest, BadLibrariesAreRefusedAndTriedAgainLater)
{
    nrtest::CTempDir empty;
    CPluginsMgr elsewhere;
    elsewhere.SetApplication(m_app);
    elsewhere.SetPluginRoot(NrUtf8ToWide(empty.Path().string()).c_str());
    EXPECT_EQ(elsewhere.GetPlugin(1, 1), nullptr) << "no file";
    EXPECT_EQ(elsewhere.RunPlugin(1, nullptr), E_FAIL);
    IAPPPluginBase* out = nullptr;
    EXPECT_EQ(elsewhere.GetPluginForHost(2, &out), E_FAIL);

    CZelStringW noEntry = NrProgramFolder().c_str();
    noEntry += L"/Plugins\\NoEntry\\NoEntry.dll";
    EXPECT_EQ(m_mgr.LoadPlugin(noEntry, 2), nullptr) << "no MyDllGetClassObject";
    EXPECT_EQ(m_mgr.GetPlugin(2, 0), nullptr);
    EXPECT_EQ(m_mgr.LoadPlugin(L"/no/such/Plugin.dll", 2), nullptr);

    m_app->m_exiting = 1; // both test plug-ins refuse to start then
    EXPECT_EQ(m_mgr.GetPlugin(1, 1), nullptr);
    EXPECT_EQ(m_mgr.GetPlugin(2, 1), nullptr);
    // The count of 1 also shows that a manager adds no reference of its own, since both m_mgr and
    // elsewhere were given the application.
    EXPECT_EQ(m_app->RefCount(), 1) << "a refused plug-in was released";
    m_app->m_exiting = 0;
    EXPECT_NE(m_mgr.GetPlugin(1, 1), nullptr) << "the next request tries again";

    CPluginsMgr orphan; // no application object: nothing loads
    EXPECT_EQ(orphan.GetPlugin(2, 1), nullptr);
}

TEST_F(PluginsMgrTest, ModalRunThatSavedAPhotoClosesTheSessionAndAnswersIt)
{
    TestPluginControl control = {};
    control.launchResult = GV_S_PHOTO_SAVED;
    ASSERT_NE(Load(2, control), nullptr);
    CGVAutoPtr<CGVImage> image(new CGVImage());
    BYTE pixel[4] = {1, 2, 3, 0};
    ASSERT_EQ(image->SetImageData(GVIMAGE_TYPE_DIB, 0, 1, 1, sizeof pixel, pixel), S_OK);

    // Close answers 0 here, so getting GV_S_PHOTO_SAVED back shows that the launch result is
    // passed on, not the result of Close.
    EXPECT_EQ(m_mgr.RunPlugin(2, static_cast<IGVImage2*>(image)), GV_S_PHOTO_SAVED);
    EXPECT_EQ(control.launchCalls, 1);
    EXPECT_EQ(control.closeCalls, 1) << "a modal session is closed right after a successful run";
    EXPECT_EQ(control.imageWidth, 1);
    EXPECT_EQ(control.mediaCount, 2);
    EXPECT_EQ(control.parentWindow, nullptr);
    EXPECT_EQ(control.hostTitleResult, S_OK) << "the plug-in reached the host through IRetaska";
    // GetAppTitle also answers 0 when it has no host, so it is the text that proves the host was
    // reached.
    EXPECT_STREQ(control.hostTitle, L"Host Title");
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 0) << "a modal plug-in opens no hosted session";
    EXPECT_TRUE(m_browser.m_activations.empty());
    EXPECT_EQ(image->RefCount(), 1) << "the parameter and its picture are gone";

    control.launchResult = S_OK;
    EXPECT_EQ(m_mgr.RunPlugin(2, static_cast<IGVImage2*>(image)), S_OK);
    EXPECT_EQ(control.closeCalls, 2);
    // E_ABORT is negative, and the count of 2 from the two successful runs must not move.
    control.launchResult = E_ABORT;
    EXPECT_EQ(m_mgr.RunPlugin(2, static_cast<IGVImage2*>(image)), E_ABORT);
    EXPECT_EQ(control.closeCalls, 2) << "no close after a failed run";
}

TEST_F(PluginsMgrTest, ModalLaunchNeedsAPictureAndAPhotoBin)
{
    TestPluginControl control = {};
    ASSERT_NE(Load(2, control), nullptr);
    CGVAutoPtr<CGVImage> image(new CGVImage());
    // Each step takes away something the launch needs: no object, an object that is no picture, no
    // photo bin, no browser. The host gives up before it calls the plug-in, hence launchCalls
    // stays 0.
    EXPECT_EQ(m_mgr.RunPlugin(2, nullptr), E_FAIL);
    CGVAutoPtr<CFakeMediaSet> notAPicture(new CFakeMediaSet({}));
    EXPECT_EQ(m_mgr.RunPlugin(2, static_cast<IMediaInfoSet*>(notAPicture)), E_FAIL);
    m_browser.m_bin = nullptr;
    EXPECT_EQ(m_mgr.RunPlugin(2, static_cast<IGVImage2*>(image)), E_FAIL);
    m_frame.m_browser = nullptr;
    EXPECT_EQ(m_mgr.RunPlugin(2, static_cast<IGVImage2*>(image)), E_FAIL);
    EXPECT_EQ(control.launchCalls, 0);
    EXPECT_NE(m_mgr.GetPlugin(2, 0), nullptr) << "the plug-in stays loaded";
}

TEST_F(PluginsMgrTest, UnknownTypesFailAndLoadNothing)
{
    for (int type : {0, 3, -1}) {
        EXPECT_EQ(m_mgr.RunPlugin(type, nullptr), E_FAIL) << type;
        EXPECT_EQ(m_mgr.Launch(nullptr, type), E_FAIL) << type;
        EXPECT_EQ(m_mgr.ClosePlugin(type), E_FAIL) << type;
    }
    EXPECT_EQ(m_mgr.ClosePlugin(2), E_FAIL) << "never loaded: nothing to close";
    // With loading not allowed, a null answer proves that the failed calls did not load a plug-in
    // on the way.
    EXPECT_EQ(m_mgr.GetPlugin(1, 0), nullptr);
    EXPECT_EQ(m_mgr.GetPlugin(2, 0), nullptr);
    EXPECT_EQ(m_app->RefCount(), 1);
}

TEST_F(PluginsMgrTest, HostedSessionStepsTheBrowserAsideUntilClosed)
{
    TestPluginControl control = {};
    ASSERT_NE(Load(1, control), nullptr);
    // A null object is accepted here, unlike for the modal type: the hosted plug-in is offered the
    // photo set of the browser's bin instead.
    ASSERT_EQ(m_mgr.RunPlugin(1, nullptr), S_OK);
    EXPECT_EQ(control.setLaunchParamCalls, 1);
    EXPECT_EQ(control.launchCalls, 1);
    EXPECT_EQ(control.mediaCount, 2);
    EXPECT_EQ(control.mediaIndex, 0);
    EXPECT_STREQ(control.firstPath, L"/photos/one.jpg");
    EXPECT_EQ(control.parentWindow, m_frame.m_container);
    EXPECT_EQ(control.paramAnswersOther, 0);
    EXPECT_EQ(control.hostTitleResult, S_OK);
    EXPECT_STREQ(control.hostTitle, L"Host Title");
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 1);
    EXPECT_EQ(m_browser.m_activations, std::vector<bool>({false}));
    EXPECT_EQ(m_frame.m_containerStates, std::vector<bool>({true}));
    // The result guide is asked for on each start; the guider shows it only once.
    EXPECT_EQ(m_frame.m_guides, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(control.closeCalls, 0) << "a hosted session stays open";

    // Again without closing: a new parameter, the hosted state stays set.
    void* firstParam = control.lastParam;
    ASSERT_EQ(m_mgr.Launch(nullptr, 1), S_OK);
    EXPECT_EQ(control.launchCalls, 2);
    EXPECT_NE(control.lastParam, firstParam);
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 1);

    ASSERT_EQ(m_mgr.ClosePlugin(1), S_OK);
    EXPECT_EQ(control.closeCalls, 1);
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 0);
    // Two launches step the browser aside twice and one close brings it back once: false, false,
    // true. The container runs the opposite way: true, true, false.
    EXPECT_EQ(m_browser.m_activations, std::vector<bool>({false, false, true}));
    EXPECT_EQ(m_frame.m_containerStates, std::vector<bool>({true, true, false}));
}

TEST_F(PluginsMgrTest, HostedFailuresLeaveTheState)
{
    TestPluginControl control = {};
    ASSERT_NE(Load(1, control), nullptr);
    control.setLaunchParamResult = E_ABORT;
    EXPECT_EQ(m_mgr.RunPlugin(1, nullptr), E_ABORT);
    EXPECT_EQ(control.launchCalls, 0) << "a refused parameter skips Launch";
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 0);
    EXPECT_TRUE(m_browser.m_activations.empty());
    EXPECT_TRUE(m_frame.m_guides.empty()) << "no guide without a session";

    control.setLaunchParamResult = S_OK;
    ASSERT_EQ(m_mgr.RunPlugin(1, nullptr), S_OK);
    control.closeResult = E_ABORT;
    EXPECT_EQ(m_mgr.ClosePlugin(1), E_ABORT);
    EXPECT_EQ(m_mgr.GetOpenHostedType(), 1) << "a failed close leaves the session open";
    // Still the single false from the start: the browser is not brought back while the session
    // stays open.
    EXPECT_EQ(m_browser.m_activations, std::vector<bool>({false}));
    control.closeResult = S_OK;
    // The plug-in kept its parameter through the refusal, so the second close can finish the
    // session.
    EXPECT_EQ(m_mgr.ClosePlugin(1), S_OK);
}

TEST_F(PluginsMgrTest, CloseQueryAsksOnlyWhenAPluginExplains)
{
    EXPECT_EQ(m_mgr.QueryClose(), 0) << "no plug-in loaded";
    TestPluginControl hosted = {}, modal = {};
    ASSERT_NE(Load(1, hosted), nullptr);
    ASSERT_NE(Load(2, modal), nullptr);
    EXPECT_EQ(m_mgr.QueryClose(), 0);

    hosted.refuseClose = 1; // refuses with an empty buffer: stays open, nobody is asked
    // QueryClose answers 0 when the application may close and 2 when it must stay open.
    EXPECT_EQ(m_mgr.QueryClose(), 2);
    EXPECT_TRUE(m_app->m_boxes.empty());

    Refuse(hosted, L"Busy");
    struct Case {
        int boxAnswer;
        int want;
    } cases[] = {{2, 0}, {3, 2}, {-1, 2}}; // Yes closes; No and Escape keep it open
    for (const Case& c : cases) {
        m_app->m_boxes.clear();
        m_app->m_boxAnswer = c.boxAnswer;
        EXPECT_EQ(m_mgr.QueryClose(), c.want) << c.boxAnswer;
        ASSERT_EQ(m_app->m_boxes.size(), 1u);
        const CFakeAppFramework::Box& box = m_app->m_boxes[0];
        EXPECT_EQ(box.text, L"Busy\r\nClose anyway?");
        EXPECT_EQ(box.caption, L"Nocterra");
        EXPECT_EQ(box.buttons, 12);
        EXPECT_EQ(box.icon, 1);
        EXPECT_EQ(box.defaultButton, 0);
        EXPECT_EQ(box.owner, m_frame.m_root);
    }

    Refuse(modal, L"Saving");
    m_app->m_boxes.clear();
    // m_boxAnswer is still -1 from the last round, so the box is declined and the answer is 2;
    // both refusals share one box.
    EXPECT_EQ(m_mgr.QueryClose(), 2);
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    EXPECT_EQ(m_app->m_boxes[0].text, L"Busy\r\nSaving\r\nClose anyway?") << "texts in type order";
}

TEST_F(PluginsMgrTest, RefusalTextThatFillsTheBufferIsReadTo1024Characters)
{
    TestPluginControl control = {};
    ASSERT_NE(Load(2, control), nullptr);
    control.refuseClose = 1;
    control.refusalChars = PLUGIN_REFUSAL_BUFFER_CHARS; // every character, no terminator
    wmemset(control.refusalText, L'x', PLUGIN_REFUSAL_BUFFER_CHARS);
    m_app->m_boxAnswer = 3;
    EXPECT_EQ(m_mgr.QueryClose(), 2);
    ASSERT_EQ(m_app->m_boxes.size(), 1u);
    // With no terminator in the copied text, it ends only at the host's own limit: 1024 times x,
    // then the line break and the question.
    EXPECT_EQ(m_app->m_boxes[0].text, std::wstring(1024, L'x') + L"\r\nClose anyway?");
}

TEST_F(PluginsMgrTest, UnloadReleasesThePluginsButKeepsTheirCodeMapped)
{
    TestPluginControl hosted = {}, modal = {};
    ASSERT_NE(Load(1, hosted), nullptr);
    ASSERT_NE(Load(2, modal), nullptr);
    ASSERT_EQ(m_mgr.RunPlugin(1, nullptr), S_OK); // the plug-in keeps its launch parameter
    CZelStringW path = m_mgr.GetPluginPath(2);
    HMODULE module = GetModuleHandleW(path);
    ASSERT_NE(module, nullptr);
    // The entry is fetched before unloading so that it can be called afterwards; if the library
    // had been unmapped, that call would crash.
    auto canUnload =
        reinterpret_cast<PFN_MyDllCanUnloadNow>(GetProcAddress(module, PLUGIN_ENTRY_CAN_UNLOAD_NOW));
    ASSERT_NE(canUnload, nullptr);

    // The hosted session is still open here, so the plug-in gives its launch parameter back in its
    // last Release, not in Close.
    m_mgr.UnloadAll();
    EXPECT_EQ(hosted.released, 1);
    EXPECT_EQ(modal.released, 1);
    EXPECT_EQ(hosted.closeCalls, 0) << "unloading closes no session";
    EXPECT_EQ(m_mgr.GetPlugin(1, 0), nullptr);
    EXPECT_EQ(m_mgr.GetPlugin(2, 0), nullptr);
    EXPECT_EQ(m_app->RefCount(), 1);
    EXPECT_NE(GetModuleHandleW(m_mgr.GetPluginPath(1)), nullptr);
    EXPECT_EQ(GetModuleHandleW(path), module) << "freed, but still mapped";
    EXPECT_EQ(canUnload(), E_FAIL) << "its code can still be called";
}

TEST_F(PluginsMgrTest, PluginsExportExactlyTheTwoEntries)
{
    for (int type : {1, 2}) {
        std::string file = NrMapModulePath(m_mgr.GetPluginPath(type).GetString());
        // Comparing whole sets makes an extra exported name fail as surely as a missing one.
        EXPECT_EQ(DefinedDynamicSymbols(file),
                  std::set<std::string>({"MyDllCanUnloadNow", "MyDllGetClassObject"}))
            << file;
    }
}

TEST_F(PluginsMgrTest, EachModuleKeepsItsOwnTraceSwitches)
{
    GVTRACKLOG_SWITCHES& host = GVTrackLogSwitches();
    // The host's switches are shared by the whole test program, so they are saved here and put
    // back at the end.
    int saved[3] = {host.nLog, host.nDetailLog, host.nPerformanceLog};
    host.nLog = 1;
    host.nDetailLog = 1;
    host.nPerformanceLog = 0;

    TestPluginControl control = {};
    // The plug-in is given 0, 0, 1, the reverse of the host's 1, 1, 0, so a shared copy would show
    // in each switch.
    control.setLogSwitches[2] = 1;
    ASSERT_NE(Load(2, control), nullptr);
    EXPECT_EQ(control.logSwitches[0], 0) << "the host's switches are not the plug-in's";
    EXPECT_EQ(control.logSwitches[1], 0);
    EXPECT_EQ(host.nPerformanceLog.load(), 0) << "the plug-in set only its own";
    EXPECT_EQ(host.nLog.load(), 1);

    TestPluginControl again = {};
    // Attaching a second, zeroed block reads the switches first and then sets them to 0. The
    // library stays mapped after unloading, so a 1 left behind would reach a later test in the
    // same program.
    m_mgr.GetPlugin(2, 0)->Reserved3(reinterpret_cast<LONG_PTR>(&again));
    EXPECT_EQ(again.logSwitches[2], 1) << "the plug-in's copy kept what it was given";

    host.nLog = saved[0];
    host.nDetailLog = saved[1];
    host.nPerformanceLog = saved[2];
}
