// The sharing dialog tests' host, browser and fixture.
#include "share_ui_fixture.h"

#include "share_settings.h"

#include <stdlib.h>

#include <algorithm>

#include "lumora/controls.h"
#include "lumora/template_grid.h"
#include "sharing/cipher_key.h"
#include "sharing/upload_account_store.h"
#include "sharing/upload_image_data.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_settings.h"
#include "win/system_info.h"
#include "win/network_alive.h"
#include "win/registry.h"
#include "win/system_time.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace sharetest {

namespace {

// Runs the sharing dialogs against a local provider, with a simulated browser in place of the real
// one. SetUp builds the owner window, the host and the manager and routes page opening to
// CAgentBrowser, whose threads follow the provider's redirect back to the sign-in receiver. Serve
// starts the provider and writes its address and keys to the settings, so a test calls it before
// signing in. Waiting is done by pumping messages on the test thread, and PostWhen queues work
// that has to run while a dialog's own Run call is still active.
const char* const kKey = "ui-key";
const char* const kSecret = "ui-secret";
const char* kOwnerLayout =
    R"(<StackPanel Name="Root" Width="900" Height="700"><Button Name="Btn_Any" Width="60" Height="30"/></StackPanel>)";

} // namespace

bool Shown(PubLumora::Element* e)
{
    return e && e->IsVisible();
}

// Null text becomes an empty string, so a comparison in a test fails instead of crashing.
std::string U8(const wchar_t* text)
{
    return NrWideToUtf8(text ? text : L"");
}

// --- browser ---

BOOL CAgentBrowser::Open(const wchar_t* address, void* context)
{
    // The context is the fixture's m_browser, handed over with this function in SetUp.
    auto* self = static_cast<CAgentBrowser*>(context);
    std::string url = NrWideToUtf8(address);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_opened.push_back(url);
    // The fetches run on their own thread, so Open returns without waiting for the provider's
    // answer.
    self->m_threads.emplace_back([self, url] {
        nrtest::AgentReply sent = nrtest::AgentFetch(url);
        // Without a redirect there is no address to return to, so neither a return nor a status is
        // recorded.
        if (sent.status != 302 || sent.location.empty())
            return;
        {
            std::lock_guard<std::mutex> inner(self->m_lock);
            self->m_returned.push_back(sent.location);
            if (self->m_hold)
                return;
            self->m_resumed = self->m_returned.size();
        }
        // Fetched without the lock, so that Opened, Returned and the others need not wait for the
        // network.
        nrtest::AgentReply back = nrtest::AgentFetch(sent.location);
        std::lock_guard<std::mutex> inner(self->m_lock);
        self->m_statuses.push_back(back.status);
    });
    return TRUE;
}

std::vector<std::string> CAgentBrowser::Opened()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opened;
}

std::vector<std::string> CAgentBrowser::Returned()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_returned;
}

std::vector<long> CAgentBrowser::ReceiverStatuses()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_statuses;
}

void CAgentBrowser::Resume()
{
    m_hold = false;
    std::lock_guard<std::mutex> guard(m_lock);
    // Entries from m_resumed on have not been sent yet. With two held returns and m_resumed at 0,
    // two threads start and m_resumed becomes 2, so another call starts none of them again.
    for (size_t i = m_resumed; i < m_returned.size(); ++i) {
        // Copied for the thread, because m_returned can grow and move its strings while the fetch
        // runs.
        std::string location = m_returned[i];
        m_threads.emplace_back([this, location] {
            nrtest::AgentReply back = nrtest::AgentFetch(location);
            std::lock_guard<std::mutex> inner(m_lock);
            m_statuses.push_back(back.status);
        });
    }
    m_resumed = m_returned.size();
}

void CAgentBrowser::Join()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The threads take m_lock to store their results, so joining them with the lock held would
        // deadlock. The swap also empties the list, so no thread is joined twice.
        threads.swap(m_threads);
    }
    for (std::thread& t : threads)
        t.join();
}

// --- fixture ---

