// The connection's upload and album requests, the objects it hands to the library for them,
// and the library's callbacks on their course.
#include "sharing/web_share_requests.h"

#include <string.h>

#include "core/gv_path.h"
#include "sharing/merge_images.h"
#include "sharing/merge_photo_thread.h"
#include "sharing/share_events.h"
#include "sharing/share_picture_funcs.h"
#include "sharing/share_request_rules.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_objects.h"
#include "win/text.h"
#include "win/unknown.h"

using namespace Galvane3;

namespace {

// The id of a request whose start has not returned yet; the library's ids are positive.
const LONG kRequestStarting = -2;

// Asks the sign-in object for another of its interfaces. The pointer is non-null exactly when *hr
// is a success, and the caller must release it.
template <class I> I* AskSignIn(IVtrNubivexSignin* signin, REFIID iid, HRESULT* hr)
{
    void* out = nullptr;
    *hr = signin ? signin->QueryInterface(iid, &out) : E_FAIL;
    // A success without a pointer is turned into a failure, so callers need to test only one of
    // the two.
    if (SUCCEEDED(*hr) && !out)
        *hr = E_FAIL;
    return SUCCEEDED(*hr) ? static_cast<I*>(out) : nullptr;
}

// The file's name without its extension.
CZelStringW BareFileName(const wchar_t* path)
{
    CZelStringW name = GVGetFileName(path);
    CZelStringW extension = GVGetFileExtension(name);
    // A name without an extension loses nothing.
    return name.Left(name.GetLength() - extension.GetLength());
}

} // namespace

void UploadProgressToDialog(CUploadMgr* manager, ULONG doneLow, ULONG doneHigh, ULONG totalLow,
                            ULONG totalHigh)
{
    PARAM_UPLOAD_ONEFILE_CALLBACK record;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. A high part of
    // 1 with a low part of 0 gives 4294967296 bytes.
    record.done = (uint64_t(doneHigh) << 32) | doneLow;
    record.total = (uint64_t(totalHigh) << 32) | totalLow;
    PostSharePayload(manager ? manager->GetEventServ() : nullptr, EVT_SHARE_PROGRESS, record);
}

void UploadDoneToDialog(CUploadMgr* manager, LONG result, const wchar_t* id)
{
    PostSharePayload(manager ? manager->GetEventServ() : nullptr, EVT_SHARE_FILE_DONE,
                     PARAM_UPLOAD_CALLBACK(result, CZelStringW(id)));
}

void AlbumsToDialog(CUploadMgr* manager, LONG result, const std::vector<ShareAlbumInfo>& albums)
{
    PostSharePayload(manager ? manager->GetEventServ() : nullptr, EVT_SHARE_ALBUMS,
                     PARAM_UPLOAD_ALBUMCALLBACK(result, albums));
}

// PrepareUploadFile hands this to LoadScaledPicture with the connection as context; E_ABORT tells
// the loader that the user cancelled.
LONG CWebShareConnection::AbortCheck(LONG, void* context)
{
    CWebShareConnection* connection = static_cast<CWebShareConnection*>(context);
    if (!connection)
        return E_FAIL;
    return connection->IsAborted() ? E_ABORT : S_OK;
}

