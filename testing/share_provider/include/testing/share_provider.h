// A photo service for the web-sharing tests, on 127.0.0.1 at an ephemeral port: it speaks the
// web-sharing library's protocol (platform/nubivex/README.md) in one of its four flavours and
// checks what a real service would: the application's key and secret, the PKCE verifier, the
// state, the redirect address, the tokens and the request signatures. It keeps albums (among
// them "Profile Pictures" and one with an empty name, as real services answer) and records an
// uploaded photo, its fields and bytes, only once the whole body arrived. Knobs make it refuse,
// fail, stall, hold upload bodies, refuse files or album steps, expire what it issued, rotate
// renewal texts, or list many albums, in pages.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace nrtest {

class CHttpServerThread;

class CShareProvider {
public:
    // flavour: 1 code, 2 request token and verifier, 3 code with a token secret, 4 code with a
    // renewal text.
    CShareProvider(int flavour, std::string key, std::string secret);
    ~CShareProvider();
    CShareProvider(const CShareProvider&) = delete;
    CShareProvider& operator=(const CShareProvider&) = delete;

    // "http://127.0.0.1:<port>"
    std::string Base() const;
    int Port() const { return m_port; }

    // The one user every sign-in ends as.
    static constexpr const char* kUserId = "u-1001";
    // Not ASCII, to see the name arrive whole.
    static constexpr const char* kUserName = "Zo\xc3\xab Night";

    // The authorization page refuses: the browser goes back with error=access_denied.
    void SetDeny(bool deny);
    // Every token and API request answers `status` (0: normal answers).
    void SetStatus(int status);
    // Token and API requests wait until SetStall(false) or the provider's end.
    void SetStall(bool stall);
    // Every access token issued so far answers 401 from now on.
    void ExpireTokens();
    // Requests beyond `limit` answer 429.
    void SetRequestLimit(int limit);
    // Flavour 4: each renewal answers a new renewal text and retires the one it was given.
    void RotateRenewals(bool rotate);

    // Uploads: the photos recorded (only whole bodies are), their fields and bytes.
    struct Photo {
        std::string id;
        std::string fileName;
        std::map<std::string, std::string> fields; // title, description, tags, privacy, album, message
        std::string bytes;
    };
    struct Album {
        std::string id;
        std::string name;
        std::string description;
        int privacy = 0;
        std::vector<std::string> photos;
    };
    std::vector<Photo> Photos() const;
    std::vector<Album> Albums() const;
    // The account's albums from now on, in place of the ones it started with.
    void SetAlbums(std::vector<Album> albums);
    // Listings answer these album objects as they are written, as a careless or hostile service
    // might (the account's albums become as many empty ones).
    void SetAlbumTexts(std::vector<std::string> texts);
    // Listings answer `size` albums a page, each page but the last naming the next with "next"
    // (0: every album in one answer). `loop`: every page names the first page's cursor again.
    void SetAlbumPages(size_t size, bool loop = false);
    // Listings answered so far (pages included).
    int Listings() const;
    // Upload bodies stop being read after their first 64 KB until HoldBodies(false).
    void HoldBodies(bool hold);
    // Waits until `count` upload bodies have been held in all; false after `timeout`.
    bool WaitHeld(int count, std::chrono::milliseconds timeout);
    // Uploads of the file named `fileName` answer `status` (0: normal).
    void SetFileStatus(const std::string& fileName, int status);
    // The file names of every upload whose body arrived whole, in order, recorded or refused.
    std::vector<std::string> Attempts() const;
    // Album creation and adding a photo to an album answer `status` (0: normal).
    void SetCreateAlbumStatus(int status);
    void SetAddToAlbumStatus(int status);

    int Requests() const { return m_requests.load(); }
    // Requests that reached a token, request-token or API endpoint.
    int ServiceRequests() const { return m_serviceRequests.load(); }
    // Why the last refused request was refused ("" when none was).
    std::string LastRefusal() const;
    // The prompt the last authorization request asked for.
    std::string LastPrompt() const;

private:
    void Authorize(const httplib::Request& request, httplib::Response& response);
    void Token(const httplib::Request& request, httplib::Response& response);
    void RequestToken(const httplib::Request& request, httplib::Response& response);
    void AccessToken(const httplib::Request& request, httplib::Response& response);
    void User(const httplib::Request& request, httplib::Response& response);
    void ListAlbums(const httplib::Request& request, httplib::Response& response);
    void CreateAlbum(const httplib::Request& request, httplib::Response& response);
    void AddToAlbum(const httplib::Request& request, httplib::Response& response);
    // Name -> (file name, content) of a multipart body.
    using Parts = std::map<std::string, std::pair<std::string, std::string>>;
    void UploadPhoto(const httplib::Request& request, httplib::Response& response, Parts& parts);
    // The bearer token (and for flavours 2 and 3 the signature) of an API request; false when
    // the request was refused.
    bool Authorized(const httplib::Request& request, httplib::Response& response, const std::string& method);
    // Knobs common to the service endpoints; false when the request was answered by them.
    bool Admit(httplib::Response& response);
    bool ClientOk(const httplib::Request& request, httplib::Response& response);
    void Refuse(httplib::Response& response, int status, const std::string& error, const std::string& why);
    std::string IssueAccessToken();
    static std::string AlbumText(const Album& album);
    bool RedirectOk(const std::string& redirect) const;

    struct Grant {
        std::string challenge;
        std::string redirect;
    };
    struct RequestGrant {
        std::string redirect;
        std::string state;
        std::string verifier;
    };

    const int m_flavour;
    const std::string m_key;
    const std::string m_secret;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<CHttpServerThread> m_thread;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_serviceRequests{0};
    mutable std::mutex m_lock;
    std::condition_variable m_unstalled;
    std::condition_variable m_changed; // holds and their release
    static constexpr size_t kHoldAfter = 64 * 1024;
    // Guarded by m_lock:
    bool m_deny = false;
    int m_status = 0;
    bool m_stall = false;
    bool m_ending = false;
    int m_limit = 1000;
    int m_serial = 0;
    std::string m_refusal;
    std::string m_prompt;
    std::map<std::string, Grant> m_codes;                // unused authorization codes
    std::map<std::string, RequestGrant> m_requestTokens; // service 2
    std::map<std::string, std::string> m_tokens;         // live access token -> token secret
    std::set<std::string> m_renewals;                    // service 4
    bool m_rotate = false;
    std::vector<Photo> m_photos;
    std::vector<Album> m_albums;
    std::vector<std::string> m_albumText; // each album as a listing writes it
    size_t m_albumPage = 0;
    bool m_albumLoop = false;
    int m_listings = 0;
    bool m_hold = false;
    int m_held = 0; // bodies held so far
    std::map<std::string, int> m_fileStatus;
    std::vector<std::string> m_attempts;
    int m_createAlbumStatus = 0;
    int m_addToAlbumStatus = 0;
};

} // namespace nrtest
