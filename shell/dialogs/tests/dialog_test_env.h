// Set-up of the dialog and guide tests: a UI application on the virtual clock with the
// program's own layouts, skin and language, a host interface that hands out the resources and
// records usage reports whole, and an owner window the dialogs run over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_test_doubles.h"
#include "test_windows.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace dialogtest {

class CDialogHost : public CFakeAppFramework {
public:
    HRESULT GetUIResources(PubLumora::Resources** resources) override;
    HRESULT ReportUsage(int code, int dataSize, const void* data) override;
    HRESULT QueryComponentInterface(REFIID riid, IUnknown** out) override;

    PubLumora::Resources* m_resources = nullptr; // not referenced; null: no resource set
    struct Report {
        int code;
        std::vector<uint8_t> bytes;
    };
    std::vector<Report> m_reports;
    HRESULT m_reportAnswer = S_OK;   // what ReportUsage answers (the program's host cannot deliver)
    IUnknown* m_component = nullptr; // answered for every query when set, not referenced
};

class DialogLayerTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    PubLumora::Window* Owner() { return m_owner->GetNativeWindow(); }
    // The open dialog's native window, found by the driver.
    PubLumora::Window* DialogWindow(CMyLumWindow* dialog) { return dialog->GetNativeWindow(); }
    // Leaves a picture of the window in the test output folder.
    void Snapshot(PubLumora::Window* window, const std::string& name);

    std::unique_ptr<UiResourceSet> m_resourceSet;
    CDialogHost* m_host = nullptr;
    shelltest::CTestWindow* m_owner = nullptr;
    std::unique_ptr<PubLumora::ITextMeasurer> m_measurer;
};

} // namespace dialogtest