// The result in *out counts, not the return value alone: when the export fails, *out stays empty
// although the load's success code is returned. UploadFile therefore also tests the path for being
// empty.
HRESULT CWebShareConnection::PrepareUploadFile(const wchar_t* source, CZelStringW* out)
{
    if (!out)
        return E_FAIL;
    out->Empty();
    LONG size[2] = {0, 0};
    if (!ShareFileExists(source) || FAILED(CGVPhotoHelper::GetImageSize(source, size)))
        return E_FAIL;
    SIZE target = {0, 0};
    CZelStringW extension = GVGetFileExtension(source);
    // The service, the extension and the size decide between refusing the file, sending it
    // untouched and making a scaled copy.
    UploadTargetKind kind = GetUploadTarget(m_service, extension, size[0], size[1], &target);
    if (kind == UPLOAD_TARGET_REFUSED)
        return E_FAIL;
    if (kind == UPLOAD_TARGET_AS_IS) {
        *out = ShareTextCopy(CZelStringW(source));
        return S_OK;
    }
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    CUploadImageData* image = nullptr;
    HRESULT hr =
        LoadScaledPicture(source, &image, host, &CWebShareConnection::AbortCheck, this, target.cx, target.cy);
    if (FAILED(hr) || !image)
        return FAILED(hr) ? hr : E_FAIL;
    const SharePictureFuncs* funcs = SharingGetPictureFuncs();
    ZELPICTURE* picture = nullptr;
    if (funcs && host->CreatePictureFromDib(image->GetBits(), &picture) && picture) {
        CZelStringW sharePath, title;
        // There is a single share picture, so the one left from an earlier upload must go first;
        // if it cannot be deleted, nothing is exported.
        if (GetShareImagePath(&sharePath) && (!ShareFileExists(sharePath) || GVShellDelete(sharePath))) {
            m_manager->GetAppTitle(&title);
            if (funcs->exportPictureToFile(title.IsEmpty() ? nullptr : title.GetString(), picture,
                                           sharePath) == 1)
                *out = sharePath;
        }
        funcs->destroyPicture(picture);
    }
    // Released after the picture made from its bits is destroyed, so the bits outlive their user.
    image->Release();
    return hr;
}

// S_OK means that the library has taken the file; how the upload ended comes later through OnDone.
// Each early return with an error also goes through the report, so the caller must not report it
// again.
HRESULT CWebShareConnection::UploadFile(const wchar_t* albumId, const wchar_t* path,
                                        const wchar_t* description, const wchar_t* title,
                                        const wchar_t* extraText, int privacy)
{
    auto report = [this](LONG code) {
        WhileConnected([&] {
            PFN_ShareUploadDoneReport done = m_uploadDoneReport.load();
            if (done)
                done(m_context, code, nullptr);
        });
    };
    if (!m_signin || !path || !*path) {
        report(SHARE_RESULT_FAILED);
        return E_FAIL;
    }
    // Stored before Upload, because the library may call OnProgress or OnDone before Upload
    // returns. Set for each file, since Disconnect clears them.
    m_progressReport.store(&UploadProgressToDialog);
    m_uploadDoneReport.store(&UploadDoneToDialog);

    CZelStringW album(albumId), prepared, sentTitle;
    switch (m_service) {
    case 1:
        // Service 1 needs a target, so an empty album ends the request here; the other services go
        // on without one.
        if (album.IsEmpty()) {
            report(SHARE_RESULT_FAILED);
            return E_FAIL;
        }
        if (_wcsicmp(album, SHARE_WALL_ALBUM_ID) == 0)
            album = L"me";
        sentTitle = description;
        break;
    case 2:
        // Service 2 gets the original file: no scaling, no copy and no check of its format.
        prepared = path;
        break;
    case 3:
        sentTitle = title;
        break;
    case 4:
        sentTitle = description;
        break;
    default:
        report(SHARE_RESULT_FAILED);
        return E_FAIL;
    }
    if (m_service != 2 && FAILED(PrepareUploadFile(path, &prepared))) {
        // A preparation ended by the user's cancel is a cancel, not a failure.
        report(IsAborted() ? SHARE_RESULT_CANCELLED : SHARE_RESULT_FAILED);
        return E_FAIL;
    }
    // Catches a preparation that returned success without a path, and for service 2 a file that
    // does not exist.
    if (prepared.IsEmpty() || !ShareFileExists(prepared)) {
        report(SHARE_RESULT_FAILED);
        return E_FAIL;
    }
    // The user cancelled while the picture was being prepared: nothing goes out.
    if (IsAborted()) {
        report(SHARE_RESULT_CANCELLED);
        return E_ABORT;
    }
    // Taken from the original path, because the prepared file may be the temporary share picture,
    // whose name has nothing to do with the user's file.
    if (sentTitle.IsEmpty())
        sentTitle = BareFileName(path);

    WebSharePicTexts texts;
    texts.privacy = privacy;
    texts.title = sentTitle;
    texts.description = description;
    // The same text goes out twice, since the object answers GetDescription and GetMessage
    // separately.
    texts.message = description;
    texts.extraText = extraText;
    texts.path = prepared;
    texts.albumId = album;
    CWebSharePicObject* picture = new (std::nothrow) CWebSharePicObject(texts);
    if (!picture) {
        report(SHARE_RESULT_FAILED);
        return E_FAIL;
    }
    picture->AddRef();
    HRESULT hr = E_FAIL;
    IVtrNubivex* nubivex = AskSignIn<IVtrNubivex>(m_signin, IID_IVtrNubivex, &hr);
    if (!nubivex) {
        picture->Release();
        report(MapShareResult(hr));
        return hr;
    }
    // Marks the request before the call, so that an OnDone arriving inside Upload has something to
    // clear. If Upload then returns 17, the swap finds 0 instead of the mark and leaves it, and no
    // ended upload is taken for a running one.
    SetUploadId(kRequestStarting);
    int id = nubivex->Upload(static_cast<IVtrNubivexMediaObject*>(picture),
                             static_cast<IVtrNubivexUploadCB*>(this));
    // Gives back the reference taken above; from here the picture lives only as long as the
    // library holds it.
    picture->Release();
    if (id == -1) {
        SwapUploadId(kRequestStarting, 0);
        nubivex->Release();
        report(SHARE_RESULT_FAILED);
        return E_FAIL;
    }
    // An upload that ended already has cleared the id: it stays cleared.
    SwapUploadId(kRequestStarting, id);
    // A cancel that came while the library took the file: end that upload; its OnDone(E_ABORT)
    // reports the cancel.
    // Cancelling an upload that has ended already does nothing.
    if (IsAborted()) {
        // The id is taken away first, so a Cancel from another thread does not find it as well.
        SwapUploadId(id, 0);
        nubivex->Cancel(id);
    }
    nubivex->Release();
    return S_OK;
}

