// The assist window built into a plug-in library next to the program's own: both in one
// process over the one window model, each with its class, its events dispatched on the UI
// thread, and the plug-in's trace switches apart from the program's.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <thread>

#include "core/gv_tracklog.h"
#include "shell/app_framework.h"
#include "shell/process_cmdline.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

// Holds the loaded plug-in library and its five exports as typed function pointers. The pointers
// stay null if the load or a lookup fails, so a test checks Loaded() before it calls through any
// of them.
struct CAssistPlugin {
    // RTLD_LOCAL keeps the library's symbols out of the global lookup, so they are reached through
    // dlsym on this handle; RTLD_NOW makes an unresolved function fail the load here instead of at
    // its first call.
    CAssistPlugin() : module(dlopen(ASSIST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (!module)
            return;
        start = reinterpret_cast<Galvane3::IGVEventServ* (*)()>(dlsym(module, "AssistPluginStart"));
        received = reinterpret_cast<UINT (*)()>(dlsym(module, "AssistPluginReceived"));
        window = reinterpret_cast<HWND (*)()>(dlsym(module, "AssistPluginWindow"));
        stop = reinterpret_cast<void (*)()>(dlsym(module, "AssistPluginStop"));
        readLog = reinterpret_cast<int (*)(const wchar_t*)>(dlsym(module, "AssistPluginReadLogSwitch"));
    }
    // Objects the plug-in made run code from the library, so stop() has to come before this; the
    // tests declare the plugin first, which destroys it last.
    ~CAssistPlugin()
    {
        if (module)
            dlclose(module);
    }
    bool Loaded() const { return module && start && received && window && stop && readLog; }

    void* module;
    Galvane3::IGVEventServ* (*start)() = nullptr;
    UINT (*received)() = nullptr;
    HWND (*window)() = nullptr;
    void (*stop)() = nullptr;
    int (*readLog)(const wchar_t*) = nullptr;
};

void DispatchWaiting()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

TEST(AssistPlugin, TheProgramAndThePluginEachHaveTheirAssistWindow)
{
    CAssistPlugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << dlerror();

    NrSetProcessCommandLine(L"NocterraNR");
    CGVAutoPtr<CAPPFramework> app(new CAPPFramework());
    ASSERT_EQ(app->StartServices(nullptr), S_OK);
    Galvane3::IGVEventServ* pluginServ = plugin.start();
    ASSERT_NE(pluginServ, nullptr);
    HWND pluginWnd = plugin.window();
    ASSERT_NE(pluginWnd, nullptr);
    EXPECT_NE(pluginWnd, app->GetAssistWnd()->GetWindowHandle());
    EXPECT_EQ(FindWindowW(L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7", nullptr), pluginWnd);
    EXPECT_EQ(FindWindowW(L"32A2C6AE-F33C-4403-B040-53F1699C7C39", nullptr),
              app->GetAssistWnd()->GetWindowHandle());

    // A worker of the plug-in posts through the interface; the UI thread dispatches in order.
    std::thread worker([pluginServ] {
        for (UINT i = 1; i <= 3; ++i)
            EXPECT_EQ(pluginServ->PostEvent(0x7002, i, 0, nullptr), S_OK);
    });
    worker.join();
    // The worker has finished posting, yet nothing is counted: delivery waits for this thread's
    // message loop.
    EXPECT_EQ(plugin.received(), 0u);
    DispatchWaiting();
    // The receiver counts a value only if it is one above the last and comes on its own thread, so
    // 3 also proves the order; 1, 3, 2 would end at 2.
    EXPECT_EQ(plugin.received(), 3u);

    plugin.stop();
    EXPECT_EQ(FindWindowW(L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7", nullptr), nullptr);
    // Stopping the plug-in's window must leave the program's window in place.
    EXPECT_NE(FindWindowW(L"32A2C6AE-F33C-4403-B040-53F1699C7C39", nullptr), nullptr);
    app->ExitInstance();
}

TEST(AssistPlugin, ThePluginKeepsItsOwnTraceSwitches)
{
    CAssistPlugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << dlerror();
    nrtest::CTempDir dir;
    auto ini = dir.WriteFile("Log.ini", "[Section]\nLOG=1\nPERFORMANCELOG=1\n");
    // none.ini is never written, so the program reads its switches from an absent file. It reads
    // before the plug-in does: were the switches shared, the plug-in's LOG=1 would show up in the
    // last check.
    GVReadTrackLogSwitchesFrom(NrUtf8ToWide((dir / "none.ini").string()).c_str());
    EXPECT_EQ(plugin.readLog(NrUtf8ToWide(ini.string()).c_str()), 1);
    EXPECT_EQ(GVTrackLogSwitches().nLog.load(), 0);
}

} // namespace
