// The objects the program hands to the web-sharing library, the upload size rules and the
// album listing filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gv_object.h"
#include "listed_albums.h"
#include "sharing/share_request_rules.h"
#include "sharing/web_share_objects.h"
#include "win/unknown.h"

using namespace Galvane3;
using sharetest::CAlbumList;
using sharetest::CListedAlbum;

namespace {

template <class I> I* Ask(IUnknown* object, REFIID iid)
{
    void* out = nullptr;
    return SUCCEEDED(object->QueryInterface(iid, &out)) ? static_cast<I*>(out) : nullptr;
}

} // namespace

TEST(WebShareObjects, TextGettersCountCapacityWithoutTheTerminator)
{
    CZelStringW text(L"abcd");
    wchar_t buffer[8];
    // The fill marks cells the function has not touched, which the checks on buffer[0] and
    // buffer[5] rely on.
    wmemset(buffer, L'#', 8);
    // Room for 3 characters against a text of 4: the call still returns the full length and puts
    // it into capacity, so a caller can size its buffer and ask again.
    int capacity = 3;
    EXPECT_EQ(CopyShareObjectText(text, buffer, &capacity), 4);
    EXPECT_EQ(capacity, 4);
    EXPECT_EQ(buffer[0], L'#'); // too small: nothing written
    // Capacity leaves the terminator out, so a capacity of 4 writes five cells: four letters and
    // the zero in buffer[4]. The buffer must be one cell longer than the capacity passed.
    capacity = 4;
    EXPECT_EQ(CopyShareObjectText(text, buffer, &capacity), 4);
    EXPECT_EQ(std::wstring(buffer), L"abcd");
    EXPECT_EQ(buffer[5], L'#');
    // With no buffer the call only measures, and the 100 passed in is replaced by the 4 needed.
    capacity = 100;
    EXPECT_EQ(CopyShareObjectText(text, nullptr, &capacity), 4);
    EXPECT_EQ(capacity, 4);
    EXPECT_EQ(CopyShareObjectText(text, buffer, nullptr), 4);
}

