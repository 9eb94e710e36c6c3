// The sign-in object: the exchanges with a service and the session they give. Network calls run
// without the object's lock held, so Judge and the page notice stay answerable meanwhile.
#include "signin.h"

#include <time.h>

#include <map>
#include <new>

#include <nlohmann/json.hpp>

#include "http_call.h"
#include "loopback_receiver.h"
#include "provider_address.h"
#include "text_buffer.h"
#include "url_codec.h"
#include "user_info.h"
#include "win/text_convert.h"

namespace nubivex {

namespace {

// Runs a browser sign-in against one of four services and keeps the session it yields. After Init
// has set the key, LoginUrl opens a loopback receiver and builds the address for the browser;
// Judge tells when the captured page ends the sign-in, and Complete trades its grant for tokens.
// Restore puts a saved session back instead, Query asks about a user with it, and Renew refreshes
// it for service 4. Shared fields are copied out under m_lock and written back under it, while the
// network call between runs unlocked.
std::string Utf8(const wchar_t* text)
{
    return text ? NrWideToUtf8(text) : std::string();
}

// A string field of a JSON object; empty when missing or not a string.
std::string Field(const nlohmann::json& json, const char* name)
{
    // The type is tested first because a reply that failed to parse arrives here as a discarded
    // value, not an object, and then reads as having no fields.
    if (!json.is_object())
        return {};
    auto it = json.find(name);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The query of an address; false without one or when it is broken.
bool QueryOf(const std::string& address, std::map<std::string, std::string>* query)
{
    size_t question = address.find('?');
    if (question == std::string::npos)
        return false;
    return ParseQuery(std::string_view(address).substr(question + 1), query);
}

// Nothing may leave the library as an exception: a failure answers `failed`.
template <class F, class R> R Guarded(F&& body, R failed) noexcept
{
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

} // namespace

// The number picks the behaviour everywhere below: which parts QueryInterface answers, which flow
// the sign-in takes and whether requests are signed. Outside 1 to 4 no address can be read, so no
// sign-in can start.
CNubivexSignin::CNubivexSignin(int service) : m_service(service) {}

CNubivexSignin::~CNubivexSignin()
{
    // Requests end before the object does; the last reference may go on a request's own thread,
    // which is left to finish by itself.
    std::map<int, std::shared_ptr<Request>> requests;
    {
        // The map is emptied under the lock but joined without it, so a request thread that needs
        // m_requestsLock to finish is not blocked by this destructor.
        std::lock_guard<std::mutex> guard(m_requestsLock);
        requests.swap(m_requests);
    }
    // All requests are told to stop before the first is waited for, so they wind down side by side
    // rather than one after another.
    for (auto& [id, request] : requests)
        request->cancel = true;
    for (auto& [id, request] : requests) {
        // A thread that joined itself would raise an error, and an exception leaving a destructor
        // ends the process; hence the test for the own thread.
        if (request->thread.get_id() == std::this_thread::get_id())
            request->thread.detach();
        else if (request->thread.joinable())
            request->thread.join();
    }
    ReplaceReceiver(nullptr);
    if (m_callback)
        m_callback->Release();
}

// Each cast must come before the pointer turns into void*, as the interfaces sit at different
// addresses within the object. IUnknown is answered through the same part every time, which COM
// needs to compare identities. A service-specific part exists only for its number: service 4 has
// two of them, the others one each.
HRESULT CNubivexSignin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_FAIL;
    void* part = nullptr;
    if (riid == IID_IUnknown || riid == IID_IVtrNubivexSignin)
        part = static_cast<IVtrNubivexSignin*>(this);
    else if (riid == IID_IVtrNubivex)
        part = static_cast<IVtrNubivex*>(this);
    else if (riid == IID_IVtrTwitterLogin && m_service == 2)
        part = static_cast<IVtrTwitterLogin*>(this);
    else if (riid == IID_IVtrMixiLogin && m_service == 4)
        part = static_cast<IVtrMixiLogin*>(this);
    else if (riid == IID_IVtrFacebookDrive && m_service == 1)
        part = static_cast<IVtrFacebookDrive*>(this);
    else if (riid == IID_IVtrFlickrDrive && m_service == 3)
        part = static_cast<IVtrFlickrDrive*>(this);
    else if (riid == IID_IVtrMixiDrive && m_service == 4)
        part = static_cast<IVtrMixiDrive*>(this);
    *ppv = part;
    if (!part)
        return E_FAIL;
    AddRef();
    return S_OK;
}

ULONG CNubivexSignin::Release()
{
    // The count is kept in a local because m_ref is gone once the object has deleted itself.
    ULONG left = --m_ref;
    if (left == 0)
        delete this;
    return left;
}

// The path is used twice in one sign-in: the receiver accepts only this one, and RedirectUri puts
// it in the address the service is told to return to. Services 2 and 3 share the default.
const char* CNubivexSignin::ReceiverPath() const
{
    switch (m_service) {
    case 1:
        return "/connect/login_success.html";
    case 4:
        return "/oauth/login_success.html";
    default:
        return "/signin/done";
    }
}

// Puts in a new receiver, or none for null, and stops the one before. It takes m_lock itself, so
// callers must not hold it.
void CNubivexSignin::ReplaceReceiver(std::shared_ptr<CLoopbackReceiver> receiver)
{
    std::shared_ptr<CLoopbackReceiver> old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = std::move(m_receiver);
        m_receiver = std::move(receiver);
    }
    // Closed outside the lock: Close may wait for the receiver's thread, and if that thread is
    // inside a page notice that calls Judge, it needs m_lock to get out.
    if (old)
        old->Close();
}

HRESULT CNubivexSignin::Init(const wchar_t* key, const wchar_t* secret)
{
    return Guarded(
        [&]() -> HRESULT {
            // Null becomes an empty text here. Both texts are tested before either is stored, so a
            // refused call keeps the former pair.
            std::string k = Utf8(key), s = Utf8(secret);
            if (!IsCredentialText(k) || !IsCredentialText(s))
                return E_FAIL;
            std::lock_guard<std::mutex> guard(m_lock);
            m_key = k;
            m_secret = s;
            return S_OK;
        },
        E_FAIL);
}

// Takes up a saved session without asking the service, so stale credentials show only at the next
// request. The secret may stay empty for services 1 and 4. The renewal text is not part of this;
// the program hands it to Renew.
HRESULT CNubivexSignin::Restore(const wchar_t* userId, const wchar_t* credential1, const wchar_t* credential2)
{
    return Guarded(
        [&]() -> HRESULT {
            std::string id = Utf8(userId), token = Utf8(credential1), secret = Utf8(credential2);
            if (!IsCredentialText(id) || !IsCredentialText(token) ||
                (!secret.empty() && !IsCredentialText(secret)))
                return E_FAIL;
            if ((m_service == 2 || m_service == 3) && secret.empty())
                return E_FAIL; // their requests are signed with the secret
            std::lock_guard<std::mutex> guard(m_lock);
            m_userId = id;
            m_accessToken = token;
            m_tokenSecret = secret;
            return S_OK;
        },
        E_FAIL);
}

HRESULT CNubivexSignin::SetPageCallback(IVtrNubivexPageCB* callback)
{
    // The new reference is taken before the old one is released, so setting the same callback
    // again cannot drop it to zero in between.
    if (callback)
        callback->AddRef();
    IVtrNubivexPageCB* old = nullptr;
    std::shared_ptr<CLoopbackReceiver> receiver;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = m_callback;
        m_callback = callback;
        receiver = m_receiver;
    }
    if (receiver)
        receiver->SetCallback(callback);
    // Released after the lock is given up, because the last Release runs the program's own code,
    // which may call back into this object.
    if (old)
        old->Release();
    return S_OK;
}

