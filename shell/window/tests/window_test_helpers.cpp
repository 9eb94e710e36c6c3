// Test set-up of the window layer: the application, its program folder and loop actions.
#include "window_test_helpers.h"

namespace shelltest {

namespace {
// Turns functions into window messages so that whichever loop is dispatching on the thread runs
// them, and builds and dismantles the application around each window test. Post and Proc share a
// hidden window and a pending count. SetUp copies the UI resources before creating the
// application, and TearDown drains messages on both sides of destroying it.
const wchar_t kActionClass[] = L"ShellTestLoopActions";
const UINT kRunAction = WM_APP + 0x31;
} // namespace

CLoopActions::CLoopActions()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &CLoopActions::Proc;
    wc.lpszClassName = kActionClass;
    // Registering again for a later instance fails harmlessly, since the class from the first is
    // still there.
    RegisterClassExW(&wc);
    m_hwnd = CreateWindowExW(0, kActionClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CLoopActions::~CLoopActions()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

void CLoopActions::Post(std::function<void()> action)
{
    ++m_pending;
    // The heap copy belongs to the message from here until Proc takes it over.
    PostMessageW(m_hwnd, kRunAction, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(action))));
}

LRESULT CALLBACK CLoopActions::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRunAction)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    auto* self = reinterpret_cast<CLoopActions*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(lParam));
    // Counted down before the call, so an action that reads Pending() no longer counts itself:
    // with two posted, the first sees 1.
    if (self)
        --self->m_pending;
    (*action)();
    return 0;
}

void WindowLayerTest::SetUp()
{
    NrSetVirtualClock(1000);
    NrResetDesktopFacts();
    std::filesystem::copy(NOCTERRA_UI_RESOURCES, m_dir.Path() / "UI",
                          std::filesystem::copy_options::recursive);
    m_app = PubLumora::Application::Create(nullptr, 0, SW_SHOW, nullptr);
    ASSERT_NE(m_app, nullptr);
    m_app->SetProgramFolder(NrUtf8ToWide(m_dir.Path().string()));
}

void WindowLayerTest::TearDown()
{
    m_driver.Pump();
    // Null when SetUp's assertion failed, as TearDown still runs then.
    if (m_app) {
        m_app->Destroy();
        m_app->Release();
        m_app = nullptr;
    }
    m_driver.Pump();
    NrResetDesktopFacts();
    NrUseRealClock();
}

void WindowLayerTest::WriteProgramFile(const std::string& relative, const std::string& text)
{
    m_dir.WriteFile(relative, text);
}

PubLumora::Element* WindowLayerTest::Find(PubLumora::Element* root, const char* name,
                                          const std::source_location& where)
{
    PubLumora::Element* e = nullptr;
    if (root && root->FindName(name, &e) && e)
        e->Release(); // the tree keeps it for the test
    // A null root also ends here, failing at the caller's line and throwing.
    return nrtest::Found(e, name, where);
}

} // namespace shelltest