TEST(WebShareObjects, ThePictureObjectAnswersEachSlot)
{
    WebSharePicTexts texts;
    texts.privacy = 3;
    texts.title = L"Title";
    texts.description = L"Description";
    texts.extraText = L"tags";
    texts.path = L"/p/a.jpg";
    texts.albumId = L"album-1";
    texts.message = L"Message";
    CWebSharePicObject* object = new CWebSharePicObject(texts);
    // The object starts with no references. This one keeps it alive until the last line of the
    // test, where giving it back must bring the count to 0.
    object->AddRef();
    // The object has more than one interface base, so a plain conversion to IUnknown would be
    // ambiguous; the cast picks the base to go through.
    IVtrNubivexMediaObject* media =
        Ask<IVtrNubivexMediaObject>(static_cast<IVtrNubivexPhotoObject*>(object), IID_IVtrNubivexMediaObject);
    // Each interface is asked from the one before it, media to photo to message to IUnknown, so
    // the parts are shown to lead to one another and not just from the object.
    IVtrNubivexPhotoObject* photo = Ask<IVtrNubivexPhotoObject>(media, IID_IVtrNubivexPhotoObject);
    IVtrNubivexMessageObject* message = Ask<IVtrNubivexMessageObject>(photo, IID_IVtrNubivexMessageObject);
    ASSERT_TRUE(media && photo && message);
    IUnknown* unknown = Ask<IUnknown>(message, IID_IUnknown);
    // COM identity: whichever part is asked for IUnknown, the same pointer must come back, here
    // the one in the media part.
    EXPECT_EQ(unknown, static_cast<IUnknown*>(media));
    unknown->Release();
    void* none = nullptr;
    // An interface the object lacks is answered with E_FAIL, not the usual E_NOINTERFACE.
    EXPECT_EQ(media->QueryInterface(IID_IVtrNubivexAlbumObject, &none), E_FAIL);

    // Runs one getter on a fresh buffer. The extra cell holds the terminator, and the zero fill
    // turns a getter that writes nothing into an empty string instead of stray characters.
    auto text = [](auto getter) {
        wchar_t buffer[NBX_ID_CAPACITY + 1] = {0};
        int capacity = NBX_ID_CAPACITY;
        getter(buffer, &capacity);
        return std::wstring(buffer);
    };
    // The id slot answers with albumId; further down, the tags slot answers with extraText.
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return media->GetId(b, c); }), L"album-1");
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return media->GetPath(b, c); }), L"/p/a.jpg");
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return photo->GetTitle(b, c); }), L"Title");
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return photo->GetDescription(b, c); }), L"Description");
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return photo->GetTags(b, c); }), L"tags");
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return message->GetMessage(b, c); }), L"Message");
    EXPECT_EQ(media->Kind(), 2);
    EXPECT_EQ(media->MediaReserved5(), E_NOTIMPL);
    EXPECT_EQ(media->MediaReserved6(), 0);
    EXPECT_EQ(media->MediaReserved7(), 0);
    EXPECT_EQ(media->GetLink(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(media->MediaReserved10(), E_NOTIMPL);
    EXPECT_EQ(photo->Privacy(), 3);
    // The values are joined with OR, so the result is 0 only when each of the four is 0.
    EXPECT_EQ(photo->PhotoReserved3() | photo->PhotoReserved7() | photo->PhotoReserved8() |
                  photo->PhotoReserved10(),
              0);
    EXPECT_EQ(message->MessageReserved3() | message->MessageReserved4() | message->MessageReserved6(), 0);

    // The object keeps texts of its own.
    texts.path = L"/elsewhere.jpg";
    EXPECT_EQ(text([&](wchar_t* b, int* c) { return media->GetPath(b, c); }), L"/p/a.jpg");
    // The three asked references go first, then the one from AddRef. A count above 0 at the end
    // would mean that some QueryInterface or Release is out of balance.
    message->Release();
    photo->Release();
    media->Release();
    EXPECT_EQ(object->Release(), 0u);
}

TEST(WebShareObjects, TheAlbumObjectAnswersItsSlots)
{
    CWebShareAlbumObject* album = new CWebShareAlbumObject(L"Holiday", L"From the trip", 2);
    album->AddRef();
    IVtrNubivexAlbumObject* part = Ask<IVtrNubivexAlbumObject>(album, IID_IVtrNubivexAlbumObject);
    ASSERT_NE(part, nullptr);
    IUnknown* unknown = Ask<IUnknown>(album, IID_IUnknown);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(part));
    unknown->Release();
    void* none = nullptr;
    EXPECT_EQ(album->QueryInterface(IID_IVtrNubivexMediaObject, &none), E_FAIL);
    wchar_t buffer[32];
    // One less than the 32 cells, which leaves room for the terminator.
    int capacity = 31;
    EXPECT_EQ(part->GetName(buffer, &capacity), 7);
    EXPECT_EQ(std::wstring(buffer), L"Holiday");
    capacity = 31;
    part->GetDescription(buffer, &capacity);
    EXPECT_EQ(std::wstring(buffer), L"From the trip");
    EXPECT_EQ(part->Value(), 2);
    EXPECT_EQ(part->AlbumReserved3(), E_NOTIMPL);
    EXPECT_EQ(part->AlbumReserved6(), E_NOTIMPL);
    EXPECT_EQ(part->AlbumReserved8(), E_NOTIMPL);
    EXPECT_EQ(part->AlbumReserved9(), 0);
    part->Release();
    EXPECT_EQ(album->Release(), 0u);
}

