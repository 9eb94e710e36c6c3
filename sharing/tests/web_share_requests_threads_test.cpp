// The connection's album and upload requests against the tests' photo service through the real
// web-sharing library: the album list as the user is offered it, files sent as they are or
// converted to the service's rules, failures and cancels reported with their codes (run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include "share_settings.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "photoedit/dib_funcs.h"
#include "listed_albums.h"
#include "share_fixtures.h"
#include "share_picture_host.h"
#include "sharing/cipher_key.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"
#include "sharing/share_request_rules.h"
#include "sharing/signin_thread.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_requests.h"
#include "sharing/web_share_settings.h"
#include "testing/browser_agent.h"
#include "testing/odd_file.h"
#include "testing/share_provider.h"
#include "testing/temp_dir.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;
using namespace Galvane3;
using sharetest::CRecordingEvents;

namespace {

// The test service and the settings are given the same pair, so the library presents the key and
// secret the service was made with.
const char* const kKey = "req-key-7";
const char* const kSecret = "req-secret-7";

void SetSetting(const std::wstring& name, const std::wstring& value)
{
    sharetest::SetShareSetting(name, value);
}

// Drives a real connection: the library is loaded with the upload manager as its owner, the
// manager reports through the picture host, and the host's events are recorded. Tests call the
// connection and then wait for the recorded event, since that is where the outcome shown to the
// user appears.
class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the host is built on the events, the manager is given the host, and
        // the library gets its owner before it is loaded.
        m_events = new CRecordingEvents;
        m_host.reset(new sharetest::CPictureHost(m_events));
        // Conversion and picture creation use the program's real DIB functions, so the sizes
        // checked in the tests come from actual resizing. Any mode other than 0 is passed on as
        // true.
        m_host->resize = [](const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) {
            return ResizeDibImage(dib, target, out, length, mode != 0);
        };
        m_host->createPicture = [](const BYTE* dib, ZELPICTURE** picture) {
            return CreatePictureFromDib(dib, picture) ? 1 : 0;
        };
        m_manager.SetHost(m_host.get());
        m_library.owner = &m_manager;
        // Load takes the folder that holds the library, not the path of the library itself. The
        // check on module is what shows that loading worked.
        m_library.Load(NrUtf8ToWide(fs::path(NUBIVEX_LIBRARY_PATH).parent_path().string()).c_str());
        ASSERT_NE(m_library.module, nullptr);
    }
    void TearDown() override
    {
        // A test may stop before it has a connection. Where there is one, it is disconnected
        // before the pointer is dropped and before the settings are cleared.
        if (m_connection) {
            m_connection->Disconnect();
            m_connection = nullptr;
        }
        sharetest::ClearServiceSettings();
        m_library.module = nullptr; // pinned; nothing to give back here
    }
    // A failed ASSERT in a helper leaves the helper only; the test that called it goes on.
    void Connect(int service)
    {
        CWebShareConnection* connection = nullptr;
        ASSERT_EQ(m_library.CreateConnection(&connection, service), S_OK);
        m_connection.Attach(connection);
        ASSERT_EQ(m_connection->Connect(&m_manager), S_OK);
    }
    // The service answers, the user signs in in the browser (the test agent): a session.
    void SignIn(int service)
    {
        // The service must exist first, because its base address goes into the settings, and these
        // are in place before the connection is made. Their names end in the service number, as in
        // Provider3.
        m_provider.reset(new nrtest::CShareProvider(service, kKey, kSecret));
        SetSetting(L"Provider" + std::to_wstring(service), NrUtf8ToWide(m_provider->Base()));
        SetSetting(L"AppKey" + std::to_wstring(service), NrUtf8ToWide(kKey));
        SetSetting(L"AppSecret" + std::to_wstring(service), NrUtf8ToWide(kSecret));
        Connect(service);
        CZelStringW url;
        // The login address answers with a redirect (302), and following it stands for the browser
        // coming back with the user's consent. That visit raises the page event; the same address
        // then goes to StartSignIn, which ends in the result event with arg2 set to 1.
        ASSERT_EQ(m_connection->GetSignInThread()->GetLoginUrl(&url), S_OK);
        nrtest::AgentReply sent = nrtest::AgentFetch(NrWideToUtf8(url.GetString()));
        ASSERT_EQ(sent.status, 302);
        ASSERT_EQ(nrtest::AgentFetch(sent.location).status, 200);
        ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_SIGNIN_PAGE, 1));
        m_connection->StartSignIn(NrUtf8ToWide(sent.location).c_str());
        ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_SIGNIN_RESULT, 1));
        ASSERT_EQ(m_events->Of(EVT_SHARE_SIGNIN_RESULT)[0].arg2, 1);
        // Read only after the result event reported success. Tests that call Connect alone keep an
        // empty id.
        m_userId = m_connection->GetSignInThread()->GetUserId();
    }
    // Counts from 1 over the whole test, since recorded events are not removed: a second upload is
    // read with 2. If the event does not come within 60 seconds, the check fails and an empty
    // result is returned instead of reading past the end.
    PARAM_UPLOAD_CALLBACK UploadResult(size_t nth)
    {
        EXPECT_TRUE(m_events->WaitFor(EVT_SHARE_FILE_DONE, nth, std::chrono::seconds(60)));
        std::vector<CRecordingEvents::Posted> done = m_events->Of(EVT_SHARE_FILE_DONE);
        if (done.size() < nth)
            return {};
        return GVEventDataCast<PARAM_UPLOAD_CALLBACK>(done[nth - 1].param);
    }
    // "WxH FORMAT" of the bytes the service recorded for its nth photo.
    std::string Received(size_t nth)
    {
        std::vector<nrtest::CShareProvider::Photo> photos = m_provider->Photos();
        if (photos.size() < nth)
            return "none";
        fs::path copy = m_dir / ("received" + std::to_string(nth));
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before Identify reads it.
        std::ofstream(copy, std::ios::binary) << photos[nth - 1].bytes;
        return sharetest::Identify(NrUtf8ToWide(copy.string()));
    }
    std::wstring Picture(const std::string& name, const std::string& args)
    {
        std::wstring path = sharetest::MakePicture(m_dir.Path(), name, args);
        EXPECT_FALSE(path.empty());
        return path;
    }

    nrtest::CTempDir m_dir;
    // Members are destroyed in reverse order, so the connection goes first and the host outlives
    // the manager, which holds only a plain pointer to it. The library's owner pointer to the
    // manager needs the same order.
    CGVAutoPtr<CRecordingEvents> m_events;
    std::unique_ptr<sharetest::CPictureHost> m_host;
    CUploadMgr m_manager;
    WebShareLibrary m_library;
    std::unique_ptr<nrtest::CShareProvider> m_provider;
    CGVAutoPtr<CWebShareConnection> m_connection;
    CZelStringW m_userId;
};

} // namespace

