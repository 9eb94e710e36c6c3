// What the low-light plug-in's tests put around it: the real plug-in host loading the built
// plug-in from the program folder, a UI application on the virtual clock with a main window
// whose "Dpn_ActionContainer" takes the panel, a host that records timers and plug-in runs,
// and small pictures made by ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_doubles.h"
#include "lumora/lumora.h"
#include "lumora/test_driver.h"
#include "plugin_host/plugins_mgr.h"
#include "testing/found.h"
#include "testing/temp_dir.h"

// Records the poll timer and the editor runs the plug-in asks for.
class CRecordingHost : public CFakeAppFramework {
public:
    HRESULT AddTimer(const AppTimerInfo* key, UINT intervalMs) override;
    HRESULT RemoveTimer(const AppTimerInfo* key) override;
    HRESULT RunPlugin(int type, IUnknown* image) override;
    HRESULT ClosePlugin(int type) override;
    // Calls every timer once, as the assist window's tick would.
    void Tick();

    std::vector<AppTimerInfo> m_timers;
    struct Run {
        int type;
        LONG width, height;
        DWORD dataSize;
        long long atUs; // the monotonic clock's reading as the run was asked for
    };
    std::vector<Run> m_runs;
    HRESULT m_runResult = E_FAIL;
    std::vector<int> m_closes;
    CPluginsMgr* m_mgr = nullptr; // ClosePlugin goes to it when set
};

class LowLightTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the plug-in on a bin of these photos through the host, as the photo bin does.
    HRESULT RunOn(const std::vector<std::wstring>& photos);
    IAPPPluginBase* Plugin() { return m_mgr.GetPlugin(PLUGIN_TYPE_NOCTERRA, 0); }
    // Clicks a panel button through the real hit-test path.
    void Click(const char* name);
    // Ticks the poll timer until the merge has ended (bounded).
    bool TickUntilIdle();
    std::wstring Text(const char* name);
    // The named element of the panel, which the test goes on to use: a missing one fails the test.
    PubLumora::Element* Find(const char* name,
                             const std::source_location& where = std::source_location::current());
    PubLumora::Element* FindIfAny(const char* name);
    int PanelCount() const;
    // A JPEG of a smooth colour ramp, written by ImageMagick.
    std::wstring Picture(const char* name, int width, int height,
                         const char* spec = "gradient:#604020-#203060");

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CRecordingHost> m_host;
    CFakePhotoBrowser m_browser;
    CFakeHostFrame m_frame;
    CPluginsMgr m_mgr;
    PubLumora::Application* m_app = nullptr;
    PubLumora::Window* m_window = nullptr;
    PubLumora::Element* m_container = nullptr;
    PubLumora::CLumTestDriver m_driver;
};

// Luma (BT.601) PSNR of two equally sized 24-bit bottom-up DIB or RGB pictures, in dB.
double LumaPsnr(const std::vector<double>& a, const std::vector<double>& b);
// Luma planes, top row first.
std::vector<double> LumaOfDib(const BYTE* dib, size_t size, int* width, int* height);
std::vector<double> LumaOfPpm(const std::string& path, int* width, int* height);