TEST(UploadTarget, EachServiceTakesItsFilesOrAConvertedSize)
{
    // One row per case: the service, extension and size going in, then the expected kind. The
    // sizes tw and th are compared in CONVERT rows only; elsewhere they are fillers.
    struct Case {
        int service;
        const wchar_t* ext;
        LONG w, h;
        UploadTargetKind kind;
        LONG tw, th;
    };
    const UploadTargetKind AS_IS = UPLOAD_TARGET_AS_IS, CONVERT = UPLOAD_TARGET_CONVERT,
                           NO = UPLOAD_TARGET_REFUSED;
    // Converted sizes keep the proportions and are never enlarged here. For service 1, 4000x3000
    // shrinks by 2048/4000 to 2048x1536, while 2048x2048 is already converted though its size
    // stays. For service 3, 2000x1000 becomes 1024x512. An 800x600 file of an unaccepted type is
    // converted at its own size.
    const Case cases[] = {
        {1, L".jpg", 2047, 2047, AS_IS, 0, 0},
        {1, L".bmp", 800, 600, AS_IS, 0, 0},
        {1, L".jpg", 4000, 3000, CONVERT, 2048, 1536},
        {1, L".jpg", 3000, 4000, CONVERT, 1536, 2048},
        {1, L".jpg", 2048, 2048, CONVERT, 2048, 2048},
        {1, L".tif", 800, 600, CONVERT, 800, 600},
        {1, L".JPG", 800, 600, CONVERT, 800, 600}, // case-sensitive
        {3, L".jpg", 800, 600, AS_IS, 0, 0},
        {3, L".JPG", 800, 600, CONVERT, 800, 600},
        {3, L".gif", 800, 600, CONVERT, 800, 600},
        {3, L".png", 2000, 1000, CONVERT, 1024, 512},
        {4, L".jpg", 9000, 9000, AS_IS, 0, 0},
        {4, L".jpeg", 900, 600, CONVERT, 900, 600},
        {2, L".jpg", 100, 100, NO, 0, 0},
        {5, L".jpg", 100, 100, NO, 0, 0},
        {1, L".tif", 0, 0, NO, 0, 0},
    };
    for (const Case& c : cases) {
        SIZE target{0, 0};
        EXPECT_EQ(GetUploadTarget(c.service, c.ext, c.w, c.h, &target), c.kind) << c.service << " " << c.w;
        if (c.kind == CONVERT) {
            EXPECT_EQ(target.cx, c.tw) << c.service << " " << c.w;
            EXPECT_EQ(target.cy, c.th) << c.service << " " << c.w;
        }
    }
    // A target that loses a side is refused.
    SIZE target{0, 0};
    // Bringing 5000 down to 2048 makes the other side 1 * 2048 / 5000, about 0.4, which leaves no
    // whole pixel.
    EXPECT_EQ(GetUploadTarget(1, L".tif", 5000, 1, &target), UPLOAD_TARGET_REFUSED);
}

TEST(ShareAlbumListing, OffersTheWallFirstAndSkipsWhatCannotBeChosen)
{
    CAlbumList* list = new CAlbumList;
    list->AddRef();
    // One character over the capacity, so the album named with it is left out and not cut short.
    std::wstring longName(NBX_ID_CAPACITY + 1, L'n');
    // Of the seven albums added, only 11 and 16 may be offered. The others each break one rule:
    // the profile album's name, an empty name, an empty id, an object that is no album, a name too
    // long.
    list->Add(new CListedAlbum(L"11", L"Holiday", 0));
    list->Add(new CListedAlbum(L"12", SHARE_PROFILE_ALBUM_NAME, 0));
    list->Add(new CListedAlbum(L"13", L"", 0));
    list->Add(new CListedAlbum(L"", L"No id", 0));
    list->Add(new CListedAlbum(L"14", L"Not an album", 0, false));
    list->Add(new CListedAlbum(L"15", longName.c_str(), 0));
    list->Add(new CListedAlbum(L"16", L"profile pictures", 2));

    std::vector<ShareAlbumInfo> albums;
    ASSERT_EQ(CollectShareAlbums(1, list, &albums), S_OK);
    ASSERT_EQ(albums.size(), 3u);
    // The wall is not in the library's list. It is put in front for service 1 with a fixed id, an
    // empty name and the value 4.
    EXPECT_STREQ(albums[0].id, SHARE_WALL_ALBUM_ID);
    EXPECT_TRUE(albums[0].name.IsEmpty());
    EXPECT_EQ(albums[0].value, 4);
    EXPECT_STREQ(albums[1].id, L"11");
    EXPECT_STREQ(albums[1].name, L"Holiday");
    EXPECT_STREQ(albums[2].name, L"profile pictures"); // the exclusion is exact
    EXPECT_EQ(albums[2].value, 2);

    std::vector<ShareAlbumInfo> flickr;
    // The same list without the wall: just the two albums that pass the filter.
    ASSERT_EQ(CollectShareAlbums(3, list, &flickr), S_OK);
    EXPECT_EQ(flickr.size(), 2u);
    std::vector<ShareAlbumInfo> twitter;
    // Service 2 offers no albums, and that counts as success, unlike the missing collection below,
    // which fails.
    ASSERT_EQ(CollectShareAlbums(2, list, &twitter), S_OK);
    EXPECT_TRUE(twitter.empty());
    EXPECT_EQ(CollectShareAlbums(1, nullptr, &twitter), E_FAIL);
    list->Release();
}

