// The sign-in dialog: the sign-in page in the user's browser, the page the browser is sent back
// to handed to the page host, and the sign-in, user-name and album steps that follow.
#include "sharing/upload_login_dlg.h"

#include "lumora/application.h"
#include "sharing/share_events.h"
#include "sharing/signin_thread.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_settings.h"
#include "win/network_alive.h"
#include "upload_elements.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using upload_elements::SetShown;

namespace {

// The message box: one OK button, no icon.
const int kButtonOk = 1;
const int kIconNone = 0;
const int kDefaultFirst = 1;

// The page host's state test asks with 4 for the services.
const int kBrowserStateCode = 4;

// The service's wait at window creation.
const int kCreateWidth = 609;
const int kCreateHeight = 500;

// The element is returned with a reference, which the callers hand to a smart pointer through
// Attach. A kind of 0 skips the type test and is meant for plain Element results; for other types
// the test is what makes the cast valid.
template <class T> T* FindAs(Element* root, const char* name, int kind)
{
    Element* e = nullptr;
    if (!root || !root->FindName(name, &e) || !e)
        return nullptr;
    if (kind && e->GetType() != kind) {
        e->Release();
        return nullptr;
    }
    return static_cast<T*>(e);
}

} // namespace

// Gives the size of the dialog's root for each service. OnInitWindow applies it after the window
// was created at 609 by 500, which is also the size for an unlisted service.
SIZE SignInWindowSize(int service)
{
    switch (service) {
    case 1:
        return SIZE{900, 600};
    case 2:
        return SIZE{580, 540};
    case 3:
        return SIZE{600, 620};
    case 4:
        return SIZE{980, 760};
    default:
        return SIZE{kCreateWidth, kCreateHeight};
    }
}

// --- customiser ---

HRESULT CUploadLoginDlg::CEmbedWebBrowserCustomize::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == PubLumora::IID_IEmbedWebBrowserCustomize2 ||
        riid == PubLumora::IID_IEmbedWebBrowserCustomize || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<PubLumora::IEmbedWebBrowserCustomize2*>(this), ppv);
    return E_NOINTERFACE;
}

HRESULT CUploadLoginDlg::CEmbedWebBrowserCustomize::OnBrowserEvent(int eventId, INT_PTR, INT_PTR, INT_PTR,
                                                                   INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                                                                   INT_PTR, INT_PTR)
{
    // The owner is tested because the browser host may keep this object longer than the dialog
    // lives; OnDestroyWindow calls Forget on it for that reason.
    if (m_owner)
        m_owner->OnBrowserNotify(eventId);
    return 0;
}

HRESULT CUploadLoginDlg::CEmbedWebBrowserCustomize::QueryOption(INT_PTR, int flag)
{
    return flag ? 1 : E_FAIL;
}

HRESULT CUploadLoginDlg::CEmbedWebBrowserCustomize::ExecCommand(int commandId, INT_PTR, INT_PTR, INT_PTR)
{
    // Script errors and script messages are swallowed.
    return commandId == 40 || commandId == 41 ? 0 : NR_HRESULT(0x80040100u);
}

// --- dialog ---

CUploadLoginDlg::CUploadLoginDlg(CUploadMgr* manager, CQLUpload2WebDlg* uploadDialog, int service)
    : m_manager(manager), m_uploadDialog(uploadDialog), m_service(service)
{
}

CUploadLoginDlg::~CUploadLoginDlg()
{
    DropConnection();
}

void CUploadLoginDlg::ClearServiceCookies(const wchar_t*) {}

// Reports the name as an event instead of calling the dialog. It is static and gets only the
// upload manager, so an answer that arrives after the dialog has closed touches no dialog.
// OnUserName receives the event.
void CUploadLoginDlg::PostUserName(CUploadMgr* context, LONG result, const wchar_t* name)
{
    if (context)
        PostSharePayload(context->GetEventServ(), EVT_SHARE_NICKNAME,
                         PARAM_UPLOAD_GETNICKNAMECALLBACK(CZelStringW(name ? name : L""), result));
}

// Works like PostUserName; its event ends up in OnAlbums.
void CUploadLoginDlg::PostAlbums(CUploadMgr* context, LONG result, const std::vector<ShareAlbumInfo>& albums)
{
    if (context)
        PostSharePayload(context->GetEventServ(), EVT_SHARE_ALBUMS,
                         PARAM_UPLOAD_ALBUMCALLBACK(result, albums));
}

