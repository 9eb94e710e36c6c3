// A test plug-in library built the way the photo-edit plug-in is (hidden symbols, its own copy
// of the core framework and the assist window, symbols bound inside): it makes the plug-in's
// assist window on the calling thread, counts the events that window dispatches, and reads
// its own copy of the trace switches.
#include "core/gv_event_serv.h"
#include "core/gv_tracklog.h"
#include "shell/assist_wnd.h"
#include "zel/zel_sync.h"

#define ASSIST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr UINT kEventType = 0x7002;
// Stands in for the module's instance handle taken at load.
const char g_moduleMarker = 0;

class CPluginReceiver : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    LONG OnEvent(UINT arg1, LONG, Galvane3::IGVEventParam*)
    {
        if (arg1 == received + 1 && GetCurrentZelThreadID() == thread)
            received = arg1;
        return S_OK;
    }
    UINT received = 0;
    DWORD thread = 0;
};

CAppAssistWnd* g_wnd = nullptr;
CPluginReceiver* g_receiver = nullptr;
Galvane3::CGVEvetnHandler* g_handler = nullptr;

} // namespace

// The plug-in's assist window as its event service; posts of event type 0x7002 with first
// values 1, 2, 3... in order are counted.
ASSIST_PLUGIN_EXPORT Galvane3::IGVEventServ* AssistPluginStart()
{
    g_receiver = new CPluginReceiver();
    g_receiver->AddRef();
    g_receiver->thread = GetCurrentZelThreadID();
    g_wnd = new CAppAssistWnd(GetCurrentZelThreadID(), nullptr, AppAssistWndKind::Plugin());
    g_wnd->AddRef();
    g_wnd->CreateAssistWindow(reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMarker)));
    g_handler = new Galvane3::CGVEvetnHandler(g_receiver, &CPluginReceiver::OnEvent, kEventType);
    g_handler->AddRef();
    g_wnd->RegisterObserver(g_handler);
    return g_wnd;
}

ASSIST_PLUGIN_EXPORT UINT AssistPluginReceived()
{
    return g_receiver ? g_receiver->received : 0;
}

ASSIST_PLUGIN_EXPORT HWND AssistPluginWindow()
{
    return g_wnd ? g_wnd->GetWindowHandle() : nullptr;
}

ASSIST_PLUGIN_EXPORT void AssistPluginStop()
{
    g_wnd->UnregisterObserver(g_handler);
    g_wnd->DestroyAssistWindow();
    g_wnd->Release();
    g_handler->Release();
    g_receiver->Release();
    g_wnd = nullptr;
    g_handler = nullptr;
    g_receiver = nullptr;
}

// The plug-in's own trace switch "LOG" after reading the given file.
ASSIST_PLUGIN_EXPORT int AssistPluginReadLogSwitch(const wchar_t* iniPath)
{
    GVReadTrackLogSwitchesFrom(iniPath);
    return GVTrackLogSwitches().nLog.load();
}
