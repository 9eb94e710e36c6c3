// CWebShareConnection: one session (signed in or signing in) with one photo service through the
// web-sharing library. It takes the service's sign-in object from the library, initialises it
// with the application's key, owns the sign-in thread and the cancel controls, judges the pages
// the user's browser reaches, restores stored sessions and opens the service's pages. Made only
// by WebShareLibrary::CreateConnection; a dialog Connects it at once and Disconnects it before
// it lets it go. Services: 1..4.
//
// Sign-in runs in the user's own browser: after Connect the connection is the library's page
// callback, and each address the browser brings back to the library's receiver is posted to
// the UI thread as EVT_SHARE_SIGNIN_PAGE (8219, a CZelStringW).
//
// Threads: Connect, Disconnect, Cancel, RestoreSignIn, RequestUserName, StartSignIn,
// IsLoginSuccessPage and OpenServicePage run on the UI thread. Once Disconnect has begun no
// event and no callback comes from the connection: every report passes WhileConnected.
#pragma once

#include <atomic>
#include <mutex>

#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "core/zel_string.h"
#include "nubivex/nubivex.h"
#include "sharing/web_share_exit_ctrl.h"
#include "win/types.h"

#include <vector>

class CUploadMgr;
class CQLWeiboLoginThread;
#include "sharing/share_payloads.h"
struct WebShareLibrary;

// Cancel's requests.
#define SHARE_CANCEL_SIGNIN 1   // the sign-in step
#define SHARE_CANCEL_UPLOAD 3   // the run of uploads: raises the abort flag, ends the running upload
#define SHARE_CANCEL_USERNAME 4 // the user-name step
#define SHARE_CANCEL_ALBUMS 5   // the running album listing
#define SHARE_CANCEL_OWN 6      // the connection's own blocking call
#define SHARE_CANCEL_OWN_TOO 7  // the same

// Settings under the web-sharing key that name the services' pages; none is built in for the
// pages the user is shown. The expected sign-in pages default to the library's receiver pages.
#define WEBSHARE_HOME_PAGE_SETTING L"HomePage"            // + service number
#define WEBSHARE_PHOTO_PAGE_SETTING L"PhotoPage3"         // service 3, ends in "/photos/"
#define WEBSHARE_SUCCESS_PAGE_SETTING L"LoginSuccessPage" // + service number

// Reports of the sign-in thread and the requests, called with the connection's context.
typedef void (*PFN_ShareSignInReport)(CUploadMgr* context, LONG result);
typedef void (*PFN_ShareUserNameReport)(CUploadMgr* context, LONG result, const wchar_t* name);
typedef void (*PFN_ShareProgressReport)(CUploadMgr* context, ULONG doneLow, ULONG doneHigh, ULONG totalLow,
                                        ULONG totalHigh);
typedef void (*PFN_ShareUploadDoneReport)(CUploadMgr* context, LONG result, const wchar_t* id);
typedef void (*PFN_ShareAlbumsReport)(CUploadMgr* context, LONG result,
                                      const std::vector<ShareAlbumInfo>& albums);