// Makes a fresh connection and fetches the address of its sign-in page. It returns 1 only when
// m_connection and m_signInPage are both ready. On failure no connection is left and the page is
// empty.
int CUploadLoginDlg::PrepareSignIn()
{
    if (!m_manager || !m_manager->GetLibrary())
        return 0;
    m_signInPage = L"";
    DropConnection();
    CWebShareConnection* connection = nullptr;
    if (FAILED(m_manager->GetLibrary()->CreateConnection(&connection, m_service)) || !connection)
        return 0;
    // Attach takes over the reference that CreateConnection returned, without adding another.
    m_connection.Attach(connection);
    m_connection->Connect(m_manager);
    CZelStringW page;
    if (m_connection->GetSignInThread() && SUCCEEDED(m_connection->GetSignInThread()->GetLoginUrl(&page)) &&
        !page.IsEmpty()) {
        static const wchar_t* const kWords[] = {L"facebook", L"twitter", L"flickr", L"mixi"};
        // The range test guards the array index: service 1 reads kWords[0] and service 4 reads
        // kWords[3].
        if (m_service >= 1 && m_service <= 4)
            ClearServiceCookies(kWords[m_service - 1]);
        // The account is emptied only once a new page is at hand, so nothing of an earlier attempt
        // mixes with the next sign-in.
        m_account.Reset();
        m_signInPage = page;
        return 1;
    }
    DropConnection();
    return 0;
}

// May be called at any time and more than once. Disconnect comes before the reference is given up,
// since others may still hold the connection.
void CUploadLoginDlg::DropConnection()
{
    if (!m_connection)
        return;
    m_connection->Disconnect();
    m_connection = nullptr;
}

PubLumora::Element* CUploadLoginDlg::MessageOwner() const
{
    // The dialog's own root is used only while its window lives. Before creation, as for the early
    // errors in ShowSignIn, the message belongs to the owner window's content.
    if (m_pRoot && LiveHandle())
        return m_pRoot;
    return m_owner ? m_owner->GetContent() : nullptr;
}

void CUploadLoginDlg::ShowMessage(const char* key)
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (!host)
        return;
    CZelStringW text;
    m_manager->GetString(&text, key);
    host->MessageBox(MessageOwner(), text, kButtonOk, kIconNone, kDefaultFirst);
}

// Runs the whole sign-in and returns when the dialog has closed. SIGNIN_RESULT_DONE comes only
// from OnAlbums; an error before the window opens, a failed creation or a user who closes the
// window gives SIGNIN_RESULT_CLOSED.
int CUploadLoginDlg::ShowSignIn(PubLumora::Window* owner)
{
    if (!m_manager)
        return SIGNIN_RESULT_CLOSED;
    m_owner = owner ? owner : m_manager->GetMainWindow();
    // Not a network fault: the user must not be sent to check a connection that is fine.
    if (!HasServiceAddressSetting(m_service)) {
        ShowMessage("IDS_UPLOAD_NOSERVICE");
        return SIGNIN_RESULT_CLOSED;
    }
    DWORD flags = 0;
    // The order matters: PrepareSignIn is not tried without a network, and both failures give the
    // same message.
    if (!IsNetworkAlive(&flags) || !PrepareSignIn()) {
        ShowMessage("IDS_UPLOAD_NETERROR");
        return SIGNIN_RESULT_CLOSED;
    }
    PubLumora::Application* application = m_manager->GetApplication();
    PubLumora::Resources* resources = m_manager->GetResources();
    int result = SIGNIN_RESULT_CLOSED;
    if (application && m_owner && resources) {
        CZelStringW layout;
        m_manager->GetHost()->GetWebWinLayoutPath(&layout);
        AddRef(); // the modal run may end with the last outside reference gone
        if (Create(m_owner, 0, layout, L"DLG_UPLOADWEBLOGIN", application, resources, 0, 0, kCreateWidth,
                   kCreateHeight))
            result = DoModal();
        else if (m_pLoop) {
            // A failed Create can leave the message loop object behind. DoModal does not run in
            // that case, so the loop is released here.
            m_pLoop->Release();
            m_pLoop = nullptr;
        }
        Release();
    }
    // A window that never ran, or one that ended without handing the session over, keeps
    // nothing signed in.
    DropConnection();
    return result;
}