HRESULT CNubivexSignin::LoginUrl(wchar_t* buffer, int* capacity, IVtrNubivexSyncExitCtrl* exit)
{
    return LoginUrl(nullptr, buffer, capacity, exit);
}

// Starts a sign-in: it opens the receiver, builds the address around the receiver's port, and
// publishes the state only after the text has reached the caller's buffer. The previous sign-in
// ends as soon as the new one has its random texts, even if a later step fails.
HRESULT CNubivexSignin::LoginUrl(const wchar_t* /*callbackPage*/, wchar_t* buffer, int* capacity,
                                 IVtrNubivexSyncExitCtrl* exit)
{
    return Guarded(
        [&]() -> HRESULT {
            if (!buffer || !capacity)
                return E_FAIL;
            std::string key;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                key = m_key;
            }
            if (key.empty())
                return E_FAIL;
            ProviderAddress provider;
            if (!ReadProviderAddress(m_service, &provider))
                return NBX_E_NETWORK;
            // The state ties the browser's return to this sign-in. The verifier stays here until
            // CompleteGrant sends it, and the browser sees only its challenge, so a code picked up
            // on the way is of no use without it. An empty text means no random data was had.
            std::string state = RandomToken(32);
            std::string verifier = RandomToken(48);
            if (state.empty() || verifier.empty())
                return E_FAIL;
            // A new address ends the previous sign-in's receiver first.
            ReplaceReceiver(nullptr);
            // Opened before the address is built, because the ephemeral port is known only now and
            // is part of the redirect address.
            std::shared_ptr<CLoopbackReceiver> receiver = CLoopbackReceiver::Open(
                ReceiverPath(), state,
                std::chrono::duration_cast<std::chrono::milliseconds>(kReceiverLifetime));
            if (!receiver)
                return E_FAIL;
            std::string redirect = receiver->RedirectUri();
            std::string address = provider.base + "/oauth/authorize?";
            std::string requestToken;
            // Service 2 registers the redirect address and state in a call of its own and sends
            // the browser off with just the token it got back. The other services get everything
            // in the address itself.
            if (m_service == 2) {
                HRESULT hr = RequestToken(redirect, state, exit, &requestToken);
                if (hr != S_OK) {
                    // This receiver is not in m_receiver yet, so no later ReplaceReceiver would
                    // find it; it has to be closed here.
                    receiver->Close();
                    return hr;
                }
                address += "request_token=" + UrlEncode(requestToken);
            } else {
                address += "response_type=code&client_id=" + UrlEncode(key) +
                           "&redirect_uri=" + UrlEncode(redirect) +
                           "&code_challenge=" + PkceChallenge(verifier) + "&code_challenge_method=S256";
            }
            // The service lets the user choose the account: the browser's cookies are not ours.
            address += "&state=" + UrlEncode(state) + "&prompt=select_account";
            std::wstring wide = NrUtf8ToWide(address);
            if (!PutText(wide, buffer, capacity)) {
                receiver->Close();
                return E_FAIL;
            }
            IVtrNubivexPageCB* callback = nullptr;
            {
                // State, verifier and request token belong to one address and change together. The
                // callback is handed over under the same lock, so SetPageCallback cannot release
                // it before the receiver holds its own reference.
                std::lock_guard<std::mutex> guard(m_lock);
                m_state = state;
                m_verifier = verifier;
                m_requestToken = requestToken;
                callback = m_callback;
                receiver->SetCallback(callback);
            }
            // Outside the block above, since ReplaceReceiver locks m_lock again and the mutex is
            // not recursive.
            ReplaceReceiver(receiver);
            return S_OK;
        },
        E_FAIL);
}

