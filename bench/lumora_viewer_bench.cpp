// One frame of a 1024 x 768 window showing a 12 MP picture in the photo viewer, at fit and at
// 1:1: while the view moves (bilinear from the halved copies, made by the frame before the ones
// timed), once it settled (the kept filtered copy), the first settled frame (what shows at once
// while the viewer's worker filters), the first frame of a newly opened picture (its 1 MP
// preview, read from the provider), and the better frame that replaces a first settled one
// (asked for, filtered by the worker from the lent rows, drawn: the wait for the final look, not
// a frame's time). Each frame is held against the 16 ms of a 60 Hz screen: worst_ms is the
// slowest frame, over_16ms the share of frames that took longer. `frame:6` is not a frame's time
// but the user's wait for a newly opened picture's final look: from opening it until the frame
// that shows, at fit, the worker's settled copy filtered from the lent rows, and at 1:1 the
// viewer's own copy of the picture, the frames drawn as the display presenter draws them, a pass
// only when the view has something new and at most one every 14 ms (`passes`, and `ui_ms` of
// drawing on the UI thread among them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "win/messages.h"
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
    // 0 moving, 1 settled (the kept filtered copy), 2 the first settled frame, 3 the first
    // frame of a newly opened picture, 4 the better frame replacing a first settled one, 6 the
    // wait for a newly opened picture's final look.
    const int64_t kind = state.range(0);
    if (state.range(1) == 1)
        pv->SetScale(1.0);
    pv->SetViewSettled(kind != 0);
    LumBitmap frame;
    std::string error;
    double worst = 0;
    int64_t over = 0, frames = 0;
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    // One frame timed against 16 ms; false when it could not be drawn.
    auto timedFrame = [&] {
        const auto start = Clock::now();
        if (!LumRenderWindow(window, &frame, &error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        benchmark::DoNotOptimize(frame.pixels.data());
        const double ms = msSince(start);
        worst = std::max(worst, ms);
        over += ms > 16.0;
        ++frames;
        return true;
    };
    double drawingMs = 0;
    int64_t passes = 0;
    // The display presenter's least spacing between the starts of two drawing passes.
    constexpr auto kPassSpacing = std::chrono::milliseconds(14);
    // The kept copy of a settled view, and the halved copies a moving one draws from, are made
    // for the frame before the ones timed.
    if ((kind == 0 || kind == 1) && !LumRenderWindow(window, &frame, &error))
        state.SkipWithError(error.c_str());
    pv->FinishBackgroundWork();
    for (auto _ : state) {
        if (kind == 6) {
            // At fit the settled copy filtered from the lent rows, at 1:1 the viewer's own copy.
            const auto opened = Clock::now();
            viewer->SetProvider(&provider);
            const bool filtered = pv->GetScale() < 1;
            bool shown = false;
            auto passAt = opened;
            for (int pass = 0; pass < 100 && !shown; ++pass) {
                // What marks the window for the next pass, as the program's loop has it: the
                // worker's results, posted to the window.
                if (pass > 0) {
                    for (int turn = 0; turn < 1000 && !window->TakeDirty(); ++turn) {
                        MSG msg;
                        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                            DispatchMessageW(&msg);
                        else
                            pv->WaitForWorker();
                    }
                    std::this_thread::sleep_until(passAt + kPassSpacing);
                }
                window->TakeDirty();
                passAt = Clock::now();
                if (!timedFrame())
                    break;
                drawingMs += msSince(passAt);
                ++passes;
                shown = filtered ? pv->GetSettledCopy(pv->GetScale()) != nullptr : pv->GetBitmap() != nullptr;
            }
            if (!shown) {
                state.SkipWithError("the picture's final look did not come");
                break;
            }
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        if (kind == 2 || kind == 4)
            pv->DropSettledCopy();
        if (kind == 3)
            viewer->SetProvider(&provider);
        if (!LumRenderWindow(window, &frame, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (kind == 4) {
            pv->FinishBackgroundWork();
            if (!LumRenderWindow(window, &frame, &error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        benchmark::DoNotOptimize(frame.pixels.data());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        over += ms > 16.0;
        ++frames;
    }
    state.counters["worst_ms"] = worst;
    state.counters["over_16ms"] = frames ? double(over) / double(frames) : 0;
    state.counters["scale"] = pv->GetScale();
    state.counters["pyramids"] = pv->GetPyramidBuilds();
    if (kind == 6) {
        using benchmark::Counter;
        state.counters["passes"] = Counter(double(passes), Counter::kAvgIterations);
        state.counters["ui_ms"] = Counter(drawingMs, Counter::kAvgIterations);
    }
    pv->FinishBackgroundWork();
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

BENCHMARK(ViewerFrame)
    ->ArgNames({"frame", "one_to_one"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
