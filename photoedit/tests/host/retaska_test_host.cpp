// The photo-edit plug-in's test host.
#include "retaska_test_host.h"

#include <filesystem>
#include <string.h>

#include "core/gv_image.h"
#include "lumora/application.h"
#include "testing/temp_dir.h"
#include "win/desktop.h"
#include "win/module.h"
#include "xml/com.h"
#include "win/text_convert.h"

namespace retaskatest {

// On success the caller gets a counted reference and must release it. Without a main window the
// call fails and leaves the output untouched, which is how a test stages a host that has no window
// to measure a monitor from.
HRESULT CRetaskaTestFramework::GetMainWindow(PubLumora::Window** window)
{
    if (!window || !m_pMainWindow)
        return E_FAIL;
    *window = m_pMainWindow;
    m_pMainWindow->AddRef();
    return S_OK;
}

HRESULT CRetaskaTestFramework::GetProfile(IAPPProfile** profile)
{
    return Galvane3::GVAnswerInterface(static_cast<IAPPProfile*>(m_pProfileHelp.Get()),
                                       reinterpret_cast<void**>(profile));
}

// The base fake runs first, so the call is recorded whether or not a real box follows. Its own
// answer is returned only when there is no box callback or no main window.
int CRetaskaTestFramework::MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption,
                                      int buttons, int icon, int defaultButton)
{
    int recorded = CFakeAppFramework::MessageBox(owner, text, caption, buttons, icon, defaultButton);
    if (!m_showBox || !m_pMainWindow)
        return recorded;
    return m_showBox(text, caption, buttons, icon, defaultButton);
}

void RetaskaHostTest::SetUp()
{
    shelltest::WindowLayerTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so the failure has
    // to be checked here before its window layer is used.
    if (HasFatalFailure())
        return;
    // The layout must be on disk before CreateFromLayout below names it.
    WriteProgramFile("UI/Test_Main.xml",
                     R"(<StackPanel Name="Root"><Edit Name="Edt" Width="50" Height="20"/></StackPanel>)");
    m_mainWindow = shelltest::NewWindow<shelltest::CTestWindow>();
    ASSERT_EQ(1, m_mainWindow->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml",
                                                L"RetaskaTestMain", nullptr, 0, 0, 1000, 700));
    m_mainWindow->ShowWindow(SW_SHOW);
    m_driver.Pump();

    m_host = new CRetaskaTestFramework();
    m_host->m_pMainWindow = m_mainWindow->GetNativeWindow();
    PubLumora::Application* app = App();
    m_host->m_application = [app] { return app; };
    m_host->m_hasParsers = true;
    // The program initialises COM before it opens its profiles.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    m_host->m_pProfileHelp = new CProfileHelp();
    m_host->m_pProfileHelp->Open();
    m_host->m_pProfileHelp->SetFilePaths(
        NrUtf8ToWide((m_dir / "AppConfig.xml").string()).c_str(),
        NrUtf8ToWide((nrtest::TestHome() / "UserConfig.xml").string()).c_str());
    m_host->m_showBox = [this](const wchar_t* text, const wchar_t* caption, int buttons, int icon, int def) {
        auto* box = shelltest::NewWindow<CMessageBoxEx>(L"en", L"Normal");
        if (m_answerBoxWithEnter) {
            // One request answers one box: the flag is cleared before the box opens, so a later
            // box gets no Enter unless asked for again.
            m_answerBoxWithEnter = false;
            // Posted before Show, because Show returns only with the answer; the action waits for
            // the box to be visible before it presses the key.
            m_actions.Post([this, box] {
                bool shown = m_driver.PumpUntil(
                    [box] { return box->GetNativeWindow() && IsWindowVisible(box->GetHandle()); });
                ASSERT_TRUE(shown) << m_driver.LastError();
                EXPECT_TRUE(m_driver.Key(box->GetNativeWindow(), VK_RETURN)) << m_driver.LastError();
            });
        }
        int answer = box->Show(App(), text, m_mainWindow->GetNativeWindow(), caption, buttons, icon, def);
        box->Release();
        return answer;
    };

    m_photo = m_dir.WriteFile("photos/night 01.jpg", "not read by the plug-in");
    m_frame.m_browser = &m_browser;
    m_frame.m_root = m_mainWindow->GetRootElement();
    SetBin({NrUtf8ToWide(m_photo.string())});
    m_plugins.SetApplication(m_host);
    m_plugins.SetHostFrame(&m_frame);
}

void RetaskaHostTest::LoadWithRealWindow(bool realEngine)
{
    ASSERT_NE(LoadPlugin(), nullptr);
    ASSERT_NE(Control(), nullptr);
    // Set after LoadPlugin, which fetches the control block and clears useRealEngine on every
    // load.
    Control()->realFrame = 1;
    if (realEngine)
        Control()->useRealEngine = 1;
    std::filesystem::create_directories(RETASKA_TEST_OUTPUT_DIR);
}

