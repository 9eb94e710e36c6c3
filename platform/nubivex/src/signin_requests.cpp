// The sign-in object's requests: album listings and uploads on a thread each, album creation
// and Add as blocking calls. Callbacks never run under a lock of the library.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "http_call.h"
#include "media_objects.h"
#include "provider_address.h"
#include "signin.h"
#include "url_codec.h"
#include "win/file_read.h"
#include "win/text_convert.h"

namespace nubivex {

namespace {

// Returns an empty string for a missing field, a field that is not a string, and a value that is
// no object. The callers parse with exceptions off, so a malformed body arrives here as a
// discarded value and takes the same way out.
std::string JsonField(const nlohmann::json& json, const char* name)
{
    if (!json.is_object())
        return {};
    auto it = json.find(name);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Asks the object for another of its interfaces. A non-null result carries the reference
// QueryInterface added, so the caller must release it; null means no object or no such interface.
template <class T> T* Part(IUnknown* object, const IID& iid)
{
    void* out = nullptr;
    return object && object->QueryInterface(iid, &out) == S_OK ? static_cast<T*>(out) : nullptr;
}

struct FileCloser {
    void operator()(FILE* file) const
    {
        // A shared_ptr built from a null pointer and a deleter still calls the deleter, so a
        // failed fdopen gets here with null, which fclose does not accept.
        if (file)
            fclose(file);
    }
};

// For the requests that run on their own thread: they are stopped through `request.cancel`, so no
// exit control is passed. A failed call is returned as it is; the reply is judged only once the
// call itself succeeded.
HRESULT Answer(const HttpRequest& request, HttpReply* reply)
{
    HRESULT hr = HttpCall(request, nullptr, reply);
    return hr == S_OK ? ReplyResult(*reply) : hr;
}

// One page of a listing, `{"albums": [{"id", "name", "privacy"}, ...], "next"}`, read as it is
// parsed: only what the items keep is held, however much else (descriptions, covers) an album
// carries.
class CAlbumPageReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit CAlbumPageReader(std::vector<CNubivexMediaItem*>* items) : m_items(items) {}
    bool HadAlbums() const { return m_hadAlbums; }
    const std::string& Next() const { return m_next; }

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t value) override { return Number(value); }
    bool number_unsigned(number_unsigned_t value) override { return Number(value); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool string(string_t& value) override
    {
        // The depth tells same-named fields apart: "next" counts only directly in the outer
        // object, "id" and "name" only directly in an album. An "id" inside an album's cover
        // object sits at depth 4 and is dropped.
        if (m_depth == 1 && m_key == "next")
            m_next = std::move(value);
        else if (InAlbum() && m_key == "id")
            m_id = std::move(value);
        else if (InAlbum() && m_key == "name")
            m_name = std::move(value);
        return Value();
    }
    bool start_object(std::size_t) override
    {
        // An object opening at depth 2 of the open list is a new album. The fields are reset so
        // that an album without a name or privacy does not inherit those of the one before.
        if (m_depth == 2 && m_albumsOpen) {
            m_id.clear();
            m_name.clear();
            m_privacy = 0;
        }
        return Open(true);
    }
    bool end_object() override
    {
        --m_depth;
        // Forgets the key of the object just closed. After a nested object, the album's next key
        // sets it anew.
        m_key.clear();
        // The depth is already lowered here: an album's own end brings it from 3 to 2, while the
        // end of an object nested in an album leaves 3 and adds nothing.
        if (m_depth == 2 && m_albumsOpen) {
            // Every object of the list is an album, however little it holds: past the bound the
            // listing fails before it keeps more.
            if (m_items->size() >= NBX_ALBUM_LIMIT)
                return false;
            auto* item = new (std::nothrow)
                CNubivexMediaItem(NrUtf8ToWide(m_id), L"", NrUtf8ToWide(m_name), m_privacy, true);
            if (!item)
                return false;
            try {
                m_items->push_back(item);
            } catch (...) {
                // The vector did not take the item, so nobody else would release it. The exception
                // goes on through the parser to StartRequest, which marks the request as failed.
                item->Release();
                throw;
            }
        }
        return true;
    }
    bool start_array(std::size_t) override
    {
        // Trace for {"albums": [{"id": "7"}]}: the outer object gives depth 1, this array 2, the
        // album 3, where "id" is read. The album's end returns to 2 and adds the item, the array's
        // end returns to 1 and closes the list.
        if (m_depth == 1 && m_key == "albums") {
            m_albumsOpen = true;
            m_hadAlbums = true;
        }
        return Open(false);
    }
    bool end_array() override
    {
        // Only an array directly in the outer object returns to depth 1. Arrays inside an album
        // end at depth 3 or deeper and leave the list open.
        if (--m_depth == 1)
            m_albumsOpen = false;
        return true;
    }
    bool key(string_t& value) override
    {
        // Keys from deeper levels are not kept, so m_key still names the album field that holds
        // the nested value.
        if (m_depth == 1 || InAlbum())
            m_key = std::move(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Returning false makes sax_parse report failure instead of throwing, which ReadAlbums
        // turns into E_FAIL.
        return false;
    }

private:
    bool InAlbum() const { return m_depth == 3 && m_albumsOpen; }
    // The answer is one object; anything else is no listing.
    bool Open(bool object)
    {
        if (m_depth == 0 && !object)
            return false;
        ++m_depth;
        return true;
    }
    // At depth 0 a plain value would be the whole answer, such as a bare `null` or `5`; false
    // stops the parse there.
    bool Value() { return m_depth > 0; }
    // A privacy no int holds, of either sign, is read as none given (0), like one of another type.
    template <class Integer> bool Number(Integer value)
    {
        // The range check comes before the cast because a plain cast could yield a valid-looking
        // number: 4294967297 would become 1 in a 32-bit int.
        if (InAlbum() && m_key == "privacy")
            m_privacy = std::in_range<int>(value) ? static_cast<int>(value) : 0;
        return Value();
    }

    // Owned by the caller and shared by the readers of all pages, so the NBX_ALBUM_LIMIT check
    // counts the whole listing and not one page. Each pointer in it stands for one reference.
    std::vector<CNubivexMediaItem*>* m_items;
    int m_depth = 0;
    bool m_albumsOpen = false;
    bool m_hadAlbums = false;
    std::string m_key;
    std::string m_next;
    std::string m_id, m_name;
    int m_privacy = 0;
};

} // namespace

bool CNubivexSignin::TakeSession(Session* session) const
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An access token is what counts as being signed in. The user, token and secret are copied
        // under one lock, so they belong together, and a running request keeps its copy whatever
        // happens to the members later.
        if (m_accessToken.empty())
            return false;
        session->userId = m_userId;
        session->token = m_accessToken;
        session->tokenSecret = m_tokenSecret;
    }
    session->service = m_service;
    ProviderAddress provider;
    // Without a readable address `base` stays empty and the result is still true: being signed in
    // and being configured are separate answers. The callers test `base` themselves and report
    // NBX_E_NETWORK.
    if (ReadProviderAddress(m_service, &provider)) {
        session->base = provider.base;
        session->basePath = provider.path;
    }
    return true;
}