// The first leg of service 2's flow: trades the key pair, redirect address and state for a request
// token, which CompleteGrant later expects to see again in the captured address.
HRESULT CNubivexSignin::RequestToken(const std::string& redirect, const std::string& state,
                                     IVtrNubivexSyncExitCtrl* exit, std::string* token)
{
    ProviderAddress provider;
    if (!ReadProviderAddress(m_service, &provider))
        return NBX_E_NETWORK;
    HttpRequest request;
    {
        // Only the form is built under the lock. The call itself may take long, and Judge must be
        // able to answer meanwhile.
        std::lock_guard<std::mutex> guard(m_lock);
        request.form = FormBody({{"client_id", m_key},
                                 {"client_secret", m_secret},
                                 {"redirect_uri", redirect},
                                 {"state", state}});
    }
    request.url = provider.base + "/oauth/request_token";
    HttpReply reply;
    HRESULT hr = HttpCall(request, exit, &reply);
    if (hr == S_OK)
        hr = ReplyResult(reply);
    if (hr != S_OK)
        return hr;
    *token = Field(nlohmann::json::parse(reply.body, nullptr, false), "request_token");
    // A broken reply does not throw here; it gives an empty token, which then has to face the same
    // test as a real one.
    return IsCredentialText(*token) ? S_OK : E_FAIL;
}