void ShareDialogTest::SetUp()
{
    WindowLayerTest::SetUp();
    NrUseRealClock(); // the library and the service run on real time
    // The layout file has to exist before CreateFromLayout reads it below.
    WriteProgramFile("UI/Test_Owner.xml", kOwnerLayout);
    m_owner = shelltest::NewWindow<shelltest::CTestWindow>();
    ASSERT_EQ(1, m_owner->CreateFromLayout(App(), nullptr, 0,
                                           (ProgramFolder() / "UI/Test_Owner.xml").wstring().c_str(),
                                           L"TestOwner", nullptr, 0, 0, 900, 700));
    m_owner->ShowWindow(SW_SHOW);
    m_driver.Pump();
    m_strings = new UiStringFile(App());
    ASSERT_EQ(1, m_strings->Load(L"ResultEdit_String.xml", RETASKA_UI_W, L"en"));
    m_host.application = App();
    m_host.window = m_owner->GetNativeWindow();
    m_host.resources = PubLumora::Resources::Create();
    m_host.profile = new shelltest::CFakeProfile;
    m_host.strings = m_strings;
    m_host.uiFolder = RETASKA_UI_W;
    m_host.events = new CAppAssistWnd(GetCurrentThreadId(), nullptr, AppAssistWndKind::Plugin());
    m_host.events->AddRef();
    m_host.events->CreateAssistWindow(nullptr);
    ASSERT_NE(m_host.events->GetWindowHandle(), nullptr);
    // Init gets the folder of the library file, not the file itself.
    ASSERT_EQ(
        S_OK,
        m_manager.Init(&m_host, NrUtf8ToWide(fs::path(NUBIVEX_LIBRARY_PATH).parent_path().string()).c_str()));
    // Checked separately, so that a test does not go on without a loaded module even if Init
    // answered S_OK.
    ASSERT_NE(m_manager.GetLibrary()->module, nullptr);
    NrSetNetworkAliveOverride(1);
    PubLumora::LumSetPageOpener(&CAgentBrowser::Open, &m_browser);
}

void ShareDialogTest::TearDown()
{
    m_driver.Pump();
    // Browser threads may still be fetching from the provider, so they must end before m_provider
    // is destroyed.
    m_browser.Join();
    // The store and the library go first, while the host they were set up with still exists; only
    // then is the host detached and its parts released.
    m_manager.DestroyAccountStore();
    m_manager.DestroyLibrary();
    m_manager.SetHost(nullptr);
    m_provider.reset();
    // Settings outlast the fixture object, so all four services are wiped, whichever ones the test
    // wrote.
    for (int service = 1; service <= 4; ++service)
        for (const wchar_t* name : {L"Provider", L"AppKey", L"AppSecret"})
            SetSetting(name + std::to_wstring(service), L"");
    // The opener holds a pointer to m_browser, which dies with the fixture, so it must be replaced
    // here.
    PubLumora::LumSetPageOpener(&PubLumora::LumOpenPageInBrowser, nullptr);
    NrSetNetworkAliveOverride(-1);
    NrSetSystemTimeOverride(-1);
    // GoogleTest calls TearDown even after a failed ASSERT in SetUp, so the events window may not
    // have been made yet.
    if (m_host.events) {
        m_host.events->DestroyAssistWindow();
        m_host.events->Release();
        m_host.events = nullptr;
    }
    if (m_owner) {
        m_owner->DestroyWindow();
        m_owner->Release();
    }
    delete m_strings;
    WindowLayerTest::TearDown();
}

void ShareDialogTest::SetSetting(const std::wstring& name, const std::wstring& value)
{
    sharetest::SetShareSetting(name, value);
}

// The provider is created first because its address is read from it. The settings get the same key
// and secret it was built with. Serving a second service replaces the provider but leaves the
// first one's settings in place until TearDown.
void ShareDialogTest::Serve(int service)
{
    m_service = service;
    m_provider.reset(new nrtest::CShareProvider(service, kKey, kSecret));
    SetSetting(L"Provider" + std::to_wstring(service), NrUtf8ToWide(m_provider->Base()));
    SetSetting(L"AppKey" + std::to_wstring(service), NrUtf8ToWide(kKey));
    SetSetting(L"AppSecret" + std::to_wstring(service), NrUtf8ToWide(kSecret));
}