void CNubivexSignin::Authorise(const Session& session, HttpRequest* request, const std::string& method,
                               const std::string& path)
{
    request->headers.push_back("Authorization: Bearer " + session.token);
    if (session.service == 2 || session.service == 3) {
        // The same text goes into the header and the signed string; reading the clock twice could
        // give two different seconds. For a POST with the path /api/albums at 1700000000 the
        // signed text is "POST", "/api/albums" and "1700000000", joined by newlines.
        std::string stamp = std::to_string(static_cast<long long>(time(nullptr)));
        request->headers.push_back("X-Nbx-Timestamp: " + stamp);
        request->headers.push_back("X-Nbx-Signature: " +
                                   HmacSha256Hex(session.tokenSecret, method + "\n" + path + "\n" + stamp));
    }
}

int CNubivexSignin::StartRequest(std::function<void(const std::atomic<bool>& cancel)> work,
                                 std::function<void(bool failed)> finish)
{
    try {
        auto request = std::make_shared<Request>();
        std::vector<std::shared_ptr<Request>> ended;
        // Held until the new request is in the map, so a Cancel for its id cannot look it up too
        // early, even though the thread may already be running.
        std::lock_guard<std::mutex> guard(m_requestsLock);
        // Ended requests are joined here, so threads do not pile up.
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            // `ended` is set as the thread's last statement, so this join waits only for the
            // thread to wind down. A thread must not join itself, hence the comparison of ids.
            if (it->second->ended && it->second->thread.get_id() != std::this_thread::get_id()) {
                it->second->thread.join();
                it = m_requests.erase(it);
            } else {
                ++it;
            }
        }
        // Ids run from 1 to 0x7FFFFFFF and then begin again at 1, so they never meet the -1 that
        // reports failure.
        int id = m_lastRequestId == 0x7FFFFFFF ? 1 : m_lastRequestId + 1;
        m_lastRequestId = id;
        request->thread = std::thread([request, work = std::move(work), finish = std::move(finish)] {
            // Out of memory while reading an answer fails the request, not the program.
            bool failed = false;
            try {
                work(request->cancel);
            } catch (...) {
                failed = true;
            }
            // An exception leaving a thread's function would end the program. Catching it here
            // also makes sure `ended` is set, without which the thread would not be joined by a
            // later StartRequest.
            try {
                finish(failed);
            } catch (...) {
            }
            request->ended = true;
        });
        m_requests[id] = request;
        return id;
    } catch (...) {
        return -1;
    }
}