TEST_F(RequestsTest, TheFacebookListOffersTheWallFirstAndSkipsWhatCannotBeChosen)
{
    SignIn(1);
    // S_OK only says that the request was taken; the albums come with the event.
    ASSERT_EQ(m_connection->RequestAlbums(&AlbumsToDialog, m_userId), S_OK);
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_ALBUMS, 1));
    PARAM_UPLOAD_ALBUMCALLBACK list =
        GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(m_events->Of(EVT_SHARE_ALBUMS)[0].param);
    EXPECT_EQ(list.result, 1);
    // The wall and the two albums of the service that pass the filter.
    ASSERT_EQ(list.albums.size(), 3u);
    EXPECT_STREQ(list.albums[0].id, SHARE_WALL_ALBUM_ID);
    EXPECT_EQ(list.albums[0].value, 4);
    EXPECT_STREQ(list.albums[1].id, L"al-1");
    EXPECT_STREQ(list.albums[1].name, L"Night walks");
    EXPECT_STREQ(list.albums[2].name, L"Harbour");
    EXPECT_EQ(list.albums[2].value, 2);
    // The request id is back to 0 by the time the list has been reported.
    EXPECT_EQ(m_connection->GetAlbumRequestId(), 0);
}

// A library that lists more albums than the bound (the outside one may): the dialog hears that
// the listing failed, with no albums, however the library parts it; the next listing is offered.
TEST_F(RequestsTest, AListingPastTheBoundOfAlbumsIsReportedAsAFailureWithNoAlbums)
{
    SignIn(1);
    ASSERT_EQ(m_connection->RequestAlbums(&AlbumsToDialog, m_userId), S_OK);
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_ALBUMS, 1));
    // Returns a list with one reference for the caller; the three lists are released after the
    // loop below.
    auto listOf = [](int count) {
        sharetest::CAlbumList* list = new sharetest::CAlbumList;
        list->AddRef();
        for (int i = 0; i < count; ++i)
            list->Add(new sharetest::CListedAlbum(std::to_wstring(i).c_str(), L"album", 0));
        return list;
    };
    sharetest::CAlbumList* past = listOf(NBX_ALBUM_LIMIT + 1);
    sharetest::CAlbumList* bound = listOf(NBX_ALBUM_LIMIT);
    sharetest::CAlbumList* one = listOf(1);
    // The library's callbacks as such a library makes them: one collection, or parts of one.
    using Parts = std::vector<sharetest::CAlbumList*>;
    // Starts at 1 for the listing already reported above. The count is raised while waiting, and
    // the event is then read at reports - 1 because the recorded ones are numbered from 0.
    size_t reports = 1;
    // The first case goes past the bound in one collection. The second is accepted up to the
    // bound, passes it with the next album, and then gets one more part after the refusal, which
    // must not revive the listing.
    for (const Parts& parts : {Parts{past}, Parts{bound, one, one}}) {
        SCOPED_TRACE(parts.size());
        // OnAlbums answers S_OK to the library even for the part that breaks the bound. The
        // refusal is remembered and shows only when OnDone closes the listing: result 0, although
        // the library itself reported success.
        for (sharetest::CAlbumList* part : parts)
            EXPECT_EQ(m_connection->OnAlbums(part), S_OK);
        EXPECT_EQ(m_connection->OnDone(S_OK), S_OK);
        ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_ALBUMS, ++reports));
        PARAM_UPLOAD_ALBUMCALLBACK list =
            GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(m_events->Of(EVT_SHARE_ALBUMS)[reports - 1].param);
        EXPECT_EQ(list.result, 0);
        EXPECT_TRUE(list.albums.empty()) << list.albums.size();
    }
    for (sharetest::CAlbumList* list : {past, bound, one})
        list->Release();
    // A new request starts clean: neither the remembered failure nor albums from the refused
    // listings may show in its result.
    ASSERT_EQ(m_connection->RequestAlbums(&AlbumsToDialog, m_userId), S_OK);
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_ALBUMS, ++reports));
    PARAM_UPLOAD_ALBUMCALLBACK again =
        GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(m_events->Of(EVT_SHARE_ALBUMS)[reports - 1].param);
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.albums.size(), 3u);
}

