// A browser with a file view over a fake host whose UI event service is pumped by the test
// thread (standing in for the UI thread), an observer that records the media-set
// notifications, and picture folders made with ImageMagick and exiftool.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/media_set_mgr.h"
#include "browser/photo_browser_component.h"
#include "browser/sgv_file_view.h"
#include "host_test_doubles.h"
#include "lumora/element.h"
#include "testing/temp_dir.h"

namespace msettest {

// The UI thread's event service: posts queue from any thread, Pump dispatches on the caller.
class CPumpedEventServ : public Galvane3::CGVEventServBase {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT SendEvent(UINT type, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override;
    HRESULT PostEvent(UINT type, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override;
    // Dispatches everything pending; the number dispatched.
    int Pump();
    size_t GetPendingCount() { return m_eventQueue.GetPendingCount(); }
};

// Supports ".jpg", ".jpeg", ".png" and ".tif" in any case.
class CTestExtServ : public IAPPFileExtServ, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    int GetExtensionKind(const wchar_t* extension) override { return IsSupportedExtension(extension); }
    int IsSupportedExtension(const wchar_t* extension) override;
};

class CTestHost : public CFakeAppFramework {
public:
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override;
    HRESULT GetFileExtServ(IAPPFileExtServ** out) override;
    // The metadata cache's folder; E_FAIL (no cache) while empty. Set before the first
    // thumbnail request: the reader reads it once, on its thread.
    HRESULT GetUserDataRootFolder(wchar_t* buffer) override;

    std::wstring m_userDataRoot;
    CGVAutoPtr<CPumpedEventServ> m_serv = new CPumpedEventServ();
    CGVAutoPtr<CTestExtServ> m_ext = new CTestExtServ();
};

// One notification as an observer saw it.
struct Heard {
    int code;
    std::wstring folder; // folder path of a media-set record, reference path of a condition
    std::wstring file;
    int count;
};

class CRecordingObserver : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT OnNotify(UINT code, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param, LONG reserved,
                     int* handled);
    // Registers for each code.
    void Listen(CMediaSetMgr* manager, const std::vector<int>& codes);
    std::vector<int> Codes() const;
    int CountOf(int code) const;

    std::vector<Heard> m_heard;
    bool m_setHandled = false;
};

// A browser made over the test host, its file view initialised (threads running).
class CBrowserRig {
public:
    CBrowserRig();
    ~CBrowserRig();
    CSGVFileView* View() const { return m_browser->GetFileView(); }
    CMediaSetMgr* Manager() const { return View() ? View()->GetMediaSetMgr() : nullptr; }
    // Pumps the UI events until `done` holds or `limit` passed; false on time-out.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20));
    // Pumps for a short while: lets any stray event arrive.
    void PumpFor(std::chrono::milliseconds span);
    // ChangeFolder and wait for code 5 (grouped) through `observer`.
    bool ShowFolders(const std::vector<std::filesystem::path>& folders, CRecordingObserver* observer);

    CGVAutoPtr<CTestHost> m_host = new CTestHost();
    std::unique_ptr<CSimpleGalvane> m_browser;
    PubLumora::Element* m_hostElement = nullptr;
};

CFolderList Folders(const std::vector<std::filesystem::path>& folders);

// A small baseline JPEG (40 x 30), made once per process.
const std::string& SmallJpeg();
// The JPEG with its frame header claiming width x height.
std::string JpegOfSize(int width, int height);
// Runs a shell command; true on exit code 0.
bool Run(const std::string& command);
std::string Quote(const std::filesystem::path& path);

} // namespace msettest