// Only raises the flag and returns without waiting; `finish` still runs, so the callback is still
// told the end. An unknown or ended id also gives S_OK, since a request may end just before its
// Cancel arrives.
HRESULT CNubivexSignin::Cancel(int id)
{
    std::lock_guard<std::mutex> guard(m_requestsLock);
    auto it = m_requests.find(id);
    if (it != m_requests.end() && !it->second->ended)
        it->second->cancel = true;
    return S_OK;
}

int CNubivexSignin::List(const wchar_t* userId, IVtrNubivexGetMediaCB* callback)
{
    std::string id = userId ? NrWideToUtf8(userId) : std::string();
    if (!IsCredentialText(id))
        return -1;
    return StartListing(id, callback);
}

int CNubivexSignin::List(IVtrNubivexGetMediaCB* callback)
{
    std::string id;
    {
        // The lock covers only the copy. StartListing takes m_lock again through TakeSession, and
        // a std::mutex must not be locked twice by the same thread.
        std::lock_guard<std::mutex> guard(m_lock);
        id = m_userId;
    }
    return StartListing(id, callback);
}

// Appends albums page by page. On any failure the items read so far stay in `items`, and releasing
// them is left to the caller.
HRESULT CNubivexSignin::ReadAlbums(const Session& session, const std::string& userId,
                                   const std::atomic<bool>& cancel, std::vector<CNubivexMediaItem*>* items)
{
    if (session.base.empty())
        return NBX_E_NETWORK;
    const std::string path = "/api/users/" + UrlEncode(userId) + "/albums";
    size_t budget = kListingLimit;
    std::set<std::string> cursors;
    std::string cursor;
    for (int page = 0; page < kListingPages; ++page) {
        HttpRequest request;
        request.url = session.base + path + (cursor.empty() ? std::string() : "?cursor=" + UrlEncode(cursor));
        request.cancel = &cancel;
        // Each page may use only what the earlier ones left of kListingLimit: after a first page
        // of 3,000,000 bytes, 30,554,432 remain. The subtraction below relies on HttpCall keeping
        // the body within this limit, as a size_t would wrap round.
        request.replyLimit = budget;
        Authorise(session, &request, "GET", session.basePath + path);
        HttpReply reply;
        HRESULT hr = Answer(request, &reply);
        if (hr != S_OK)
            return hr;
        budget -= reply.body.size();
        CAlbumPageReader reader(items);
        // An answer without an "albums" array is a failure, while an empty array is a valid page
        // without albums.
        if (!nlohmann::json::sax_parse(reply.body, &reader) || !reader.HadAlbums())
            return E_FAIL;
        // A "next" that is missing, null or not a string leaves this empty and so ends the
        // listing.
        if (reader.Next().empty())
            return S_OK;
        // A cursor met before would go round for ever.
        if (!IsCredentialText(reader.Next()) || !cursors.insert(reader.Next()).second)
            return E_FAIL;
        cursor = reader.Next();
    }
    // Reached when kListingPages pages were read and the last still named another: an incomplete
    // listing is not passed off as a whole one.
    return E_FAIL;
}

