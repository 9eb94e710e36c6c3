// Album listings, album creation and uploads through the export against the tests' photo
// service: what the program is told (once, in order), what the service records, cancels at
// every stage, failures and their codes, and the sign-in object released mid-way.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <thread>

#include "failing_allocations.h"
#include "nubivex_fixture.h"
#include "program_objects.h"
#include "testing/odd_file.h"
#include "testing/temp_dir.h"

namespace nbxtest {
namespace {

using nrtest::CShareProvider;

// The same size and seed give the same bytes on each run, since the standard fixes the sequence of
// mt19937. A failed comparison can therefore be repeated. The bytes may include zeros, so a body
// handled as a C string would arrive cut short.
std::string Bytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // The cast keeps the low eight bits of each 32-bit number.
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A signed-in service with its provider and the library's upload interface.
struct Signed {
    // The provider is already serving when the body begins, and its address is given to the
    // library before the sign-in that needs it. A constructor cannot report a failed sign-in, so
    // tests check session.credentials.hr before they use anything else.
    explicit Signed(int service) : provider(service, kKey, kSecret)
    {
        SetProvider(service, provider.Base());
        session = SignedIn(library, service, &exit);
        nubivex = As<IVtrNubivex>(session.signin, IID_IVtrNubivex);
    }
    // A destructor's body runs before the members are destroyed, so both interfaces are released
    // while the library, the exit object and the provider still exist. The null checks cover a
    // sign-in that gave no object.
    ~Signed()
    {
        if (nubivex)
            nubivex->Release();
        if (session.signin)
            session.signin->Release();
    }
    // The order of the members matters: they are destroyed from the last to the first, so the
    // provider outlives the library that sends requests to it. Moving it below the library would
    // close the service first.
    CShareProvider provider;
    CLibrary library;
    CExitCtrl exit;
    Session session;
    IVtrNubivex* nubivex = nullptr;
};

// Lists through the service's own drive.
int List(IVtrNubivexSignin* signin, int service, IVtrNubivexGetMediaCB* sink)
{
    // Services 1 and 3 list by user id, and the last branch takes none. The result -2 means the
    // sign-in gave no drive, and it fails the callers' check for an id above zero. The drive is
    // released as soon as List returns, so a listing has to go on without the caller's reference.
    if (service == 1) {
        auto* drive = As<IVtrFacebookDrive>(signin, IID_IVtrFacebookDrive);
        int id = drive ? drive->List(Wide(CShareProvider::kUserId).c_str(), sink) : -2;
        if (drive)
            drive->Release();
        return id;
    }
    if (service == 3) {
        auto* drive = As<IVtrFlickrDrive>(signin, IID_IVtrFlickrDrive);
        int id = drive ? drive->List(Wide(CShareProvider::kUserId).c_str(), sink) : -2;
        if (drive)
            drive->Release();
        return id;
    }
    // Any service other than 1 and 3 ends up here. The tests come this way with 4 alone, as
    // service 2 has no drive to ask for.
    auto* drive = As<IVtrMixiDrive>(signin, IID_IVtrMixiDrive);
    int id = drive ? drive->List(sink) : -2;
    if (drive)
        drive->Release();
    return id;
}

class Albums : public ::testing::TestWithParam<int> {};

TEST_P(Albums, ListedWholeThenDoneOnce)
{
    const int service = GetParam();
    Signed s(service);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    CAlbumSink sink;
    int id = List(s.session.signin, service, &sink);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(sink.WaitDone());
    // WaitDone can return as soon as the first end is told. The pause gives a wrongly repeated
    // callback time to arrive before the counts are read, and lets the library drop its reference
    // to the sink.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.result, S_OK);
    EXPECT_EQ(sink.lists, 1);
    EXPECT_EQ(sink.dones, 1);
    EXPECT_EQ(sink.counted, 4);
    // Every album as the service has it: filtering is the program's.
    ASSERT_EQ(sink.listed.size(), 4u);
    EXPECT_EQ(sink.listed[0].id, L"al-1");
    EXPECT_EQ(sink.listed[0].name, L"Night walks");
    EXPECT_EQ(sink.listed[1].name, L"Profile Pictures");
    EXPECT_EQ(sink.listed[1].value, 1);
    EXPECT_EQ(sink.listed[2].name, L"");
    EXPECT_EQ(sink.listed[3].value, 2);
    EXPECT_EQ(sink.refs.load(), 0) << "the library keeps no reference once done";
}

TEST_P(Albums, CreatedFromTheAlbumObject)
{
    const int service = GetParam();
    Signed s(service);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    CAlbum album;
    // The name has a character outside ASCII so that the conversion is tested too: U+00EB must
    // reach the service as the two bytes C3 AB.
    album.name = L"Zo\u00eb's lanterns";
    album.description = L"after dusk";
    album.value = 3;
    // The buffer starts zeroed, so a first character other than zero after the branches shows that
    // Create wrote an id.
    wchar_t id[NBX_ID_CAPACITY] = {};
    std::wstring photoId;
    if (service == 3) {
        // An album begins with a photo here: none, none made.
        auto* drive = As<IVtrFlickrDrive>(s.session.signin, IID_IVtrFlickrDrive);
        ASSERT_NE(drive, nullptr);
        // A null photo id has to be refused. That nothing was made on the way shows further down,
        // where the service must hold five albums and not six.
        EXPECT_EQ(drive->Create(&album, nullptr, &s.exit, id), E_FAIL);
        nrtest::CTempDir dir;
        CPicture picture;
        picture.path = dir.WriteFile("first.jpg", Bytes(1000, 1)).wstring();
        CUploadSink upload;
        // The photo has to be uploaded before the album exists, because Create needs the id that
        // the service gave it.
        ASSERT_GT(s.nubivex->Upload(&picture, &upload), 0);
        ASSERT_TRUE(upload.WaitDone());
        ASSERT_EQ(upload.result, S_OK);
        photoId = upload.id;
        EXPECT_EQ(drive->Create(&album, photoId.c_str(), &s.exit, id), S_OK);
        // A later photo goes in with Add.
        picture.path = dir.WriteFile("second.jpg", Bytes(1000, 2)).wstring();
        CUploadSink second;
        ASSERT_GT(s.nubivex->Upload(&picture, &second), 0);
        ASSERT_TRUE(second.WaitDone());
        EXPECT_EQ(drive->Add(second.id.c_str(), id, &s.exit), S_OK);
        // An album id the service does not know fails the call. The photo's earlier Add stands, so
        // the album still ends with two photos.
        EXPECT_EQ(drive->Add(second.id.c_str(), L"al-none", &s.exit), E_FAIL);
        drive->Release();
    } else if (service == 1) {
        auto* drive = As<IVtrFacebookDrive>(s.session.signin, IID_IVtrFacebookDrive);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->Create(&album, &s.exit, id), S_OK);
        drive->Release();
    } else {
        auto* drive = As<IVtrMixiDrive>(s.session.signin, IID_IVtrMixiDrive);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->Create(&album, &s.exit, id), S_OK);
        drive->Release();
    }
    ASSERT_NE(id[0], L'\0');
    auto albums = s.provider.Albums();
    // The service begins with four albums, the ones ListedWholeThenDoneOnce reads, and the one
    // made here is the fifth and last.
    ASSERT_EQ(albums.size(), 5u);
    EXPECT_EQ(Wide(albums.back().id), std::wstring(id));
    EXPECT_EQ(albums.back().name, "Zo\xc3\xab's lanterns");
    EXPECT_EQ(albums.back().description, "after dusk");
    EXPECT_EQ(albums.back().privacy, 3);
    if (service == 3) {
        // The first photo came in with Create and the second with Add, in that order.
        ASSERT_EQ(albums.back().photos.size(), 2u);
        EXPECT_EQ(Wide(albums.back().photos[0]), photoId);
    }
}

