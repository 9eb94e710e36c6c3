// The Retaska plug-in object through the real plug-in host: loading and initialising, the slot
// table of IAPPPluginBase and IRetaska with and without a host, the class-object entry, and
// edit sessions with the test build's fake edit engine and edit window: launch failures,
// results, Close and its refusal, and repeated Initialize.
#include <gtest/gtest.h>

#include <wchar.h>

#include "core/gv_path.h"
#include "plugin_host/launch_params.h"
#include "retaska_test_host.h"
#include "win/module.h"
#include "win/text_convert.h"
#include "win/window.h"

namespace retaskatest {
namespace {

using PubLumora::Window;

// Gives the tests ways to reach the plug-in without the host in between: the library's exported
// entry, an object the host never initialised, and a launch parameter for calling Launch directly.
class RetaskaMgrTest : public RetaskaHostTest {
protected:
    // The class-object entry of the loaded plug-in library.
    PFN_MyDllGetClassObject Entry()
    {
        // GetModuleHandleW finds only a library that is already mapped and adds no reference to
        // it. LoadPlugin must therefore run first, and the handle is not freed here. Without a
        // mapped library the result is nullptr.
        HMODULE module = GetModuleHandleW(m_plugins.GetPluginPath(PLUGIN_TYPE_RETASKA));
        return module ? reinterpret_cast<PFN_MyDllGetClassObject>(
                            GetProcAddress(module, PLUGIN_ENTRY_GET_CLASS_OBJECT))
                      : nullptr;
    }
    // Makes a second plug-in object next to the host's own and skips Initialize. The entry's
    // result is not looked at: a missing library or a refused request shows up as an empty
    // pointer, so callers check that before use.
    CGVAutoPtr<IRetaska> NewUninitialised()
    {
        CGVAutoPtr<IRetaska> plugin;
        PFN_MyDllGetClassObject entry = Entry();
        if (entry)
            entry(CLSID_APPPluginObject, IID_IRetaska, reinterpret_cast<void**>(&plugin));
        return plugin;
    }
    // Pairs the image with the photo bin's media set, so a parameter made here differs from a
    // working one only in its image. The image may be null, which the failed-launch test uses.
    CGVAutoPtr<CPluginResultEditParam> Param(IGVImage2* image)
    {
        CGVAutoPtr<IMediaInfoSet> set;
        m_browser.GetPhotoBinMediaSet(&set);
        return CGVAutoPtr<CPluginResultEditParam>(new CPluginResultEditParam(image, set, 0));
    }
};

// The one test here that loads with true and reads nothing through Control(): what it checks has
// to show in the plug-in's own answers and in the real window.
TEST_F(RetaskaMgrTest, TheDeliverableLoadsAndAnswersItsSlotTable)
{
    IAPPPluginBase* plugin = LoadPlugin(true);
    ASSERT_NE(plugin, nullptr) << "bin/Plugins/Retaska/Retaska.so loaded and initialised by the host";
    EXPECT_EQ(NrWideToUtf8(std::wstring(m_plugins.GetPluginPath(PLUGIN_TYPE_RETASKA))),
              std::string(RETASKA_DELIVERABLE_ROOT) + "/Plugins/Retaska/Retaska.dll");

    // One pointer for the three identifiers; E_FAIL otherwise.
    for (const IID* iid : {&IID_IAPPPluginBase, &IID_IRetaska, &IID_IUnknown}) {
        void* out = nullptr;
        // A successful query adds a reference, which the Release at the end of the round gives
        // back. The host's count on the object is thus unchanged after the three rounds.
        ASSERT_EQ(plugin->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(plugin));
        plugin->Release();
    }
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin->QueryInterface(IID_IPluginNocterra, &other), E_FAIL);
    EXPECT_EQ(plugin->QueryInterface(IID_IRetaska, nullptr), E_FAIL);

    EXPECT_EQ(plugin->GetPluginKind(), 2);
    EXPECT_EQ(plugin->GetRunState(), 0);
    EXPECT_EQ(plugin->Reserved1(), E_FAIL);
    EXPECT_EQ(plugin->Reserved2(), E_FAIL);
    EXPECT_EQ(plugin->Reserved3(0x1234), 0);
    wchar_t refusal[PLUGIN_REFUSAL_BUFFER_CHARS];
    // Filling the whole buffer first lets the loop below notice a single written character, even a
    // lone terminator.
    wmemset(refusal, L'x', PLUGIN_REFUSAL_BUFFER_CHARS);
    EXPECT_EQ(plugin->GetCloseRefusalText(refusal), 0);
    for (wchar_t c : refusal)
        ASSERT_EQ(c, L'x') << "the buffer is left untouched";
    EXPECT_EQ(m_plugins.QueryClose(), 0);

