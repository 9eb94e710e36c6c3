// The tests' photo service. Its checks are written apart from the library's code on purpose:
// PKCE, signatures and redirects are verified here from their definitions.
#include "testing/share_provider.h"

#include <httplib.h>
#include <algorithm>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "testing/http_server_thread.h"

namespace nrtest {

namespace {

// Answers a small HTTP protocol of sign-in, albums and uploads, and keeps what it issued and
// received in memory. A sign-in goes from Authorize to Token, or for flavour 2 from RequestToken
// through Authorize to AccessToken; the token it ends with is what Authorized looks for in each
// API request. Service handlers pass Admit first, where the status and stall knobs act. Handlers
// and the test's own calls run on different threads and meet at m_lock, which is not recursive:
// Refuse and IssueAccessToken take it themselves and must be called without it.
std::string Base64Url(const unsigned char* data, size_t size)
{
    // Four characters for every three bytes begun, and one for the NUL that EVP_EncodeBlock adds:
    // a 32-byte digest needs 4 * 11 + 1 = 45.
    std::string standard(4 * ((size + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(standard.data()), data, static_cast<int>(size));
    standard.resize(static_cast<size_t>(n));
    // The URL form carries no padding: 32 bytes encode to 44 characters with one '=', so 43 stay,
    // the length Authorize expects of a challenge.
    while (!standard.empty() && standard.back() == '=')
        standard.pop_back();
    for (char& c : standard)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return standard;
}

// The challenge is made from the 32 raw digest bytes, not from their hex text.
std::string S256(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64Url(digest, sizeof digest);
}

std::string HmacHex(const std::string& key, const std::string& message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    // Each snprintf writes two digits and a NUL that the next one overwrites; the extra byte is
    // for the last NUL. A SHA-256 result gives 64 lower-case digits, and the comparison in
    // Authorized is exact, so the case matters.
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < length; ++i)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 2 * length);
}

// A missing parameter and an empty one look the same to the callers, which refuse both where a
// value is required.
std::string Param(const httplib::Request& request, const char* name)
{
    return request.has_param(name) ? request.get_param_value(name) : std::string();
}

void Json(httplib::Response& response, const nlohmann::json& json)
{
    response.set_content(json.dump(), "application/json");
}

// The one path a redirect address may have in each flavour; 2 and 3 share the last.
const char* ReceiverPath(int flavour)
{
    return flavour == 1   ? "/connect/login_success.html"
           : flavour == 4 ? "/oauth/login_success.html"
                          : "/signin/done";
}

} // namespace

// Routes, albums and the request limit are all set up before the server thread object is made,
// since requests can be handled from then on. The port is known only after that, and Base() is
// built from it.
CShareProvider::CShareProvider(int flavour, std::string key, std::string secret)
    : m_flavour(flavour), m_key(std::move(key)), m_secret(std::move(secret)),
      m_server(std::make_unique<httplib::Server>())
{
    m_server->Get("/oauth/authorize",
                  [this](const httplib::Request& q, httplib::Response& r) { Authorize(q, r); });
    m_server->Post("/oauth/token", [this](const httplib::Request& q, httplib::Response& r) { Token(q, r); });
    m_server->Post("/oauth/request_token",
                   [this](const httplib::Request& q, httplib::Response& r) { RequestToken(q, r); });
    m_server->Post("/oauth/access_token",
                   [this](const httplib::Request& q, httplib::Response& r) { AccessToken(q, r); });
    // The pattern has to match the whole path and its group stops at a slash, so
    // "/api/users/u-1001/albums" does not land here but at the next route.
    m_server->Get(R"(/api/users/([^/]+))",
                  [this](const httplib::Request& q, httplib::Response& r) { User(q, r); });
    m_server->Get(R"(/api/users/([^/]+)/albums)",
                  [this](const httplib::Request& q, httplib::Response& r) { ListAlbums(q, r); });
    m_server->Post("/api/albums",
                   [this](const httplib::Request& q, httplib::Response& r) { CreateAlbum(q, r); });
    m_server->Post(R"(/api/albums/([^/]+)/photos)",
                   [this](const httplib::Request& q, httplib::Response& r) { AddToAlbum(q, r); });
    // The body is read here, so a held upload stops mid-way as a slow service would.
    m_server->Post("/api/photos", [this](const httplib::Request& q, httplib::Response& r,
                                         const httplib::ContentReader& reader) {
        if (!q.is_multipart_form_data())
            return Refuse(r, 400, "invalid_request", "multipart");
        Parts parts;
        std::string current;
        size_t total = 0;
        bool complete = reader(
            [&](const httplib::MultipartFormData& part) {
                // The reader calls this at the start of each part and the other callback for its
                // bytes, so `current` says where the bytes belong. A second part of the same name
                // replaces the first.
                current = part.name;
                parts[current] = {part.filename, std::string()};
                return true;
            },
            [&](const char* data, size_t length) {
                // `total` counts the content of all parts together, and the test is true only for
                // the piece that crosses 65536 bytes: after 60000, a piece of 10000 crosses it and
                // later ones do not. An upload is therefore held at most once, and a smaller one
                // not at all.
                bool wasBelow = total < kHoldAfter;
                total += length;
                parts[current].second.append(data, length);
                if (wasBelow && total >= kHoldAfter) {
                    std::unique_lock<std::mutex> guard(m_lock);
                    if (m_hold) {
                        // The count goes up before the wait and wakes WaitHeld. The wait gives
                        // m_lock up, so other requests and HoldBodies(false) can go on while this
                        // body is held.
                        ++m_held;
                        m_changed.notify_all();
                        m_changed.wait(guard, [this] { return !m_hold || m_ending; });
                    }
                }
                return true;
            });
        // A body that broke off ends here: neither Attempts() nor Photos() shows it.
        if (complete)
            UploadPhoto(q, r, parts);
    });
    // Goes through SetAlbums so that the listing texts are made along with the albums.
    SetAlbums({{"al-1", "Night walks", "", 0, {}},
               {"al-2", "Profile Pictures", "", 1, {}},
               {"al-3", "", "", 0, {}},
               {"al-4", "Harbour", "lights", 2, {}}});
    // Runs before any route is chosen, so requests for unknown paths and for the authorization
    // page count too. With a limit of 2 the third request answers 429 and reaches no handler.
    m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (++m_requests > m_limit) {
            response.status = 429;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_thread = std::make_unique<CHttpServerThread>(*m_server);
    m_port = m_thread->Port();
}

CShareProvider::~CShareProvider()
{
    {
        // The flag is set under the lock, so a handler about to wait cannot miss it. Stalled
        // requests in Admit and held uploads both look at it, and they have to be let go before
        // the server thread is ended, or they would wait on with nobody left to release them.
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
        m_unstalled.notify_all();
        m_changed.notify_all();
    }
    m_thread.reset();
}

std::string CShareProvider::Base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void CShareProvider::SetDeny(bool deny)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_deny = deny;
}

void CShareProvider::SetStatus(int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = status;
}

void CShareProvider::SetStall(bool stall)
{
    // Waiters check m_stall again when woken, so the notification does no harm when the stall is
    // being switched on.
    std::lock_guard<std::mutex> guard(m_lock);
    m_stall = stall;
    m_unstalled.notify_all();
}

void CShareProvider::ExpireTokens()
{
    // Authorized finds no token any more and answers 401. Renewal texts and unused codes stay, so
    // a client can still get a new token with them.
    std::lock_guard<std::mutex> guard(m_lock);
    m_tokens.clear();
}

void CShareProvider::SetRequestLimit(int limit)
{
    // Compared with all requests since the start, not with those from now on: after 7 requests a
    // limit of 9 lets two more through, and a limit of 5 none.
    std::lock_guard<std::mutex> guard(m_lock);
    m_limit = limit;
}

void CShareProvider::RotateRenewals(bool rotate)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rotate = rotate;
}