// A listing of the bound is offered whole; one album more is refused whole, whether it comes in
// one collection or after albums listed before, and what was offered so far is kept.
TEST(ShareAlbumListing, PastTheBoundOfAlbumsTheListingIsRefusedAndNothingOfItKept)
{
    // The caller owns the reference on the list it gets; the loop at the end of the test gives all
    // four back.
    auto listOf = [](int count) {
        CAlbumList* list = new CAlbumList;
        list->AddRef();
        for (int i = 0; i < count; ++i) {
            std::wstring number = std::to_wstring(i);
            list->Add(new CListedAlbum(number.c_str(), (L"album " + number).c_str(), i % 5));
        }
        return list;
    };
    CAlbumList* bound = listOf(NBX_ALBUM_LIMIT);
    CAlbumList* past = listOf(NBX_ALBUM_LIMIT + 1);
    CAlbumList* one = listOf(1);

    std::vector<ShareAlbumInfo> albums;
    ASSERT_EQ(CollectShareAlbums(3, bound, &albums), S_OK);
    ASSERT_EQ(albums.size(), size_t(NBX_ALBUM_LIMIT));
    EXPECT_STREQ(albums.back().name, (L"album " + std::to_wstring(NBX_ALBUM_LIMIT - 1)).c_str());
    // Results are added to what the vector already holds, so the bound applies to the sum over
    // calls and not to one collection.
    EXPECT_EQ(CollectShareAlbums(3, one, &albums), E_FAIL) << "one more after the bound";
    EXPECT_EQ(albums.size(), size_t(NBX_ALBUM_LIMIT));

    // Service 1 is among them to show that a refused first listing does not leave even the wall
    // behind.
    for (int service : {1, 3, 4}) {
        SCOPED_TRACE(service);
        std::vector<ShareAlbumInfo> refused;
        EXPECT_EQ(CollectShareAlbums(service, past, &refused), E_FAIL);
        EXPECT_TRUE(refused.empty()) << refused.size();
    }
    // The wall is not counted, whether the listing comes whole or in halves.
    CAlbumList* half = listOf(NBX_ALBUM_LIMIT / 2);
    // The same half is passed twice, so albums with equal ids are counted and kept twice, while
    // the wall is added once over both calls. The halves add up to the bound only while
    // NBX_ALBUM_LIMIT is even.
    for (auto parts : {std::vector<CAlbumList*>{bound}, std::vector<CAlbumList*>{half, half}}) {
        std::vector<ShareAlbumInfo> facebook;
        for (CAlbumList* part : parts)
            ASSERT_EQ(CollectShareAlbums(1, part, &facebook), S_OK);
        EXPECT_EQ(facebook.size(), size_t(NBX_ALBUM_LIMIT) + 1) << "the wall and every album";
        EXPECT_EQ(CollectShareAlbums(1, one, &facebook), E_FAIL);
    }
    for (CAlbumList* list : {bound, past, one, half})
        list->Release();
}
