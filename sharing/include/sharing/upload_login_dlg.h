// CUploadLoginDlg: signs the user in to one photo service. The sign-in page opens in the user's
// own web browser (the page host "Ewb_Web" of "WebWin.xml"); the library's loopback receiver
// catches the address the service sends the browser back to, the connection posts it as
// EVT_SHARE_SIGNIN_PAGE, and the dialog hands it to the page host, which raises it as the
// browser's navigation. When the connection judges it the success page, the sign-in thread
// completes the sign-in, the user's name and albums are fetched, the account is stored and the
// live session goes to the upload dialog that opened this one. Modal, UI thread only.
#pragma once

#include "core/gv_event_param.h"
#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/browser_host.h"
#include "lumora/controls.h"
#include "sharing/share_payloads.h"
#include "sharing/upload_account_store.h"
#include "window/my_lum_dlg.h"

#include <vector>

class CUploadMgr;
class CWebShareConnection;
class CQLUpload2WebDlg;

// The dialog's results.
#define SIGNIN_RESULT_DONE 1
#define SIGNIN_RESULT_CLOSED 2

// Window size of the sign-in page per service.
SIZE SignInWindowSize(int service);

class CUploadLoginDlg : public CMyLumDlg {
public:
    // The page host's customiser: browser events go to the dialog.
    class CEmbedWebBrowserCustomize : public PubLumora::IEmbedWebBrowserCustomize2,
                                      public Galvane3::CGVUnknown {
    public:
        explicit CEmbedWebBrowserCustomize(CUploadLoginDlg* owner) : m_owner(owner) {}
        GV_IMPLEMENT_IUNKNOWN()
        HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
        HRESULT OnBrowserEvent(int eventId, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                               INT_PTR, INT_PTR) override;
        HRESULT QueryOption(INT_PTR value, int flag) override;
        HRESULT ExecCommand(int commandId, INT_PTR, INT_PTR, INT_PTR) override;
        void Forget() { m_owner = nullptr; }

    private:
        CUploadLoginDlg* m_owner; // not held
    };

    CUploadLoginDlg(CUploadMgr* manager, CQLUpload2WebDlg* uploadDialog, int service);
    ~CUploadLoginDlg() override;

    // Runs the sign-in over `owner` (null: the edit window): SIGNIN_RESULT_DONE once the
    // session went to the upload dialog and the account is stored, else SIGNIN_RESULT_CLOSED.
    // Without network, or without a sign-in page, a message and no window.
    int ShowSignIn(PubLumora::Window* owner);

    void RegisterEventHandlers() override;
    void OnInitWindow() override;
    void OnDestroyWindow() override;
    void BeginModal(int flag) override;
    void EndModal(int flag) override;
    virtual int IsSignInDialog() { return 1; }

    int OnBrowserReady(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRetry(PubLumora::Element* sender, PubLumora::EventArgs* args);
    void OnBrowserNotify(int eventId);

    // Sharing events on the UI thread's event service.
    LONG OnSignInResult(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnUserName(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnAlbums(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnSignInPage(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    // The reports handed to the connection: each posts its result to the manager's UI event
    // service (nothing without one).
    static void PostUserName(CUploadMgr* context, LONG result, const wchar_t* name);
    static void PostAlbums(CUploadMgr* context, LONG result, const std::vector<ShareAlbumInfo>& albums);
    // The user's own browser keeps its cookies: the service is asked to let the user choose the
    // account instead. Nothing to do.
    static void ClearServiceCookies(const wchar_t* word);

    int GetService() const { return m_service; }
    CWebShareConnection* GetConnection() const { return m_connection; }
    const UploadAccountInfo& GetAccount() const { return m_account; }
    const CZelStringW& GetSignInPage() const { return m_signInPage; }
    int GetVerdict() const { return m_verdict; }

private:
    // Connection, its initialisation and the sign-in page; 1 with a page, else 0 and no
    // connection.
    int PrepareSignIn();
    void DropConnection();
    void SignInFailed();
    // The wait panel (checked) in place of the page host, or the page host back.
    void ShowWait(bool wait);
    // Navigates the page host to the sign-in page; without an opener that started the host
    // shows the address to open by hand.
    void NavigateToSignIn();
    void RegisterSharingEvents(int flag);
    PubLumora::Element* MessageOwner() const;
    void ShowMessage(const char* key);

    CUploadMgr* m_manager;
    CQLUpload2WebDlg* m_uploadDialog; // not held
    int m_service;
    CGVAutoPtr<CWebShareConnection> m_connection;
    CGVAutoPtr<PubLumora::EmbedWebBrowser> m_browser;
    CGVAutoPtr<CEmbedWebBrowserCustomize> m_customize;
    CGVAutoPtr<PubLumora::CheckBox> m_waitCheck;
    CGVAutoPtr<PubLumora::Element> m_waitPanel;
    CGVAutoPtr<PubLumora::Element> m_failPanel;
    int m_navigated = 0;
    CZelStringW m_signInPage;
    int m_verdict = 3;
    UploadAccountInfo m_account;
    PubLumora::Window* m_owner = nullptr; // not held; the window the dialog runs over
};
