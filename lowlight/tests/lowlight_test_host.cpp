// The low-light plug-in's test host.
#include "lowlight_test_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unistd.h>

#include <cmath>

#include "core/gv_image.h"
#include "core/gv_tracklog.h"
#include "plugin/gv_image2.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

// Keeps each timer once and ignores the interval, since time passes only through Tick. Adding a
// known key again succeeds without a second entry, so the size of the list is the number of
// running timers.
HRESULT CRecordingHost::AddTimer(const AppTimerInfo* key, UINT)
{
    if (!key)
        return E_FAIL;
    for (const AppTimerInfo& t : m_timers)
        if (t == *key)
            return S_OK;
    m_timers.push_back(*key);
    return S_OK;
}

HRESULT CRecordingHost::RemoveTimer(const AppTimerInfo* key)
{
    // Erasing invalidates the iterator, so the loop is left at once. A null or unknown key falls
    // through to E_FAIL.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (key && *it == *key) {
            m_timers.erase(it);
            return S_OK;
        }
    return E_FAIL;
}

// Records the request and returns the result the test has set. The time is taken on entry; the
// sizes stay 0 if there is no image or it does not offer IGVImage2.
HRESULT CRecordingHost::RunPlugin(int type, IUnknown* image)
{
    Run run{type, 0, 0, 0, GVMonotonicMicroseconds()};
    CGVAutoPtr<IGVImage2> picture;
    if (image && SUCCEEDED(image->QueryInterface(IID_IGVImage2, reinterpret_cast<void**>(&picture))) &&
        picture) {
        LONG size[2] = {};
        picture->GetSize(size);
        run.width = size[0];
        run.height = size[1];
        run.dataSize = picture->GetDataSize();
    }
    m_runs.push_back(run);
    return m_runResult;
}

HRESULT CRecordingHost::ClosePlugin(int type)
{
    // Recorded before it is passed on, so the request shows even when the manager is missing or
    // fails.
    m_closes.push_back(type);
    return m_mgr ? m_mgr->ClosePlugin(type) : E_FAIL;
}

void CRecordingHost::Tick()
{
    // Walks a copy, because a callback may remove its own timer, as at the end of a merge, and
    // that would invalidate an iteration over the list itself.
    const std::vector<AppTimerInfo> timers = m_timers;
    for (const AppTimerInfo& t : timers) {
        int handled = 0;
        (t.pObject->*t.pfnCallback)(t.nTimerId, &handled);
    }
}

void LowLightTest::SetUp()
{
    // The virtual clock comes first, so that the application and its window never see real time;
    // TearDown switches back last.
    NrSetVirtualClock(1000);
    m_app = PubLumora::Application::Create(nullptr, 0, SW_SHOW, nullptr);
    ASSERT_NE(m_app, nullptr);
    m_app->SetProgramFolder(NrUtf8ToWide(NOCTERRA_BIN_DIR));
    // The skin the main window's layouts are drawn with.
    CGVAutoPtr<PubLumora::Resources> skin;
    skin.Attach(
        PubLumora::Resources::LoadFromFile(m_app, L"" NOCTERRA_BIN_DIR "/UI/Skin/Normal/Skin-Resource.xml"));
    ASSERT_TRUE(skin) << LumGetLastErrorText();
    // Merged before the layout below is loaded, which refers to the skin's Clr_WindowBack.
    m_app->GetResources()->MergeDictionary(m_app->GetResources()->LoadDictionary(skin));

    PubLumora::Element* root = nullptr;
    ASSERT_EQ(1, m_app->LoadLayoutText("<Element Name=\"Root\" Background=\"{Clr_WindowBack}\">"
                                       "<Element Name=\"Dpn_ActionContainer\"/></Element>",
                                       NrUtf8ToWide(m_dir.Path().string()), &root, nullptr))
        << LumGetLastErrorText();
    m_window = m_app->CreateWindow(0, WS_POPUP, L"LowLightTestWindow", 0, 0, 900, 560, nullptr);
    ASSERT_NE(m_window, nullptr);
    m_window->SetContent(root, 1);
    m_window->Show(SW_SHOW);
    root->FindName("Dpn_ActionContainer", &m_container);
    // The window holds the tree since SetContent, so the local reference can go. The container's
    // reference is kept until TearDown.
    root->Release();
    ASSERT_NE(m_container, nullptr);
    m_driver.Pump();

    m_host = new CRecordingHost();
    m_host->m_application = [this] { return m_app; };
    m_host->m_mgr = &m_mgr;
    m_frame.m_browser = &m_browser;
    m_frame.m_container = m_container;
    m_mgr.SetApplication(m_host);
    m_mgr.SetHostFrame(&m_frame);
    m_mgr.SetPluginRoot(L"" NOCTERRA_BIN_DIR);
}

// Undoes SetUp in reverse: the plug-in goes while the window holding its panel still exists. The
// null checks cover a SetUp that stopped at an assertion.
void LowLightTest::TearDown()
{
    if (IAPPPluginBase* plugin = Plugin())
        plugin->Close();
    m_mgr.UnloadAll();
    if (m_container)
        m_container->Release();
    if (m_window) {
        m_window->Destroy();
        m_window->Release();
    }
    if (m_app) {
        m_app->Destroy();
        m_app->Release();
    }
    m_driver.Pump();
    NrUseRealClock();
}