TEST_F(RequestsTest, Service2HasNoAlbumsAndAsksTheServiceNothing)
{
    SignIn(2);
    // Taken after the sign-in, so that only requests made for the albums could change the count.
    int requests = m_provider->ServiceRequests();
    EXPECT_EQ(m_connection->RequestAlbums(&AlbumsToDialog, m_userId), S_OK);
    // The dialog still gets its event, with success and an empty list, so it is not left waiting.
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_ALBUMS, 1));
    PARAM_UPLOAD_ALBUMCALLBACK list =
        GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(m_events->Of(EVT_SHARE_ALBUMS)[0].param);
    EXPECT_EQ(list.result, 1);
    EXPECT_TRUE(list.albums.empty());
    EXPECT_EQ(m_provider->ServiceRequests(), requests);
}

// A FIFO where the photo to share was (service 2 sends the file as it is): the upload fails at
// once and says so; the upload thread is never held, so no Cancel is needed to free it.
TEST_F(RequestsTest, AFifoInThePhotosPlaceFailsAtOnceWithoutACancel)
{
    SignIn(2);
    const fs::path fifo = m_dir / "merged.jpg";
    ASSERT_TRUE(nrtest::MakeOddFile(nrtest::COddFile::Fifo, fifo));
    const std::wstring photo = NrUtf8ToWide(fifo.string());
    m_connection->ResetAbort();
    HRESULT answered = S_OK;
    // The upload runs next to the FIFO, and the call reports whether it was held and for how long.
    // Opening a FIFO for reading normally waits for a writer, and none is expected here.
    nrtest::CFifoCall call = nrtest::CallBesideFifo(
        [&] { answered = m_connection->UploadFile(L"", photo.c_str(), L"d", L"", L"", 0); }, fifo);
    EXPECT_FALSE(call.held) << "the upload thread waited in open() for the FIFO's other end";
    EXPECT_LT(call.seconds, 1.0);
    EXPECT_EQ(answered, E_FAIL);
    EXPECT_EQ(UploadResult(1).result, 0) << "reported as failed";
    EXPECT_EQ(m_connection->GetUploadId(), 0);
    // Gives a second report time to arrive, so that the count of 1 means the failure was told
    // once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_events->Of(EVT_SHARE_FILE_DONE).size(), 1u);
    EXPECT_TRUE(m_provider->Photos().empty());
}

