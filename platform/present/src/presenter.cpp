// Start and stop of the display presenter on the UI thread, and the loop hook it runs from.
#include "present/presenter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sdl_presenter.h"
#include "win/messages.h"

namespace {

CSdlPresenter* g_presenter = nullptr; // used on the UI thread only
std::atomic<int> g_kind{NR_PRESENTER_HEADLESS};
PubLumora::LumBitmap g_icon; // UI thread

DWORD PresenterIdle(void* context)
{
    return static_cast<CSdlPresenter*>(context)->OnIdle();
}

void PresenterFlush(void* context)
{
    static_cast<CSdlPresenter*>(context)->Flush();
}

} // namespace

NR_PRESENTER_KIND NrStartPresenter()
{
    if (g_presenter)
        return NR_PRESENTER_SDL;
    if (NrChoosePresenter(getenv("NOCTERRA_PRESENTER"), getenv("DISPLAY"), getenv("WAYLAND_DISPLAY")) ==
        NR_PRESENTER_HEADLESS)
        return NR_PRESENTER_HEADLESS;
    std::string error;
    g_presenter = CSdlPresenter::Create(&error);
    // A display that has only just started (a session, a virtual screen) may refuse the first
    // connection: a few more tries before the program goes on without windows.
    for (int attempt = 0; !g_presenter && attempt < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_presenter = CSdlPresenter::Create(&error);
    }
    if (!g_presenter) {
        const char* wayland = getenv("WAYLAND_DISPLAY");
        const char* named = wayland && *wayland ? wayland : getenv("DISPLAY");
        fprintf(stderr, "cannot open the display \"%s\" (%s): the windows are not shown\n",
                named ? named : "", error.c_str());
        return NR_PRESENTER_HEADLESS;
    }
    g_presenter->SetIcon(g_icon);
    NrSetLoopIdleHook(PresenterIdle, g_presenter);
    NrSetDisplayFlushHook(PresenterFlush, g_presenter);
    g_kind = NR_PRESENTER_SDL;
    return NR_PRESENTER_SDL;
}

void NrStopPresenter()
{
    if (!g_presenter)
        return;
    NrSetLoopIdleHook(nullptr, nullptr);
    NrSetDisplayFlushHook(nullptr, nullptr);
    delete g_presenter;
    g_presenter = nullptr;
    g_kind = NR_PRESENTER_HEADLESS;
}

NR_PRESENTER_KIND NrGetPresenterKind()
{
    return static_cast<NR_PRESENTER_KIND>(g_kind.load());
}

int NrGetPresenterDrawPasses()
{
    return g_presenter ? g_presenter->GetDrawPasses() : 0;
}

LONGLONG NrGetPresenterPassEnded()
{
    return g_presenter ? g_presenter->GetPassEnded() : 0;
}

int NrSetPresenterIcon(const wchar_t* pngPath)
{
    PubLumora::LumBitmap icon;
    std::string error;
    if (!pngPath || !LumDecodeImageFile(pngPath, &icon, &error)) {
        fprintf(stderr, "the window icon cannot be read: %s\n", pngPath ? error.c_str() : "no file named");
        return 0;
    }
    g_icon = std::move(icon);
    if (g_presenter)
        g_presenter->SetIcon(g_icon);
    return 1;
}