// A flag of 1 registers the four handlers and 0 removes them. Both ways go through the same list,
// so a handler added here is also removed by OnDestroyWindow.
void CUploadLoginDlg::RegisterSharingEvents(int flag)
{
    Galvane3::IGVEventServ* events = m_manager ? m_manager->GetEventServ() : nullptr;
    if (!events)
        return;
    RegisterShareHandler(events, this, &CUploadLoginDlg::OnSignInResult, EVT_SHARE_SIGNIN_RESULT, flag);
    RegisterShareHandler(events, this, &CUploadLoginDlg::OnUserName, EVT_SHARE_NICKNAME, flag);
    RegisterShareHandler(events, this, &CUploadLoginDlg::OnAlbums, EVT_SHARE_ALBUMS, flag);
    RegisterShareHandler(events, this, &CUploadLoginDlg::OnSignInPage, EVT_SHARE_SIGNIN_PAGE, flag);
}

void CUploadLoginDlg::OnInitWindow()
{
    if (m_pRoot) {
        // The root gets the service's size before the base class initialises the window, and so
        // before the window is centred below.
        SIZE size = SignInWindowSize(m_service);
        m_pRoot->SetWidth(size.cx);
        m_pRoot->SetHeight(size.cy);
    }
    CMyLumDlg::OnInitWindow();
    if (!m_pWindow || !m_pRoot)
        return;
    RegisterSharingEvents(1);
    // The style bits take effect only through ApplyWindowStyle, so they have to be cleared first.
    m_styleFlags &= ~(WND_STYLE_RESIZABLE | WND_STYLE_MAXIMIZEBOX | WND_STYLE_MINIMIZEBOX);
    ApplyWindowStyle();
    HWND parent = m_pParent ? m_pParent->GetHandle() : nullptr;
    if (parent && IsWindow(parent))
        CenterOverWindow(m_pParent);
    else
        CenterWindow(1, nullptr);
    BindControl("Btn_NVColse", WND_ROLE_CLOSE);
    // The close button gets a second role that keeps it from acting as a drag area, since
    // "Pan_title" serves as the caption.
    BindControl("Btn_NVColse", WND_ROLE_NODRAG);
    BindControl("Pan_title", WND_ROLE_CAPTION);

    m_browser.Attach(
        FindAs<PubLumora::EmbedWebBrowser>(m_pRoot, "Ewb_Web", PubLumora::LUM_KIND_BROWSER_HOST));
    m_waitCheck.Attach(FindAs<PubLumora::CheckBox>(m_pRoot, "Chk_Wait", PubLumora::LUM_KIND_CHECKBOX));
    m_waitPanel.Attach(FindAs<Element>(m_pRoot, "Pan_Wait", 0));
    m_failPanel.Attach(FindAs<Element>(m_pRoot, "Pan_Fail", 0));
    m_customize = new CEmbedWebBrowserCustomize(this);
    if (m_browser) {
        m_browser->SetCustomize(m_customize);
        CZelStringW text;
        m_browser->SetText(m_manager->GetString(&text, "IDS_WEBWIN_CONTINUE")->GetString());
        m_browser->SetReopenText(m_manager->GetString(&text, "IDS_WEBWIN_REOPEN")->GetString());
        m_browser->SetOpenByHandText(m_manager->GetString(&text, "IDS_WEBWIN_BYHAND")->GetString());
    }
    DWORD flags = 0;
    if (!IsNetworkAlive(&flags)) {
        // The visible fail panel is also a state: OnBrowserReady loads no page while it shows, and
        // OnRetry takes it away.
        SetShown(m_failPanel, true);
        SetShown(m_waitPanel, false);
        SetShown(m_browser, false);
    }
    SetRootElement(m_pRoot);
    RegisterEventHandlers();
}

void CUploadLoginDlg::RegisterEventHandlers()
{
    BindElementHandler("Ewb_Web", LUM_EVT_BROWSER_READY, &CUploadLoginDlg::OnBrowserReady);
    BindElementHandler("Btn_Retry", LUM_EVT_CLICK, &CUploadLoginDlg::OnRetry);
}

// The browser and the wait panel are never shown together by this method; the check box follows
// the wait state.
void CUploadLoginDlg::ShowWait(bool wait)
{
    SetShown(m_browser, !wait);
    SetShown(m_waitPanel, wait);
    if (m_waitCheck)
        m_waitCheck->SetChecked(wait);
}