// Compares the page with the captured address letter by letter, then reads the outcome from the
// captured query. Once Complete has succeeded the receiver is gone, so the same page is answered
// with "go on" again.
int CNubivexSignin::Judge(const wchar_t* page, const wchar_t* /*expectedPage*/)
{
    return Guarded(
        [&]() -> int {
            std::string address = Utf8(page);
            std::string captured;
            {
                // Captured takes the receiver's lock while m_lock is held, the same order as
                // SetCallback in LoginUrl. Code that takes both must keep it, or two threads could
                // block each other.
                std::lock_guard<std::mutex> guard(m_lock);
                captured = m_receiver ? m_receiver->Captured() : std::string();
            }
            // Only what this sign-in's receiver took counts: an address that merely looks right could
            // come from anywhere.
            if (captured.empty() || address != captured)
                return NBX_JUDGE_GO_ON;
            std::map<std::string, std::string> query;
            if (!QueryOf(captured, &query))
                return NBX_JUDGE_GO_ON;
            // An error outweighs a grant that stands beside it.
            if (query.count("error"))
                return NBX_JUDGE_FAILED;
            const char* grant = m_service == 2 ? "verifier" : "code";
            auto it = query.find(grant);
            // An empty grant does not count: "code=" goes on, "code=abc" completes for services 1,
            // 3 and 4, while service 2 looks for "verifier" and goes on in both cases.
            return it != query.end() && !it->second.empty() ? NBX_JUDGE_COMPLETE : NBX_JUDGE_GO_ON;
        },
        NBX_JUDGE_GO_ON);
}

HRESULT CNubivexSignin::Complete(const wchar_t* page, wchar_t* first, int firstCapacity, wchar_t* second,
                                 int secondCapacity, wchar_t* third, int thirdCapacity,
                                 IVtrNubivexSyncExitCtrl* exit)
{
    return CompleteGrant(page, first, firstCapacity, second, secondCapacity, third, thirdCapacity, exit);
}

// This form has a partner page in front, which is ignored; both forms end in the same exchange.
HRESULT CNubivexSignin::Complete(const wchar_t* /*partnerPage*/, const wchar_t* page, wchar_t* first,
                                 int firstCapacity, wchar_t* second, int secondCapacity, wchar_t* third,
                                 int thirdCapacity, IVtrNubivexSyncExitCtrl* exit)
{
    return CompleteGrant(page, first, firstCapacity, second, secondCapacity, third, thirdCapacity, exit);
}