std::string CShareProvider::LastRefusal() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_refusal;
}

std::string CShareProvider::LastPrompt() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_prompt;
}

// `error` goes to the client, while `why` is kept for the test to read through LastRefusal(). Code
// that already holds m_lock writes m_refusal and the answer itself, because locking again here
// would deadlock.
void CShareProvider::Refuse(httplib::Response& response, int status, const std::string& error,
                            const std::string& why)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_refusal = why;
    }
    response.status = status;
    Json(response, {{"error", error}});
}

bool CShareProvider::Admit(httplib::Response& response)
{
    // Counted before the wait, so a test can see through ServiceRequests() that a stalled request
    // has arrived.
    ++m_serviceRequests;
    std::unique_lock<std::mutex> guard(m_lock);
    m_unstalled.wait(guard, [this] { return !m_stall || m_ending; });
    // Read after the wait: a status set during a stall applies to the requests that were stalled.
    if (m_status != 0) {
        response.status = m_status;
        Json(response, {{"error", "knob"}});
        return false;
    }
    return true;
}

bool CShareProvider::ClientOk(const httplib::Request& request, httplib::Response& response)
{
    if (Param(request, "client_id") != m_key || Param(request, "client_secret") != m_secret) {
        Refuse(response, 401, "invalid_client", "client");
        return false;
    }
    return true;
}

