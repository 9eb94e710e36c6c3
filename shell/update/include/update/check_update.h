// CGVThreadCheckUpdate: the worker that asks the exchange library ("upvane.dll") whether a
// newer version exists, has it download the package into the private update folder, checks
// the package against the digest the update information gave and tells the UI thread
// (EVT_UPDATE_CHECK_RESULT) once a verified package is ready. The UI thread starts the
// installer through LaunchInstaller, which checks the package once more first.
#pragma once

#include <atomic>
#include <mutex>

#include "core/gv_event_handler.h"
#include "core/gv_thread.h"
#include "core/zel_string.h"
#include "upvane/upvane.h"
#include "win/module.h"

// Posted to the UI event service: arg1 the result kind (the library's result type 2..9, else
// 0), arg2 the result's value, no payload. A downloaded package that fails its check is posted
// as a failed download (VTR_RESULT_DOWNLOAD_FAILED).
#define EVT_UPDATE_CHECK_RESULT 0x10000001u
// Posted to the UI event service when a check has its answer: arg1 one of UPDATE_ANSWER_*,
// arg2 the first argument of the work event that asked for it (1: the user asked), no payload.
#define EVT_UPDATE_CHECK_ANSWER 0x10000002u

// What one check found.
#define UPDATE_ANSWER_UP_TO_DATE 1
// A newer version: its package is being downloaded and is offered once it is checked.
#define UPDATE_ANSWER_OFFERED 2
// The feed could not be reached, or did not answer within the query loop's bound.
#define UPDATE_ANSWER_NO_CONNECTION 3
// The feed answered with what is not a usable feed.
#define UPDATE_ANSWER_NOT_UNDERSTOOD 4
// The program's own side failed: the exchange library missing or refusing, no update folder.
#define UPDATE_ANSWER_FAILED 5
// No feed is named in the settings.
#define UPDATE_ANSWER_NO_SOURCE 6

// Not-ready answers the query loop waits through, 20 ms apart: 30 s, longer than the library
// takes to give up on a feed.
#define UPDATE_QUERY_ATTEMPTS 1500
#define UPDATE_QUERY_SLEEP_MS 20

class CGVThreadCheckUpdate : public Galvane3::CGVThread {
public:
    // `uiEvents` (held) receives EVT_UPDATE_CHECK_RESULT; null posts nothing.
    explicit CGVThreadCheckUpdate(Galvane3::IGVEventServ* uiEvents);
    ~CGVThreadCheckUpdate() override;

    void OnThreadStart() override;
    void OnThreadEnd() override;

    // Set by the owner just before Stop: the query loop and the library's callback give up.
    void SetStopping();
    bool IsStopping() const { return m_nStopping.load() != 0; }

    // EVT_THREAD_WORK: one complete check; answers and posts (EVT_UPDATE_CHECK_ANSWER, with
    // `arg1`) one of UPDATE_ANSWER_*, nothing once stopping.
    LONG CheckProc(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    // The version the last check offered ("1.2.0.0"); any thread.
    CZelStringW GetOfferedVersion();
    // 1 when the library is loaded and the three objects exist.
    int InitExchange();
    void ReleaseExchange();
    int SendDownloadCommand(const GUID& downloadId, const wchar_t* address, const wchar_t* path);
    // The library's notification, on a thread of the library.
    void OnExchangeNotify(const VtrNotification* notification);
    // Verifies the downloaded file and moves it into the update folder with its digest record.
    int MovePackage();
    // Any thread. 1 when the verified package's installer was started.
    int LaunchInstaller(const wchar_t* path);

    // The library's name as the program gives it; tests point it elsewhere.
    void SetModuleName(const wchar_t* name) { m_strModuleName = name; }
    // Queries answered so far, and how many were made after SetStopping.
    int GetQueryCount() const { return m_nQueries.load(); }
    int GetQueriesAfterStop() const { return m_nQueries.load() - m_nQueriesAtStop.load(); }

protected:
    // After each downloaded package's check: 1 kept and offered, 0 refused and deleted.
    virtual void OnPackageChecked(int accepted) {}

private:
    int RunCheck();
    static int NotifyCallback(const VtrNotification* notification, void* context);
    CZelStringW ReadText(IVtrExchangeUpdateInfoProperty* result,
                         HRESULT (IVtrExchangeUpdateInfoProperty::*get)(wchar_t*, unsigned, unsigned*));

    Galvane3::IGVEventServ* m_pUIEvents = nullptr;       // held
    Galvane3::CGVEvetnHandler* m_pWorkHandler = nullptr; // held
    // Written by the UI thread, read by the worker and the library's thread.
    std::atomic<int> m_nStopping{0};
    CZelStringW m_strModuleName{L"upvane.dll"};
    // Worker thread only.
    HMODULE m_hModule = nullptr;
    IVtrExchangeClient* m_pClient = nullptr;
    IVtrExchangeProduct* m_pProduct = nullptr;
    IVtrExchangeUpdateInfoProperty* m_pUpdateInfo = nullptr;
    // The download the callback reports on: written by the worker, read by the library's
    // thread; guarded by m_downloadLock.
    std::mutex m_downloadLock;
    GUID m_downloadId{};
    CZelStringW m_strDownloadFile;
    CZelStringW m_strPackageName;
    CZelStringW m_strPackageDigest;
    CZelStringW m_strOfferedVersion;
    std::atomic<int> m_nQueries{0};
    std::atomic<int> m_nQueriesAtStop{0};
};