TEST_F(RequestsTest, FlickrGetsItsOwnJpegAndAConvertedUpperCaseOne)
{
    SignIn(3);
    // Both pictures have the same content and size, so only the case of the extension can make
    // them be treated differently.
    std::wstring lower = Picture("lower.jpg", "-size 800x600 gradient:red-blue");
    std::wstring upper = Picture("upper.JPG", "-size 800x600 gradient:red-blue");
    m_connection->ResetAbort();
    ASSERT_EQ(m_connection->UploadFile(L"al-1", lower.c_str(), L"desc", L"Title", L"tags", 1), S_OK);
    EXPECT_EQ(UploadResult(1).result, 1);
    ASSERT_EQ(m_connection->UploadFile(L"al-1", upper.c_str(), L"desc", L"", L"tags", 1), S_OK);
    PARAM_UPLOAD_CALLBACK done = UploadResult(2);
    EXPECT_EQ(done.result, 1);
    EXPECT_FALSE(done.id.IsEmpty());

    std::vector<nrtest::CShareProvider::Photo> photos = m_provider->Photos();
    ASSERT_EQ(photos.size(), 2u);
    // The lower-case file arrives byte for byte; the upper-case one below is encoded anew, so its
    // bytes differ although it is still an 800x600 JPEG.
    EXPECT_EQ(photos[0].bytes, nrtest::ReadFile(NrWideToUtf8(lower)));
    EXPECT_EQ(photos[0].fields["title"], "Title");
    EXPECT_EQ(photos[0].fields["description"], "desc");
    // The description is sent twice, as the description and as the message.
    EXPECT_EQ(photos[0].fields["message"], "desc");
    EXPECT_EQ(photos[0].fields["tags"], "tags");
    EXPECT_EQ(photos[0].fields["album"], "al-1");
    EXPECT_NE(photos[1].bytes, nrtest::ReadFile(NrWideToUtf8(upper)));
    EXPECT_EQ(Received(2), "800x600 JPEG");
    EXPECT_EQ(photos[1].fields["title"], "upper"); // an empty title: the file's name
    EXPECT_EQ(m_connection->GetUploadId(), 0);
}

TEST_F(RequestsTest, FacebookGetsLargePhotosAt2048OnTheLongerSide)
{
    SignIn(1);
    // The longer side goes to 2048 and the other follows: 3000 * 2048 / 4000 = 1536. The tall
    // picture checks that the height is limited in the same way.
    std::wstring wide = Picture("wide.jpg", "-size 4000x3000 xc:green");
    std::wstring tall = Picture("tall.jpg", "-size 3000x4000 xc:green");
    m_connection->ResetAbort();
    ASSERT_EQ(m_connection->UploadFile(SHARE_WALL_ALBUM_ID, wide.c_str(), L"night", L"ignored", L"", 0),
              S_OK);
    EXPECT_EQ(UploadResult(1).result, 1);
    ASSERT_EQ(m_connection->UploadFile(L"al-4", tall.c_str(), L"night", L"", L"", 0), S_OK);
    EXPECT_EQ(UploadResult(2).result, 1);
    EXPECT_EQ(Received(1), "2048x1536 JPEG");
    EXPECT_EQ(Received(2), "1536x2048 JPEG");
    std::vector<nrtest::CShareProvider::Photo> photos = m_provider->Photos();
    ASSERT_EQ(photos.size(), 2u);
    // The wall's id reaches the service as the album "me". The title passed in is not used for
    // Facebook; the description takes its place.
    EXPECT_EQ(photos[0].fields["album"], "me");
    EXPECT_EQ(photos[0].fields["title"], "night");
    EXPECT_FALSE(m_connection->GetLink().IsEmpty());
    // No album: nothing goes out.
    EXPECT_EQ(m_connection->UploadFile(L"", wide.c_str(), L"night", L"", L"", 0), E_FAIL);
    EXPECT_EQ(UploadResult(3).result, 0);
}

