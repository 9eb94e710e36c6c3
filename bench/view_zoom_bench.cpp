// The edit view's zoom animation: one frame's arithmetic (curve position, fraction, factor), and
// whole 0.8-second animations from fit to actual size of a 12 MP picture in a 1024 x 768 photo
// viewer on the real clock, each changed frame drawn by the UI layer's renderer (frames drawn per
// second of animation, and each frame's drawing time), and the same animations shown by the
// display presenter under Xvfb (each frame's time on screen); each in a bare viewer and in the
// edit window's layout through its compare viewer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "photoedit/compare_photo_viewer.h"
#include "photoedit/image_data.h"
#include "photoedit/view_zoom.h"
#include "present/presenter.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "window/ui_resources.h"
#include "win/window.h"

#include "big_picture_layer.h"

using namespace PubLumora;

namespace {

using benchview::CBigLayer;
using benchview::CBigProvider;

struct COuter : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// One viewer standing for the single after view.
struct CBenchHost : IViewZoomHost {
    PhotoViewer* pv = nullptr;
    Application* app = nullptr;
    double GetActiveScale() override { return pv->GetScale(); }
    double GetFitScale() override { return pv->GetFitScale(); }
    int IsActiveFitMode() override { return pv->IsFitMode(); }
    void GetActiveOffset(double offset[2]) override { pv->GetOffset(offset); }
    void SetScale(double scale) override { pv->SetScale(scale); }
    void SetOffset(const double offset[2]) override { pv->SetOffset(offset); }
    void FitToView() override { pv->ZoomToFit(); }
    void SetViewSettled(int settled) override { pv->SetViewSettled(settled); }
    void Invalidate() override {}
    int IsPointerOver() override { return 0; }
    int CanPan() override { return pv->CanPan(); }
    int GetHalfImageRect(int, RECT*) override { return 0; }
    int WindowPointToHalf(int, POINT, double[2]) override { return 0; }
    int GetActiveHalfSize(double size[2]) override
    {
        size[0] = pv->GetActualWidth();
        size[1] = pv->GetActualHeight();
        return 1;
    }
    int GetPointerPosition(POINT*) override { return 0; }
    void SetViewCursor(int) override {}
    void SetViewIdle(int) override {}
    void UpdateZoomButtons() override {}
    void SetZoomToggle(int) override {}
    CAppAssistWnd* GetZoomAssistWnd() override { return nullptr; }
    Application* GetZoomApplication() override { return app; }
};

// The compare viewer as the view manager hands it to the zoom paths.
struct CCompareHost : IViewZoomHost {
    CComparePhotoViewer* viewer = nullptr;
    Application* app = nullptr;
    double GetActiveScale() override { return viewer->GetActiveScale(); }
    double GetFitScale() override { return viewer->GetFitScale(); }
    int IsActiveFitMode() override { return viewer->IsActiveFitMode(); }
    void GetActiveOffset(double offset[2]) override { viewer->GetActiveOffset(offset); }
    void SetScale(double scale) override { viewer->SetScale(scale); }
    void SetOffset(const double offset[2]) override { viewer->SetOffset(offset); }
    void FitToView() override { viewer->FitToView(); }
    void SetViewSettled(int settled) override { viewer->SetViewSettled(settled); }
    void Invalidate() override {}
    int IsPointerOver() override { return 0; }
    int CanPan() override { return viewer->CanPan(); }
    int GetHalfImageRect(int, RECT*) override { return 0; }
    int WindowPointToHalf(int, POINT, double[2]) override { return 0; }
    int GetActiveHalfSize(double size[2]) override
    {
        PhotoViewer* half = viewer->GetActiveHalf();
        if (!half)
            return 0;
        size[0] = half->GetActualWidth();
        size[1] = half->GetActualHeight();
        return 1;
    }
    int GetPointerPosition(POINT*) override { return 0; }
    void SetViewCursor(int) override {}
    void SetViewIdle(int) override {}
    void UpdateZoomButtons() override {}
    void SetZoomToggle(int) override {}
    CAppAssistWnd* GetZoomAssistWnd() override { return nullptr; }
    Application* GetZoomApplication() override { return app; }
};

void ZoomFrameStep(benchmark::State& state)
{
    tagZOOM_ANIMATION anim;
    InitZoomAnimation(&anim);
    BeginZoomAnimation(&anim, 4, 0, 0, 0.25, 1.0, 0, 1);
    LARGE_INTEGER f = {};
    QueryPerformanceFrequency(&f);
    LONGLONG t = anim.startTime;
    for (auto _ : state) {
        double y = 0;
        ZoomAnimationFrameFraction(&anim, t, f.QuadPart, &y, nullptr, nullptr);
        benchmark::DoNotOptimize(ZoomAnimationScaleValue(&anim, y));
        t = anim.startTime + (t - anim.startTime + 150000) % 8000000; // 15 ms frames over 0.8 s
    }
}

// A 1024 x 768 window with one photo viewer showing the 12 MP picture, and the zoom paths over it.
struct CScene {
    Application* app = nullptr;
    Element* root = nullptr;
    Window* window = nullptr;
    PhotoViewer* pv = nullptr;
    IVIViewer* viewer = nullptr;
    CBigLayer layer;
    CBigProvider provider;
    CBenchHost host;
    COuter outer;
    std::unique_ptr<CViewZoom> zoom;