    // The deliverable's own engine and edit window run a session: the window shows, and
    // closing it ends the session with 0.
    bool shown = false;
    // RunEdit does not return until the edit window is closed, so the click has to be queued
    // before it is called. The action captures shown by reference, which works because shown lives
    // until the test ends. If no window appears, shown stays false and the check after the run
    // reports it.
    m_actions.Post([this, &shown] {
        PubLumora::Window* window = AwaitEditWindow();
        shown = window != nullptr;
        if (shown) {
            EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        }
    });
    CGVAutoPtr<IGVImage2> image = MakeDibImage(64, 48);
    EXPECT_EQ(RunEdit(image), S_OK);
    EXPECT_TRUE(shown) << "the edit window showed";
    EXPECT_EQ(plugin->GetRunState(), 0);
    EXPECT_EQ(FindPluginAssistWindow(), nullptr);
}

TEST_F(RetaskaMgrTest, HostServicesAreForwardedOnlyWithAHost)
{
    IAPPPluginBase* base = LoadPlugin();
    ASSERT_NE(base, nullptr);
    // The plain downcast takes no reference and needs no query: both interfaces share one pointer,
    // as the slot-table test checks.
    auto* plugin = static_cast<IRetaska*>(base);

    PubLumora::Application* app = nullptr;
    ASSERT_EQ(plugin->GetApplication(&app), S_OK);
    EXPECT_EQ(app, App());
    // The pointer came with a reference of its own, so it is released here; the same holds for the
    // window below.
    app->Release();
    Window* window = nullptr;
    ASSERT_EQ(plugin->GetHostWindow(&window), S_OK);
    EXPECT_EQ(window, m_mainWindow->GetNativeWindow());
    window->Release();
    wchar_t text[APP_TEXT_BUFFER_CHARS] = {};
    EXPECT_EQ(plugin->GetAppTitle(text), S_OK);
    EXPECT_STREQ(text, L"Host Title");
    EXPECT_EQ(plugin->GetCurrentSkinName(text), S_OK);
    EXPECT_STREQ(text, L"Normal");
    EXPECT_EQ(plugin->GetCurrentLanguageName(text), S_OK);
    EXPECT_STREQ(text, L"en");
    // The profile service over UserConfig.xml in the test's home: a write reads back.
    CGVAutoPtr<IAPPProfile> profile;
    ASSERT_EQ(plugin->GetProfile(&profile), S_OK);
    // The plug-in passes on the host's own profile object, so a setting written through it is the
    // host's setting too.
    EXPECT_EQ(profile.Get(), static_cast<IAPPProfile*>(m_host->m_pProfileHelp.Get()));
    // A non-zero return means the value was stored. The read below passes 0 as its default, so a
    // lost write would come back as 0 and not as 87.
    EXPECT_NE(profile->SetUserInt(L"Retaska", L"JpegQuality", 87), 0);
    EXPECT_EQ(profile->GetUserInt(L"Retaska", L"JpegQuality", 0), 87);
    EXPECT_TRUE(std::filesystem::exists(nrtest::TestHome() / "UserConfig.xml"));

    // The real message box over the main window, answered with Enter (OK: 0).
    AnswerBoxWithEnter();
    // The call blocks until the box is answered, which is why Enter is queued before it. An empty
    // action queue afterwards shows that the keystroke was used.
    EXPECT_EQ(plugin->MessageBox(nullptr, L"Saved.", L"Retaska", 1, 4, 1), 0);
    EXPECT_EQ(m_actions.Pending(), 0) << "the box never came up";
    // Stops the test on a wrong count, because the checks below index the first box.
    ASSERT_EQ(m_host->m_boxes.size(), 1u);
    EXPECT_EQ(m_host->m_boxes[0].text, L"Saved.");
    EXPECT_EQ(m_host->m_boxes[0].caption, L"Retaska");
    EXPECT_EQ(m_host->m_boxes[0].buttons, 1);
    EXPECT_EQ(m_host->m_boxes[0].icon, 4);

    // Null outs and buffers with a host.
    EXPECT_EQ(plugin->GetApplication(nullptr), E_FAIL);
    EXPECT_EQ(plugin->GetHostWindow(nullptr), E_FAIL);
    EXPECT_EQ(plugin->GetAppTitle(nullptr), 0);
    EXPECT_EQ(plugin->GetProfile(nullptr), E_FAIL);

    // A plug-in object never initialised: E_FAIL, 0 and -1, outs untouched.
    CGVAutoPtr<IRetaska> bare = NewUninitialised();
    ASSERT_TRUE(bare);
    // The value 1 is only a marker and is never dereferenced. Starting from it shows that the
    // failing call writes nothing at all, not even a null.
    app = reinterpret_cast<PubLumora::Application*>(1);
    EXPECT_EQ(bare->GetApplication(&app), E_FAIL);
    EXPECT_EQ(app, reinterpret_cast<PubLumora::Application*>(1));
    window = nullptr;
    EXPECT_EQ(bare->GetHostWindow(&window), E_FAIL);
    wmemset(text, L'x', 4);
    // 0 is also the value of S_OK, so the return alone cannot tell a filled buffer from an
    // untouched one. The marker characters checked below settle it.
    EXPECT_EQ(bare->GetAppTitle(text), 0);
    EXPECT_EQ(bare->GetCurrentSkinName(text), 0);
    EXPECT_EQ(bare->GetCurrentLanguageName(text), 0);
    EXPECT_EQ(text[0], L'x');
    IAPPProfile* none = nullptr;
    EXPECT_EQ(bare->GetProfile(&none), E_FAIL);
    EXPECT_EQ(bare->MessageBox(nullptr, L"t", L"c", 1, 0, 1), -1);
    EXPECT_EQ(bare->Initialize(nullptr), E_FAIL);
    // Still the one box from the hosted call above: the uninitialised object's MessageBox reached
    // no host.
    EXPECT_EQ(m_host->m_boxes.size(), 1u);
}

TEST_F(RetaskaMgrTest, ClassObjectEntry)
{
    ASSERT_NE(LoadPlugin(), nullptr);
    PFN_MyDllGetClassObject entry = Entry();
    ASSERT_NE(entry, nullptr);
    // Baseline for the counts below. Comparing with it after each call ties a leaked object to the
    // call that left it behind.
    const LONG alive = Control()->instanceCount();
    EXPECT_EQ(alive, 1) << "the host's own object";

    const CLSID unknownClass = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    // One refused request. With nullOut set the entry gets a null out pointer, and the local out
    // then stays null by itself.
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        bool nullOut;
    } refused[] = {
        {"unknown class", &unknownClass, &IID_IRetaska, false},
        {"null out", &CLSID_APPPluginObject, &IID_IRetaska, true},
        {"unknown interface", &CLSID_APPPluginObject, &IID_IPluginNocterra, false},
        {"unknown interface, second class", &CLSID_RetaskaMgr, &IID_IRetaskaLaunchParam, false},
    };
    for (const Case& c : refused) {
        void* out = nullptr;
        EXPECT_EQ(entry(*c.clsid, *c.iid, c.nullOut ? nullptr : &out), E_FAIL) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        // Matters most for the known classes: an object made first and then refused for its
        // interface would show up here as one too many.
        EXPECT_EQ(Control()->instanceCount(), alive) << c.name << ": no object left alive";
    }
    for (const CLSID* clsid : {&CLSID_APPPluginObject, &CLSID_RetaskaMgr}) {
        IAPPPluginBase* made = nullptr;
        ASSERT_EQ(entry(*clsid, IID_IAPPPluginBase, reinterpret_cast<void**>(&made)), S_OK);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Control()->instanceCount(), alive + 1);
        EXPECT_EQ(made->GetPluginKind(), 2);
        // The entry hands the object over with a count of 1, so AddRef gives 2 and the two
        // releases give 1 and 0. At 0 the object is gone and made must not be used again.
        EXPECT_EQ(made->AddRef(), 2u);
        EXPECT_EQ(made->Release(), 1u);
        EXPECT_EQ(made->Release(), 0u);
        EXPECT_EQ(Control()->instanceCount(), alive);
    }
    // The library found its own handle when it was mapped: its folder is the plug-in's, not
    // the program's.
    wchar_t folder[MAX_PATH] = {};
    Control()->moduleFolder(folder, MAX_PATH);
    EXPECT_EQ(NrWideToUtf8(folder), NrWideToUtf8(std::wstring(GVGetModuleFolder())) + "/Plugins/Retaska");
    HMODULE module = GetModuleHandleW(m_plugins.GetPluginPath(PLUGIN_TYPE_RETASKA));
    auto canUnload =
        reinterpret_cast<PFN_MyDllCanUnloadNow>(GetProcAddress(module, PLUGIN_ENTRY_CAN_UNLOAD_NOW));
    ASSERT_NE(canUnload, nullptr);
    // The host's own object is still alive at this point, since UnloadAll comes only afterwards.
    EXPECT_EQ(canUnload(), E_FAIL);
    m_plugins.UnloadAll();
    // Read after UnloadAll, so the test depends on Control() still working then. The count falls
    // from 1 to 0 as the host lets go of its object.
    EXPECT_EQ(Control()->instanceCount(), 0);
}

