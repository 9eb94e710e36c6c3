// The sign-in thread's steps and its two calls on the UI thread.
#include "sharing/signin_thread.h"

#include <new>

#include "sharing/share_events.h"

namespace {

// Carries out the steps of signing in, each started by an event that RegisterHandlers ties to this
// object, and gives the results to callbacks set beforehand. SignInStep trades the final page for
// two credentials and a user id and then looks up the name; UserNameStep answers from the stored
// name or looks it up. Both report through the connection's WhileConnected and work with the exit
// control that CreateExitControl makes. GetLoginUrl and RenewMixiSession return their result
// straight to the caller. Ask fetches further interfaces, and its caller must release what it
// returns.
template <class T> T* Ask(IUnknown* object, const IID& iid)
{
    void* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &out)))
        return nullptr;
    return static_cast<T*>(out);
}

} // namespace

CQLWeiboLoginThread::CQLWeiboLoginThread(CWebShareConnection* connection, IVtrNubivexSignin* signin,
                                         int service)
    : m_signin(signin), m_connection(connection), m_service(service)
{
}

CQLWeiboLoginThread::~CQLWeiboLoginThread()
{
    // Stop comes before the members are cleared, because the steps use m_signin and m_exitCtrl.
    Stop();
    m_exitCtrl = nullptr;
    m_signin = nullptr;
}

HRESULT CQLWeiboLoginThread::CreateExitControl()
{
    CWebShareSyncExitCtrl* exit = new (std::nothrow) CWebShareSyncExitCtrl();
    if (!exit)
        return E_FAIL;
    m_exitCtrl = exit;
    return S_OK;
}

void CQLWeiboLoginThread::RegisterHandlers(int flag)
{
    RegisterShareHandler(this, this, &CQLWeiboLoginThread::SignInStep, EVT_SIGNIN_RUN, flag);
    RegisterShareHandler(this, this, &CQLWeiboLoginThread::UserNameStep, EVT_NICKNAME_RUN, flag);
}

void CQLWeiboLoginThread::SetSignIn(const wchar_t* page, PFN_ShareSignInReport report, CUploadMgr* context)
{
    m_page = page ? page : L"";
    m_signInReport = report;
    m_signInContext = context;
}

void CQLWeiboLoginThread::SetUserName(const wchar_t* userId, PFN_ShareUserNameReport report,
                                      CUploadMgr* context)
{
    m_userId = userId ? userId : L"";
    m_userNameReport = report;
    m_userNameContext = context;
}

HRESULT CQLWeiboLoginThread::GetLoginUrl(CZelStringW* out)
{
    if (!out)
        return E_FAIL;
    // Emptied first, so that an early return leaves no old text with the caller.
    out->Empty();
    if (!m_signin || !m_exitCtrl)
        return E_FAIL;
    wchar_t* buffer = new (std::nothrow) wchar_t[2048]();
    if (!buffer)
        return E_FAIL;
    int capacity = 2048;
    HRESULT hr = E_FAIL;
    if (m_service == 2) {
        void* object = nullptr;
        HRESULT asked = m_signin->QueryInterface(IID_IVtrTwitterLogin, &object);
        if (FAILED(asked) || !object) {
            // The interface query's own error is passed on, whereas a failed LoginUrl call becomes
            // plain E_FAIL.
            hr = FAILED(asked) ? asked : E_FAIL;
        } else {
            IVtrTwitterLogin* twitter = static_cast<IVtrTwitterLogin*>(object);
            hr = twitter->LoginUrl(CWebShareConnection::ExpectedPage(2), buffer, &capacity, m_exitCtrl);
            twitter->Release();
            if (FAILED(hr))
                hr = E_FAIL;
        }
    } else {
        hr = m_signin->LoginUrl(buffer, &capacity, m_exitCtrl);
        if (FAILED(hr))
            hr = E_FAIL;
    }
    // The last place is forced to zero, so the text ends whatever the library wrote.
    buffer[2047] = 0;
    *out = SUCCEEDED(hr) ? buffer : L"";
    delete[] buffer;
    return hr;
}

HRESULT CQLWeiboLoginThread::RenewMixiSession(const wchar_t* renewal, CZelStringW* out)
{
    if (m_service != 4 || !renewal || !*renewal || !m_signin || !m_exitCtrl)
        return E_FAIL;
    IVtrMixiLogin* mixi = Ask<IVtrMixiLogin>(m_signin, IID_IVtrMixiLogin);
    if (!mixi)
        return E_FAIL;
    wchar_t buffer[260] = {};
    int capacity = 260;
    HRESULT hr = mixi->Renew(renewal, buffer, &capacity, m_exitCtrl);
    // A service that rotates its renewal texts took the used one back: only the one it returned
    // (which the library keeps) renews the next time.
    wchar_t next[260] = {};
    int nextCapacity = 260;
    bool rotated = SUCCEEDED(hr) && SUCCEEDED(mixi->Renewal(next, &nextCapacity));
    mixi->Release();
    if (FAILED(hr))
        return hr;
    buffer[259] = next[259] = 0;
    m_credential1 = buffer;
    // When the library gives no new text, or an empty one, the text just used is kept.
    m_renewal = rotated && next[0] ? next : renewal;
    if (out)
        *out = buffer;
    return S_OK;
}

