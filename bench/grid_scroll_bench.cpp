// One wheel notch over the photo browser's thumbnail grid, as the UI thread lives it: the main
// window's and the browser's real layouts (skin and language of the program folder), a folder
// of 300 photos whose cards are filled the way the browser fills them (name, a 160 x 120
// thumbnail handed over as a packed DIB, marks hidden), then per frame the wheel message and
// the drawing of the whole window that the display presenter asks for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"
#include "window/ui_resources.h"

using namespace PubLumora;

namespace {

constexpr int kPhotos = 300;

// A 160 x 120 thumbnail as the browser's image provider hands it: header and 24-bit rows.
class CThumb : public ImageThumb {
public:
    explicit CThumb(int seed)
    {
        const int w = 160, h = 120, pitch = (w * 3 + 3) & ~3;
        m_data.assign(40 + static_cast<size_t>(pitch) * h, 0);
        // BITMAPINFOHEADER: size, width, height, planes, bits, no compression, image size.
        int32_t head[10] = {40, w, h, 1 | (24 << 16), 0, pitch * h, 0, 0, 0, 0};
        std::memcpy(m_data.data(), head, 40);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* px = &m_data[40 + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 3];
                px[0] = static_cast<unsigned char>(x + seed);
                px[1] = static_cast<unsigned char>(y * 2 + seed);
                px[2] = static_cast<unsigned char>((x ^ y) + seed * 3);
            }
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int GetFormat() override { return 1; }
    const void* GetData() override { return m_data.data(); }
    int GetDataSize() override { return static_cast<int>(m_data.size()); }
    void GetSize(int* width, int* height) override
    {
        *width = 160;
        *height = 120;
    }

private:
    std::vector<unsigned char> m_data;
};

// The photos: the array hands out nothing of its own (the customiser knows the index).
class CPhotos : public LumArray {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int GetCount() override { return kPhotos; }
    IUnknown* GetItem(int) override { return nullptr; }
};

Element* Find(Element* root, const char* name)
{
    Element* found = nullptr;
    if (root && root->FindName(name, &found))
        found->Release(); // the tree holds it
    return found;
}

// Fills a card as the browser's grid item does when it comes into view.
class CCards : public IDCDataItemUICustomize {
public:
    CCards()
    {
        for (int i = 0; i < kPhotos; ++i) {
            m_thumbs.push_back(std::make_unique<CThumb>(i));
            wchar_t name[64];
            swprintf(name, 64, L"IMG_20261217_%06d_night_burst_%04d.JPG", 201500 + i, i);
            m_names.emplace_back(name);
        }
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    Element* CreateItemUI(IUnknown*, int index, Element* container) override
    {
        if (Element* name = Find(container, "Txt_Name")) {
            name->SetText(m_names[static_cast<size_t>(index)].c_str());
            name->SetVisibility(LUM_VISIBLE);
        }
        if (auto* pic = static_cast<Image*>(Find(container, "Img_Pic"))) {
            pic->SetVisibility(LUM_VISIBLE);
            pic->SetImageThumb(m_thumbs[static_cast<size_t>(index)].get());
            pic->Refresh();
        }
        for (const char* mark : {"Itm_Roll", "Itm_Push", "Itm_PrvSel"})
            if (Element* e = Find(container, mark))
                e->SetVisibility(LUM_HIDDEN);
        return container;
    }
    int UpdateItemUI(IUnknown*, int, Element*) override { return 0; }
    Element* ReleaseItemUI(IUnknown*, int, Element* container) override
    {
        if (auto* pic = static_cast<Image*>(Find(container, "Img_Pic")))
            pic->SetImageThumb(nullptr);
        return container;
    }

private:
    std::vector<std::unique_ptr<CThumb>> m_thumbs;
    std::vector<std::wstring> m_names;
};

struct CScene {
    Application* app = nullptr;
    std::unique_ptr<ITextMeasurer> measurer;
    std::unique_ptr<UiResourceSet> resources;
    Element* root = nullptr;
    Element* browser = nullptr;
    Window* window = nullptr;
    TemplateGrid* grid = nullptr;
    CPhotos photos;
    CCards cards;
    std::string error;

