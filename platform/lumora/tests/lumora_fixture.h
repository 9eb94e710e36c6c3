// Shared set-up of the UI layer's tests: an application on the virtual clock with its program
// folder in a temporary folder, helpers to load layouts and show them in windows, and the
// layer's holder in the form the tests use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumora/lumora.h"
#include "lumora/test_driver.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace lumtest {

using namespace PubLumora;

// The layer's holder as the tests use it: it takes over the reference it is given (what
// Create*, Load* and Find* answer), so a test writes `Ref<Element> root(Load(...))`.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(LumPtr<T>::Adopt(p)) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void Reset(T* p = nullptr) { m_p.Attach(p); }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    T** Out() { return m_p.Out(); }
    explicit operator bool() const { return m_p != nullptr; }

private:
    LumPtr<T> m_p;
};

// A picture provider as the program writes one: a packed DIB or the bytes of a file.
struct CTestThumb : ImageThumb {
    int format = 1;
    std::string bytes;
    int w = 0, h = 0;
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetFormat() override { return format; }
    const void* GetData() override { return bytes.empty() ? nullptr : bytes.data(); }
    int GetDataSize() override { return static_cast<int>(bytes.size()); }
    void GetSize(int* width, int* height) override
    {
        *width = w;
        *height = h;
    }
};

class LumoraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NrSetVirtualClock(1000);
        m_app.Reset(Application::Create(nullptr, 0, SW_SHOW, nullptr));
        ASSERT_TRUE(m_app);
        m_app->SetProgramFolder(NrUtf8ToWide(m_dir.Path().string()));
    }

    // Windows go before anything is pumped: handlers of a test's local objects are still bound
    // to the elements, and queued layout passes would call them after the test body ended.
    void TearDown() override
    {
        m_windows.clear();
        if (m_app)
            m_app->Destroy();
        m_app.Reset();
        m_driver.Pump();
        NrUseRealClock();
    }

    Application* App() { return m_app.Get(); }

    // Loads layout text; fails the test with the loader's reason when it does not load.
    Element* Load(const char* xml, Resources* resources = nullptr)
    {
        Element* root = nullptr;
        EXPECT_EQ(1, m_app->LoadLayoutText(xml, NrUtf8ToWide(m_dir.Path().string()), &root, resources))
            << LumGetLastErrorText();
        return root;
    }

    // A window of the given client size showing the tree (kept until the test ends).
    Window* Show(Element* root, int width, int height, bool visible = true)
    {
        Window* w = m_app->CreateWindow(0, WS_POPUP, L"LumTestWindow", 0, 0, width, height, nullptr);
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        m_windows.emplace_back(std::make_unique<Ref<Window>>(w));
        if (root)
            w->SetContent(root, 1);
        if (visible)
            w->Show(SW_SHOW);
        m_driver.Pump();
        return w;
    }

    // The named element below the root, or null.
    Element* FindIfAny(Element* root, const char* name)
    {
        Element* e = nullptr;
        if (root)
            root->FindName(name, &e);
        if (e)
            e->Release(); // the tree holds it for the test
        return e;
    }
    // The named element a test goes on to use: a missing one fails the test.
    Element* Find(Element* root, const char* name,
                  const std::source_location& where = std::source_location::current())
    {
        return nrtest::Found(FindIfAny(root, name), name, where);
    }

    nrtest::CTempDir m_dir;
    Ref<Application> m_app;
    std::vector<std::unique_ptr<Ref<Window>>> m_windows;
    CLumTestDriver m_driver;
};

// Records calls of element handlers.
struct CRecorder {
    std::vector<std::string> calls;
    int handleAt = -1;  // sets handled on the call with this number
    int OnEvent(Element* sender, EventArgs* args)
    {
        calls.push_back(sender->GetName());
        if (static_cast<int>(calls.size()) - 1 == handleAt)
            LumSetEventHandled(args, TRUE);
        return 0;
    }
    int OnOther(Element* sender, EventArgs* args)
    {
        calls.push_back(std::string("other:") + sender->GetName());
        if (static_cast<int>(calls.size()) - 1 == handleAt)
            LumSetEventHandled(args, TRUE);
        return 0;
    }
};

// Where tests keep the pictures they draw, beside the test program.
inline std::filesystem::path SnapshotFolder()
{
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path() / "lumora_snapshots";
}

}  // namespace lumtest