// Trades the captured grant for a session and writes the access token, token secret and user id to
// the three buffers, in that order. Nothing is stored or copied until the reply has passed every
// test.
HRESULT CNubivexSignin::CompleteGrant(const wchar_t* page, wchar_t* first, int firstCapacity, wchar_t* second,
                                      int secondCapacity, wchar_t* third, int thirdCapacity,
                                      IVtrNubivexSyncExitCtrl* exit)
{
    return Guarded(
        [&]() -> HRESULT {
            // The second buffer is needed even where a service has no token secret; it then
            // receives an empty text.
            if (!first || !second || !third)
                return E_FAIL;
            std::string address = Utf8(page);
            std::string captured, key, secret, verifier, redirect, requestToken;
            {
                // One locked copy, so the captured address, redirect and verifier are those of the
                // same moment, even if another LoginUrl starts during the exchange.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_receiver) {
                    captured = m_receiver->Captured();
                    redirect = m_receiver->RedirectUri();
                }
                key = m_key;
                secret = m_secret;
                verifier = m_verifier;
                requestToken = m_requestToken;
            }
            if (captured.empty() || address != captured || key.empty())
                return E_FAIL;
            std::map<std::string, std::string> query;
            if (!QueryOf(captured, &query))
                return E_FAIL;
            // The user or the service declined, so nothing is sent and the caller can tell this
            // from a malformed page.
            if (query.count("error"))
                return NBX_E_AUTH;
            ProviderAddress provider;
            if (!ReadProviderAddress(m_service, &provider))
                return NBX_E_NETWORK;

            HttpRequest request;
            if (m_service == 2) {
                // The returned token must be the one RequestToken got, or the page belongs to
                // another sign-in. Indexing the map adds a missing name with an empty value, so
                // missing and empty are refused alike.
                if (query["request_token"] != requestToken || query["verifier"].empty())
                    return E_FAIL;
                request.url = provider.base + "/oauth/access_token";
                request.form = FormBody({{"client_id", key},
                                         {"client_secret", secret},
                                         {"request_token", requestToken},
                                         {"verifier", query["verifier"]}});
            } else {
                if (query["code"].empty())
                    return E_FAIL;
                request.url = provider.base + "/oauth/token";
                // The redirect address repeats the one sent to the browser, port included, as
                // OAuth requires the two to match. The verifier lets the service check the
                // challenge it was given earlier.
                request.form = FormBody({{"grant_type", "authorization_code"},
                                         {"code", query["code"]},
                                         {"redirect_uri", redirect},
                                         {"client_id", key},
                                         {"client_secret", secret},
                                         {"code_verifier", verifier}});
            }
            HttpReply reply;
            HRESULT hr = HttpCall(request, exit, &reply);
            if (hr == S_OK)
                hr = ReplyResult(reply);
            if (hr != S_OK)
                return hr;
            auto json = nlohmann::json::parse(reply.body, nullptr, false);
            std::string token = Field(json, "access_token");
            std::string userId = Field(json, "user_id");
            std::string tokenSecret = Field(json, "token_secret");
            std::string renewal = Field(json, "refresh_token");
            bool needsSecret = m_service == 2 || m_service == 3;
            // What a reply must hold depends on the service: 2 and 3 need a token secret, 1 and 4
            // must come without one, and 4 also needs a refresh token. A reply from service 1 with
            // a token_secret of "x" is therefore refused.
            if (!IsCredentialText(token) || !IsCredentialText(userId) ||
                (needsSecret ? !IsCredentialText(tokenSecret) : !tokenSecret.empty()) ||
                (m_service == 4 && !IsCredentialText(renewal)))
                return E_FAIL;
            std::wstring wideToken = NrUtf8ToWide(token), wideSecret = NrUtf8ToWide(tokenSecret),
                         wideId = NrUtf8ToWide(userId);
            // All three sizes are tested before the first copy, so a short third buffer does not
            // leave the caller with a token but no user id.
            if (!FitsBuffer(wideToken, first, firstCapacity) ||
                !FitsBuffer(wideSecret, second, secondCapacity) || !FitsBuffer(wideId, third, thirdCapacity))
                return E_FAIL;
            CopyToBuffer(wideToken, first);
            CopyToBuffer(wideSecret, second);
            CopyToBuffer(wideId, third);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_accessToken = token;
                m_tokenSecret = tokenSecret;
                m_userId = userId;
                if (m_service == 4)
                    m_renewal = renewal;
                // A grant is good once.
                m_state.clear();
                m_verifier.clear();
                m_requestToken.clear();
            }
            // Called after the lock is released, as it takes m_lock itself. The port is no longer
            // needed once the grant is used.
            ReplaceReceiver(nullptr);
            return S_OK;
        },
        E_FAIL);
}

// Adds a time stamp and a signature over method, path and stamp, keyed with the token secret. For
// GET, "/prefix/api/users/42" and the stamp 1000, the signed text is these three joined by line
// feeds. The header must carry the very stamp that was signed, so it is formed once.
void CNubivexSignin::Sign(HttpRequest* request, const std::string& method, const std::string& path,
                          const std::string& tokenSecret) const
{
    std::string stamp = std::to_string(static_cast<long long>(time(nullptr)));
    request->headers.push_back("X-Nbx-Timestamp: " + stamp);
    request->headers.push_back("X-Nbx-Signature: " +
                               HmacSha256Hex(tokenSecret, method + "\n" + path + "\n" + stamp));
}