HRESULT CWebShareConnection::RequestAlbums(PFN_ShareAlbumsReport callback, const wchar_t* userId)
{
    static const std::vector<ShareAlbumInfo> kNone;
    // Service 2 has no albums to choose from; that is reported as a success with an empty list.
    if (m_service == 2) {
        if (callback)
            WhileConnected([&] { callback(m_context, SHARE_RESULT_OK, kNone); });
        return S_OK;
    }
    LONG code = SHARE_RESULT_FAILED;
    HRESULT result = E_FAIL;
    if (m_signin && userId && *userId && callback) {
        // Stored before the listing starts, because OnAlbums and OnDone can come before List
        // returns.
        m_albumsReport.store(callback);
        {
            std::lock_guard<std::mutex> guard(m_albumLock);
            // Clears what a listing that never reached OnDone may have left, so its albums do not
            // mix with the new ones.
            m_albums.clear();
            m_albumsRefused = false;
        }
        HRESULT hr = E_FAIL;
        int id = -1;
        SetAlbumRequestId(kRequestStarting);
        if (m_service == 1) {
            if (IVtrFacebookDrive* drive =
                    AskSignIn<IVtrFacebookDrive>(m_signin, IID_IVtrFacebookDrive, &hr)) {
                id = drive->List(userId, static_cast<IVtrNubivexGetMediaCB*>(this));
                drive->Release();
            }
        } else if (m_service == 3) {
            if (IVtrFlickrDrive* drive = AskSignIn<IVtrFlickrDrive>(m_signin, IID_IVtrFlickrDrive, &hr)) {
                id = drive->List(userId, static_cast<IVtrNubivexGetMediaCB*>(this));
                drive->Release();
            }
        } else if (m_service == 4) {
            if (IVtrMixiDrive* drive = AskSignIn<IVtrMixiDrive>(m_signin, IID_IVtrMixiDrive, &hr)) {
                // Unlike the other two, this listing takes no user id; it still has to be given,
                // as the check above covers all three services.
                id = drive->List(static_cast<IVtrNubivexGetMediaCB*>(this));
                drive->Release();
            }
        }
        // The code comes from asking for the interface, not from List, which shows its own failure
        // as an id of -1 and is then reported as SHARE_RESULT_FAILED. A service with no branch
        // above leaves E_FAIL here.
        if (FAILED(hr)) {
            code = MapShareResult(hr);
        } else if (id != -1) {
            // A listing that ended already has cleared the id: it stays cleared.
            SwapAlbumRequestId(kRequestStarting, id);
            return S_OK;
        }
        SwapAlbumRequestId(kRequestStarting, 0);
    }
    // Without a callback from the caller, the one stored by an earlier request hears of the
    // failure.
    PFN_ShareAlbumsReport stored = callback ? callback : m_albumsReport.load();
    if (stored)
        WhileConnected([&] { stored(m_context, code, kNone); });
    return result;
}