// Messages are pumped before each check, since a condition often depends on what this thread's
// windows have handled. The condition is tested at least once, even with zero seconds, and the
// steady clock keeps the deadline free of changes to the system time.
bool ShareDialogTest::WaitUntil(const std::function<bool()>& condition, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        m_driver.Pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

PubLumora::Window* ShareDialogTest::FindWindowOf(const wchar_t* className)
{
    PubLumora::Window* w = m_driver.FindWindow(className);
    // A window that exists but is hidden counts as not found.
    return w && IsWindowVisible(w->GetHandle()) ? w : nullptr;
}

// Accepts a null window, so the result of FindWindowOf can be passed in directly.
PubLumora::Element* ShareDialogTest::El(PubLumora::Window* w, const char* name)
{
    return w ? m_driver.FindElement(w, name) : nullptr;
}

SIZE ShareDialogTest::ClientSize(PubLumora::Window* w)
{
    RECT r{};
    GetClientRect(w->GetHandle(), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string ShareDialogTest::SnapshotPath(const char* name)
{
    fs::create_directories(SHARING_TEST_OUTPUT_DIR);
    return (fs::path(SHARING_TEST_OUTPUT_DIR) / name).string();
}

bool ShareDialogTest::Snap(PubLumora::Window* w, const char* name)
{
#if defined(__SANITIZE_THREAD__)
    (void)w;
    printf("[   NOTE   ] %s not drawn under ThreadSanitizer\n", name);
    return true;
#else
    std::string path = SnapshotPath(name);
    bool ok = m_driver.Snapshot(w, path.c_str());
    EXPECT_TRUE(ok) << m_driver.LastError();
    // The picture is the window's size: width and height from the PNG header.
    std::string bytes = nrtest::ReadFile(path);
    EXPECT_GT(bytes.size(), 24u);
    // EXPECT_GT does not stop the function, so this test guards the reads, the last of which is
    // byte 23.
    if (bytes.size() > 24) {
        // PNG numbers have the high byte first: 00 00 03 84 is 900. The 8-byte signature and the
        // chunk's length and type put the width at 16 and the height at 20. The uint8_t cast keeps
        // a byte such as 84 from being sign-extended.
        auto word = [&](size_t at) {
            return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                   (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
        };
        SIZE size = ClientSize(w);
        EXPECT_EQ(word(16), uint32_t(size.cx)) << name;
        EXPECT_EQ(word(20), uint32_t(size.cy)) << name;
    }
    return ok;
#endif
}

fs::path ShareDialogTest::Picture(const char* name)
{
    fs::path file = m_dir.Path() / "photos" / name;
    // Each name is drawn once per folder; later calls return the same file. ImageMagick takes the
    // format from the name's extension.
    if (!fs::exists(file)) {
        fs::create_directories(file.parent_path());
        std::string command = "convert -size 320x240 gradient:navy-orange '" + file.string() + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    return file;
}

std::vector<ShareFileEntry> ShareDialogTest::Entries(std::initializer_list<const char*> names)
{
    std::vector<ShareFileEntry> entries;
    for (const char* name : names) {
        ShareFileEntry entry;
        entry.path = NrUtf8ToWide(Picture(name).string()).c_str();
        entries.push_back(entry);
    }
    return entries;
}

CUploadImageData* DibOfBitmap(const PubLumora::LumBitmap& bmp, int width, int height)
{
    // The 1.0 keeps small pictures from being enlarged. A 320 x 240 bitmap in a 100 x 100 box gets
    // the scale 0.3125 and becomes 100 x 75.
    double scale = std::min({1.0, double(width) / bmp.width, double(height) / bmp.height});
    // A very flat picture could round down to zero: 1000 x 2 in 100 x 100 gives a height of 0.2,
    // which is raised to 1.
    int w = std::max(1, int(bmp.width * scale)), h = std::max(1, int(bmp.height * scale));
    // A 40-byte header and 4 bytes a pixel, 30040 bytes for 100 x 75. Rows of 32-bit pixels need
    // no padding, and header fields not written below stay zero.
    std::vector<BYTE> dib(40 + size_t(w) * h * 4, 0);
    // Writes the low byte first, as a DIB header needs: 320 becomes 40 01 00 00.
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            dib[at + i] = BYTE(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, uint32_t(w), 4);
    put(8, uint32_t(h), 4); // bottom-up
    put(12, 1, 2);
    put(14, 32, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Takes the nearest source pixel by integer division: with 240 rows reduced to 75, row
            // 74 reads source row 236, so the index stays inside the bitmap.
            uint32_t p = bmp.pixels[size_t(y * bmp.height / h) * bmp.width + size_t(x * bmp.width / w)];
            // A positive height means the bottom row comes first, so picture row 0 is stored as
            // row h - 1.
            put(40 + (size_t(h - 1 - y) * w + x) * 4, p, 4);
        }
    CUploadImageData* image = new CUploadImageData;
    // The image is returned with this one reference, which the caller must release.
    image->AddRef();
    image->SetRawData(dib.data(), int(dib.size()), w, h);
    return image;
}

CUploadImageData* ThumbnailOfFile(const wchar_t* path, int width, int height)
{
    PubLumora::LumBitmap bmp;
    std::string error;
    // A file that cannot be decoded gives null, and the error text is dropped.
    return PubLumora::LumDecodeImageFile(path, &bmp, &error) ? DibOfBitmap(bmp, width, height) : nullptr;
}

void ShareDialogTest::PostWhen(std::function<bool()> ready, std::function<void()> action)
{
    // The function holds a shared pointer to itself, which keeps it alive from one post to the
    // next; clearing it once ready is true breaks that cycle. Posting again instead of looping
    // lets other messages be handled between checks.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, ready, action, step] {
        if (ready()) {
            *step = nullptr; // the running copy keeps what it needs
            action();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_actions.Post(*step);
    };
    m_actions.Post(*step);
}

// --- the upload dialog ---

void UploadDialogFixture::TearDown()
{
    // The dialog was built on m_manager, so it is released before the base class takes the
    // manager's library and host apart.
    if (m_dialog)
        m_dialog->Release();
    m_dialog = nullptr;
    ShareDialogTest::TearDown();
}

void UploadDialogFixture::StoreAccount(int service)
{
    // Account slots have their own numbering, so the service number is converted first.
    ASSERT_EQ(1, m_manager.GetAccountStore()->SaveAccount(AccountIndexOfService(service), L"at-1", L"ts-1",
                                                          L"Ann", L"u-1001", L""));
}

void UploadDialogFixture::SignInThroughBrowser(int service)
{
    CUploadLoginDlg* login = new CUploadLoginDlg(&m_manager, nullptr, service);
    login->AddRef();
    ASSERT_EQ(login->ShowSignIn(nullptr), SIGNIN_RESULT_DONE);
    login->Release();
    // Drops what the sign-in reported, so the test sees just the usage reports that follow.
    m_host.usage.clear();
}

bool UploadDialogFixture::Run(int service, std::vector<ShareFileEntry> entries,
                              std::function<void(PubLumora::Window*)> inside)
{
    // The dialog of the last run is kept after Run returns, so a test can still examine it until
    // the next run or TearDown.
    if (m_dialog)
        m_dialog->Release();
    m_dialog = new CQLUpload2WebDlg(&m_manager);
    m_dialog->AddRef();
    bool ran = false;
    // Queued before the dialog starts, because m_dialog->Run below returns after the dialog has
    // ended; the callback finds the window, lets the test act in it and closes it.
    PostWhen([&] { return FindWindowOf(L"DLG_UPLOAD") != nullptr; },
             [&] {
                 PubLumora::Window* w = FindWindowOf(L"DLG_UPLOAD");
                 ASSERT_TRUE(Ready(w));
                 inside(w);
                 ran = true;
                 Close(w);
             });
    bool result = m_dialog->Run(entries, service);
    // Fails the test if Run came back without inside having been carried out.
    EXPECT_TRUE(ran);
    return result;
}

void UploadDialogFixture::Close(PubLumora::Window* w)
{
    // The test's own callback may already have closed the dialog, and then there is nothing to
    // click.
    if (FindWindowOf(L"DLG_UPLOAD")) {
        EXPECT_TRUE(m_driver.Click(w, "Btn_Colse")) << m_driver.LastError();
    }
}

PubLumora::Element* UploadDialogFixture::InEntry(PubLumora::Window* w, int index, const char* name)
{
    auto* grid = static_cast<PubLumora::TemplateGrid*>(El(w, "Tmg_SelPic"));
    PubLumora::Element* entry = grid ? grid->GetItemElement(index) : nullptr;
    PubLumora::Element* found = nullptr;
    if (!entry || !entry->FindName(name, &found) || !found)
        return nullptr;
    // FindName added a reference, which is given back at once. The caller gets a borrowed pointer,
    // good only as long as the entry keeps the element, and must not release it.
    found->Release();
    return found;
}

} // namespace sharetest
