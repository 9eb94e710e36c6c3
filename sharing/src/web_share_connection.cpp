// One web-sharing session: connecting, the page callback, cancels, the service's pages and the
// sign-in requests handed to the sign-in thread.
#include "sharing/web_share_connection.h"

#include <new>
#include <string>

#include "sharing/share_events.h"
#include "sharing/signin_thread.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_settings.h"
#include "win/module.h"
#include "win/shell_execute.h"
#include "win/text_convert.h"

namespace {

// Holds one session with a web-sharing service numbered 1 to 4. Connect gets the sign-in object
// from the library's class entry, hands it the application's key and starts a thread for the slow
// steps. StartSignIn and RequestUserName leave their arguments with that thread and post an event
// to it, while OnPage passes addresses from the library on to the manager's event service.
// Disconnect raises m_disconnected first, then ends the thread, and only then lets go of the
// sign-in object the thread was given.
const CLSID* ServiceClass(int service)
{
    switch (service) {
    case 1:
        return &CLSID_NubivexService1;
    case 2:
        return &CLSID_NubivexService2;
    case 3:
        return &CLSID_NubivexService3;
    case 4:
        return &CLSID_NubivexService4;
    default:
        return nullptr;
    }
}

// Every byte of the UTF-8 text but the unreserved characters of an address as %XX.
std::wstring PercentEncode(const wchar_t* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    // Works on UTF-8 bytes, not on characters: a space becomes %20 and é, which is C3 A9 in UTF-8,
    // becomes %C3%A9. A null text gives an empty result.
    for (unsigned char c : NrWideToUtf8(text ? text : L"")) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += wchar_t(c);
        } else {
            out += L'%';
            out += wchar_t(kHex[c >> 4]);
            out += wchar_t(kHex[c & 15]);
        }
    }
    return out;
}

// The sign-in step's report: EVT_SHARE_SIGNIN_RESULT with the ShareResult as second argument.
void ReportSignIn(CUploadMgr* context, LONG result)
{
    Galvane3::IGVEventServ* events = context ? context->GetEventServ() : nullptr;
    if (events)
        events->PostEvent(EVT_SHARE_SIGNIN_RESULT, 0, result, nullptr);
}

} // namespace

CWebShareConnection::CWebShareConnection(int service, CUploadMgr* manager, WebShareLibrary* library,
                                         HMODULE module)
    : m_service(service), m_module(module), m_library(library), m_manager(manager)
{
}

CWebShareConnection::~CWebShareConnection()
{
    // A connection let go without Disconnect still stops its thread before its members go.
    if (m_thread) {
        m_thread->Stop();
        m_thread->RegisterHandlers(0);
        m_thread = nullptr;
    }
    // Let go after the thread, which was made with this object and may use it until it has
    // stopped.
    m_signin = nullptr;
    m_exitCtrl = nullptr;
    m_events = nullptr;
}

HRESULT CWebShareConnection::InternalQueryInterface(REFIID riid, void** ppv)
{
    // IUnknown is answered through the page callback base alone, because COM identity asks for the
    // same pointer each time and this class has several bases it could come from.
    if (riid == IID_IVtrNubivexPageCB || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IVtrNubivexPageCB*>(this), ppv);
    if (riid == IID_IVtrNubivexGetMediaCB)
        return Galvane3::GVAnswerInterface(static_cast<IVtrNubivexGetMediaCB*>(this), ppv);
    if (riid == IID_IVtrNubivexUploadCB)
        return Galvane3::GVAnswerInterface(static_cast<IVtrNubivexUploadCB*>(this), ppv);
    return E_FAIL;
}

CZelStringW CWebShareConnection::ExpectedPage(int service)
{
    const wchar_t* fallback = service == 1   ? L"127.0.0.1/connect/login_success.html"
                              : service == 4 ? L"http://127.0.0.1/oauth/login_success.html"
                                             : L"http://127.0.0.1/signin/done";
    // The service number is the end of the setting's name, so each service has an entry of its
    // own; services 2 and 3 share only the fallback.
    std::wstring name = WEBSHARE_SUCCESS_PAGE_SETTING + std::to_wstring(service);
    return ReadWebShareSetting(name.c_str(), fallback);
}