    CScene()
    {
        NrSetVirtualClock(1000);
        app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
        // Measured as the display presenter has the program measure.
        measurer.reset(LumCreatePangoMeasurer());
        app->SetTextMeasurer(measurer.get());
        std::wstring ui = NrUtf8ToWide(NOCTERRA_BIN_DIR) + L"/UI/";
        resources = std::make_unique<UiResourceSet>(app);
        resources->SetAbsoluteRoot(ui.c_str());
        resources->LoadResource(UI_RESOURCE_SKIN, L"Normal");
        resources->LoadResource(UI_RESOURCE_LANGUAGE, L"en");
        if (!app->LoadLayoutFile((ui + L"App_MainFrame.xml").c_str(), &root, resources->GetDictionary()) ||
            !app->LoadLayoutFile((ui + L"App_Browser.xml").c_str(), &browser, resources->GetDictionary())) {
            error = "layouts do not load: " + std::string(LumGetLastErrorText());
            return;
        }
        Find(root, "Dpn_GVContainer")->AddChild(browser);
        window = app->CreateWindow(0, WS_POPUP, L"LumBenchGrid", 0, 0, 1280, 800, nullptr);
        window->SetContent(root, 1);
        window->Show(SW_SHOW);
        grid = static_cast<TemplateGrid*>(Find(browser, "Tmg_PicsList"));
        grid->SetPadding(0);
        grid->SetItemSpacing(1);
        grid->SetLayoutScale(1);
        grid->SetItemCustomize(&cards);
        grid->SetDataArray(&photos);
        window->UpdateLayout(true);
        LumBitmap frame;
        LumRenderWindow(window, &frame, &error);
        // The pointer rests over the middle of the grid, as the wheel's does.
        at = {static_cast<LONG>(grid->GetCanvasLeft() + grid->GetActualWidth() / 2),
              static_cast<LONG>(grid->GetCanvasTop() + grid->GetActualHeight() / 2)};
        SendMessageW(window->GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    }
    ~CScene()
    {
        if (grid) {
            grid->ClearItems();
            grid->SetItemCustomize(nullptr);
        }
        if (browser)
            browser->Release();
        if (root)
            root->Release();
        if (window) {
            window->Destroy();
            window->Release();
        }
        resources.reset();
        app->SetTextMeasurer(nullptr);
        app->Destroy();
        app->Release();
        NrUseRealClock();
    }

    // One notch down (or up), then the frame the presenter draws for it.
    bool Notch(int delta, LumBitmap* frame)
    {
        POINT screen = at;
        ClientToScreen(window->GetHandle(), &screen);
        SendMessageW(window->GetHandle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(delta))),
                     MAKELPARAM(screen.x, screen.y));
        return LumRenderWindow(window, frame, &error);
    }

    POINT at{};
};

void WheelNotchFrame(benchmark::State& state)
{
    CScene scene;
    if (!scene.error.empty() || !scene.grid) {
        state.SkipWithError(scene.error.empty() ? "no grid" : scene.error.c_str());
        return;
    }
    LumBitmap frame;
    int delta = -120;
    int notches = 0, containers = 0;
    for (auto _ : state) {
        double before = scene.grid->GetScrollOffset();
        if (!scene.Notch(delta, &frame)) {
            state.SkipWithError(scene.error.c_str());
            break;
        }
        // At either end the wheel turns the other way, so every frame scrolls a row.
        if (scene.grid->GetScrollOffset() == before) {
            delta = -delta;
            scene.Notch(delta, &frame);
        }
        ++notches;
        containers += scene.grid->GetChildCount();
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["cards_in_view"] = notches ? static_cast<double>(containers) / notches : 0;
}

} // namespace

BENCHMARK(WheelNotchFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();