    CScene()
    {
        NrUseRealClock();
        app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
        app->LoadLayoutText(R"(<DockPanel><PhotoViewer Name="v"/></DockPanel>)", L"/tmp", &root, nullptr);
        window = app->CreateWindow(0, WS_POPUP, L"ZoomBenchWindow", 0, 0, 1024, 768, nullptr);
        window->SetContent(root, 1);
        window->Show(SW_SHOW);
        Element* found = nullptr;
        root->FindName("v", &found);
        pv = static_cast<PhotoViewer*>(found);
        provider.layer = &layer;
        viewer = pv->GetViewer();
        viewer->SetProvider(&provider);
        window->UpdateLayout(true);
        host.pv = pv;
        host.app = app;
        zoom = std::make_unique<CViewZoom>(&outer, &host);
    }
    ~CScene()
    {
        zoom->StopAllZoom();
        zoom.reset();
        viewer->SetProvider(nullptr);
        viewer->Release();
        pv->Release();
        root->Release();
        window->Destroy();
        window->Release();
        app->Destroy();
        app->Release();
    }
    bool Ready() const { return pv && pv->GetImageSize().cx == 4000; }
    double Scale() const { return pv->GetScale(); }
    void Fit() { pv->ZoomToFit(); }
    // One message of the loop, or a wait for the next (the presenter draws while waiting).
    void Step()
    {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
};

// The edit window's layout with its own skin, language and strings, its compare viewer on
// "Grd_Viewer" in the single after view holding the 12 MP picture, the zoom paths over it.
struct CEditScene {
    Application* app = nullptr;
    std::unique_ptr<UiResourceSet> resources;
    Element* root = nullptr;
    Element* grid = nullptr;
    Window* window = nullptr;
    CGVAutoPtr<CComparePhotoViewer> viewer;
    CCompareHost host;
    COuter outer;
    std::unique_ptr<CViewZoom> zoom;