TEST_F(RetaskaMgrTest, FailedLaunchesLeaveNoSession)
{
    IAPPPluginBase* plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    CGVAutoPtr<IGVImage2> good = MakeDibImage(64, 48);
    CGVAutoPtr<IGVImage2> empty = MakeImage(GVIMAGE_TYPE_EMPTY, 0, 0, nullptr, 0);
    // A DIB whose header promises 48 rows over the bytes of 10.
    std::vector<BYTE> shortDib(good->GetDIB24Bits(), good->GetDIB24Bits() + 40 + 10 * 192);
    // The buffer holds 40 + 10 * 192 = 1960 bytes, a row being 64 * 3 = 192 bytes and already a
    // multiple of four. All 48 rows would need 40 + 48 * 192 = 9256. MakeImage accepts the short
    // data, so the refusal has to come from Launch.
    CGVAutoPtr<IGVImage2> cut = MakeImage(GVIMAGE_TYPE_DIB, 64, 48, shortDib.data(), DWORD(shortDib.size()));
    ASSERT_TRUE(cut);
    CGVAutoPtr<IGVImage2> garbage =
        MakeImage(GVIMAGE_TYPE_FILE, 64, 48, reinterpret_cast<const BYTE*>("no picture here"), 15);
    CGVAutoPtr<CFakeMediaSet> emptySet(new CFakeMediaSet({}));

    // param is a function so that each parameter is built only when its case runs. steer changes
    // the fake engine's behaviour and is null where the parameter alone makes the launch fail.
    struct Case {
        const char* name;
        std::function<IUnknown*()> param;
        std::function<void()> steer;
    };
    // Holds the parameters, because the lambdas return bare pointers that must stay valid through
    // Launch and the checks after it. Three cases share slot 0, each replacing the one before.
    CGVAutoPtr<CPluginResultEditParam> keep[6];
    const Case cases[] = {
        {"null parameter", [] { return nullptr; }, nullptr},
        {"no IRetaskaLaunchParam",
         [&] { return static_cast<IUnknown*>(static_cast<IMediaInfoSet*>(emptySet)); }, nullptr},
        {"no image", [&] { return (keep[0] = Param(nullptr), static_cast<IRetaskaLaunchParam*>(keep[0])); },
         nullptr},
        {"no set",
         [&] {
             // Built directly because Param() always attaches the photo bin's set. The comma
             // expression stores the object first and then yields its launch interface.
             return (keep[1] = new CPluginResultEditParam(good, nullptr, 0),
                     static_cast<IRetaskaLaunchParam*>(keep[1]));
         },
         nullptr},
        {"empty set",
         [&] {
             return (keep[2] = new CPluginResultEditParam(good, emptySet, 0),
                     static_cast<IRetaskaLaunchParam*>(keep[2]));
         },
         nullptr},
        {"type-0 image", [&] { return (keep[3] = Param(empty), static_cast<IRetaskaLaunchParam*>(keep[3])); },
         nullptr},
        {"DIB shorter than its header",
         [&] { return (keep[4] = Param(cut), static_cast<IRetaskaLaunchParam*>(keep[4])); }, nullptr},
        {"undecodable file bytes",
         [&] { return (keep[5] = Param(garbage), static_cast<IRetaskaLaunchParam*>(keep[5])); }, nullptr},
        {"no edit engine",
         [&] { return (keep[0] = Param(good), static_cast<IRetaskaLaunchParam*>(keep[0])); },
         [this] { Control()->noEngineFactory = 1; }},
        {"edit engine fails",
         [&] { return (keep[0] = Param(good), static_cast<IRetaskaLaunchParam*>(keep[0])); },
         [this] { Control()->engineInitResult = E_FAIL; }},
    };
    for (const Case& c : cases) {
        // Both controls go back to normal before every case. Otherwise the missing factory of one
        // case would still be in force in the next, which needs an engine to be made so that its
        // initialisation can fail.
        Control()->noEngineFactory = 0;
        Control()->engineInitResult = S_OK;
        if (c.steer)
            c.steer();
        // Launch is called directly and the state is checked before Close, so the cleanup seen
        // here is Launch's own and not that of a later Close.
        EXPECT_EQ(plugin->Launch(c.param()), E_FAIL) << c.name;
        EXPECT_EQ(plugin->GetRunState(), 0) << c.name;
        EXPECT_EQ(Control()->managerClosed(plugin), 1) << c.name;
        EXPECT_EQ(FindPluginAssistWindow(), nullptr) << c.name;
        EXPECT_EQ(Control()->engineAlive, 0) << c.name;
        EXPECT_EQ(Control()->doModalCalls, 0) << c.name;
        EXPECT_EQ(plugin->Close(), S_OK) << c.name;
    }
    // Close ran once per case but found no session, so no edit window was asked for permission.
    EXPECT_EQ(Control()->queryCloseCalls, 0);
    EXPECT_EQ(Control()->engineStops, Control()->engineMade) << "every engine made was stopped";

    // The host refuses a picture that does not answer IGVImage2 before the plug-in sees it.
    EXPECT_EQ(RunEdit(static_cast<IMediaInfoSet*>(emptySet)), E_FAIL);
    EXPECT_EQ(Control()->doModalCalls, 0);
}