// Runs on the calling thread until the library answers; Cancel with SHARE_CANCEL_OWN raises the
// exit control given to it. A service with no branch below ends with E_FAIL.
HRESULT CWebShareConnection::CreateAlbum(const wchar_t* first, const wchar_t* second, int value,
                                         const wchar_t* extra, CZelStringW* outId)
{
    if (!first || !second || !m_exitCtrl || !m_signin)
        return E_FAIL;
    // A success without an album: outId is left as it was.
    if (m_service == 2)
        return S_OK;
    // The order changes here: the second text becomes the album's name and the first its
    // description.
    CWebShareAlbumObject* album = new (std::nothrow) CWebShareAlbumObject(second, first, value);
    if (!album)
        return E_FAIL;
    album->AddRef();
    wchar_t id[NBX_ID_CAPACITY] = {0};
    HRESULT hr = E_FAIL;
    IVtrNubivexSyncExitCtrl* exit = static_cast<IVtrNubivexSyncExitCtrl*>(m_exitCtrl.Get());
    if (m_service == 1) {
        if (IVtrFacebookDrive* drive = AskSignIn<IVtrFacebookDrive>(m_signin, IID_IVtrFacebookDrive, &hr)) {
            hr = drive->Create(album, exit, id);
            drive->Release();
        }
    } else if (m_service == 3) {
        if (IVtrFlickrDrive* drive = AskSignIn<IVtrFlickrDrive>(m_signin, IID_IVtrFlickrDrive, &hr)) {
            // Only this service takes the extra text, and it gets an empty one instead of null.
            hr = drive->Create(album, extra ? extra : L"", exit, id);
            drive->Release();
        }
    } else if (m_service == 4) {
        if (IVtrMixiDrive* drive = AskSignIn<IVtrMixiDrive>(m_signin, IID_IVtrMixiDrive, &hr)) {
            hr = drive->Create(album, exit, id);
            drive->Release();
        }
    }
    album->Release();
    // Keeps the id terminated even if the library filled the whole buffer.
    id[NBX_ID_CAPACITY - 1] = 0;
    if (FAILED(hr))
        return hr;
    // A success without an id made nothing the user can upload into.
    if (!id[0])
        return E_FAIL;
    if (outId)
        *outId = id;
    return S_OK;
}

// Puts an uploaded photo into an album, on the calling thread and with the same exit control as
// CreateAlbum.
HRESULT CWebShareConnection::FlickrAlbumStep(const wchar_t* photoId, const wchar_t* albumId)
{
    if (!photoId || !*photoId || !albumId || !*albumId || !m_signin || !m_exitCtrl)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    IVtrFlickrDrive* drive = AskSignIn<IVtrFlickrDrive>(m_signin, IID_IVtrFlickrDrive, &hr);
    if (!drive)
        return hr;
    hr = drive->Add(photoId, albumId, static_cast<IVtrNubivexSyncExitCtrl*>(m_exitCtrl.Get()));
    drive->Release();
    // Other success codes, such as S_FALSE, become S_OK; errors pass unchanged.
    return hr >= 0 ? S_OK : hr;
}

