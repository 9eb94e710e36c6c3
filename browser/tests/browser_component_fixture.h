// The browser component over the program's own UI folder, for the component, grid, bin and
// tip tests: a host with the main window's resources that keeps usage reports and plug-in
// requests, a test window with the browser's container, snapshots, and small builders of
// photo records and grid managers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/photo_browser_component.h"
#include "browser/sgv_app_logic.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_file_source.h"
#include "browser/sgv_file_view.h"
#include "browser/view_grid_mgr.h"
#include "browser/view_temp_grid_item.h"
#include "browser_test_fixtures.h"
#include "host_test_doubles.h"
#include "lumora/render.h"
#include "shell/assist_wnd.h"
#include "test_windows.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace {

using PubLumora::Element;

// The host interface with the main window's resources and a usage channel that keeps whole
// reports.
class CBrowserHost : public CFakeAppFramework {
public:
    // Both getters go through HandOut, so the caller gets a reference of its own to release. Until
    // SetUp has filled the two fields they answer E_FAIL.
    HRESULT GetUIResources(PubLumora::Resources** out) override { return HandOut(m_resources, out); }
    HRESULT GetStringResources(PubLumora::Resources** out) override { return HandOut(m_strings, out); }
    HRESULT ReportUsage(int code, int dataSize, const void* data) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied, so a report stays readable after the caller's buffer is gone. A
        // null pointer or a size of zero or less gives an empty vector: null data with size 8 is
        // kept as the code with no bytes.
        m_reports.push_back(
            {code, std::vector<uint8_t>(bytes, bytes + (data && dataSize > 0 ? dataSize : 0))});
        return S_OK;
    }
    // Notes the plug-in asked for and lets the test look at the browser then, as the plug-in
    // host would; without a plug-in installed the shell answers E_FAIL.
    HRESULT RunPlugin(int type, IUnknown*) override
    {
        // Recorded before the callback runs, so the callback already finds this request at the end
        // of m_plugins.
        m_plugins.push_back(type);
        if (m_onRunPlugin)
            m_onRunPlugin();
        return E_FAIL;
    }
    // UI-thread timers run off this assist window when one is set.
    HRESULT AddTimer(const AppTimerInfo* key, UINT interval) override
    {
        return m_timers ? m_timers->AddTimer(key, interval) : E_FAIL;
    }
    HRESULT RemoveTimer(const AppTimerInfo* key) override
    {
        return m_timers ? m_timers->RemoveTimer(key) : E_FAIL;
    }
    // The UI thread's event service, the file types and the metadata cache's folder, when set.
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override
    {
        if (!out || !m_events)
            return E_FAIL;
        *out = m_events;
        m_events->AddRef();
        return S_OK;
    }
    HRESULT GetFileExtServ(IAPPFileExtServ** out) override
    {
        if (!out || !m_ext)
            return E_FAIL;
        *out = m_ext;
        m_ext->AddRef();
        return S_OK;
    }
    HRESULT GetUserDataRootFolder(wchar_t* buffer) override
    {
        if (!buffer || m_userDataRoot.empty())
            return E_FAIL;
        // Appends to what the buffer holds, so the caller must pass a terminated string with room
        // left for the root; an empty buffer ends up holding just the root.
        wcscat(buffer, m_userDataRoot.c_str());
        return S_OK;
    }
    HRESULT GetMainWindow(PubLumora::Window** out) override
    {
        if (!out || !m_mainWindow)
            return E_FAIL;
        *out = m_mainWindow;
        m_mainWindow->AddRef();
        return S_OK;
    }
    // On failure *out is left as it was, so callers must go by the result and not by the pointer.
    static HRESULT HandOut(PubLumora::Resources* resources, PubLumora::Resources** out)
    {
        if (!out || !resources)
            return E_FAIL;
        *out = resources;
        resources->AddRef();
        return S_OK;
    }

    PubLumora::Resources* m_resources = nullptr; // not referenced
    // Borrowed like m_resources: the dictionary belongs to the fixture's UiStringFile, which
    // TearDown resets only after it has released the host.
    PubLumora::Resources* m_strings = nullptr;
    struct Report {
        int code;
        std::vector<uint8_t> bytes;
        // Compares the code and every byte, so a test can check whole reports against expected
        // ones.
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> m_reports;
    std::vector<int> m_plugins;
    std::function<void()> m_onRunPlugin;
    CAppAssistWnd* m_timers = nullptr;          // not referenced
    PubLumora::Window* m_mainWindow = nullptr;  // not referenced; null: no main window
    Galvane3::IGVEventServ* m_events = nullptr; // not referenced
    IAPPFileExtServ* m_ext = nullptr;           // not referenced
    std::wstring m_userDataRoot;
};