// The parameter is the service number. Service 2 is left out because it offers none of the three
// drives, which the next test checks.
INSTANTIATE_TEST_SUITE_P(Services, Albums, ::testing::Values(1, 3, 4));

TEST(AlbumsService2, HasNoDrive)
{
    Signed s(2);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    for (const IID* iid : {&IID_IVtrFacebookDrive, &IID_IVtrFlickrDrive, &IID_IVtrMixiDrive}) {
        // The pointer starts as a value that is not null, so finding null afterwards proves that
        // the failed call cleared it. The value is never dereferenced.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(s.session.signin->QueryInterface(*iid, &out), E_FAIL);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(AlbumsCreate, EmptyNameOrUnansweredIdFails)
{
    Signed s(1);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    auto* drive = As<IVtrFacebookDrive>(s.session.signin, IID_IVtrFacebookDrive);
    ASSERT_NE(drive, nullptr);
    CAlbum album;
    // The buffer is filled beforehand and carried through all three failures, so a failed Create
    // that wrote even an empty id would be noticed.
    wchar_t id[NBX_ID_CAPACITY] = L"untouched";
    EXPECT_EQ(drive->Create(&album, &s.exit, id), E_FAIL);
    EXPECT_STREQ(id, L"untouched");
    // With a name set, the next two failures can come only from the service's status: 500 gives
    // the general code and 401 the sign-in one.
    album.name = L"x";
    s.provider.SetStatus(500);
    EXPECT_EQ(drive->Create(&album, &s.exit, id), E_FAIL);
    s.provider.SetStatus(401);
    EXPECT_EQ(drive->Create(&album, &s.exit, id), NBX_E_AUTH);
    EXPECT_STREQ(id, L"untouched");
    drive->Release();
}

class Uploads : public ::testing::TestWithParam<int> {};

TEST_P(Uploads, TwoMegabytesArriveWholeWithProgress)
{
    const int service = GetParam();
    Signed s(service);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    nrtest::CTempDir dir;
    const std::string bytes = Bytes(2 * 1024 * 1024, 7);
    CPicture picture;
    picture.path = dir.WriteFile("harbour.jpg", bytes).wstring();
    picture.album = L"al-4";
    picture.title = L"Harbour \u00e0 minuit";
    picture.description = L"long exposure";
    picture.tags = L"night harbour";
    picture.message = L"look at this";
    picture.privacy = 2;
    CUploadSink sink;
    int id = s.nubivex->Upload(&picture, &sink);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(sink.WaitDone());
    // The wait leaves room for a second end, and for the library to let go of the sink and the
    // picture before their reference counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.result, S_OK);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ(sink.dones, 1);
    // At least three reports are required, so telling the start and the end alone would not pass.
    ASSERT_GE(sink.progress.size(), 3u);
    uint64_t last = 0;
    for (const auto& p : sink.progress) {
        // The total is the file's size, 2 * 1024 * 1024 = 2097152, without the text fields sent
        // beside it. A report may repeat the previous amount but never go below it, and the last
        // one must reach the total.
        EXPECT_EQ(p.total, 2097152u);
        EXPECT_GE(p.done, last);
        last = p.done;
    }
    EXPECT_EQ(last, 2097152u);
    auto photos = s.provider.Photos();
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(Wide(photos[0].id), sink.id);
    // Service 1 alone answers with a link, and for the others it must stay empty. The comparison
    // checks both directions at once.
    EXPECT_EQ(sink.link.empty(), service != 1);
    if (service == 1) {
        EXPECT_EQ(Narrow(sink.link), s.provider.Base() + "/photos/" + photos[0].id);
    }
    // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print two megabytes of
    // random bytes on a mismatch.
    EXPECT_TRUE(photos[0].bytes == bytes) << "the service's copy differs";
    EXPECT_EQ(photos[0].fileName, "harbour.jpg");
    EXPECT_EQ(photos[0].fields["title"], "Harbour \xc3\xa0 minuit");
    EXPECT_EQ(photos[0].fields["description"], "long exposure");
    EXPECT_EQ(photos[0].fields["tags"], "night harbour");
    EXPECT_EQ(photos[0].fields["privacy"], "2");
    EXPECT_EQ(photos[0].fields["album"], "al-4");
    EXPECT_EQ(photos[0].fields["message"], "look at this");
    // The two counts rest at different values: a sink returns to 0, while a picture returns to 1.
    EXPECT_EQ(sink.refs.load(), 0);
    EXPECT_EQ(picture.refs.load(), 1) << "the picture object is not kept";
}

// Service 2 takes part here although it has no drive, because uploads go through IVtrNubivex,
// which all four services offer.
INSTANTIATE_TEST_SUITE_P(Services, Uploads, ::testing::Values(1, 2, 3, 4));

TEST(UploadCancel, WhileTheServiceHoldsTheBodyEndsOnceWithAbort)
{
    Signed s(1);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    nrtest::CTempDir dir;
    CPicture picture;
    // Larger than the loopback socket buffers: a cancelled body cannot have gone out whole.
    picture.path = dir.WriteFile("held.jpg", Bytes(16 * 1024 * 1024, 3)).wstring();
    // Holding starts before the upload, so the body cannot slip through early. WaitHeld then makes
    // sure the cancel meets a request already under way and not one still waiting to start.
    s.provider.HoldBodies(true);
    CUploadSink sink;
    int id = s.nubivex->Upload(&picture, &sink);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(s.provider.WaitHeld(1, std::chrono::seconds(10)));
    EXPECT_EQ(s.nubivex->Cancel(id), S_OK);
    // The end must come while the service still holds the body. If the hold were lifted before
    // this wait, the upload could finish by itself and the test would no longer show that Cancel
    // interrupts it.
    ASSERT_TRUE(sink.WaitDone(std::chrono::seconds(5)));
    s.provider.HoldBodies(false);
    // Cancelling again, or an id never given, does nothing.
    EXPECT_EQ(s.nubivex->Cancel(id), S_OK);
    EXPECT_EQ(s.nubivex->Cancel(9999), S_OK);
    // The service is free to go on by now, so this pause would let it record a photo, or let the
    // library tell a second end, before both are ruled out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.result, E_ABORT);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ(sink.Dones(), 1);
    EXPECT_TRUE(s.provider.Photos().empty());
}

TEST(UploadCancel, AfterTheEndDoesNothing)
{
    Signed s(3);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    nrtest::CTempDir dir;
    CPicture picture;
    picture.path = dir.WriteFile("small.jpg", Bytes(5000, 4)).wstring();
    CUploadSink sink;
    int id = s.nubivex->Upload(&picture, &sink);
    ASSERT_GT(id, 0);
    // The result is known before Cancel is called. The late cancel must leave S_OK as it is, add
    // no second callback and keep the photo at the service.
    ASSERT_TRUE(sink.WaitDone());
    EXPECT_EQ(s.nubivex->Cancel(id), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.Dones(), 1);
    EXPECT_EQ(sink.result, S_OK) << s.provider.LastRefusal();
    EXPECT_EQ(s.provider.Photos().size(), 1u);
}

TEST(ListingCancel, EndsWithAbortAndNoAlbums)
{
    Signed s(4);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    // The stall has to be in place before the listing starts, or the answer could arrive before
    // the cancel.
    s.provider.SetStall(true);
    CAlbumSink sink;
    int id = List(s.session.signin, 4, &sink);
    ASSERT_GT(id, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The id came from a drive's List, yet it is the upload interface's Cancel that ends it:
    // uploads and listings are cancelled through the same call.
    s.nubivex->Cancel(id);
    ASSERT_TRUE(sink.WaitDone(std::chrono::seconds(5)));
    s.provider.SetStall(false);
    EXPECT_EQ(sink.result, E_ABORT);
    EXPECT_EQ(sink.lists, 0);
    EXPECT_EQ(sink.dones, 1);
}

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    // The full size is reserved at once, since some callers ask for megabytes: 1,400,000 repeats
    // of a three-byte piece make 4.2 MB.
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The listings of tens of megabytes are read through the parser byte by byte, which the
// sanitizer slows past the test budget; their thread is the one every listing runs on.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
// As a constant, and not an #if around the tests, the flag lets the skipped cases still be
// compiled in both builds.
constexpr bool kUnderThreadSanitizer = false;
#endif

// `count` albums as a large account has them: names of 255 and descriptions of
// `descriptionChars` characters, none of them ASCII (three bytes each in the answer).
std::vector<CShareProvider::Album> LongAlbums(int count, size_t descriptionChars = 1000)
{
    const std::string description = Repeat("\xe6\x98\x9f", descriptionChars); // U+661F
    std::vector<CShareProvider::Album> albums;
    for (int i = 0; i < count; ++i) {
        // The number leads the name, which keeps names distinct, and the filler brings it to
        // exactly 255 characters. For album 42 that is 2 digits and 253 characters of three bytes,
        // 761 bytes in all. Privacy runs through 0, 1 and 2.
        std::string number = std::to_string(i);
        albums.push_back(
            {"al-" + number, number + Repeat("\xe5\xa4\x9c", 255 - number.size()), description, i % 3, {}});
    }
    return albums;
}

// A listing that failed: told once, with no albums.
void ExpectFailedOnce(const CAlbumSink& sink)
{
    EXPECT_EQ(sink.result, E_FAIL);
    EXPECT_EQ(sink.lists, 0);
    EXPECT_EQ(sink.dones, 1);
}

// After failed listings the session still lists the service's `count` albums.
void ExpectListsAgain(Signed& s, int service, size_t count)
{
    CAlbumSink sink;
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_GT(List(s.session.signin, service, &sink), 0);
    ASSERT_TRUE(sink.WaitDone());
    EXPECT_EQ(sink.result, S_OK);
    EXPECT_EQ(sink.listed.size(), count);
}

TEST(LongListings, FiveThousandLongAlbumsArriveWholeInOneAnswerOrInPages)
{
    if (kUnderThreadSanitizer)
        GTEST_SKIP()
            << "19 MB read twice through the parser; paging runs under the sanitizer in the bounds test";
    Signed s(3);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    const std::vector<CShareProvider::Album> albums = LongAlbums(5000);
    s.provider.SetAlbums(albums);
    // A page of 0 means no paging, so one answer carries everything. Pages of 500 split the 5000
    // albums into 10 answers.
    struct Case {
        size_t page;
        int answers;
    };
    for (Case c : {Case{0, 1}, Case{500, 10}}) {
        SCOPED_TRACE("page of " + std::to_string(c.page));
        s.provider.SetAlbumPages(c.page);
        // The service's count of listings runs on from case to case, so the test compares the
        // difference and not the count itself.
        int before = s.provider.Listings();
        CAlbumSink sink;
        ASSERT_GT(List(s.session.signin, 3, &sink), 0);
        ASSERT_TRUE(sink.WaitDone(std::chrono::seconds(120)));
        EXPECT_EQ(sink.result, S_OK);
        // One list is expected even for ten answers: the pages must be gathered and handed over
        // together.
        EXPECT_EQ(sink.lists, 1);
        EXPECT_EQ(sink.dones, 1);
        EXPECT_EQ(s.provider.Listings() - before, c.answers);
        ASSERT_EQ(sink.listed.size(), albums.size());
        // The samples are the first two albums, the last of the fifth page (2000 to 2499) and the
        // very last, so a page lost or out of order would shift some of them.
        for (size_t i : {size_t(0), size_t(1), size_t(2499), size_t(4999)}) {
            EXPECT_EQ(sink.listed[i].id, Wide(albums[i].id));
            EXPECT_EQ(sink.listed[i].name, Wide(albums[i].name));
            EXPECT_EQ(sink.listed[i].name.size(), 255u);
            EXPECT_EQ(sink.listed[i].value, albums[i].privacy);
        }
    }
}

TEST(LongListings, PastItsBoundsAListingFailsOnceAndListsNothing)
{
    Signed s(1);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    enum Served {
        kHuge,      // 10 albums with 4.2 MB descriptions (42 MB)
        kShort,     // 6 short albums
        kPastCount, // one album more than the bound, each an empty object (20 KB in all)
    };
    // answers is the number of requests the service should see before the library gives up, so a
    // case also checks that reading stops at the bound and does not run to the end.
    struct Case {
        const char* what;
        Served served;
        size_t page;
        bool loop;
        int answers;
    };
    // Two huge albums make a page of about 8.4 MB. Three pages come to 25.2 MB and are accepted,
    // the fourth makes 33.6 MB and fails, and the fifth is never asked for. With the loop, the
    // second answer brings a cursor already met, so no third request follows. In pages of 5000,
    // the album too many arrives with the third answer.
    const Case cases[] = {
        {"one answer past the bound", kHuge, 0, false, 1},
        {"pages past the bound together", kHuge, 2, false, 4},
        {"a cursor met before", kShort, 2, true, 2},
        {"one answer past the count", kPastCount, 0, false, 1},
        {"pages past the count together", kPastCount, 5000, false, 3},
    };
    // No enumerator has the value -1, so the first case that runs always sets its albums. This
    // holds under the sanitizer as well, where the huge cases are skipped before served changes.
    int served = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.served == kHuge && kUnderThreadSanitizer) {
            printf("[   NOTE   ] %s: 42 MB not sent under ThreadSanitizer\n", c.what);
            continue;
        }
        // Consecutive cases with the same albums reuse them, which avoids building the 42 MB a
        // second time.
        if (c.served != served) {
            if (c.served == kPastCount)
                s.provider.SetAlbumTexts(std::vector<std::string>(NBX_ALBUM_LIMIT + 1, "{}"));
            else
                s.provider.SetAlbums(c.served == kHuge ? LongAlbums(10, 1400 * 1000) : LongAlbums(6));
            served = c.served;
        }
        s.provider.SetAlbumPages(c.page, c.loop);
        int before = s.provider.Listings();
        CAlbumSink sink;
        ASSERT_GT(List(s.session.signin, 1, &sink), 0);
        ASSERT_TRUE(sink.WaitDone(std::chrono::seconds(60)));
        ExpectFailedOnce(sink);
        EXPECT_EQ(s.provider.Listings() - before, c.answers);
    }
    // The same session is used after all the failures, to show that none of them leaves it unable
    // to list.
    s.provider.SetAlbums(LongAlbums(3));
    s.provider.SetAlbumPages(0);
    ExpectListsAgain(s, 1, 3);
    // The bound itself passes, in one answer and in pages.
    s.provider.SetAlbumTexts(std::vector<std::string>(NBX_ALBUM_LIMIT, "{}"));
    // The bound is inclusive: NBX_ALBUM_LIMIT albums are listed and one more fails the listing.
    // Empty objects count in full, although they have neither id nor name.
    ExpectListsAgain(s, 1, NBX_ALBUM_LIMIT);
    s.provider.SetAlbumPages(5000);
    ExpectListsAgain(s, 1, NBX_ALBUM_LIMIT);
}

// A privacy no int holds, of either sign, is read as none given, as one of another type is.
TEST(LongListings, APrivacyBeyondIntIsReadAsNoneWhateverItsSign)
{
    Signed s(4);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    // The pairs sit on both sides of the limits of int. A plain narrowing would turn 2147483648
    // into INT_MIN and 18446744073709551615 into -1, where 0 is expected. A fraction and a number
    // in quotes give 0 too.
    const std::pair<const char*, int> cases[] = {
        {"3", 3},           {"2147483647", INT_MAX},     {"-2147483648", INT_MIN},    {"2147483648", 0},
        {"-2147483649", 0}, {"18446744073709551615", 0}, {"-9223372036854775808", 0}, {"1.5", 0},
        {"\"2\"", 0},
    };
    std::vector<std::string> texts;
    // The albums are written as raw JSON so that a fraction or a quoted number can stand in the
    // privacy field. All share the id "al", and the count checked below shows that equal ids are
    // not merged.
    for (const auto& c : cases)
        texts.push_back(std::string("{\"id\":\"al\",\"name\":\"n\",\"privacy\":") + c.first + "}");
    s.provider.SetAlbumTexts(texts);
    CAlbumSink sink;
    ASSERT_GT(List(s.session.signin, 4, &sink), 0);
    ASSERT_TRUE(sink.WaitDone());
    EXPECT_EQ(sink.result, S_OK);
    ASSERT_EQ(sink.listed.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sink.listed[i].value, cases[i].second) << cases[i].first;
}

TEST(RequestFaults, OutOfMemoryWhileReadingAnAnswerFailsTheListingNotTheProgram)
{
    Signed s(3);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    // The limit is 3 * 2^20 = 3145728 bytes in both cases. One name of 2^20 characters makes an
    // answer of about 1 MB, which fits, but needs 4 MB at four bytes per wchar_t. Three such names
    // already put the answer itself past the limit.
    struct Case {
        const char* what;
        int albums; // each named by 1 MB of text
        size_t failFrom;
    };
    // The answer fits, but one name as the program's text (4 MB) does not; the answer itself
    // (3 MB, held in a block of 4 MB) does not.
    for (Case c : {Case{"a name", 1, 3u << 20}, Case{"the answer", 3, 3u << 20}}) {
        SCOPED_TRACE(c.what);
        std::vector<CShareProvider::Album> albums;
        for (int i = 0; i < c.albums; ++i)
            albums.push_back({"al-" + std::to_string(i), std::string(1u << 20, 'n'), "", 0, {}});
        // The service gets its albums before allocations start to fail, so the test's own large
        // strings are not affected.
        s.provider.SetAlbums(albums);
        CAlbumSink sink;
        {
            // The block keeps the failures in force until the listing has ended, because the
            // reading goes on after List returns. Memory is back before the results are checked
            // and the next albums are built.
            CFailingAllocations failing(c.failFrom);
            ASSERT_GT(List(s.session.signin, 3, &sink), 0);
            ASSERT_TRUE(sink.WaitDone());
        }
        ExpectFailedOnce(sink);
    }
    // With memory again a listing arrives.
    s.provider.SetAlbums(LongAlbums(3));
    ExpectListsAgain(s, 3, 3);
}

TEST(UploadFailures, MapToTheLibrarysCodes)
{
    Signed s(1);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    nrtest::CTempDir dir;
    s.provider.SetFileStatus("refused.jpg", 401);
    s.provider.SetFileStatus("broken.jpg", 500);
    struct Case {
        const char* file;
        bool closedService;
        HRESULT expected;
    } cases[] = {
        {"refused.jpg", false, NBX_E_AUTH},
        {"broken.jpg", false, E_FAIL},
        {"fine.jpg", true, NBX_E_NETWORK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The address is set anew for each case while the sign-in stays the same, so the test
        // relies on an upload using the address in force when it starts. Nothing listens on the
        // closed port, and the failed connection must give the network code.
        SetProvider(1,
                    c.closedService ? "http://127.0.0.1:" + std::to_string(ClosedPort()) : s.provider.Base());
        CPicture picture;
        picture.path = dir.WriteFile(c.file, Bytes(100000, 5)).wstring();
        CUploadSink sink;
        ASSERT_GT(s.nubivex->Upload(&picture, &sink), 0);
        ASSERT_TRUE(sink.WaitDone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sink.result, c.expected);
        EXPECT_EQ(sink.dones, 1);
        EXPECT_TRUE(sink.id.empty());
    }
    EXPECT_TRUE(s.provider.Photos().empty());
    // A file that is not there, or no file at all: -1 and no callback.
    SetProvider(1, s.provider.Base());
    // The working address is back by now, so -1 can only be due to the path: a missing file, a
    // directory and an empty path. The reference count of 0 shows that a refused upload keeps no
    // hold on the sink.
    for (const std::wstring& path : {(dir / "missing.jpg").wstring(), dir.Path().wstring(), std::wstring()}) {
        CPicture picture;
        picture.path = path;
        CUploadSink sink;
        EXPECT_EQ(s.nubivex->Upload(&picture, &sink), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sink.Dones(), 0);
        EXPECT_EQ(sink.refs.load(), 0);
    }
    CUploadSink unused;
    EXPECT_EQ(s.nubivex->Upload(nullptr, &unused), -1);
}

// A FIFO, a socket or a device in the photo's place: Upload refuses it at once (-1, no
// callback), so nothing waits in open() where no Cancel reaches.
TEST(UploadFailures, AFifoSocketOrDeviceInThePhotosPlaceIsRefusedAtOnce)
{
    Signed s(2);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    for (nrtest::COddFile kind :
         {nrtest::COddFile::Fifo, nrtest::COddFile::Socket, nrtest::COddFile::LinkToDevice}) {
        SCOPED_TRACE(nrtest::OddFileName(kind));
        // A new directory for each kind leaves the name photo.jpg free for the next one.
        nrtest::CTempDir dir;
        ASSERT_TRUE(nrtest::MakeOddFile(kind, dir / "photo.jpg"));
        CPicture picture;
        picture.path = (dir / "photo.jpg").wstring();
        CUploadSink sink;
        // Zero is neither a valid id nor the refusal, so finding -1 later proves that Upload
        // returned and set it.
        int id = 0;
        nrtest::CFifoCall call =
            nrtest::CallBesideFifo([&] { id = s.nubivex->Upload(&picture, &sink); }, dir / "photo.jpg");
        EXPECT_FALSE(call.held) << "Upload waited in open() for the FIFO's other end";
        EXPECT_LT(call.seconds, 1.0);
        EXPECT_EQ(id, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sink.Dones(), 0);
        EXPECT_EQ(sink.refs.load(), 0);
    }
    EXPECT_TRUE(s.provider.Photos().empty());
}

TEST(UploadThreads, RandomCancelsEndEachUploadExactlyOnce)
{
    Signed s(1);
    ASSERT_EQ(s.session.credentials.hr, S_OK);
    nrtest::CTempDir dir;
    const std::string path = dir.WriteFile("burst.jpg", Bytes(512 * 1024, 9)).string();
    constexpr int kThreads = 4, kEach = 5;
    // The sinks belong to the test and not to the threads, because an upload may end after the
    // thread that started it. Each thread writes to its own slots, t * kEach + i, so thread 2 with
    // i = 3 uses slot 13, and no lock is needed.
    std::vector<std::unique_ptr<CUploadSink>> sinks(kThreads * kEach);
    for (auto& sink : sinks)
        sink = std::make_unique<CUploadSink>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Fixed seeds 1 to 4 make the choices the same on each run, though the timing between
            // threads still varies.
            std::mt19937 random(static_cast<unsigned>(t + 1));
            for (int i = 0; i < kEach; ++i) {
                // The picture goes out of scope at the end of the round, possibly with its upload
                // still running, so Upload must have taken what it needs before it returns.
                CPicture picture;
                picture.path = Wide(path);
                CUploadSink* sink = sinks[t * kEach + i].get();
                int id = s.nubivex->Upload(&picture, sink);
                // A refused upload is not passed over: its sink never hears of an end, and the
                // WaitDone after the join fails the test.
                if (id <= 0)
                    continue;
                // Cancel right away, a little later, after the end, or never.
                int when = static_cast<int>(random() % 4);
                // The value 0 goes straight to Cancel, and 1 waits between 0 and 19 ms first.
                if (when == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
                if (when == 2)
                    sink->WaitDone();
                if (when != 3)
                    s.nubivex->Cancel(id);
            }
        });
    }
    // The threads are joined before any ASSERT can leave the test, since destroying a running
    // std::thread would end the program.
    for (auto& thread : threads)
        thread.join();
    int succeeded = 0;
    for (auto& sink : sinks) {
        ASSERT_TRUE(sink->WaitDone());
    }
    // All uploads have ended once by now, and the pause gives a second end the chance to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& sink : sinks) {
        EXPECT_EQ(sink->Dones(), 1);
        EXPECT_TRUE(sink->result == S_OK || sink->result == E_ABORT);
        succeeded += sink->result == S_OK;
    }
    // A cancel that lands after the whole body went out, before the answer, still ends with
    // E_ABORT while the service keeps the photo: at least every success is recorded.
    EXPECT_GE(static_cast<int>(s.provider.Photos().size()), succeeded);
    // No upload may be recorded twice, so 20 photos are the most there can be.
    EXPECT_LE(s.provider.Photos().size(), sinks.size());
}