HRESULT LowLightTest::RunOn(const std::vector<std::wstring>& photos)
{
    // The photos reach the plug-in as the browser's media set, which is why the image argument is
    // null.
    m_browser.m_bin = new CFakeMediaSet(photos);
    return m_mgr.RunPlugin(PLUGIN_TYPE_NOCTERRA, nullptr);
}

PubLumora::Element* LowLightTest::FindIfAny(const char* name)
{
    PubLumora::Element* e = nullptr;
    if (!m_container->FindName(name, &e) || !e)
        return nullptr;
    // The caller gets a borrowed pointer, valid while the element stays in the tree, and must not
    // release it.
    e->Release(); // the tree holds it
    return e;
}

PubLumora::Element* LowLightTest::Find(const char* name, const std::source_location& where)
{
    return nrtest::Found(FindIfAny(name), name, where);
}

void LowLightTest::Click(const char* name)
{
    // Brings the layout up to date, so that the click lands where the button is now.
    m_window->UpdateLayout(true);
    ASSERT_TRUE(m_driver.Click(m_window, name)) << name << ": " << m_driver.LastError();
}

bool LowLightTest::TickUntilIdle()
{
    // The plug-in removes its poll timer when a merge ends, so an empty list means idle. Gives up
    // after 6000 rounds of 10 ms, about a minute.
    for (int i = 0; i < 6000 && !m_host->m_timers.empty(); ++i) {
        usleep(10000);
        m_host->Tick();
    }
    return m_host->m_timers.empty();
}

std::wstring LowLightTest::Text(const char* name)
{
    PubLumora::Element* e = FindIfAny(name);
    return e ? e->GetText() : L"<missing>";
}

int LowLightTest::PanelCount() const
{
    int n = 0;
    // Looks at direct children only; a 2 would mean that an old panel was left behind.
    for (int i = 0; i < m_container->GetChildCount(); ++i)
        if (strcmp(m_container->GetChild(i)->GetName(), "Pan_LowLight") == 0)
            ++n;
    return n;
}

std::wstring LowLightTest::Picture(const char* name, int width, int height, const char* spec)
{
    const std::string path = (m_dir.Path() / name).string();
    // Needs ImageMagick's convert on the path. The single quotes keep the shell from interpreting
    // the picture specification.
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " '" + spec + "' -quality 92 '" + path + "' 2>/dev/null";
    EXPECT_EQ(0, system(command.c_str())) << command;
    return NrUtf8ToWide(path);
}

double LumaPsnr(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    const double mse = sum / static_cast<double>(a.size());
    // Equal pictures would divide by zero and get 99 instead. A constant difference of 5 gives an
    // error of 25 and about 34.2 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

std::vector<double> LumaOfDib(const BYTE* dib, size_t size, int* width, int* height)
{
    std::vector<double> luma;
    if (!dib || size < sizeof(BITMAPINFOHEADER))
        return luma;
    BITMAPINFOHEADER h;
    memcpy(&h, dib, sizeof(h));
    if (h.biBitCount != 24 || h.biWidth <= 0 || h.biHeight <= 0)
        return luma;
    // Rows are padded to 4 bytes: a width of 321 gives 963, rounded up to 964.
    const size_t stride = (static_cast<size_t>(h.biWidth) * 3 + 3) & ~size_t(3);
    if (size < h.biSize + stride * h.biHeight)
        return luma;
    *width = h.biWidth;
    *height = h.biHeight;
    luma.reserve(static_cast<size_t>(h.biWidth) * h.biHeight);
    for (int y = 0; y < h.biHeight; ++y) {
        // The bitmap stores its bottom row first. With 240 rows, y = 0 reads stored row 239, so
        // the result runs top-down like that of LumaOfPpm.
        const BYTE* row = dib + h.biSize + stride * static_cast<size_t>(h.biHeight - 1 - y);
        for (int x = 0; x < h.biWidth; ++x)
            luma.push_back(0.299 * row[x * 3 + 2] + 0.587 * row[x * 3 + 1] + 0.114 * row[x * 3]);
    }
    return luma;
}

std::vector<double> LumaOfPpm(const std::string& path, int* width, int* height)
{
    std::vector<double> luma;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return luma;
    int w = 0, h = 0, max = 0;
    // fgetc takes the single whitespace after the maximum value; otherwise the pixels would be
    // read one byte off.
    if (fscanf(f, "P6 %d %d %d", &w, &h, &max) == 3 && fgetc(f) != EOF && w > 0 && h > 0 && max == 255) {
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
        // A truncated file gives an empty result and leaves width and height untouched.
        if (fread(rgb.data(), 1, rgb.size(), f) == rgb.size()) {
            *width = w;
            *height = h;
            luma.reserve(static_cast<size_t>(w) * h);
            for (size_t i = 0; i < rgb.size(); i += 3)
                luma.push_back(0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2]);
        }
    }
    fclose(f);
    return luma;
}