TEST_F(RequestsTest, AFailedStartAndTheServicesCodesAreReported)
{
    // Connected but never signed in: the library has no session and answers -1.
    m_provider.reset(new nrtest::CShareProvider(2, kKey, kSecret));
    SetSetting(L"Provider2", NrUtf8ToWide(m_provider->Base()));
    SetSetting(L"AppKey2", NrUtf8ToWide(kKey));
    SetSetting(L"AppSecret2", NrUtf8ToWide(kSecret));
    // Only Connect, without SignIn, so the upload below fails when the library is asked to start
    // it. The caller gets E_FAIL and the event carries 0.
    Connect(2);
    std::wstring photo = Picture("a.jpg", "-size 64x48 xc:red");
    EXPECT_EQ(m_connection->UploadFile(L"", photo.c_str(), L"d", L"", L"", 0), E_FAIL);
    EXPECT_EQ(UploadResult(1).result, 0);
    EXPECT_EQ(m_connection->GetUploadId(), 0);

    // The library's network code in the done callback is a 4.
    m_connection->OnDone(NR_HRESULT(0x809E0003u), nullptr);
    PARAM_UPLOAD_CALLBACK done = UploadResult(2);
    EXPECT_EQ(done.result, 4);
    EXPECT_TRUE(done.id.IsEmpty());
    m_connection->OnDone(E_ABORT, nullptr);
    EXPECT_EQ(UploadResult(3).result, 16);
    EXPECT_EQ(m_connection->RequestAlbums(&AlbumsToDialog, nullptr), S_OK); // service 2: no albums
}

TEST_F(RequestsTest, ACancelDuringThePreparationPublishesNothing)
{
    SignIn(1);
    // A TIFF has to be converted, and at 6000x4000, 24 million pixels, that takes long enough for
    // the cancel to fall into the preparation.
    std::wstring large = Picture("large.tif", "-size 6000x4000 gradient:white-black");
    m_provider->HoldBodies(true);
    m_connection->ResetAbort();
    HRESULT answered = S_OK;
    // UploadFile prepares the picture on the calling thread, so it needs a thread of its own for
    // Cancel to be called meanwhile.
    std::thread upload(
        [&] { answered = m_connection->UploadFile(L"al-1", large.c_str(), L"d", L"", L"", 0); });
    // A short head start, so that the upload is under way when it is cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_connection->Cancel(SHARE_CANCEL_UPLOAD);
    // The lambda writes to locals of this test, so the thread must end before they are used or go
    // out of scope.
    upload.join();
    PARAM_UPLOAD_CALLBACK done = UploadResult(1);
    EXPECT_EQ(done.result, 16);
    m_provider->HoldBodies(false);
    // Time for a late photo or a second report to show up; after the cancel there may be neither.
    // What UploadFile itself returned is left open, as the event is what counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(m_provider->Photos().empty());
    EXPECT_EQ(m_events->Of(EVT_SHARE_FILE_DONE).size(), 1u);
    (void)answered;
}

TEST_F(RequestsTest, AlbumsAreMadeWhereTheServiceHasThem)
{
    SignIn(3);
    std::wstring photo = Picture("a.jpg", "-size 64x48 xc:red");
    m_connection->ResetAbort();
    // Service 3 takes a photo without an album, where service 1 refuses it. The id it gives back
    // is needed to make the album.
    ASSERT_EQ(m_connection->UploadFile(L"", photo.c_str(), L"d", L"T", L"", 0), S_OK);
    PARAM_UPLOAD_CALLBACK done = UploadResult(1);
    ASSERT_EQ(done.result, 1);
    CZelStringW albumId;
    // The description comes before the name: "lights" is stored as the description and "Harbour
    // nights" as the name, with 1 as the privacy. The new album's id comes back in albumId.
    ASSERT_EQ(m_connection->CreateAlbum(L"lights", L"Harbour nights", 1, done.id, &albumId), S_OK);
    EXPECT_FALSE(albumId.IsEmpty());
    EXPECT_EQ(m_connection->FlickrAlbumStep(done.id, albumId), S_OK);
    bool found = false;
    // The service may hold other albums as well, so the new one is looked up by its name.
    for (const nrtest::CShareProvider::Album& album : m_provider->Albums())
        if (album.name == "Harbour nights") {
            found = true;
            EXPECT_EQ(album.description, "lights");
            EXPECT_EQ(album.privacy, 1);
        }
    EXPECT_TRUE(found);
    // Missing texts and an empty photo id are refused with E_FAIL; both calls reuse the valid
    // albumId from above.
    EXPECT_EQ(m_connection->CreateAlbum(nullptr, L"x", 0, nullptr, &albumId), E_FAIL);
    EXPECT_EQ(m_connection->FlickrAlbumStep(L"", albumId), E_FAIL);
}