    CEditScene()
    {
        NrUseRealClock();
        app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
        std::wstring ui = NrUtf8ToWide(NOCTERRA_BIN_DIR) + L"/Plugins/Retaska/UI/";
        resources = std::make_unique<UiResourceSet>(app);
        resources->SetAbsoluteRoot(ui.c_str());
        resources->LoadResource(UI_RESOURCE_SKIN, L"Normal");
        resources->LoadResource(UI_RESOURCE_ANIMATION, L"Normal");
        resources->LoadResource(UI_RESOURCE_LANGUAGE, L"en");
        app->LoadLayoutFile((ui + L"App_Edit.xml").c_str(), &root, resources->GetDictionary());
        window = app->CreateWindow(0, WS_POPUP, L"RetaskaEditFrame", 0, 0, 1024, 768, nullptr);
        if (root) {
            window->SetContent(root, 1);
            root->FindName("Grd_Viewer", &grid);
        }
        window->Show(SW_SHOW);
        viewer = new CComparePhotoViewer(grid);
        viewer->Init();
        viewer->SetMode(COMPARE_MODE_AFTER);
        // A 4000 x 3000 packed 24-bit DIB with a pattern.
        const LONG w = 4000, h = 3000;
        std::vector<BYTE> dib(40 + static_cast<size_t>(w) * 3 * h);
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 24;
        memcpy(dib.data(), &header, sizeof header);
        for (size_t i = 40; i < dib.size(); ++i)
            dib[i] = static_cast<BYTE>((i * 2654435761u) >> 24);
        CGVAutoPtr<CImageData> image(new CImageData());
        int tag = 1;
        image->SetRawData(dib.data(), static_cast<int>(dib.size()), &tag, w, h);
        viewer->SetImage(COMPARE_HALF_AFTER, image);
        window->UpdateLayout(true);
        host.viewer = viewer;
        host.app = app;
        zoom = std::make_unique<CViewZoom>(&outer, &host);
    }
    ~CEditScene()
    {
        zoom->StopAllZoom();
        zoom.reset();
        viewer->UnInit();
        viewer = nullptr;
        if (grid)
            grid->Release();
        if (root)
            root->Release();
        window->Destroy();
        window->Release();
        resources.reset();
        app->Destroy();
        app->Release();
    }
    bool Ready() const
    {
        PhotoViewer* half = viewer->GetActiveHalf();
        return root && grid && half && half->GetImageSize().cx == 4000 && half->GetActualWidth() > 400;
    }
    double Scale() const { return viewer->GetActiveScale(); }
    void Fit() { viewer->FitToView(); }
    void Step()
    {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER f = {};
    QueryPerformanceFrequency(&f);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

// Single frames held against the 16 ms of a 60 Hz screen: the slowest (`worst_ms`) and the share
// that took longer (`over_16ms`).
struct CFrameTimes {
    double worst = 0;
    long over = 0, count = 0;
    void Add(double seconds)
    {
        worst = std::max(worst, seconds * 1000);
        over += seconds * 1000 > 16.0;
        ++count;
    }
    void Report(benchmark::State& state, const std::string& prefix) const
    {
        state.counters[prefix + "worst_ms"] = worst;
        state.counters[prefix + "over_16ms"] = count ? double(over) / double(count) : 0;
    }
};

// Whole animations on the real clock: frames come from the UI layer's 15 ms tick; every frame
// that changed the factor is drawn before the loop looks for the next tick.
template <class Scene> void ZoomAnimationFrames(benchmark::State& state)
{
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the window and its picture could not be made");
        return;
    }
    LumBitmap frame;
    std::string error;
    long frames = 0;
    double seconds = 0;
    CFrameTimes drawing;
    for (auto _ : state) {
        scene.Fit();
        scene.window->UpdateLayout(true);
        LARGE_INTEGER t0 = {}, t1 = {};
        QueryPerformanceCounter(&t0);
        scene.zoom->ZoomToActualSize();
        double drawn = -1;
        while (!scene.zoom->IsViewIdle()) {
            scene.Step();
            if (scene.Scale() == drawn)
                continue;
            LARGE_INTEGER d0 = {}, d1 = {};
            QueryPerformanceCounter(&d0);
            scene.window->UpdateLayout(true);
            if (!LumRenderWindow(scene.window, &frame, &error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            QueryPerformanceCounter(&d1);
            drawing.Add(Seconds(d0, d1));
            drawn = scene.Scale();
            ++frames;
        }
        QueryPerformanceCounter(&t1);
        seconds += Seconds(t0, t1);
    }
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
    drawing.Report(state, "draw_");
    scene.Fit();
    state.counters["fit_scale"] = scene.Scale();
    state.counters["frames_per_animation"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

// The same animations shown on a desktop (run under Xvfb): the frames the display presenter
// drew while the animation ran, from its own loop hook.
template <class Scene> void ZoomAnimationPresented(benchmark::State& state)
{
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        state.SkipWithError("no display: run under Xvfb (DISPLAY=:n)");
        return;
    }
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the window and its picture could not be made");
        return;
    }
    if (NrStartPresenter() != NR_PRESENTER_SDL) {
        state.SkipWithError("the presenter could not open the display");
        return;
    }
    // A quiet loop waits for messages: a thread timer keeps it turning while nothing runs (for
    // the settling wait). A short one would pace the frames itself: at 10 ms its messages put the
    // presenter's passes on a 10 ms grid, frames 10 and 20 ms apart against the 15 ms tick.
    UINT_PTR wake = SetTimer(nullptr, 0, 100, nullptr);
    long frames = 0;
    double seconds = 0;
    CFrameTimes shown;
    for (auto _ : state) {
        scene.Fit();
        // Settle: the fitted picture drawn before the animation starts.
        LARGE_INTEGER t0 = {}, t1 = {}, now = {};
        QueryPerformanceCounter(&t0);
        do {
            scene.Step();
            QueryPerformanceCounter(&now);
        } while (Seconds(t0, now) < 0.3);
        int before = NrGetPresenterDrawPasses();
        QueryPerformanceCounter(&t0);
        scene.zoom->ZoomToActualSize();
        // Each frame's time: from the animation's start or the frame before to the end of the
        // pass that drew it, as the presenter noted it (the loop comes back only with the next
        // message). A tick marks one frame, so passes come at most one between messages.
        int seen = before;
        LARGE_INTEGER last = t0;
        while (!scene.zoom->IsViewIdle()) {
            scene.Step();
            if (NrGetPresenterDrawPasses() == seen)
                continue;
            seen = NrGetPresenterDrawPasses();
            now.QuadPart = NrGetPresenterPassEnded();
            shown.Add(Seconds(last, now));
            last = now;
        }
        QueryPerformanceCounter(&t1);
        frames += NrGetPresenterDrawPasses() - before;
        seconds += Seconds(t0, t1);
    }
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
    shown.Report(state, "");
    scene.Fit();
    state.counters["fit_scale"] = scene.Scale();
    state.counters["frames_per_animation"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    KillTimer(nullptr, wake);
    NrStopPresenter();
}

} // namespace

BENCHMARK(ZoomFrameStep);
BENCHMARK_TEMPLATE(ZoomAnimationFrames, CScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(ZoomAnimationPresented, CScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(ZoomAnimationFrames, CEditScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(ZoomAnimationPresented, CEditScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