HRESULT CNubivexSignin::Query(int kind, const wchar_t* userId, IVtrNubivexSyncExitCtrl* exit, IUnknown** out)
{
    return Guarded(
        [&]() -> HRESULT {
            if (!out)
                return E_FAIL;
            *out = nullptr;
            std::string id = Utf8(userId);
            if (kind != NBX_QUERY_USER_INFO || !IsCredentialText(id))
                return E_FAIL;
            std::string token, tokenSecret;
            {
                // Token and secret are copied under one lock, so a Complete or Restore running
                // meanwhile cannot pair the token of one session with the secret of another.
                std::lock_guard<std::mutex> guard(m_lock);
                token = m_accessToken;
                tokenSecret = m_tokenSecret;
            }
            if (token.empty())
                return E_FAIL;
            ProviderAddress provider;
            if (!ReadProviderAddress(m_service, &provider))
                return NBX_E_NETWORK;
            // The signature covers the path as the service sees it, so the base address's own path
            // comes first: with the base path "/prefix" and user 42 it is "/prefix/api/users/42".
            // This line and the address below must change together.
            std::string path = provider.path + "/api/users/" + UrlEncode(id);
            HttpRequest request;
            request.url = provider.base + "/api/users/" + UrlEncode(id);
            request.headers.push_back("Authorization: Bearer " + token);
            if (m_service == 2 || m_service == 3)
                Sign(&request, "GET", path, tokenSecret);
            HttpReply reply;
            HRESULT hr = HttpCall(request, exit, &reply);
            if (hr == S_OK)
                hr = ReplyResult(reply);
            if (hr != S_OK)
                return hr;
            auto json = nlohmann::json::parse(reply.body, nullptr, false);
            std::string answeredId = Field(json, "id");
            // The reply must name the very user asked for; an alias that the service resolves to
            // another id fails here. A missing name is tolerated and becomes an empty text.
            if (!json.is_object() || answeredId != id)
                return E_FAIL;
            auto* info = new (std::nothrow)
                CNubivexUserInfo(NrUtf8ToWide(answeredId), NrUtf8ToWide(Field(json, "name")));
            if (!info)
                return E_FAIL;
            *out = info;
            return S_OK;
        },
        E_FAIL);
}

// Hands out the refresh token for the program to save. It is there after a Complete on service 4
// or a successful Renew; before that the call fails.
HRESULT CNubivexSignin::Renewal(wchar_t* buffer, int* capacity)
{
    return Guarded(
        [&]() -> HRESULT {
            std::string renewal;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                renewal = m_renewal;
            }
            if (renewal.empty())
                return E_FAIL;
            return PutText(NrUtf8ToWide(renewal), buffer, capacity) ? S_OK : E_FAIL;
        },
        E_FAIL);
}

// Gets a new access token for a saved refresh token, for service 4 only. It needs the key from
// Init but no earlier session, and leaves the user id as it is.
HRESULT CNubivexSignin::Renew(const wchar_t* renewal, wchar_t* buffer, int* capacity,
                              IVtrNubivexSyncExitCtrl* exit)
{
    return Guarded(
        [&]() -> HRESULT {
            std::string text = Utf8(renewal);
            // A buffer without any room is refused before the refresh token is sent, as the new
            // access token could not be handed over.
            if (m_service != 4 || !IsCredentialText(text) || !buffer || !capacity || *capacity <= 0)
                return E_FAIL;
            std::string key, secret;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                key = m_key;
                secret = m_secret;
            }
            if (key.empty())
                return E_FAIL;
            ProviderAddress provider;
            if (!ReadProviderAddress(m_service, &provider))
                return NBX_E_NETWORK;
            HttpRequest request;
            request.url = provider.base + "/oauth/token";
            request.form = FormBody({{"grant_type", "refresh_token"},
                                     {"refresh_token", text},
                                     {"client_id", key},
                                     {"client_secret", secret}});
            HttpReply reply;
            HRESULT hr = HttpCall(request, exit, &reply);
            if (hr == S_OK)
                hr = ReplyResult(reply);
            if (hr != S_OK)
                return hr;
            auto json = nlohmann::json::parse(reply.body, nullptr, false);
            std::string token = Field(json, "access_token");
            std::string next = Field(json, "refresh_token");
            // A new refresh token is optional in the reply, but one that is present must be well
            // formed.
            if (!IsCredentialText(token) || (!next.empty() && !IsCredentialText(next)))
                return E_FAIL;
            if (!PutText(NrUtf8ToWide(token), buffer, capacity))
                return E_FAIL;
            // Locked from here to the end of the call, so the access token and its refresh token
            // change together, after the caller has received the text.
            std::lock_guard<std::mutex> guard(m_lock);
            m_accessToken = token;
            // Without a new refresh token the one just used stays valid for the next call: "r1"
            // remains "r1", while a reply with "r2" replaces it.
            m_renewal = next.empty() ? text : next;
            return S_OK;
        },
        E_FAIL);
}

} // namespace nubivex