TEST_F(RetaskaMgrTest, ASessionRunsModallyAndTheHostClosesIt)
{
    IAPPPluginBase* plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    CGVAutoPtr<IGVImage2> image = MakeDibImage(64, 48);
    // Both values are success codes, and the second round also shows that a closed session leaves
    // the plug-in ready for another. The casts give the list a single element type.
    for (HRESULT result : {HRESULT(GV_S_PHOTO_SAVED), HRESULT(S_OK)}) {
        SCOPED_TRACE(result);
        Control()->frameResult = result;
        // The counters keep running across rounds, so each round compares with the values it
        // started from.
        int modal = Control()->doModalCalls, queries = Control()->queryCloseCalls,
            stops = Control()->engineStops;
        EXPECT_EQ(RunEdit(image), result) << "the session result passes through the host";
        EXPECT_EQ(Control()->doModalCalls, modal + 1);
        EXPECT_EQ(Control()->queryCloseCalls, queries + 1) << "the host closes right after";
        EXPECT_EQ(Control()->engineStops, stops + 1);
        // These values were recorded while the edit window was running: run state 1 here against 0
        // after RunEdit returns. The window handle is stale by now and serves only for the null
        // and IsWindow checks.
        const RetaskaSeenSession& s = Control()->seen;
        EXPECT_EQ(s.runState, 1);
        EXPECT_EQ(s.closed, 0);
        EXPECT_EQ(s.sessionEventSignalled, 0);
        ASSERT_NE(s.assistWindow, nullptr);
        EXPECT_STREQ(s.assistClass, L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7");
        EXPECT_EQ(NrWideToUtf8(s.sourcePath), m_photo.string());
        // Closed: nothing of the session is left.
        EXPECT_FALSE(IsWindow(s.assistWindow));
        EXPECT_EQ(plugin->GetRunState(), 0);
        EXPECT_EQ(Control()->managerClosed(plugin), 1);
        EXPECT_EQ(Control()->engineAlive, 0);
        EXPECT_EQ(Control()->frameAlive, 0);
    }
    // A failing window result closes the session inside Launch and comes back unchanged.
    Control()->frameResult = E_OUTOFMEMORY;
    EXPECT_EQ(RunEdit(image), E_OUTOFMEMORY);
    EXPECT_EQ(plugin->GetRunState(), 0);
    EXPECT_EQ(Control()->frameAlive, 0);
    EXPECT_EQ(FindPluginAssistWindow(), nullptr);
}

TEST_F(RetaskaMgrTest, CloseWithoutSessionAndARefusedClose)
{
    IAPPPluginBase* plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->Close(), S_OK) << "before any launch";
    EXPECT_EQ(plugin->Close(), S_OK) << "twice";
    EXPECT_EQ(Control()->queryCloseCalls, 0);

    CGVAutoPtr<IGVImage2> image = MakeDibImage(64, 48);
    CGVAutoPtr<CPluginResultEditParam> param = Param(image);
    // Launching directly leaves the session open once the modal run has ended, because no host
    // follows up with Close as it does after RunEdit. That open session is what the refusal below
    // needs.
    ASSERT_EQ(plugin->Launch(static_cast<IRetaskaLaunchParam*>(param)), S_OK);
    // Copied while the window still exists, so that the same handle can be tested after the
    // refused and after the accepted close.
    HWND assist = Control()->seen.assistWindow;
    Control()->queryCloseAnswer = 0;
    // A refusal must change nothing: run state, assist window, engine and edit window all stay, so
    // the same session can be closed further down.
    EXPECT_EQ(plugin->Close(), E_FAIL) << "the edit window keeps the session";
    EXPECT_EQ(plugin->GetRunState(), 1);
    EXPECT_EQ(Control()->managerClosed(plugin), 0);
    EXPECT_TRUE(IsWindow(assist));
    EXPECT_EQ(Control()->engineAlive, 1);
    EXPECT_EQ(Control()->frameAlive, 1);

    Control()->queryCloseAnswer = 1;
    EXPECT_EQ(plugin->Close(), S_OK);
    EXPECT_EQ(plugin->GetRunState(), 0);
    EXPECT_FALSE(IsWindow(assist));
    EXPECT_EQ(Control()->engineAlive, 0);
    EXPECT_EQ(Control()->frameAlive, 0);
    // Taken after the accepted close; the next Close has no session and must not ask the edit
    // window again.
    int queries = Control()->queryCloseCalls;
    EXPECT_EQ(plugin->Close(), S_OK) << "closed already";
    EXPECT_EQ(Control()->queryCloseCalls, queries);
}