void CUploadLoginDlg::NavigateToSignIn()
{
    if (!m_browser || m_signInPage.IsEmpty())
        return;
    ShowWait(true);
    // A host whose opener started answers with 252 and 259, which show it again; one that
    // found none shows the address to open by hand, so it must show now.
    if (!m_browser->Navigate(m_signInPage))
        ShowWait(false);
}

int CUploadLoginDlg::OnBrowserReady(Element*, EventArgs*)
{
    // Only the first ready event starts the page, and a non-zero answer of TestState puts it off.
    // Services outside 1 to 4 ask with code 0.
    if (m_navigated || !m_browser ||
        m_browser->TestState(m_service >= 1 && m_service <= 4 ? kBrowserStateCode : 0))
        return 0;
    // No page goes out while the network is down: "Btn_Retry" brings it.
    if (m_failPanel && m_failPanel->GetVisibility() == PubLumora::LUM_VISIBLE)
        return 0;
    m_browser->SetSilent(TRUE);
    // Set before navigating, so that a ready event raised during the navigation does not start the
    // page a second time.
    m_navigated = 1;
    NavigateToSignIn();
    return 0;
}

int CUploadLoginDlg::OnRetry(Element*, EventArgs*)
{
    DWORD flags = 0;
    if (!IsNetworkAlive(&flags))
        return 0;
    SetShown(m_failPanel, false);
    SetShown(m_browser, true);
    // The ready event may have come while the fail panel was up and been turned away, so its work
    // is done now.
    if (!m_navigated)
        OnBrowserReady(nullptr, nullptr);
    return 0;
}

void CUploadLoginDlg::OnBrowserNotify(int eventId)
{
    // A verdict of 0 means that the success page was found and the sign-in is running. Later page
    // events are ignored then, or the same address would start it twice.
    if (!m_browser || m_verdict == 0)
        return;
    // A complete document ends the wait and has its address tested; a completed navigation only
    // has its address tested. Other events are dropped.
    if (eventId == LUM_BROWSER_DOCUMENT_COMPLETE)
        ShowWait(false);
    else if (eventId != LUM_BROWSER_NAVIGATE_COMPLETE)
        return;
    if (!m_connection)
        return;
    CZelStringW address(m_browser->GetLocationURL());
    // The verdict decides the next step: 0 starts the sign-in with this address, 2 closes the
    // dialog, and any other value leaves the page open until the next event.
    m_verdict = m_connection->IsLoginSuccessPage(address);
    if (m_verdict == 0) {
        ShowWait(true);
        m_connection->StartSignIn(address);
    } else if (m_verdict == 2) {
        EndDialog(SIGNIN_RESULT_CLOSED);
    }
}

LONG CUploadLoginDlg::OnSignInPage(UINT, LONG, Galvane3::IGVEventParam* param)
{
    CZelStringW& address = Galvane3::GVEventDataCast<CZelStringW>(param);
    if (!m_browser || !LiveHandle())
        return 0;
    // The user comes back from the browser: the dialog shows what happens next.
    SetForegroundWindow(GetHandle());
    m_browser->ReportPageReached(address);
    return 0;
}

LONG CUploadLoginDlg::OnSignInResult(UINT, LONG result, Galvane3::IGVEventParam*)
{
    CQLWeiboLoginThread* thread = m_connection ? m_connection->GetSignInThread() : nullptr;
    // Either a first credential or a user id is enough to go on. A success result with both empty
    // counts as a failed sign-in.
    if (thread && result == SHARE_RESULT_OK &&
        (!thread->GetCredential1().IsEmpty() || !thread->GetUserId().IsEmpty())) {
        m_account.Reset();
        m_account.AT = ShareTextCopy(thread->GetCredential1());
        m_account.TS = ShareTextCopy(thread->GetCredential2());
        m_account.UI = ShareTextCopy(thread->GetUserId());
        m_account.RAT = ShareTextCopy(thread->GetRenewal());
        // The connection takes the user id with the request.
        m_connection->RequestUserName(m_account.UI, &CUploadLoginDlg::PostUserName);
        return 0;
    }
    SignInFailed();
    return 0;
}

LONG CUploadLoginDlg::OnUserName(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_GETNICKNAMECALLBACK& info =
        Galvane3::GVEventDataCast<PARAM_UPLOAD_GETNICKNAMECALLBACK>(param);
    if (!LiveHandle())
        return 0;
    // The steps form a chain: sign-in result, user name, albums. Each starts the next only on
    // success, and a failure at any step goes to SignInFailed, which begins again from the page.
    if (info.result == SHARE_RESULT_OK && m_connection) {
        m_account.N = ShareTextCopy(info.name);
        m_connection->RequestAlbums(&CUploadLoginDlg::PostAlbums, m_account.UI);
        return 0;
    }
    SignInFailed();
    return 0;
}