bool CShareProvider::RedirectOk(const std::string& redirect) const
{
    const std::string prefix = "http://127.0.0.1:";
    if (redirect.rfind(prefix, 0) != 0)
        return false;
    size_t slash = redirect.find('/', prefix.size());
    return slash != std::string::npos && redirect.substr(slash) == ReceiverPath(m_flavour);
}

// One serial numbers tokens, codes, photos and albums, so no number comes twice within a provider.
// With serial 5 and port 40001 the token is "at-5-40001", and in flavours 2 and 3 its secret is
// "ts-5".
std::string CShareProvider::IssueAccessToken()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string token = "at-" + std::to_string(++m_serial) + "-" + std::to_string(m_port);
    m_tokens[token] = m_flavour == 2 || m_flavour == 3 ? "ts-" + std::to_string(m_serial) : std::string();
    return token;
}

// Does not pass Admit, so SetStatus and SetStall leave this page alone and ServiceRequests() does
// not count it. The lock is held throughout, which is why refusals are written out here.
void CShareProvider::Authorize(const httplib::Request& request, httplib::Response& response)
{
    std::string state = Param(request, "state");
    std::unique_lock<std::mutex> guard(m_lock);
    m_prompt = Param(request, "prompt");
    std::string redirect;
    std::string query;
    if (m_flavour == 2) {
        auto it = m_requestTokens.find(Param(request, "request_token"));
        // The state must be the one given when the request token was made.
        if (it == m_requestTokens.end() || it->second.state != state) {
            m_refusal = "request token";
            response.status = 400;
            return;
        }
        redirect = it->second.redirect;
        // Until this line the verifier is empty, by which AccessToken knows a request token the
        // user has not been through this page with.
        it->second.verifier = "vf-" + std::to_string(++m_serial);
        query = "request_token=" + it->first + "&verifier=" + it->second.verifier;
    } else {
        redirect = Param(request, "redirect_uri");
        if (Param(request, "response_type") != "code" || Param(request, "client_id") != m_key ||
            !RedirectOk(redirect) || Param(request, "code_challenge_method") != "S256" ||
            Param(request, "code_challenge").size() != 43 || state.empty()) {
            m_refusal = "authorize";
            response.status = 400;
            return;
        }
        std::string code = "cd-" + std::to_string(++m_serial);
        // The challenge and redirect are kept with the code, because Token has to compare both
        // with what the client sends later.
        m_codes[code] = Grant{Param(request, "code_challenge"), redirect};
        query = "code=" + code;
    }
    // Only the query changes: the state still goes back, so the client can match the refusal to
    // its sign-in.
    if (m_deny)
        query = "error=access_denied";
    response.status = 302;
    response.set_header("Location",
                        redirect + "?" + query + "&state=" + httplib::detail::encode_query_param(state));
}