void RetaskaHostTest::TearDown()
{
    // LoadPlugin's reset leaves realFrame alone, so it is cleared here or the next test would get
    // the real window. The block belongs to the plug-in library, hence the write before UnloadAll.
    if (m_pControl) {
        m_pControl->realFrame = 0;
        m_pControl->useRealEngine = 0;
    }
    m_plugins.UnloadAll();
    m_pControl = nullptr;
    if (m_mainWindow) {
        m_mainWindow->DestroyWindow();
        m_mainWindow->Release();
        m_mainWindow = nullptr;
    }
    if (m_host) {
        // The callback captures this fixture, so it is dropped before the fixture goes away. The
        // profile reference is given up ahead of CoUninitialize.
        m_host->m_showBox = nullptr;
        m_host->m_pProfileHelp = nullptr;
    }
    m_host = nullptr;
    CoUninitialize();
    shelltest::WindowLayerTest::TearDown();
}

IAPPPluginBase* RetaskaHostTest::LoadPlugin(bool deliverable)
{
    // The deliverable exports no hooks, so this path returns the plug-in without touching
    // m_pControl.
    if (deliverable)
        m_plugins.SetPluginRoot(NrUtf8ToWide(RETASKA_DELIVERABLE_ROOT).c_str());
    IAPPPluginBase* plugin = m_plugins.GetPlugin(PLUGIN_TYPE_RETASKA, 1);
    if (!plugin || deliverable)
        return plugin;
    HMODULE module = GetModuleHandleW(m_plugins.GetPluginPath(PLUGIN_TYPE_RETASKA));
    auto hooks =
        module ? reinterpret_cast<PFN_RetaskaTestHooks>(GetProcAddress(module, "RetaskaTestHooks")) : nullptr;
    m_pControl = hooks ? hooks() : nullptr;
    if (m_pControl) {
        RetaskaTestControl fresh = *m_pControl;
        // Zeroes only the fields declared before instanceCount: the fakes' answers, the counters
        // and the seen session. Function pointers and everything after them keep their values, so
        // a later field that needs a reset must be cleared by name, as the lines below do. Zero
        // makes frameResult S_OK, but for queryCloseAnswer it would mean a refusal, hence the 1.
        memset(reinterpret_cast<BYTE*>(&fresh), 0, offsetof(RetaskaTestControl, instanceCount));
        fresh.queryCloseAnswer = 1;
        fresh.useRealEngine = 0;
        memset(&fresh.engineSeen, 0, sizeof fresh.engineSeen);
        *m_pControl = fresh;
    }
    return plugin;
}

void RetaskaHostTest::SetBin(const std::vector<std::wstring>& paths, bool none)
{
    // With none set the browser has no bin at all, which differs from an empty path list, where it
    // holds a set without entries.
    m_browser.m_bin = nullptr;
    if (!none)
        m_browser.m_bin = new CFakeMediaSet(paths);
}

CGVAutoPtr<IGVImage2> RetaskaHostTest::MakeImage(LONG type, LONG width, LONG height, const BYTE* data,
                                                 DWORD size)
{
    CGVAutoPtr<IGVImage2> result;
    CGVAutoPtr<CGVImage> image(new CGVImage());
    if (type == GVIMAGE_TYPE_EMPTY) {
        result = static_cast<IGVImage2*>(image.Get());
        return result;
    }
    // When SetImageData fails the result stays null, so callers see a null pointer rather than a
    // half-filled image.
    if (SUCCEEDED(image->SetImageData(type, 0, width, height, size, data)))
        result = static_cast<IGVImage2*>(image.Get());
    return result;
}

CGVAutoPtr<IGVImage2> RetaskaHostTest::MakeDibImage(LONG width, LONG height,
                                                    const std::function<uint32_t(LONG x, LONG row)>& colour)
{
    // Rows are padded to a multiple of four bytes: a width of 3001 needs 9003 bytes and gets 9004.
    // The vector starts zeroed, so the padding is the same on each run and hashes stay comparable.
    size_t stride = size_t((width * 3 + 3) & ~3);
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + stride * size_t(height));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = DWORD(stride * size_t(height));
    memcpy(dib.data(), &h, sizeof h);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            BYTE* p = dib.data() + sizeof h + size_t(y) * stride + size_t(x) * 3;
            if (colour) {
                // A positive biHeight stores the bottom row first, while the callback counts rows
                // from the top: at height 480, y 0 asks for row 479. The low byte of the colour is
                // blue, then green, then red.
                const uint32_t c = colour(x, height - 1 - y);
                p[0] = BYTE(c), p[1] = BYTE(c >> 8), p[2] = BYTE(c >> 16);
                continue;
            }
            // Default pattern: blue grows with x (320 of 640 gives 127), green with y from the
            // bottom, and red repeats every 256 steps of x + y.
            p[0] = BYTE(x * 255 / width);
            p[1] = BYTE(y * 255 / height);
            p[2] = BYTE((x + y) & 0xFF);
        }
    return MakeImage(GVIMAGE_TYPE_DIB, width, height, dib.data(), DWORD(dib.size()));
}

void RetaskaHostTest::AnswerBoxWithEnter()
{
    m_answerBoxWithEnter = true;
}

HWND RetaskaHostTest::FindPluginAssistWindow()
{
    // Looked up by window class with any title; null when no such window exists.
    return FindWindowW(L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7", nullptr);
}

uint64_t Fnv(const BYTE* bytes, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    // A null pointer or zero size returns the start value unchanged. The unsigned product wraps
    // modulo 2^64 by design.
    for (size_t i = 0; bytes && i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace retaskatest