int CNubivexSignin::StartListing(std::string userId, IVtrNubivexGetMediaCB* callback)
{
    Session session;
    // TakeSession runs last and on the caller's thread, so the listing uses the session as it was
    // when asked for. On -1 the callback hears nothing.
    if (!callback || m_service == 2 || !IsCredentialText(userId) || !TakeSession(&session))
        return -1;
    // Carries the result from `work` to `finish`. Both hold it by shared_ptr, because
    // std::function needs copyable captures; its destructor releases items that were never handed
    // on, as after a cancel or a failed page.
    struct Listing {
        HRESULT hr = E_FAIL;
        std::vector<CNubivexMediaItem*> items;
        ~Listing()
        {
            for (CNubivexMediaItem* item : items)
                item->Release();
        }
    };
    std::shared_ptr<Listing> listing;
    try {
        listing = std::make_shared<Listing>();
    } catch (...) {
        return -1;
    }
    // The request's own reference keeps the callback alive until `finish` releases it, even if the
    // caller lets go at once.
    callback->AddRef();
    int id = StartRequest(
        [session, userId, listing](const std::atomic<bool>& cancel) {
            listing->hr = ReadAlbums(session, userId, cancel, &listing->items);
        },
        [listing, callback](bool failed) {
            HRESULT hr = failed ? E_FAIL : listing->hr;
            // Only a complete listing reaches OnAlbums; a failed one is told by OnDone alone.
            if (hr == S_OK) {
                auto* albums = new (std::nothrow) CNubivexAlbumCollection(std::move(listing->items));
                listing->items.clear();
                if (albums) {
                    callback->OnAlbums(albums);
                    // Gives back the creating reference. A callback that wants the collection
                    // beyond OnAlbums must have added its own.
                    albums->Release();
                } else {
                    hr = E_FAIL;
                }
            }
            callback->OnDone(hr);
            callback->Release();
        });
    // No thread was started, so `finish` will not run and the reference taken above is given back
    // here.
    if (id < 0)
        callback->Release();
    return id;
}

HRESULT CNubivexSignin::Create(IVtrNubivexAlbumObject* album, IVtrNubivexSyncExitCtrl* exit, wchar_t* id)
{
    if (m_service == 3)
        return E_FAIL; // its albums begin with a photo
    return CreateAlbum(album, L"", exit, id);
}

HRESULT CNubivexSignin::Create(IVtrNubivexAlbumObject* album, const wchar_t* firstPhotoId,
                               IVtrNubivexSyncExitCtrl* exit, wchar_t* id)
{
    if (!firstPhotoId || !*firstPhotoId)
        return E_FAIL;
    return CreateAlbum(album, firstPhotoId, exit, id);
}