// Exchanges a code, or in flavour 4 a renewal text, for an access token. Each lock is confined to
// a block of its own, since Refuse and IssueAccessToken lock for themselves between them.
void CShareProvider::Token(const httplib::Request& request, httplib::Response& response)
{
    if (!Admit(response) || !ClientOk(request, response))
        return;
    std::string grantType = Param(request, "grant_type");
    nlohmann::json answer;
    if (grantType == "authorization_code" && m_flavour != 2) {
        Grant grant;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_codes.find(Param(request, "code"));
            if (it == m_codes.end()) {
                m_refusal = "code";
                response.status = 400;
                Json(response, {{"error", "invalid_grant"}});
                return;
            }
            grant = it->second;
            m_codes.erase(it); // a code is good once, whatever follows
        }
        if (Param(request, "redirect_uri") != grant.redirect)
            return Refuse(response, 400, "invalid_grant", "redirect");
        // Hashing the verifier sent now must give the challenge sent with the authorization
        // request, which ties both requests to the same client.
        if (S256(Param(request, "code_verifier")) != grant.challenge)
            return Refuse(response, 400, "invalid_grant", "pkce");
        answer["access_token"] = IssueAccessToken();
        answer["user_id"] = kUserId;
        if (m_flavour == 3) {
            std::lock_guard<std::mutex> guard(m_lock);
            answer["token_secret"] = m_tokens[answer["access_token"].get<std::string>()];
        }
        // Only flavour 4 gets a renewal text, and the set keeps it valid until a rotating renewal
        // removes it.
        if (m_flavour == 4) {
            std::lock_guard<std::mutex> guard(m_lock);
            std::string renewal = "rn-" + std::to_string(++m_serial);
            m_renewals.insert(renewal);
            answer["refresh_token"] = renewal;
        }
    } else if (grantType == "refresh_token" && m_flavour == 4) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            std::string used = Param(request, "refresh_token");
            if (!m_renewals.count(used)) {
                m_refusal = "renewal";
                response.status = 400;
                Json(response, {{"error", "invalid_grant"}});
                return;
            }
            // A rotating service gives a new renewal text and takes the used one back; otherwise
            // the used one stays valid.
            if (m_rotate) {
                m_renewals.erase(used);
                std::string renewal = "rn-" + std::to_string(++m_serial);
                m_renewals.insert(renewal);
                answer["refresh_token"] = renewal;
            }
        }
        // Issued after the block above has released m_lock. Access tokens from before the renewal
        // stay live, and the answer names no user.
        answer["access_token"] = IssueAccessToken();
    } else {
        return Refuse(response, 400, "unsupported_grant_type", "grant type");
    }
    Json(response, answer);
}

void CShareProvider::RequestToken(const httplib::Request& request, httplib::Response& response)
{
    // Answered before Admit, so a call in the wrong flavour is not counted as a service request.
    if (m_flavour != 2) {
        response.status = 404;
        return;
    }
    if (!Admit(response) || !ClientOk(request, response))
        return;
    std::string redirect = Param(request, "redirect_uri"), state = Param(request, "state");
    if (!RedirectOk(redirect) || state.empty())
        return Refuse(response, 400, "invalid_request", "request token");
    std::string token;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        token = "rq-" + std::to_string(++m_serial);
        // The empty verifier marks the token as not yet authorized; Authorize fills it in.
        m_requestTokens[token] = RequestGrant{redirect, state, {}};
    }
    Json(response, {{"request_token", token}});
}

