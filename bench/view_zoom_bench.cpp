// The edit view's zoom animation: one frame's arithmetic (curve position, fraction, factor), and
// whole 0.8-second animations from fit to actual size of a 12 MP picture in a 1024 x 768 photo
// viewer on the real clock, each changed frame drawn by the UI layer's renderer (frames drawn per
// second of animation).
#include <benchmark/benchmark.h>

#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "photoedit/view_zoom.h"
#include "win/timers.h"
#include "win/window.h"

using namespace PubLumora;

namespace {

struct CBigLayer : IVILayer {
    int w = 4000, h = 3000;
    LONG stride = 4000 * 3;
    std::vector<BYTE> rows;
    CBigLayer()
    {
        rows.resize(static_cast<size_t>(stride) * static_cast<size_t>(h));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<BYTE>((i * 2654435761u) >> 24);
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    int GetScaleTag() override { return 1; }
    SIZE* GetSize(SIZE* out) override
    {
        *out = SIZE{w, h};
        return out;
    }
    int LockRect(LumLockRecord* r) override
    {
        r->bitCount = 24;
        r->stride = stride;
        r->bits = rows.data();
        return 0;
    }
    int UnlockRect(LumLockRecord*) override { return 0; }
    WORD GetKind() override { return 1; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }
};

struct CBigProvider : IVIProvider {
    CBigLayer* layer;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    SIZE* GetSize(SIZE* out) override { return layer->GetSize(out); }
    IVILayer* GetLayer(int want) override { return want ? layer : nullptr; }
};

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

// Whole animations on the real clock: frames come from the UI layer's 15 ms tick; every frame
// that changed the factor is drawn before the loop looks for the next tick.
void ZoomAnimationFrames(benchmark::State& state)
{
    NrUseRealClock();
    Application* app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
    Element* root = nullptr;
    app->LoadLayoutText(R"(<DockPanel><PhotoViewer Name="v"/></DockPanel>)", L"/tmp", &root, nullptr);
    Window* window = app->CreateWindow(0, WS_POPUP, L"ZoomBenchWindow", 0, 0, 1024, 768, nullptr);
    window->SetContent(root, 1);
    window->Show(SW_SHOW);
    Element* found = nullptr;
    root->FindName("v", &found);
    auto* pv = static_cast<PhotoViewer*>(found);
    CBigLayer layer;
    CBigProvider provider;
    provider.layer = &layer;
    IVIViewer* viewer = pv->GetViewer();
    viewer->SetProvider(&provider);
    window->UpdateLayout(true);
    CBenchHost host;
    host.pv = pv;
    host.app = app;
    COuter outer;
    CViewZoom zoom(&outer, &host);
    LumBitmap frame;
    std::string error;
    long frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        pv->ZoomToFit();
        window->UpdateLayout(true);
        LARGE_INTEGER f = {}, t0 = {}, t1 = {};
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        zoom.ZoomToActualSize();
        double drawn = -1;
        while (!zoom.IsViewIdle()) {
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                WaitMessage(); // the next tick's timer
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (pv->GetScale() != drawn) {
                window->UpdateLayout(true);
                if (!LumRenderWindow(window, &frame, &error)) {
                    state.SkipWithError(error.c_str());
                    break;
                }
                drawn = pv->GetScale();
                ++frames;
            }
        }
        QueryPerformanceCounter(&t1);
        seconds += static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart);
    }
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_animation"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    zoom.StopAllZoom();
    viewer->SetProvider(nullptr);
    viewer->Release();
    pv->Release();
    root->Release();
    window->Destroy();
    window->Release();
    app->Destroy();
    app->Release();
}

} // namespace

BENCHMARK(ZoomFrameStep);
BENCHMARK(ZoomAnimationFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