LONG CUploadLoginDlg::OnAlbums(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_ALBUMCALLBACK& info = Galvane3::GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(param);
    if (!LiveHandle() || !m_connection)
        return 0;
    if (info.result != SHARE_RESULT_OK) {
        SignInFailed();
        return 0;
    }
    // On success the pointer is cleared without Disconnect, because DropConnection would end the
    // session that the upload dialog now uses. If the takeover fails, the connection stays here
    // and is dropped when the window closes.
    if (m_uploadDialog &&
        SUCCEEDED(m_uploadDialog->TakeOverSignIn(m_connection, m_account.N, m_account.UI, info.albums)))
        m_connection = nullptr; // the upload dialog holds the live session now
    int index = AccountIndexOfService(m_service);
    UploadAccountStore* store = m_manager ? m_manager->GetAccountStore() : nullptr;
    // The tests run left to right: a missing store or a negative index skips the save, and the
    // flags are set only for an account that was saved.
    const bool kept = store && index >= 0 &&
                      store->SaveAccount(index, m_account.AT, m_account.TS, m_account.N, m_account.UI,
                                         m_account.RAT) != UPLOAD_ACCOUNT_NOT_KEPT &&
                      store->SetFlags(index) != UPLOAD_ACCOUNT_NOT_KEPT;
    // The session goes on either way. A disk that refuses the save is said by the host's
    // profile service (once per run); an account not kept at all is said here, or the next
    // share would ask for a sign-in nobody expected.
    if (!kept)
        ShowMessage("IDS_UPLOAD_ACCOUNT_NOT_KEPT");
    EndDialog(SIGNIN_RESULT_DONE);
    return 0;
}

void CUploadLoginDlg::SignInFailed()
{
    // The message comes before the verdict changes. After a running sign-in the verdict is still
    // 0, so page events that arrive while the box is open are ignored.
    ShowMessage("IDS_SINAWEIBO_LOGINFAIL");
    // Any value other than 0 makes OnBrowserNotify listen again, which the next attempt needs.
    m_verdict = 3;
    DropConnection();
    // NavigateToSignIn is called directly because m_navigated is already set and OnBrowserReady
    // would do nothing. If no new page can be had, the dialog stays open without a connection.
    if (PrepareSignIn() && LiveHandle())
        NavigateToSignIn();
}

void CUploadLoginDlg::OnDestroyWindow()
{
    // The event handlers go first, so no result of a request reaches a dialog that is being taken
    // apart.
    RegisterSharingEvents(0);
    m_waitCheck = nullptr;
    // The customiser is told to forget the dialog before the browser lets go of it, so a late
    // browser event finds no owner.
    if (m_customize)
        m_customize->Forget();
    if (m_browser) {
        m_browser->SetCustomize(nullptr);
        m_browser = nullptr;
    }
    m_customize = nullptr;
    m_waitPanel = nullptr;
    m_failPanel = nullptr;
    if (m_connection) {
        // Running requests are cancelled before the connection is dropped. After a successful
        // takeover m_connection is null, so the session held by the upload dialog is not cancelled
        // here.
        m_connection->Cancel(SHARE_CANCEL_UPLOAD);
        m_connection->Cancel(SHARE_CANCEL_USERNAME);
        m_connection->Cancel(SHARE_CANCEL_ALBUMS);
        DropConnection();
    }
    m_uploadDialog = nullptr;
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    CMyLumDlg::OnDestroyWindow();
}

void CUploadLoginDlg::BeginModal(int flag)
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    // The host is told only when the dialog's parent is the main window, not when it opens over
    // another window such as the upload dialog.
    if (flag && host && m_pParent && m_pParent == m_manager->GetMainWindow())
        host->NotifyModal(1);
    CMyLumDlg::BeginModal(flag);
}

void CUploadLoginDlg::EndModal(int flag)
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    // The condition must match the one in BeginModal, so that each 1 sent to the host is followed
    // by a 0.
    if (flag && host && m_pParent && m_pParent == m_manager->GetMainWindow())
        host->NotifyModal(0);
    CMyLumDlg::EndModal(flag);
}