void CShareProvider::AccessToken(const httplib::Request& request, httplib::Response& response)
{
    if (m_flavour != 2) {
        response.status = 404;
        return;
    }
    if (!Admit(response) || !ClientOk(request, response))
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_requestTokens.find(Param(request, "request_token"));
        // Refused alike: an unknown or used token, one that Authorize has not seen, and a wrong
        // verifier. The empty check is needed because a request without a verifier would otherwise
        // equal the unset one.
        if (it == m_requestTokens.end() || it->second.verifier.empty() ||
            it->second.verifier != Param(request, "verifier")) {
            m_refusal = "verifier";
            response.status = 401;
            Json(response, {{"error", "invalid_grant"}});
            return;
        }
        // Good for one exchange. A refused attempt returns before this line and leaves the request
        // token in place.
        m_requestTokens.erase(it);
    }
    std::string token = IssueAccessToken();
    std::lock_guard<std::mutex> guard(m_lock);
    Json(response, {{"access_token", token}, {"token_secret", m_tokens[token]}, {"user_id", kUserId}});
}

// Looks the token up under the lock and copies its secret, so that the signature can be checked,
// and refused through Refuse, with the lock released. `method` is the first line of the signed
// text and has to be the one the route was registered for.
bool CShareProvider::Authorized(const httplib::Request& request, httplib::Response& response,
                                const std::string& method)
{
    std::string authorization = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    // Without a bearer header the token is empty, which is never found since every issued one
    // begins with "at-".
    std::string token =
        authorization.rfind(bearer, 0) == 0 ? authorization.substr(bearer.size()) : std::string();
    std::string tokenSecret;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_tokens.find(token);
        if (it == m_tokens.end()) {
            m_refusal = "token";
            response.status = 401;
            Json(response, {{"error", "invalid_token"}});
            return false;
        }
        tokenSecret = it->second;
    }
    if (m_flavour == 2 || m_flavour == 3) {
        std::string stamp = request.get_header_value("X-Nbx-Timestamp");
        // The query is not part of the signed text: a listing with a cursor is signed as "GET",
        // "/api/users/u-1001/albums" and the timestamp, joined by newlines.
        std::string path = request.target.substr(0, request.target.find('?'));
        if (stamp.empty() || request.get_header_value("X-Nbx-Signature") !=
                                 HmacHex(tokenSecret, method + "\n" + path + "\n" + stamp)) {
            Refuse(response, 401, "invalid_signature", "signature");
            return false;
        }
    }
    return true;
}

void CShareProvider::User(const httplib::Request& request, httplib::Response& response)
{
    if (!Admit(response) || !Authorized(request, response, "GET"))
        return;
    // The group the route's pattern caught; a valid token does not open any other user's name.
    if (request.matches[1] != kUserId) {
        response.status = 404;
        Json(response, {{"error", "not_found"}});
        return;
    }
    Json(response, {{"id", kUserId}, {"name", kUserName}});
}

void CShareProvider::ListAlbums(const httplib::Request& request, httplib::Response& response)
{
    if (!Admit(response) || !Authorized(request, response, "GET"))
        return;
    if (request.matches[1] != kUserId) {
        response.status = 404;
        Json(response, {{"error", "not_found"}});
        return;
    }
    std::string cursor = Param(request, "cursor");
    size_t from = 0, to = 0;
    std::string next;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted once the token and user are accepted, for each page, even if the cursor is then
        // refused.
        ++m_listings;
        if (!cursor.empty()) {
            if (cursor.rfind("p-", 0) != 0 || cursor.size() > 12 ||
                cursor.find_first_not_of("0123456789", 2) != std::string::npos) {
                m_refusal = "cursor";
                response.status = 400;
                Json(response, {{"error", "invalid_request"}});
                return;
            }
            // A cursor past the end is brought back to it, which gives an empty page that names no
            // next one.
            from = std::min<size_t>(std::stoul(cursor.substr(2)), m_albums.size());
        }
        // Five albums in pages of 2: the first page covers 0 and 1 and names "p-2", the next
        // covers 2 and 3 and names "p-4", the last covers 4 and names none. With the loop on, the
        // page at "p-2" names "p-2" again, so a client that follows it never gets to the end.
        to = m_albumPage ? std::min(m_albums.size(), from + m_albumPage) : m_albums.size();
        if (to < m_albums.size())
            next = "p-" + std::to_string(m_albumLoop ? m_albumPage : to);
    }
    // Written an album at a time, as a service streams a long listing: the service never holds
    // the whole answer.
    response.set_chunked_content_provider(
        "application/json", [this, at = from, from, to, next](size_t, httplib::DataSink& sink) mutable {
            // Called again and again after ListAlbums has returned, hence the captures by value
            // and the `at` that it moves on itself. Two albums go out as an opening with the
            // first, then a comma, the second and the closing. An empty page opens and closes in
            // one piece.
            std::string piece = at == from ? "{\"albums\":[" : "";
            if (at < to) {
                if (at > from)
                    piece += ",";
                // Held for one album's text and released before the write, so a slow reader of the
                // listing does not block other requests.
                std::lock_guard<std::mutex> guard(m_lock);
                piece += m_albumText[at++];
            }
            if (at >= to)
                piece += next.empty() ? "]}" : "],\"next\":\"" + next + "\"}";
            bool written = sink.write(piece.data(), piece.size());
            // done() ends the chunked answer; a failed write returns false instead, which makes
            // the server give the answer up.
            if (written && at >= to)
                sink.done();
            return written;
        });
}