// What arrives stays in m_albums until OnDone takes it. After a refusal, further collections are
// ignored but still answered with S_OK, and OnDone turns the listing into a failure.
HRESULT CWebShareConnection::OnAlbums(IVtrNubivexAlbumCollection* albums)
{
    if (!albums)
        return E_FAIL;
    std::lock_guard<std::mutex> guard(m_albumLock);
    if (!m_albumsRefused && FAILED(CollectShareAlbums(m_service, albums, &m_albums))) {
        // Too long to offer: the listing fails and nothing of it is kept.
        m_albumsRefused = true;
        // Swapping with an empty vector frees the memory, which clear would keep.
        std::vector<ShareAlbumInfo>().swap(m_albums);
    }
    return S_OK;
}

HRESULT CWebShareConnection::OnDone(HRESULT result)
{
    PFN_ShareAlbumsReport report = m_albumsReport.load();
    if (!report)
        return E_FAIL;
    std::vector<ShareAlbumInfo> albums;
    {
        std::lock_guard<std::mutex> guard(m_albumLock);
        // The albums are moved out so that the report runs without m_albumLock.
        albums.swap(m_albums);
        // Only a success is overridden; an error from the library keeps its own code for
        // MapShareResult.
        if (m_albumsRefused && SUCCEEDED(result))
            result = E_FAIL;
        m_albumsRefused = false;
    }
    // Cleared before the report: the dialog that hears of the end sees no listing running.
    SetAlbumRequestId(0);
    WhileConnected([&] { report(m_context, MapShareResult(result), albums); });
    return S_OK;
}

int CWebShareConnection::OnStart()
{
    return 0;
}

int CWebShareConnection::OnProgress(ULONG doneLow, ULONG doneHigh, ULONG totalLow, ULONG totalHigh)
{
    // Read once into a local, because Disconnect may clear the member between the test and the
    // call.
    PFN_ShareProgressReport report = m_progressReport.load();
    if (report)
        WhileConnected([&] { report(m_context, doneLow, doneHigh, totalLow, totalHigh); });
    return 0;
}

int CWebShareConnection::OnDone(HRESULT result, IVtrNubivexMediaObject* item)
{
    // One character more than the capacity passed to GetId, which leaves room for the terminator.
    wchar_t id[NBX_ID_CAPACITY + 1] = {0};
    if (result >= 0 && item) {
        int capacity = NBX_ID_CAPACITY;
        // A length above the capacity means that the id did not fit; it is reported as empty
        // instead of cut short, since a part of an id would name something else.
        if (item->GetId(id, &capacity) > NBX_ID_CAPACITY)
            id[0] = 0;
        id[NBX_ID_CAPACITY] = 0;
        // Only the first link is kept: later files of service 1 leave it alone while it is set,
        // and OpenServicePage opens it.
        if (m_service == 1 && GetLink().IsEmpty()) {
            wchar_t link[NBX_LINK_CAPACITY + 1] = {0};
            int linkCapacity = NBX_LINK_CAPACITY;
            // linkCapacity goes in as the room available and is read back as the length, so a link
            // that is too long is left out.
            if (item->GetLink(link, &linkCapacity) > 0 && linkCapacity <= NBX_LINK_CAPACITY) {
                link[NBX_LINK_CAPACITY] = 0;
                SetLink(link);
            }
        }
    }
    // Cleared before the report, so that whoever hears of the end finds no upload running; this is
    // also the 0 that stops UploadFile from storing the id of an ended upload.
    SetUploadId(0);
    PFN_ShareUploadDoneReport report = m_uploadDoneReport.load();
    // After a failure the report gets an empty id, not null.
    if (report)
        WhileConnected([&] { report(m_context, MapShareResult(result), id); });
    return 0;
}
