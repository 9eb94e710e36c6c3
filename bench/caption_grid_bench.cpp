// One drawing pass of a window showing 70 photo names, each trimmed in its middle to a 112-unit
// card as the browser's grid draws them (11 units, the program's font, camera names that differ
// only in their last characters): the frame while the grid scrolls or a pointer moves over it
// (the names unchanged since the last pass), and the frame after a folder change (every name
// new). The first one is what middle trimming costs a frame once each name is fitted.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "win/timers.h"
#include "win/window.h"

using namespace PubLumora;

namespace {

constexpr int kCaptions = 70;
constexpr int kColumns = 10;

struct CScene {
    Application* app = nullptr;
    std::unique_ptr<ITextMeasurer> measurer;
    Element* root = nullptr;
    Window* window = nullptr;
    std::vector<Element*> captions; // held by the tree
    std::string error;

    CScene()
    {
        NrSetVirtualClock(1000);
        app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
        measurer.reset(LumCreatePangoMeasurer());
        app->SetTextMeasurer(measurer.get());
        std::string xml = R"(<Canvas Background="#1B1D21">)";
        for (int i = 0; i < kCaptions; ++i)
            xml += "<Text Name=\"c" + std::to_string(i) + "\" Left=\"" +
                   std::to_string(4 + 121 * (i % kColumns)) + "\" Top=\"" +
                   std::to_string(80 + 105 * (i / kColumns)) +
                   "\" Width=\"112\" Height=\"16\" FontSize=\"11\" Foreground=\"#303030\" "
                   "TextTrimming=\"Middle\"/>";
        xml += "</Canvas>";
        if (!app->LoadLayoutText(xml.c_str(), L"/tmp", &root, nullptr)) {
            error = "the layout does not load";
            return;
        }
        for (int i = 0; i < kCaptions; ++i) {
            Element* found = nullptr;
            root->FindName(("c" + std::to_string(i)).c_str(), &found);
            found->Release(); // the tree holds it
            captions.push_back(found);
        }
        Name(0);
        window = app->CreateWindow(0, WS_POPUP, L"LumBenchCaptions", 0, 0, 1280, 800, nullptr);
        window->SetContent(root, 1);
        window->Show(SW_SHOW);
        window->UpdateLayout(true);
    }
    ~CScene()
    {
        if (root)
            root->Release();
        if (window) {
            window->Destroy();
            window->Release();
        }
        app->SetTextMeasurer(nullptr);
        app->Destroy();
        app->Release();
        NrUseRealClock();
    }
    // The names of a folder's shots, numbered from `first`.
    void Name(int first)
    {
        for (int i = 0; i < kCaptions; ++i) {
            wchar_t name[64];
            swprintf(name, 64, L"IMG_20261217_%06d_night_burst_%04d.JPG", 201500 + first + i, first + i);
            captions[static_cast<size_t>(i)]->SetText(name);
        }
    }
};

// The names unchanged since the last pass: each frame of a scroll or a hover.
void BM_CaptionGridFrame(benchmark::State& state)
{
    CScene scene;
    LumBitmap frame;
    if (!scene.error.empty() || !LumRenderWindow(scene.window, &frame, &scene.error)) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    for (auto _ : state) {
        scene.captions[0]->InvalidateLook();
        if (!LumRenderWindow(scene.window, &frame, &scene.error)) {
            state.SkipWithError(scene.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_CaptionGridFrame)->Unit(benchmark::kMillisecond);

// Every name new: the frame after a folder change, each name fitted afresh.
void BM_CaptionGridNewNames(benchmark::State& state)
{
    CScene scene;
    LumBitmap frame;
    if (!scene.error.empty() || !LumRenderWindow(scene.window, &frame, &scene.error)) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    int first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Name(first += kCaptions);
        scene.window->UpdateLayout(true);
        state.ResumeTiming();
        if (!LumRenderWindow(scene.window, &frame, &scene.error)) {
            state.SkipWithError(scene.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_CaptionGridNewNames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