class CWebShareConnection : public IVtrNubivexGetMediaCB,
                            public IVtrNubivexUploadCB,
                            public IVtrNubivexPageCB,
                            public Galvane3::CGVUnknown {
public:
    CWebShareConnection(int service, CUploadMgr* manager, WebShareLibrary* library, HMODULE module);
    ~CWebShareConnection() override;

    GV_IMPLEMENT_IUNKNOWN()
    // IVtrNubivexPageCB and IUnknown; E_FAIL otherwise.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Sign-in object, its initialisation, the page callback, the sign-in thread and the exit
    // control. E_FAIL without module, context, service, entry, host or sign-in object.
    HRESULT Connect(CUploadMgr* context);
    // Ends every report, stops the sign-in thread (raising its exit control first, so a step
    // blocked in the library ends at its next poll), clears the page callback and lets the
    // sign-in object go.
    void Disconnect();
    // SHARE_CANCEL_*; answers 0.
    int Cancel(int what);
    // Lowers the abort flag: a new run of uploads starts.
    void ResetAbort() { m_abort.store(0); }
    bool IsAborted() const { return m_abort.load() != 0; }
    // Opens the service's page in the user's browser (absolute http(s) addresses only): 1 when
    // one was opened.
    int OpenServicePage();
    // The library's judgement of a page the browser reached: 0 complete, 2 failed, else go on.
    int IsLoginSuccessPage(const wchar_t* page);
    HRESULT RestoreSignIn(const wchar_t* userId, const wchar_t* credential1, const wchar_t* credential2);
    // Posts the user-name step; without user id, thread or context reports (context, 0, null)
    // at once. Answers 0.
    int RequestUserName(const wchar_t* userId, PFN_ShareUserNameReport report);
    // Posts the sign-in step for the page; without page, thread or context posts
    // EVT_SHARE_SIGNIN_RESULT with 0 at once.
    void StartSignIn(const wchar_t* page);

    // IVtrNubivexPageCB, on a thread of the library.
    void OnPage(const wchar_t* address) override;

    // Upload and album requests (web_share_requests.cpp). PrepareUploadFile and UploadFile run
    // on the upload thread, the others on the UI thread.
    // The file as the service takes it: the source itself, or the converted picture written to
    // the share picture's path. The decode's result; *out empty when nothing can be sent.
    HRESULT PrepareUploadFile(const wchar_t* source, CZelStringW* out);
    // Prepares and starts one upload; its end comes through the upload-done report. The abort
    // flag is checked after the preparation and once the library took the file.
    HRESULT UploadFile(const wchar_t* albumId, const wchar_t* path, const wchar_t* description,
                       const wchar_t* title, const wchar_t* extraText, int privacy);
    // Starts the listing of the user's albums (service 2 reports no albums at once).
    HRESULT RequestAlbums(PFN_ShareAlbumsReport callback, const wchar_t* userId);
    // A new album: `first` is its description, `second` its name; `extra` the first photo's id
    // (service 3). S_OK with the new id; service 2 does nothing.
    HRESULT CreateAlbum(const wchar_t* first, const wchar_t* second, int value, const wchar_t* extra,
                        CZelStringW* outId);
    // Service 3: puts the uploaded photo into the album.
    HRESULT FlickrAlbumStep(const wchar_t* photoId, const wchar_t* albumId);
    // The abort poll of decoding during preparation: E_ABORT while the abort flag is raised,
    // S_OK otherwise, E_FAIL without connection.
    static LONG AbortCheck(LONG progress, void* context);

    // IVtrNubivexGetMediaCB and IVtrNubivexUploadCB, on threads of the library.
    HRESULT OnAlbums(IVtrNubivexAlbumCollection* albums) override;
    HRESULT OnDone(HRESULT result) override;
    int OnStart() override;
    int OnProgress(ULONG doneLow, ULONG doneHigh, ULONG totalLow, ULONG totalHigh) override;
    int OnDone(HRESULT result, IVtrNubivexMediaObject* item) override;

    // Runs `report` unless Disconnect has begun; true when it ran. Reports only post events.
    template <class F> bool WhileConnected(F&& report)
    {
        std::lock_guard<std::mutex> guard(m_gate);
        if (m_disconnected)
            return false;
        report();
        return true;
    }

    int GetService() const { return m_service; }
    CUploadMgr* GetContext() const { return m_context; }
    CQLWeiboLoginThread* GetSignInThread() const { return m_thread; }
    IVtrNubivexSignin* GetSignIn() const { return m_signin; }
    CWebShareSyncExitCtrl* GetExitCtrl() const { return m_exitCtrl; }
    const CZelStringW& GetUserId() const { return m_userId; }
    // The page the service gave for the first finished upload of service 1.
    // The link of the last upload: set on the library's thread, read on the UI thread.
    void SetLink(const wchar_t* link)
    {
        std::lock_guard<std::mutex> guard(m_linkLock);
        m_link = link ? link : L"";
    }
    CZelStringW GetLink() const
    {
        std::lock_guard<std::mutex> guard(m_linkLock);
        return m_link;
    }
    // The library's ids of the running upload and album listing (0 when none).
    void SetUploadId(LONG id) { m_uploadId.store(id); }
    LONG GetUploadId() const { return m_uploadId.load(); }
    void SetAlbumRequestId(LONG id) { m_albumRequestId.store(id); }
    LONG GetAlbumRequestId() const { return m_albumRequestId.load(); }
    // Puts `id` in place of `expected`; false (nothing changed) when the id is another by now.
    // A request's end can come through the callback before the library's call that started it
    // has returned its id.
    bool SwapUploadId(LONG expected, LONG id) { return m_uploadId.compare_exchange_strong(expected, id); }
    bool SwapAlbumRequestId(LONG expected, LONG id)
    {
        return m_albumRequestId.compare_exchange_strong(expected, id);
    }
    // The UI thread's event service taken at Connect.
    Galvane3::IGVEventServ* GetEventServ() const { return m_events; }
    // The expected page of IsLoginSuccessPage for a service (setting or default).
    static CZelStringW ExpectedPage(int service);

    // The upload dialog's reports, set by the upload requests and cleared by Disconnect.
    std::atomic<PFN_ShareProgressReport> m_progressReport{nullptr};
    std::atomic<PFN_ShareUploadDoneReport> m_uploadDoneReport{nullptr};
    std::atomic<PFN_ShareAlbumsReport> m_albumsReport{nullptr};

private:
    const int m_service;
    CUploadMgr* m_context = nullptr;
    CZelStringW m_userId;
    std::atomic<LONG> m_uploadId{0};
    std::atomic<LONG> m_albumRequestId{0};
    HMODULE m_module;
    CGVAutoPtr<IVtrNubivexSignin> m_signin;
    CGVAutoPtr<CWebShareSyncExitCtrl> m_exitCtrl;
    CGVAutoPtr<CQLWeiboLoginThread> m_thread;
    WebShareLibrary* m_library;
    CUploadMgr* m_manager;
    // Raised by Cancel(3) and kept until ResetAbort: a picture still being prepared when the
    // user cancelled is never uploaded.
    std::atomic<int32_t> m_abort{0};
    mutable std::mutex m_linkLock;
    CZelStringW m_link; // guarded by m_linkLock
    CGVAutoPtr<Galvane3::IGVEventServ> m_events;
    std::mutex m_albumLock;
    std::vector<ShareAlbumInfo> m_albums; // the listing under way, m_albumLock
    bool m_albumsRefused = false;         // it went past NBX_ALBUM_LIMIT, m_albumLock
    std::mutex m_gate;
    bool m_disconnected = false; // guarded by m_gate
};
