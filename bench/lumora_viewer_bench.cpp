// One frame of a 1024 x 768 window showing a 12 MP picture in the photo viewer at fit: while
// the view moves (bilinear from the halved copies), once it settled (the kept filtered copy),
// and the first settled frame (filtering with the better filter).
#include <benchmark/benchmark.h>

#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "win/timers.h"
#include "win/window.h"

#include "big_picture_layer.h"

using namespace PubLumora;

namespace {

using benchview::CBigLayer;
using benchview::CBigProvider;

void ViewerFrame(benchmark::State& state)
{
    NrSetVirtualClock(1000);
    Application* app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
    Element* root = nullptr;
    app->LoadLayoutText(R"(<DockPanel><PhotoViewer Name="v"/></DockPanel>)", L"/tmp", &root, nullptr);
    Window* window = app->CreateWindow(0, WS_POPUP, L"LumBenchWindow", 0, 0, 1024, 768, nullptr);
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
    // 0 moving, 1 settled (the kept filtered copy), 2 the first settled frame (filtering).
    pv->SetViewSettled(state.range(0) != 0);
    LumBitmap frame;
    std::string error;
    for (auto _ : state) {
        if (state.range(0) == 2)
            pv->DropSettledCopy();
        if (!LumRenderWindow(window, &frame, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["scale"] = pv->GetScale();
    state.counters["pyramids"] = pv->GetPyramidBuilds();
    viewer->SetProvider(nullptr);
    viewer->Release();
    pv->Release();
    root->Release();
    window->Destroy();
    window->Release();
    app->Destroy();
    app->Release();
    NrUseRealClock();
}

} // namespace

BENCHMARK(ViewerFrame)->ArgName("settled")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
