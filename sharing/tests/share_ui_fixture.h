// What the sharing dialog tests put around the dialogs: the test UI application with an owner
// window standing in for the edit window, the plug-in's string table, an in-memory profile, the
// UI thread's event service (a real assist window), an upload manager over the real web-sharing
// library, the tests' photo service, and a page opener that plays the user's browser through
// the test agent. Message boxes, cursors, modal notices and usage reports are recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumora/browser_host.h"
#include "lumora/controls.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_mgr.h"
#include "share_ui_host.h"
#include "test_windows.h"
#include "testing/browser_agent.h"
#include "testing/share_provider.h"
#include "window_test_helpers.h"

namespace sharetest {

// The user's browser: every page the dialog opens is fetched by the agent on a thread of its
// own (a browser is another program), and the service's answer is followed back to the
// library's receiver, unless the test holds it.
class CAgentBrowser {
public:
    ~CAgentBrowser() { Join(); }
    static BOOL Open(const wchar_t* address, void* context);
    // The addresses opened, in order.
    std::vector<std::string> Opened();
    // The receiver addresses the service sent the browser back to.
    std::vector<std::string> Returned();
    // While held, the browser stops after the service's answer (nothing reaches the receiver).
    void Hold(bool hold) { m_hold = hold; }
    // Lets a held browser go on to the receiver with what the service answered.
    void Resume();
    // The receiver's answer statuses in order.
    std::vector<long> ReceiverStatuses();
    void Join();

private:
    std::mutex m_lock;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_returned;
    std::vector<long> m_statuses;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_hold{false};
    size_t m_resumed = 0; // returned addresses already followed (m_lock)
};

// The element is there and shown.
bool Shown(PubLumora::Element* e);
// A wide text as UTF-8 (null as empty).
std::string U8(const wchar_t* text);

// A packed 32-bit DIB of the picture fitted into `width` x `height` (nearest pixel), as the
// host's thumbnails come; referenced.
CUploadImageData* DibOfBitmap(const PubLumora::LumBitmap& bmp, int width, int height);
// The thumbnail of a picture file (decoded whole, then fitted); null when it cannot be read.
CUploadImageData* ThumbnailOfFile(const wchar_t* path, int width, int height);

class ShareDialogTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A provider of the service's flavour, named by the settings with the keys it expects.
    void Serve(int service);
    void SetSetting(const std::wstring& name, const std::wstring& value);
    // Pumps the UI thread (real time: the library and the service run on their own threads)
    // until the condition holds; false after `seconds`.
    bool WaitUntil(const std::function<bool()>& condition, double seconds = 10);
    // The top-level window of the class, or null.
    PubLumora::Window* FindWindowOf(const wchar_t* className);
    PubLumora::Element* El(PubLumora::Window* w, const char* name);
    // The client size of a window.
    SIZE ClientSize(PubLumora::Window* w);
    std::string SnapshotPath(const char* name);
    // A snapshot of the window into SnapshotPath(name). Not drawn under ThreadSanitizer (said
    // so on the output): the font library reads its caches from a thread of its own, which the
    // sanitizer reports although the dialogs play no part in it.
    bool Snap(PubLumora::Window* w, const char* name);
    // A picture file for the entries.
    std::filesystem::path Picture(const char* name);
    std::vector<ShareFileEntry> Entries(std::initializer_list<const char*> names);
    // Runs `action` from the loop once `ready` holds (re-posted until then).
    void PostWhen(std::function<bool()> ready, std::function<void()> action);

    shelltest::CTestWindow* m_owner = nullptr;
    UiStringFile* m_strings = nullptr;
    CUiTestHost m_host;
    CUploadMgr m_manager;
    std::unique_ptr<nrtest::CShareProvider> m_provider;
    CAgentBrowser m_browser;
    int m_service = 0;
};

// The upload dialog run in the fixture's surroundings, its window handed to the test.
class UploadDialogFixture : public ShareDialogTest {
protected:
    void TearDown() override;

    // An account stored as it is (its texts need not be the service's).
    void StoreAccount(int service);
    // The account of a sign-in in the browser, stored for the service; the usage reports of
    // the sign-in are cleared.
    void SignInThroughBrowser(int service);
    // Runs a new dialog (m_dialog); `inside` acts on its window once Ready holds, and Close
    // then ends a window still open. The dialog's result.
    bool Run(int service, std::vector<ShareFileEntry> entries,
             std::function<void(PubLumora::Window*)> inside);
    // What the window must come to before `inside` acts; nothing more than showing by default.
    virtual bool Ready(PubLumora::Window*) { return true; }
    // After `inside`: a window still open is closed by a click on its close button.
    virtual void Close(PubLumora::Window* w);
    // An element of a realised entry of the file list (held by the entry), or null.
    PubLumora::Element* InEntry(PubLumora::Window* w, int index, const char* name);

    CQLUpload2WebDlg* m_dialog = nullptr;
};

} // namespace sharetest