TEST_F(RetaskaMgrTest, ARepeatedInitializeTakesTheNewHost)
{
    IAPPPluginBase* plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    CGVAutoPtr<CRetaskaTestFramework> second(new CRetaskaTestFramework());
    // The count is compared with this starting value, so the test does not depend on how many
    // references the local pointer accounts for.
    const ULONG before = second->RefCount();
    // Called with no Uninitialize in between, while the first host is still set.
    ASSERT_EQ(plugin->Initialize(second), S_OK);
    EXPECT_EQ(second->RefCount(), LONG(before + 1)) << "the new host is kept";
    EXPECT_EQ(static_cast<IRetaska*>(plugin)->GetHostWindow(nullptr), E_FAIL);
    Window* window = nullptr;
    // The first host did have a window, so this failure shows that calls now go to the second one.
    EXPECT_EQ(static_cast<IRetaska*>(plugin)->GetHostWindow(&window), E_FAIL)
        << "the second host has no window";

    // Sessions still start from a fresh, non-signalled session event.
    CGVAutoPtr<IGVImage2> image = MakeDibImage(64, 48);
    CGVAutoPtr<CPluginResultEditParam> param = Param(image);
    ASSERT_EQ(plugin->Launch(static_cast<IRetaskaLaunchParam*>(param)), S_OK);
    EXPECT_EQ(Control()->seen.sessionEventSignalled, 0);
    EXPECT_EQ(plugin->Close(), S_OK);
    // The object itself stays alive and can still be called, but without a host it answers
    // MessageBox with -1, just like one never initialised.
    ASSERT_EQ(plugin->Uninitialize(), S_OK);
    EXPECT_EQ(second->RefCount(), LONG(before)) << "released by Uninitialize";
    EXPECT_EQ(static_cast<IRetaska*>(plugin)->MessageBox(nullptr, L"t", L"c", 1, 0, 1), -1);
}

} // namespace
} // namespace retaskatest
