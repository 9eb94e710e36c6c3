// CQLWeiboLoginThread: the worker of one web-sharing connection that makes the blocking sign-in
// calls away from the UI thread: completing a sign-in once the user's browser came back with
// the service's grant, and fetching the signed-in user's name. Connect makes, registers and
// starts it; Disconnect stops it. Two synchronous calls run on the UI thread while it idles:
// the sign-in page address and the renewal of a service-4 session.
//
// Results leave only through the two reports; the texts are read by the dialogs after the
// report's event has arrived.
#pragma once

#include <atomic>

#include "core/gv_thread.h"
#include "core/zel_string.h"
#include "nubivex/nubivex.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_exit_ctrl.h"

class CQLWeiboLoginThread : public Galvane3::CGVThread {
public:
    CQLWeiboLoginThread(CWebShareConnection* connection, IVtrNubivexSignin* signin, int service);
    ~CQLWeiboLoginThread() override;

    // A new exit control in place of the old one; E_FAIL without memory.
    HRESULT CreateExitControl();
    // Registers (1) or unregisters (0) the two steps on the thread's own queue.
    void RegisterHandlers(int flag);
    // UI thread. The sign-in page for the user's browser; E_FAIL (empty text) on failure.
    HRESULT GetLoginUrl(CZelStringW* out);
    // UI thread, service 4: a new access token for the renewal text, which becomes the first
    // credential; the renewal text the service returned (else the one used) becomes the renewal.
    HRESULT RenewMixiSession(const wchar_t* renewal, CZelStringW* out);

    // Handlers of EVT_SIGNIN_RUN and EVT_NICKNAME_RUN.
    LONG SignInStep(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG UserNameStep(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    // What StartSignIn and RequestUserName hand over before they post (UI thread, while idle).
    void SetSignIn(const wchar_t* page, PFN_ShareSignInReport report, CUploadMgr* context);
    void SetUserName(const wchar_t* userId, PFN_ShareUserNameReport report, CUploadMgr* context);

    CWebShareSyncExitCtrl* GetExitCtrl() const { return m_exitCtrl; }
    void ReleaseExitCtrl() { m_exitCtrl = nullptr; }
    bool InSignIn() const { return m_inSignIn.load() != 0; }
    bool InUserName() const { return m_inUserName.load() != 0; }
    const CZelStringW& GetRenewal() const { return m_renewal; }
    const CZelStringW& GetCredential1() const { return m_credential1; }
    const CZelStringW& GetCredential2() const { return m_credential2; }
    const CZelStringW& GetUserId() const { return m_userId; }
    const CZelStringW& GetUserName() const { return m_userName; }

private:
    // The user's name through IVtrNubivex::Query; S_OK with a name, else a failure.
    HRESULT FetchUserName(CZelStringW* name);

    CZelStringW m_page;
    CZelStringW m_renewal;
    CZelStringW m_credential1;
    CZelStringW m_credential2;
    CZelStringW m_userId;
    CZelStringW m_userName;
    PFN_ShareSignInReport m_signInReport = nullptr;
    CUploadMgr* m_signInContext = nullptr;
    PFN_ShareUserNameReport m_userNameReport = nullptr;
    CUploadMgr* m_userNameContext = nullptr;
    CGVAutoPtr<IVtrNubivexSignin> m_signin;
    CGVAutoPtr<CWebShareSyncExitCtrl> m_exitCtrl;
    CWebShareConnection* m_connection; // not counted: the connection owns the thread
    const int m_service;
    std::atomic<int32_t> m_inSignIn{0};
    std::atomic<int32_t> m_inUserName{0};
};