// Components that note what the browser asks of them.
std::vector<std::string>* g_calls = nullptr;
// Does nothing while g_calls is null, which is its state outside a running BrowserTest.
inline void Note(const std::string& call)
{
    if (g_calls)
        g_calls->push_back(call);
}
// Puts a recorder in front of a pane's key handling: the key is noted under the given name and
// then handled by Base as usual. Tab pressed in the pane named "source" is noted as "source down
// 9".
template <class Base> class CNoting : public Base {
public:
    CNoting(CSimpleGalvane* owner, const char* name) : Base(owner), m_name(name) {}
    bool OnKeyMessage(Element*, PubLumora::EventArgs* args) override
    {
        const MSG* msg = LumGetEventMessage(args);
        // The null test must come first, since the later branches read msg. An event without a
        // message is noted as, for example, "view ?0".
        const char* kind = !msg                         ? " ?"
                           : msg->message == WM_KEYDOWN ? " down "
                           : msg->message == WM_KEYUP   ? " up "
                           : msg->message == WM_CHAR    ? " char "
                                                        : " other ";
        // Noted before Base handles the key, so whatever the key sets off is listed after it.
        Note(m_name + kind + std::to_string(msg ? msg->wParam : 0));
        return Base::OnKeyMessage(nullptr, args);
    }

private:
    std::string m_name;
};
class CNotingSource : public CNoting<CSGVFileSource> {
public:
    using CNoting::CNoting;
    // Base is not called: the list shows that the browser asked for the restore, while no saved
    // folder gets opened and the test does not depend on the disk.
    HRESULT RestoreLastSelection() override
    {
        Note("restore");
        return S_OK;
    }
};
// The factory overrides put the noting panes in place of the plain ones; the names given here are
// the prefixes that tell which pane a key reached.
class CNotingBrowser : public CSimpleGalvane {
protected:
    CSGVFileSource* NewFileSource() override { return new CNotingSource(this, "source"); }
    CSGVFileView* NewFileView() override { return new CNoting<CSGVFileView>(this, "view"); }
    CSGVFileBin* NewFileBin() override { return new CNoting<CSGVFileBin>(this, "bin"); }
};

// The inner element's name must match the one SetUp looks up, and the root has the same 1064 by
// 700 size as the window created there.
const char* kMainLayout = R"(<Element Name="Root" Width="1064" Height="700" Background="#1B1D21">
  <Element Name="Dpn_GVContainer"/>
</Element>)";