// Blocks the caller until the service has answered. An empty `firstPhotoId` means an album without
// a first photo. `id` has no capacity of its own, so the caller's buffer must hold NBX_ID_CAPACITY
// characters; it is written only on success.
HRESULT CNubivexSignin::CreateAlbum(IVtrNubivexAlbumObject* album, const std::wstring& firstPhotoId,
                                    IVtrNubivexSyncExitCtrl* exit, wchar_t* id)
{
    try {
        std::wstring name, description;
        // The null checks stand before the getters, which use `album` at once.
        if (!album || !id || m_service == 2 ||
            !ReadGetter([&](wchar_t* b, int* c) { return album->GetName(b, c); }, &name) ||
            !ReadGetter([&](wchar_t* b, int* c) { return album->GetDescription(b, c); }, &description) ||
            name.empty())
            return E_FAIL;
        std::string first = NrWideToUtf8(firstPhotoId);
        if (!first.empty() && !IsCredentialText(first))
            return E_FAIL;
        Session session;
        if (!TakeSession(&session))
            return E_FAIL;
        if (session.base.empty())
            return NBX_E_NETWORK;
        std::map<std::string, std::string> form{{"name", NrWideToUtf8(name)},
                                                {"description", NrWideToUtf8(description)},
                                                {"privacy", std::to_string(album->Value())}};
        if (!first.empty())
            form["first_photo"] = first;
        HttpRequest request;
        request.url = session.base + "/api/albums";
        request.form = FormBody(form);
        Authorise(session, &request, "POST", session.basePath + "/api/albums");
        HttpReply reply;
        // Calls HttpCall directly instead of Answer, since a blocking call is ended through the
        // caller's exit control.
        HRESULT hr = HttpCall(request, exit, &reply);
        if (hr == S_OK)
            hr = ReplyResult(reply);
        if (hr != S_OK)
            return hr;
        std::wstring made = NrUtf8ToWide(JsonField(nlohmann::json::parse(reply.body, nullptr, false), "id"));
        // An album without an id cannot take photos: a failure, whatever the status said.
        if (made.empty() || !IsCredentialText(NrWideToUtf8(made)) || made.size() + 1 > NBX_ID_CAPACITY)
            return E_FAIL;
        made.copy(id, made.size());
        // wstring::copy writes no terminator.
        id[made.size()] = L'\0';
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CNubivexSignin::Add(const wchar_t* photoId, const wchar_t* albumId, IVtrNubivexSyncExitCtrl* exit)
{
    try {
        std::string photo = photoId ? NrWideToUtf8(photoId) : std::string();
        std::string albumText = albumId ? NrWideToUtf8(albumId) : std::string();
        if (!IsCredentialText(photo) || !IsCredentialText(albumText))
            return E_FAIL;
        Session session;
        if (!TakeSession(&session))
            return E_FAIL;
        if (session.base.empty())
            return NBX_E_NETWORK;
        // The album's id is escaped as it becomes part of the path; the URL and the signature are
        // built from this same escaped text.
        std::string path = "/api/albums/" + UrlEncode(albumText) + "/photos";
        HttpRequest request;
        request.url = session.base + path;
        request.form = FormBody({{"photo", photo}});
        Authorise(session, &request, "POST", session.basePath + path);
        HttpReply reply;
        HRESULT hr = HttpCall(request, exit, &reply);
        return hr == S_OK ? ReplyResult(reply) : hr;
    } catch (...) {
        return E_FAIL;
    }
}

// All input is read and the file opened before the thread starts, so bad input gives -1 and no
// callback. Later failures reach OnDone. The callbacks run on the request's thread and may come
// before this method has returned the id.
int CNubivexSignin::Upload(IVtrNubivexMediaObject* picture, IVtrNubivexUploadCB* callback)
{
    try {
        if (!picture || !callback)
            return -1;
        // Both parts are optional. A picture without one of them is sent with those fields empty,
        // and without a photo part with privacy 0.
        auto* photo = Part<IVtrNubivexPhotoObject>(picture, IID_IVtrNubivexPhotoObject);
        auto* message = Part<IVtrNubivexMessageObject>(picture, IID_IVtrNubivexMessageObject);
        std::wstring path, albumId, title, description, tags, text;
        int privacy = 0;
        bool read = ReadGetter([&](wchar_t* b, int* c) { return picture->GetPath(b, c); }, &path) &&
                    ReadGetter([&](wchar_t* b, int* c) { return picture->GetId(b, c); }, &albumId);
        if (read && photo) {
            read =
                ReadGetter([&](wchar_t* b, int* c) { return photo->GetTitle(b, c); }, &title) &&
                ReadGetter([&](wchar_t* b, int* c) { return photo->GetDescription(b, c); }, &description) &&
                ReadGetter([&](wchar_t* b, int* c) { return photo->GetTags(b, c); }, &tags);
            privacy = photo->Privacy();
        }
        if (read && message)
            read = ReadGetter([&](wchar_t* b, int* c) { return message->GetMessage(b, c); }, &text);
        // Released whether or not the reading succeeded; the texts are copies by now, and the
        // thread never touches the picture.
        if (photo)
            photo->Release();
        if (message)
            message->Release();
        Session session;
        if (!read || path.empty() || !TakeSession(&session))
            return -1;
        std::string narrowPath = NrWideToUtf8(path);
        // Only a regular file is sent, and a FIFO in the photo's place is refused at once by the
        // platform's opener instead of holding the caller in open() where no Cancel reaches.
        int fd = NrOpenRegularFile(narrowPath);
        if (fd < 0)
            return -1;
        // From here the FILE owns the descriptor and closes it with the last copy of this pointer,
        // one of which the request's work holds. Only when fdopen fails must the descriptor be
        // closed by hand.
        std::shared_ptr<FILE> file(fdopen(fd, "rb"), FileCloser());
        struct stat info {};
        if (!file) {
            close(fd);
            return -1;
        }
        if (fstat(fd, &info) != 0)
            return -1;
        size_t slash = narrowPath.find_last_of('/');
        // Only the last part of the path is sent as the name: "/photos/a.jpg" gives "a.jpg".
        std::string fileName = slash == std::string::npos ? narrowPath : narrowPath.substr(slash + 1);
        std::vector<std::pair<std::string, std::string>> fields{
            {"title", NrWideToUtf8(title)},   {"description", NrWideToUtf8(description)},
            {"tags", NrWideToUtf8(tags)},     {"privacy", std::to_string(privacy)},
            {"album", NrWideToUtf8(albumId)}, {"message", NrWideToUtf8(text)}};
        uint64_t size = static_cast<uint64_t>(info.st_size);
        struct Sent {
            // Stands as the result when `work` returns early because the service is not
            // configured.
            HRESULT hr = NBX_E_NETWORK;
            IVtrNubivexMediaObject* item = nullptr;
            ~Sent()
            {
                if (item)
                    item->Release();
            }
        };
        auto sent = std::make_shared<Sent>();
        callback->AddRef();
        int id = StartRequest(
            [session, file, fileName, fields, size, callback, sent](const std::atomic<bool>& cancel) {
                // Comes before the address check, so an upload that fails for lack of an address
                // still reports its start before its end.
                callback->OnStart();
                if (session.base.empty())
                    return;
                HttpRequest request;
                request.url = session.base + "/api/photos";
                request.cancel = &cancel;
                request.fields = fields;
                request.file = file.get();
                request.fileName = fileName;
                request.fileSize = size;
                request.onFileBytes = [callback](uint64_t done, uint64_t total) {
                    // Each 64-bit count is passed as a low and a high half. With a 32-bit ULONG,
                    // 5,000,000,000 bytes become low 705032704 and high 1.
                    callback->OnProgress(static_cast<ULONG>(done), static_cast<ULONG>(done >> 32),
                                         static_cast<ULONG>(total), static_cast<ULONG>(total >> 32));
                };
                Authorise(session, &request, "POST", session.basePath + "/api/photos");
                HttpReply reply;
                HRESULT hr = Answer(request, &reply);
                if (hr == S_OK) {
                    auto json = nlohmann::json::parse(reply.body, nullptr, false);
                    std::string madeId = JsonField(json, "id");
                    std::string link = session.service == 1 ? JsonField(json, "link") : std::string();
                    // A photo without a usable id, or a link that would not fit NBX_LINK_CAPACITY
                    // with its terminator, is a failure although the service accepted the upload.
                    if (!IsCredentialText(madeId) || link.size() + 1 > NBX_LINK_CAPACITY)
                        hr = E_FAIL;
                    else
                        sent->item = new (std::nothrow)
                            CNubivexMediaItem(NrUtf8ToWide(madeId), NrUtf8ToWide(link), L"", 0, false);
                    if (hr == S_OK && !sent->item)
                        hr = E_FAIL;
                }
                sent->hr = hr;
            },
            [callback, sent](bool failed) {
                // The item is only lent for the call: Sent's destructor releases it afterwards, so
                // a callback that keeps it must add a reference.
                callback->OnDone(failed ? E_FAIL : sent->hr, failed ? nullptr : sent->item);
                callback->Release();
            });
        if (id < 0)
            callback->Release();
        return id;
    } catch (...) {
        return -1;
    }
}

} // namespace nubivex