// S_OK means that the library gave a sign-in object, no more. It also comes back with an empty key
// or secret, or when the thread could not be made or started, so the methods that need m_thread,
// m_exitCtrl or m_signin test them for null.
HRESULT CWebShareConnection::Connect(CUploadMgr* context)
{
    if (!m_module || !context)
        return E_FAIL;
    m_context = context;
    if (m_service == 0)
        return E_FAIL;
    auto entry =
        reinterpret_cast<PFN_NubivexDllGetClassObject>(GetProcAddress(m_module, "DllGetClassObject"));
    if (!entry)
        return E_FAIL;
    if (!m_manager || !m_manager->GetHost())
        return E_FAIL;
    CZelStringW key, secret;
    m_manager->GetHost()->GetAppKey(m_service, &key, &secret);
    const CLSID* clsid = ServiceClass(m_service);
    if (!clsid)
        return E_FAIL;

    HRESULT result = E_FAIL;
    void* object = nullptr;
    HRESULT hr = entry(*clsid, IID_IVtrNubivexSignin, &object);
    if (object) {
        // The entry point returns a reference that is already counted; Attach takes it over
        // without counting it again.
        m_signin.Attach(static_cast<IVtrNubivexSignin*>(object));
        result = S_OK;
    } else if (FAILED(hr)) {
        result = hr;
    }
    if (key.IsEmpty() || secret.IsEmpty() || !m_signin)
        return result;
    hr = m_signin->Init(key, secret);
    if (FAILED(hr))
        return hr;

    m_events = context->GetEventServ();
    {
        // Lowered before the page callback is set, because OnPage can come from then on and
        // reports through WhileConnected.
        std::lock_guard<std::mutex> guard(m_gate);
        m_disconnected = false;
    }
    m_signin->SetPageCallback(this);

    CQLWeiboLoginThread* thread = new (std::nothrow) CQLWeiboLoginThread(this, m_signin, m_service);
    if (!thread)
        return result;
    m_thread = thread;
    // The handlers are registered before the thread starts, and only once it has an exit control
    // that Cancel and Disconnect can raise.
    if (SUCCEEDED(m_thread->CreateExitControl())) {
        m_thread->RegisterHandlers(1);
        int started = 0;
        if (SUCCEEDED(m_thread->Start(&started)) && started) {
            // Separate from the thread's own exit control: this one goes with CreateAlbum and
            // FlickrAlbumStep, which refuse to run without it.
            CWebShareSyncExitCtrl* exit = new (std::nothrow) CWebShareSyncExitCtrl();
            m_exitCtrl = exit;
        }
    }
    return result;
}

void CWebShareConnection::Disconnect()
{
    {
        // Raised before anything is taken down, so that reports going through WhileConnected end
        // first.
        std::lock_guard<std::mutex> guard(m_gate);
        m_disconnected = true;
    }
    // Library callbacks that still arrive find no report to call: OnProgress and both OnDone
    // methods test for null.
    m_progressReport.store(nullptr);
    m_uploadDoneReport.store(nullptr);
    m_albumsReport.store(nullptr);
    if (m_thread) {
        // Whatever step runs ends at the library's next poll instead of when the network gives up.
        if (m_thread->GetExitCtrl())
            m_thread->GetExitCtrl()->Raise();
        m_thread->Stop();
        m_thread->RegisterHandlers(0);
        m_thread->ReleaseExitCtrl();
        m_thread = nullptr;
    }
    if (m_signin) {
        // Also breaks the cycle: the sign-in object holds the connection as its page callback.
        m_signin->SetPageCallback(nullptr);
        m_signin = nullptr;
    }
    m_exitCtrl = nullptr;
    m_events = nullptr;
    // The module is only forgotten here; WebShareLibrary owns it and frees it in Teardown.
    m_module = nullptr;
    m_library = nullptr;
}

int CWebShareConnection::Cancel(int what)
{
    switch (what) {
    case SHARE_CANCEL_SIGNIN:
        // Sign-in and the user name request share the thread's one exit control, so it is raised
        // only while the step to be cancelled is running. Otherwise cancelling one would end the
        // other.
        if (m_thread && m_thread->InSignIn() && m_thread->GetExitCtrl())
            m_thread->GetExitCtrl()->Raise();
        break;
    case SHARE_CANCEL_UPLOAD: {
        // Covers the time before the library has the file: AbortCheck and UploadFile look at this
        // flag while the picture is being prepared.
        m_abort.store(1);
        // The exchange takes the id away, so a second cancel finds 0 and does nothing. If Upload
        // has not returned yet, the real id is still unknown here, and UploadFile itself cancels
        // the upload once it sees the abort flag.
        LONG id = m_uploadId.exchange(0);
        if (id && m_signin) {
            CGVAutoPtr<IVtrNubivex> nubivex;
            if (SUCCEEDED(m_signin->QueryInterface(IID_IVtrNubivex, reinterpret_cast<void**>(&nubivex))) &&
                nubivex)
                nubivex->Cancel(int(id));
        }
        break;
    }
    case SHARE_CANCEL_USERNAME:
        if (m_thread && m_thread->InUserName() && m_thread->GetExitCtrl())
            m_thread->GetExitCtrl()->Raise();
        break;
    case SHARE_CANCEL_ALBUMS: {
        LONG id = m_albumRequestId.exchange(0);
        if (id && m_signin) {
            CGVAutoPtr<IVtrNubivex> nubivex;
            if (SUCCEEDED(m_signin->QueryInterface(IID_IVtrNubivex, reinterpret_cast<void**>(&nubivex))) &&
                nubivex)
                nubivex->Cancel(int(id));
        }
        break;
    }
    case SHARE_CANCEL_OWN:
    case SHARE_CANCEL_OWN_TOO:
        if (m_exitCtrl)
            m_exitCtrl->Raise();
        break;
    default:
        break;
    }
    return 0;
}