HRESULT CQLWeiboLoginThread::FetchUserName(CZelStringW* name)
{
    IVtrNubivex* nubivex = Ask<IVtrNubivex>(m_signin, IID_IVtrNubivex);
    if (!nubivex)
        return E_FAIL;
    IUnknown* object = nullptr;
    HRESULT hr = nubivex->Query(NBX_QUERY_USER_INFO, m_userId, m_exitCtrl, &object);
    nubivex->Release();
    if (FAILED(hr))
        return hr;
    if (!object)
        return E_FAIL;
    IVtrNubivexUserInfo* info = Ask<IVtrNubivexUserInfo>(object, IID_IVtrNubivexUserInfo);
    object->Release();
    if (!info)
        return E_FAIL;
    wchar_t buffer[260] = {};
    int capacity = 260;
    int written = info->GetName(buffer, &capacity);
    info->Release();
    buffer[259] = 0;
    // S_FALSE means the query worked but brought no name: SignInStep turns it into a failure,
    // UserNameStep into code 0.
    if (!written || !buffer[0])
        return S_FALSE;
    *name = buffer;
    return S_OK;
}

LONG CQLWeiboLoginThread::SignInStep(UINT, LONG, Galvane3::IGVEventParam*)
{
    if (!m_signin || m_page.IsEmpty() || !m_signInReport || !m_exitCtrl)
        return E_FAIL;
    m_inSignIn.store(1);
    wchar_t* first = new (std::nothrow) wchar_t[2048]();
    wchar_t* second = new (std::nothrow) wchar_t[2048]();
    wchar_t third[260] = {};
    // Either allocation may fail; delete[] accepts null, so both buffers are freed on the one path
    // below.
    HRESULT hr = first && second ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        if (m_service == 2) {
            IVtrTwitterLogin* twitter = Ask<IVtrTwitterLogin>(m_signin, IID_IVtrTwitterLogin);
            hr = twitter ? twitter->Complete(m_page, first, 2048, second, 2048, third, 260, m_exitCtrl)
                         : E_FAIL;
            if (twitter)
                twitter->Release();
        } else if (m_service == 4) {
            IVtrMixiLogin* mixi = Ask<IVtrMixiLogin>(m_signin, IID_IVtrMixiLogin);
            hr = mixi ? mixi->Complete(CWebShareConnection::ExpectedPage(4), m_page, first, 2048, second,
                                       2048, third, 260, m_exitCtrl)
                      : E_FAIL;
            // Success implies that mixi is not null, since a null one gave E_FAIL.
            if (SUCCEEDED(hr)) {
                wchar_t renewal[260] = {};
                int capacity = 260;
                if (SUCCEEDED(mixi->Renewal(renewal, &capacity))) {
                    renewal[259] = 0;
                    m_renewal = renewal;
                }
            }
            if (mixi)
                mixi->Release();
        } else {
            hr = m_signin->Complete(m_page, first, 2048, second, 2048, third, 260, m_exitCtrl);
        }
    }
    if (SUCCEEDED(hr)) {
        first[2047] = second[2047] = third[259] = 0;
        m_credential1 = first;
        m_credential2 = second;
        // Must be set before FetchUserName, which queries by m_userId.
        m_userId = third;
        CZelStringW name;
        hr = FetchUserName(&name);
        // S_FALSE would pass SUCCEEDED without a name, so the branch after this one makes it
        // E_FAIL.
        if (hr == S_OK)
            m_userName = name;
        else if (SUCCEEDED(hr))
            hr = E_FAIL;
    }
    delete[] first;
    delete[] second;
    PFN_ShareSignInReport report = m_signInReport;
    CUploadMgr* context = m_signInContext;
    LONG result = MapShareResult(hr);
    if (m_connection)
        m_connection->WhileConnected([&] { report(context, result); });
    m_inSignIn.store(0);
    return 0;
}

LONG CQLWeiboLoginThread::UserNameStep(UINT, LONG, Galvane3::IGVEventParam*)
{
    m_inUserName.store(1);
    // 1 means a name is at hand, 0 that the lookup brought none or could not be tried; a failed
    // lookup gives MapShareResult's code.
    LONG code = 0;
    if (!m_userName.IsEmpty()) {
        code = 1;
    } else if (m_signin && m_exitCtrl) {
        CZelStringW name;
        HRESULT hr = FetchUserName(&name);
        if (hr == S_OK) {
            m_userName = name;
            code = 1;
        } else {
            code = hr == S_FALSE ? 0 : MapShareResult(hr);
        }
    }
    PFN_ShareUserNameReport report = m_userNameReport;
    CUploadMgr* context = m_userNameContext;
    // Empty unless a name was found, because m_userName is only replaced on S_OK.
    CZelStringW name = m_userName;
    if (report && m_connection)
        m_connection->WhileConnected([&] { report(context, code, name); });
    m_inUserName.store(0);
    return 0;
}