TEST(UploadThreads, ReleasingTheSignInEndsItsRequestsBeforeItReturns)
{
    // The provider and the sinks are declared outside the block and so outlive the library. A
    // callback that came too late would reach a live object and be counted. Signed is not used,
    // because the test must release the interfaces itself and look at the sinks before the library
    // goes.
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    nrtest::CTempDir dir;
    // Larger than the loopback socket buffers, so no held body can have gone out whole.
    const std::string path = dir.WriteFile("late.jpg", Bytes(16 * 1024 * 1024, 11)).string();
    std::vector<std::unique_ptr<CUploadSink>> sinks(3);
    CAlbumSink albums;
    {
        CLibrary library;
        CExitCtrl exit;
        Session session = SignedIn(library, 1, &exit);
        ASSERT_EQ(session.credentials.hr, S_OK);
        auto* nubivex = As<IVtrNubivex>(session.signin, IID_IVtrNubivex);
        ASSERT_NE(nubivex, nullptr);
        provider.HoldBodies(true);
        for (auto& sink : sinks) {
            sink = std::make_unique<CUploadSink>();
            CPicture picture;
            picture.path = Wide(path);
            ASSERT_GT(nubivex->Upload(&picture, sink.get()), 0);
        }
        // All three bodies are held before the release, so it meets requests that are under way.
        ASSERT_TRUE(provider.WaitHeld(3, std::chrono::seconds(10)));
        // The stall comes after the uploads have reached the service and before the listing
        // starts, which leaves the listing without an answer as well.
        provider.SetStall(true);
        ASSERT_GT(List(session.signin, 1, &albums), 0);
        nubivex->Release();
        // With the upload interface already given back, this is the last reference the test holds.
        // The service still holds the bodies and stalls the listing, so the requests can end only
        // by being aborted.
        session.signin->Release();
        // Every request told its end before Release returned; the library unloads next.
        for (auto& sink : sinks) {
            EXPECT_EQ(sink->Dones(), 1);
            EXPECT_EQ(sink->result, E_ABORT);
            EXPECT_EQ(sink->refs.load(), 0);
        }
        // A wait of zero only asks whether the end has been told already. Any real waiting here
        // would hide a Release that returns too early.
        EXPECT_TRUE(albums.WaitDone(std::chrono::milliseconds(0)));
        EXPECT_EQ(albums.result, E_ABORT);
    }
    // The service is let go only after the library is gone, and the pause would then reveal a late
    // callback or a photo recorded after all.
    provider.HoldBodies(false);
    provider.SetStall(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& sink : sinks)
        EXPECT_EQ(sink->Dones(), 1);
    EXPECT_EQ(albums.dones, 1);
    EXPECT_TRUE(provider.Photos().empty());
}

} // namespace
} // namespace nbxtest