int CWebShareConnection::OpenServicePage()
{
    CZelStringW page;
    switch (m_service) {
    case 1:
        // The link that OnDone kept from an uploaded picture comes before the home page.
        page = GetLink();
        if (page.IsEmpty())
            page = ReadWebShareSetting(WEBSHARE_HOME_PAGE_SETTING L"1");
        break;
    case 2:
        page = ReadWebShareSetting(WEBSHARE_HOME_PAGE_SETTING L"2");
        break;
    case 3: {
        CZelStringW base = ReadWebShareSetting(WEBSHARE_PHOTO_PAGE_SETTING);
        // The id becomes part of an address, so its reserved characters must be escaped: 12@N3 is
        // appended as 12%40N3.
        if (!base.IsEmpty())
            page = base + PercentEncode(m_userId).c_str();
        break;
    }
    case 4:
        page = ReadWebShareSetting(WEBSHARE_HOME_PAGE_SETTING L"4");
        break;
    default:
        return 0;
    }
    // Only a web address is opened: a link of another kind from the service opens nothing.
    if (!NrIsOpenableWebAddress(page))
        return 0;
    HINSTANCE answer = ShellExecuteW(nullptr, L"open", page, nullptr, nullptr, 1);
    // ShellExecuteW reports success with a value above 32 and errors with smaller ones, such as 2
    // for a file not found.
    return reinterpret_cast<uintptr_t>(answer) > 32 ? 1 : 0;
}

int CWebShareConnection::IsLoginSuccessPage(const wchar_t* page)
{
    // Without a sign-in object no page can end the sign-in, so the answer is to go on.
    if (!m_signin)
        return NBX_JUDGE_GO_ON;
    return m_signin->Judge(page, ExpectedPage(m_service));
}

// The user id and the first credential must not be empty; a missing second one is passed on as an
// empty text.
HRESULT CWebShareConnection::RestoreSignIn(const wchar_t* userId, const wchar_t* credential1,
                                           const wchar_t* credential2)
{
    if (!m_signin || !userId || !*userId || !credential1 || !*credential1)
        return E_FAIL;
    // Kept here as well because OpenServicePage builds the photo page of service 3 from it.
    m_userId = userId;
    return SUCCEEDED(m_signin->Restore(userId, credential1, credential2 ? credential2 : L"")) ? S_OK : E_FAIL;
}

// The return value is 0 in every case; the outcome comes only through the report, which gets 0 and
// no name when the request cannot be started.
int CWebShareConnection::RequestUserName(const wchar_t* userId, PFN_ShareUserNameReport report)
{
    if (!report)
        return 0;
    if (userId && *userId && m_thread && m_context) {
        m_userId = userId;
        // Set before the event is posted, so that the thread finds the arguments when it handles
        // the event.
        m_thread->SetUserName(userId, report, m_context);
        m_thread->PostEvent(EVT_NICKNAME_RUN, 0, 0, nullptr);
        return 0;
    }
    WhileConnected([&] { report(m_context, 0, nullptr); });
    return 0;
}

void CWebShareConnection::StartSignIn(const wchar_t* page)
{
    if (!page || !*page || !m_thread || !m_context) {
        // A sign-in that cannot start is still reported, with result 0, so whoever waits for
        // EVT_SHARE_SIGNIN_RESULT gets an answer.
        WhileConnected([&] { ReportSignIn(m_context, 0); });
        return;
    }
    m_thread->SetSignIn(page, ReportSignIn, m_context);
    m_thread->PostEvent(EVT_SIGNIN_RUN, 0, 0, nullptr);
}

void CWebShareConnection::OnPage(const wchar_t* address)
{
    // A null address is passed on as an empty page, not dropped.
    CZelStringW page(address ? address : L"");
    WhileConnected([&] {
        if (m_events)
            PostSharePayload(m_events.Get(), EVT_SHARE_SIGNIN_PAGE, page);
    });
}