// SetUp prepares the host, the window and the empty container but no browser, so a test can still
// change the host's fields before it calls Start.
class BrowserTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        g_calls = &m_calls;
        m_resourceSet = std::make_unique<UiResourceSet>(App());
        m_resourceSet->SetRelativeRoot(L"\\UI\\");
        ASSERT_EQ(1, m_resourceSet->LoadResource(UI_RESOURCE_SKIN, L"Normal"));
        ASSERT_EQ(1, m_resourceSet->LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
        m_strings = std::make_unique<UiStringFile>(App());
        ASSERT_EQ(1, m_strings->Load(L"App_String.xml", L"\\UI\\", L"en"));
        m_host = new CBrowserHost();
        // The fixture's own reference, given back in TearDown.
        m_host->AddRef();
        m_host->m_application = [this] { return App(); };
        m_host->m_resources = m_resourceSet->GetDictionary();
        m_host->m_strings = m_strings->GetDictionary();
        m_host->m_profile = new CFakeProfile();
        // Must be written before CreateFromLayout, which loads the layout from this path.
        WriteProgramFile("UI/Test_Main.xml", kMainLayout);
        m_window = shelltest::NewWindow<shelltest::CTestWindow>();
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml",
                                                L"BrowserMain", nullptr, 0, 0, 1064, 700));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
        m_container = Find(m_window->GetLayoutRoot(), "Dpn_GVContainer");
        ASSERT_NE(m_container, nullptr);
    }
    // Goes from user to used: the browser works in the window and with the host, and the host
    // points into the two resource holders. g_calls is cleared after them, so notes made while
    // they go still land in m_calls, and before the fixture dies with that vector.
    void TearDown() override
    {
        m_browser.reset();
        m_window->DestroyWindow();
        m_window->Release();
        m_host->Release();
        m_strings.reset();
        m_resourceSet.reset();
        g_calls = nullptr;
        WindowLayerTest::TearDown();
    }
    // A start of the program: a new browser made, created and activated as the main window does.
    CSimpleGalvane* Start()
    {
        // A second Start acts as a restart: the old browser goes first, while the host and its
        // fake profile stay, so saved values reach the new one.
        if (m_browser)
            Stop();
        m_browser = std::make_unique<CNotingBrowser>();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(m_browser->Create(m_host, m_container), S_OK);
        m_browser->Activate(true);
        m_driver.Pump();
        return m_browser.get();
    }
    // Needs a started browser. Saved still works afterwards, since the profile belongs to the
    // host.
    void Stop()
    {
        m_browser->Destroy();
        m_browser.reset();
    }
    Element* Named(const char* name) { return m_driver.FindElement(m_window->GetNativeWindow(), name); }
    // Gives -1 for an element that is not found, so a missing element is not taken for a hidden
    // one.
    int Visibility(const char* name)
    {
        Element* e = Named(name);
        return e ? e->GetVisibility() : -1;
    }
    // False means either unchecked or not found; a test that cares about the difference should
    // check Named first.
    bool SplitChecked()
    {
        Element* e = Named("Chk_Split");
        return e && static_cast<PubLumora::CheckBox*>(e)->IsChecked();
    }
    std::wstring Saved(const wchar_t* section, const wchar_t* key)
    {
        auto it = m_host->m_profile->m_user.find({section, key});
        return it == m_host->m_profile->m_user.end() ? L"<none>" : it->second;
    }
    int FileSourceVisible()
    {
        IUnknown* component = nullptr;
        if (FAILED(m_browser->QueryComponentInterface(IID_ISGVCommonInterface, &component)))
            return -1;
        int visible = static_cast<ISGVCommonInterface*>(component)->IsFileSourceVisible();
        // Drops the reference the query returned, once the answer has been read.
        component->Release();
        return visible;
    }
    // Text is measured with Pango only for the time of the picture. The forced layout makes the
    // new measurer take effect before drawing, and the application must let go of it at the end
    // because it is destroyed on return.
    void Snapshot(const std::string& name)
    {
        std::filesystem::path folder = NOCTERRA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(folder);
        std::unique_ptr<PubLumora::ITextMeasurer> measurer(LumCreatePangoMeasurer());
        App()->SetTextMeasurer(measurer.get());
        m_window->GetNativeWindow()->UpdateLayout(true);
        EXPECT_TRUE(
            m_driver.Snapshot(m_window->GetNativeWindow(), (folder / (name + ".png")).string().c_str()))
            << m_driver.LastError();
        App()->SetTextMeasurer(nullptr);
    }

    std::unique_ptr<UiResourceSet> m_resourceSet;
    std::unique_ptr<UiStringFile> m_strings;
    CBrowserHost* m_host = nullptr;
    shelltest::CTestWindow* m_window = nullptr;
    Element* m_container = nullptr;
    std::unique_ptr<CSimpleGalvane> m_browser;
    std::vector<std::string> m_calls;
};

} // namespace

namespace {

// A grid manager that records its message boxes instead of showing them.
class CRecordingGridMgr : public CViewGridMgr {
public:
    using CViewGridMgr::CViewGridMgr;
    // The argument counts only when hasArgument is set: an argument of 0 is kept as 0 with the
    // flag and as -1 without it.
    void ShowMessage(const char* key, int argument, int hasArgument) override
    {
        m_messages.push_back({key, hasArgument ? argument : -1});
    }
    std::vector<std::pair<std::string, int>> m_messages;
};

inline CMediaInfo* Photo(const std::wstring& path, int width, int height)
{
    FILETIME when{};
    auto* photo = new CMediaInfo(path.c_str(), 1000, when);
    // With width and height both 0 no photo info is set, which gives a test a record without known
    // dimensions; one nonzero value is enough to set both.
    if (width || height) {
        tagPHOTO_INFO info;
        info.nWidth = width;
        info.nHeight = height;
        photo->SetPhotoInfo(&info);
    }
    return photo;
}

// Ties a recording manager to a view it does not own, so the view must outlive the rig.
struct GridRig {
    explicit GridRig(CSGVFileView* view) : view(view)
    {
        manager = new CRecordingGridMgr(view);
        EXPECT_EQ(manager->Init(), 1);
    }
    // Runs before the manager member is destroyed, so the pointer is still valid here.
    ~GridRig() { manager->UnInit(); }
    CMediaSetMgr* Sets() const { return view->GetMediaSetMgr(); }
    // Clicks a new item over the photo; true when the photo is selected afterwards.
    bool Click(CMediaInfo* photo)
    {
        wchar_t path[MAX_PATH + 1] = {};
        photo->GetFilePath(path);
        CGVAutoPtr<CViewTempGridItem> item(new CViewTempGridItem(path, photo, view, manager));
        item->OnClick();
        // Asks the view's set manager by path instead of the item, so the result shows what the
        // click changed in the shared selection. A click that deselects the photo returns false.
        return Sets()->IsSelected(path) != 0;
    }
    CSGVFileView* view;
    CGVAutoPtr<CRecordingGridMgr> manager;
};

} // namespace
