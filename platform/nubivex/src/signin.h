// The sign-in object of one service: the sign-in in the user's browser with a loopback
// receiver, the exchange of the captured grant for the session's credentials, a stored session
// restored, the user information, and for service 4 the session's renewal.
//
// Flavours by service: 1 authorization code; 2 request token and verifier; 3 authorization
// code with a token secret; 4 authorization code with a renewal text. Code flows carry PKCE
// (S256) and a `state`, both from getrandom.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nubivex/nubivex.h"

namespace nubivex {

class CLoopbackReceiver;
class CNubivexMediaItem;
struct HttpRequest;

class CNubivexSignin final : public IVtrNubivexSignin,
                             public IVtrNubivex,
                             public IVtrTwitterLogin,
                             public IVtrMixiLogin,
                             public IVtrFacebookDrive,
                             public IVtrFlickrDrive,
                             public IVtrMixiDrive {
public:
    // The receiver gives up waiting after this long.
    static constexpr std::chrono::minutes kReceiverLifetime{10};
    // A listing's answers together, and its pages, are at most this many: 5,000 albums with
    // names of 255 and descriptions of 1,000 characters outside ASCII (about 19 MB) fit. Its
    // albums are at most NBX_ALBUM_LIMIT: small albums fill 32 MB by the million.
    static constexpr size_t kListingLimit = 32 * 1024 * 1024;
    static constexpr int kListingPages = 10000;

    explicit CNubivexSignin(int service);

    // IUnknown (shared by every part)
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;

    // IVtrNubivexSignin
    HRESULT Init(const wchar_t* key, const wchar_t* secret) override;
    HRESULT Restore(const wchar_t* userId, const wchar_t* credential1, const wchar_t* credential2) override;
    HRESULT SetPageCallback(IVtrNubivexPageCB* callback) override;
    HRESULT LoginUrl(wchar_t* buffer, int* capacity, IVtrNubivexSyncExitCtrl* exit) override;
    // Also IVtrTwitterLogin's slot 4.
    HRESULT Complete(const wchar_t* page, wchar_t* first, int firstCapacity, wchar_t* second,
                     int secondCapacity, wchar_t* third, int thirdCapacity,
                     IVtrNubivexSyncExitCtrl* exit) override;
    int Judge(const wchar_t* page, const wchar_t* expectedPage) override;

    // IVtrNubivex
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Query(int kind, const wchar_t* userId, IVtrNubivexSyncExitCtrl* exit, IUnknown** out) override;
    int Upload(IVtrNubivexMediaObject* picture, IVtrNubivexUploadCB* callback) override;
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Cancel(int id) override;

    // IVtrFacebookDrive (List also IVtrFlickrDrive's slot 4; Create also IVtrMixiDrive's slot 4)
    int List(const wchar_t* userId, IVtrNubivexGetMediaCB* callback) override;
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Create(IVtrNubivexAlbumObject* album, IVtrNubivexSyncExitCtrl* exit, wchar_t* id) override;

    // IVtrFlickrDrive
    HRESULT Create(IVtrNubivexAlbumObject* album, const wchar_t* firstPhotoId, IVtrNubivexSyncExitCtrl* exit,
                   wchar_t* id) override;
    HRESULT Add(const wchar_t* photoId, const wchar_t* albumId, IVtrNubivexSyncExitCtrl* exit) override;

    // IVtrMixiDrive
    int List(IVtrNubivexGetMediaCB* callback) override;

    // IVtrTwitterLogin
    HRESULT LoginUrl(const wchar_t* callbackPage, wchar_t* buffer, int* capacity,
                     IVtrNubivexSyncExitCtrl* exit) override;

    // IVtrMixiLogin
    HRESULT Complete(const wchar_t* partnerPage, const wchar_t* page, wchar_t* first, int firstCapacity,
                     wchar_t* second, int secondCapacity, wchar_t* third, int thirdCapacity,
                     IVtrNubivexSyncExitCtrl* exit) override;
    HRESULT Renewal(wchar_t* buffer, int* capacity) override;
    HRESULT Renew(const wchar_t* renewal, wchar_t* buffer, int* capacity,
                  IVtrNubivexSyncExitCtrl* exit) override;

private:
    // One running upload or listing: its own thread, ended early by `cancel`.
    struct Request {
        std::atomic<bool> cancel{false};
        std::atomic<bool> ended{false};
        std::thread thread;
    };
    // The session a request carries with it.
    struct Session {
        int service = 0;
        std::string base; // empty: the service is not configured
        std::string basePath;
        std::string userId;
        std::string token;
        std::string tokenSecret;
    };

    ~CNubivexSignin();
    // The session as it stands; false when nobody is signed in.
    bool TakeSession(Session* session) const;
    // Runs `work` and then `finish` on a new thread; `finish` is told whether `work` threw (the
    // request then failed). Its id, or -1.
    int StartRequest(std::function<void(const std::atomic<bool>& cancel)> work,
                     std::function<void(bool failed)> finish);
    int StartListing(std::string userId, IVtrNubivexGetMediaCB* callback);
    // Every page of a listing, within the listing's bounds.
    static HRESULT ReadAlbums(const Session& session, const std::string& userId,
                              const std::atomic<bool>& cancel, std::vector<CNubivexMediaItem*>* items);
    HRESULT CreateAlbum(IVtrNubivexAlbumObject* album, const std::wstring& firstPhotoId,
                        IVtrNubivexSyncExitCtrl* exit, wchar_t* id);
    // A signed, authorised request of the session (services 2 and 3 sign).
    static void Authorise(const Session& session, HttpRequest* request, const std::string& method,
                          const std::string& path);
    const char* ReceiverPath() const;
    // Swaps in a new receiver (or none) and closes the old one outside the lock: its notice
    // may call back into this object.
    void ReplaceReceiver(std::shared_ptr<CLoopbackReceiver> receiver);
    HRESULT CompleteGrant(const wchar_t* page, wchar_t* first, int firstCapacity, wchar_t* second,
                          int secondCapacity, wchar_t* third, int thirdCapacity,
                          IVtrNubivexSyncExitCtrl* exit);
    // The request-token step of service 2.
    HRESULT RequestToken(const std::string& redirect, const std::string& state, IVtrNubivexSyncExitCtrl* exit,
                         std::string* token);
    // Signs a request of services 2 and 3 with the token secret.
    void Sign(HttpRequest* request, const std::string& method, const std::string& path,
              const std::string& tokenSecret) const;

    const int m_service;
    std::atomic<ULONG> m_ref{1};
    mutable std::mutex m_lock;
    // Everything below is guarded by m_lock.
    std::string m_key;
    std::string m_secret;
    std::string m_state;
    std::string m_verifier;     // PKCE
    std::string m_requestToken; // service 2
    std::shared_ptr<CLoopbackReceiver> m_receiver;
    IVtrNubivexPageCB* m_callback = nullptr;
    std::string m_userId;
    std::string m_accessToken;
    std::string m_tokenSecret;
    std::string m_renewal; // service 4

    std::mutex m_requestsLock;
    // Guarded by m_requestsLock: running and ended requests not yet joined.
    std::map<int, std::shared_ptr<Request>> m_requests;
    int m_lastRequestId = 0;
};

} // namespace nubivex