void CShareProvider::CreateAlbum(const httplib::Request& request, httplib::Response& response)
{
    if (!Admit(response) || !Authorized(request, response, "POST"))
        return;
    std::string name = Param(request, "name"), first = Param(request, "first_photo");
    // Held to the end, so the photo that was checked and the new album belong to the same state.
    // AlbumText takes no lock and may be called under it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_createAlbumStatus != 0) {
        response.status = m_createAlbumStatus;
        Json(response, {{"error", "knob"}});
        return;
    }
    // In flavour 3 first_photo has to be the id of a recorded photo; in the others it has to be
    // empty, so sending one there is refused even if the photo exists.
    bool firstKnown = false;
    for (const Photo& photo : m_photos)
        firstKnown = firstKnown || photo.id == first;
    // Flavour 3 makes an album only around a photo it already has.
    if (name.empty() || (m_flavour == 3 ? !firstKnown : !first.empty())) {
        m_refusal = "album";
        response.status = 400;
        Json(response, {{"error", "invalid_request"}});
        return;
    }
    // Starts above 100 to stay clear of the albums the account begins with: serial 1 gives
    // "al-101".
    Album album{"al-" + std::to_string(100 + ++m_serial),
                name,
                Param(request, "description"),
                std::atoi(Param(request, "privacy").c_str()),
                {}};
    if (!first.empty())
        album.photos.push_back(first);
    // Both lists grow together: a listing counts its positions in m_albums and reads them from
    // m_albumText.
    m_albums.push_back(album);
    m_albumText.push_back(AlbumText(album));
    Json(response, {{"id", album.id}});
}

void CShareProvider::AddToAlbum(const httplib::Request& request, httplib::Response& response)
{
    if (!Admit(response) || !Authorized(request, response, "POST"))
        return;
    std::string photoId = Param(request, "photo");
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_addToAlbumStatus != 0) {
        response.status = m_addToAlbumStatus;
        Json(response, {{"error", "knob"}});
        return;
    }
    // Photo and album must both exist, otherwise the answer is 404. Adding the same photo twice
    // lists it twice.
    bool known = false;
    for (const Photo& photo : m_photos)
        known = known || photo.id == photoId;
    for (Album& album : m_albums) {
        if (album.id == request.matches[1] && known) {
            // The album's listing text needs no update, as it does not hold the photos.
            album.photos.push_back(photoId);
            Json(response, nlohmann::json::object());
            return;
        }
    }
    m_refusal = "add";
    response.status = 404;
    Json(response, {{"error", "not_found"}});
}

// Runs only after the whole body was read, so a stall, a status knob or a bad token shows itself
// to the client after it has sent everything. Uploads turned away by those or for lack of a named
// file are not among the attempts.
void CShareProvider::UploadPhoto(const httplib::Request& request, httplib::Response& response, Parts& parts)
{
    if (!Admit(response) || !Authorized(request, response, "POST"))
        return;
    if (!parts.count("file") || parts["file"].first.empty())
        return Refuse(response, 400, "invalid_request", "multipart");
    std::lock_guard<std::mutex> guard(m_lock);
    // Noted before the file's status is looked up, so an upload refused by SetFileStatus counts as
    // an attempt but leaves no photo.
    m_attempts.push_back(parts["file"].first);
    auto status = m_fileStatus.find(parts["file"].first);
    if (status != m_fileStatus.end() && status->second != 0) {
        response.status = status->second;
        Json(response, {{"error", "knob"}});
        return;
    }
    Photo photo;
    photo.id = "ph-" + std::to_string(++m_serial);
    photo.fileName = parts["file"].first;
    photo.bytes = parts["file"].second;
    // Every field gets an entry, empty when the part was not sent, so a test can look each one up.
    for (const char* field : {"title", "description", "tags", "privacy", "album", "message"})
        photo.fields[field] = parts.count(field) ? parts[field].second : std::string();
    m_photos.push_back(photo);
    nlohmann::json answer{{"id", photo.id}};
    // Only this flavour answers with the photo's address.
    if (m_flavour == 1)
        answer["link"] = Base() + "/photos/" + photo.id;
    Json(response, answer);
}

std::vector<CShareProvider::Photo> CShareProvider::Photos() const
{
    // The caller gets a copy made under the lock, which later uploads do not change.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_photos;
}

std::vector<CShareProvider::Album> CShareProvider::Albums() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_albums;
}

std::string CShareProvider::AlbumText(const Album& album)
{
    return nlohmann::json{{"id", album.id},
                          {"name", album.name},
                          {"description", album.description},
                          {"privacy", album.privacy}}
        .dump();
}

void CShareProvider::SetAlbums(std::vector<Album> albums)
{
    // Written once here, not at every listing.
    std::vector<std::string> texts;
    // Made before the lock is taken, so handlers are not kept waiting by it.
    for (const Album& album : albums)
        texts.push_back(AlbumText(album));
    std::lock_guard<std::mutex> guard(m_lock);
    m_albums = std::move(albums);
    m_albumText = std::move(texts);
}

void CShareProvider::SetAlbumTexts(std::vector<std::string> texts)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only their number matters: paging counts m_albums, so there must be one for each text. The
    // texts go into listings unparsed.
    m_albums.assign(texts.size(), Album{});
    m_albumText = std::move(texts);
}

void CShareProvider::SetAlbumPages(size_t size, bool loop)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The loop shows only with a page size, since with 0 a single answer holds everything and
    // names no next page.
    m_albumPage = size;
    m_albumLoop = loop;
}

int CShareProvider::Listings() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_listings;
}

void CShareProvider::HoldBodies(bool hold)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hold = hold;
    // Wakes the held uploads, which go on only if m_hold is now false. WaitHeld shares the
    // condition and checks its own count again.
    m_changed.notify_all();
}

bool CShareProvider::WaitHeld(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // m_held never goes down, so the count is over the provider's whole life: after one upload was
    // held and released, waiting for two more takes WaitHeld(3).
    return m_changed.wait_for(guard, timeout, [&] { return m_held >= count; });
}

void CShareProvider::SetFileStatus(const std::string& fileName, int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A status of 0 stays in the map, and UploadPhoto treats it like no entry.
    m_fileStatus[fileName] = status;
}

std::vector<std::string> CShareProvider::Attempts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_attempts;
}

void CShareProvider::SetCreateAlbumStatus(int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Looked at after the token check and before the request's own parameters, so an unauthorized
    // request still answers 401.
    m_createAlbumStatus = status;
}

void CShareProvider::SetAddToAlbumStatus(int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Uploads are not touched by this, so a test can have a photo recorded that then fails to join
    // its album.
    m_addToAlbumStatus = status;
}

} // namespace nrtest
