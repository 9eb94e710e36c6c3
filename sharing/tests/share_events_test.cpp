// Sharing events: the ShareResult table, payload checks on the receiving side, handler pairs
// made fresh per call, and the one-pending rule of the thumbnail queue event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gv_event_param.h"
#include "share_test_serv.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"

using namespace Galvane3;

// Five results are told apart: S_OK, two library codes, E_ABORT and everything else, which gives
// 0. The neighbours 0x809E0002 and 0x809E0004 are in the table to show that the codes are matched
// one by one and not as a range.
TEST(ShareResult, MapsTheLibraryCodes)
{
    struct Case {
        HRESULT hr;
        LONG expected;
    };
    const Case cases[] = {
        {S_OK, 1},
        {NR_HRESULT(0x809E0001u), 2},
        {NR_HRESULT(0x809E0003u), 4},
        {E_ABORT, 16},
        {S_FALSE, 0}, // a positive success other than S_OK is no success
        {NR_HRESULT(0x00000002u), 0},
        {NR_HRESULT(0x7FFFFFFFu), 0},
        {E_FAIL, 0},
        {NR_HRESULT(0x809E0002u), 0},
        {NR_HRESULT(0x809E0004u), 0},
        {E_NOTIMPL, 0},
    };
    // The code is printed as unsigned hex so that a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(MapShareResult(c.hr), c.expected) << std::hex << static_cast<uint32_t>(c.hr);
}

namespace {

// A dialog-like receiver of the album and user-name events.
class CAlbumReceiver {
public:
    // The cast comes first and throws on a payload of another type, so nothing is stored from a
    // wrong event. The names are copied into strings of the receiver, which outlast the event.
    LONG OnAlbums(UINT, LONG, IGVEventParam* param)
    {
        PARAM_UPLOAD_ALBUMCALLBACK& record = GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(param);
        results.push_back(record.result);
        for (const ShareAlbumInfo& album : record.albums)
            names.push_back(album.name.GetString());
        return S_OK;
    }
    LONG OnName(UINT, LONG, IGVEventParam* param)
    {
        PARAM_UPLOAD_GETNICKNAMECALLBACK& record = GVEventDataCast<PARAM_UPLOAD_GETNICKNAMECALLBACK>(param);
        names.push_back(record.name.GetString());
        results.push_back(record.result);
        return S_OK;
    }
    std::vector<LONG> results;
    std::vector<std::wstring> names;
};

// Calls the handler directly, with no dispatcher to catch what it throws, and turns the outcome
// into a text to compare. Only a thrown wide string is caught; another exception type would fail
// the test by itself.
std::wstring CastFailureText(CGVEvetnHandler& handler, IGVEventParam* param)
{
    try {
        handler.Invoke(0, 0, param);
    } catch (const wchar_t* text) {
        return text ? text : L"(null)";
    }
    return L"(no throw)";
}

} // namespace

TEST(ShareEvents, AnAlbumHandlerGivenAUserNamePayloadThrowsInvalidCast)
{
    CAlbumReceiver receiver;
    CGVEvetnHandler* handler = new CGVEvetnHandler(&receiver, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS);
    // The handler and the parameter are used here without a service to own them, so the test holds
    // a reference to each and releases both at the end.
    handler->AddRef();
    CGVEventParam* nameParam = new CGVEventParam(PARAM_UPLOAD_GETNICKNAMECALLBACK(CZelStringW(L"Ann"), 1));
    nameParam->AddRef();
    EXPECT_EQ(CastFailureText(*handler, nameParam), L"Invalid cast!");
    // A missing payload counts as a wrong one and throws the same text, so a receiver need not
    // test for null before the cast.
    EXPECT_EQ(CastFailureText(*handler, nullptr), L"Invalid cast!");
    EXPECT_TRUE(receiver.results.empty());

    // Through a service the dispatcher catches it and the next handler still runs.
    CShareTestServ serv;
    CAlbumReceiver second;
    ASSERT_EQ(RegisterShareHandler(&serv, &receiver, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS, 1), S_OK);
    ASSERT_EQ(RegisterShareHandler(&serv, &second, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS, 1), S_OK);
    // Posting does not compare the payload type with the event, so the wrong record is accepted
    // here and only refused when a handler casts it.
    ASSERT_EQ(
        PostSharePayload(&serv, EVT_SHARE_ALBUMS, PARAM_UPLOAD_GETNICKNAMECALLBACK(CZelStringW(L"Ann"), 1)),
        S_OK);
    std::vector<ShareAlbumInfo> albums = {ShareAlbumInfo(CZelStringW(L"a1"), CZelStringW(L"Holiday"), 0)};
    ASSERT_EQ(PostSharePayload(&serv, EVT_SHARE_ALBUMS, PARAM_UPLOAD_ALBUMCALLBACK(1, albums)), S_OK);
    // The count is of events and not of handler calls: two events went to two handlers each, and
    // the one that made the handlers throw counts too.
    EXPECT_EQ(serv.Pump(), 2u);
    // Both receivers hold the album name exactly once, so the failed first event neither stored
    // anything nor kept the second from arriving.
    EXPECT_EQ(receiver.names, std::vector<std::wstring>{L"Holiday"});
    EXPECT_EQ(second.names, std::vector<std::wstring>{L"Holiday"});
    nameParam->Release();
    handler->Release();
}

TEST(ShareEvents, HandlersAreMadeFreshAndUnregisteredByOwner)
{
    CShareTestServ serv;
    CAlbumReceiver first, second;
    // The same owner registers once per event, whatever member function a fresh handler names.
    EXPECT_EQ(RegisterShareHandler(&serv, &first, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS, 1), S_OK);
    // The second registration of the same owner succeeds but adds no observer, which the count of
    // 1 below shows.
    EXPECT_EQ(RegisterShareHandler(&serv, &first, &CAlbumReceiver::OnName, EVT_SHARE_ALBUMS, 1), S_OK);
    EXPECT_EQ(serv.Observers(EVT_SHARE_ALBUMS), 1u);
    EXPECT_EQ(RegisterShareHandler(&serv, &second, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS, 1), S_OK);
    EXPECT_EQ(RegisterShareHandler(&serv, &first, &CAlbumReceiver::OnName, EVT_SHARE_NICKNAME, 1), S_OK);
    // The second owner adds an observer. The first owner's handler for the nickname event is
    // counted under that event and does not change this number.
    EXPECT_EQ(serv.Observers(EVT_SHARE_ALBUMS), 2u);

    // A freshly made handler of the first owner takes the registered one away, not the second's.
    EXPECT_EQ(RegisterShareHandler(&serv, &first, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS, 0), S_OK);
    EXPECT_EQ(serv.Observers(EVT_SHARE_ALBUMS), 1u);
    EXPECT_EQ(serv.Observers(EVT_SHARE_NICKNAME), 1u);
    // The result value 4 with no albums is enough to tell who was called: only the second receiver
    // stores it.
    ASSERT_EQ(PostSharePayload(&serv, EVT_SHARE_ALBUMS, PARAM_UPLOAD_ALBUMCALLBACK(4, {})), S_OK);
    serv.Pump();
    EXPECT_TRUE(first.results.empty());
    EXPECT_EQ(second.results, std::vector<LONG>{4});

    EXPECT_EQ(
        RegisterShareHandler<CAlbumReceiver>(nullptr, &first, &CAlbumReceiver::OnAlbums, EVT_SHARE_ALBUMS, 1),
        E_FAIL);
}

// Posting the queue event again replaces the one still waiting. Two queue posts and one ready post
// therefore leave two events, and the queue event moves behind the ready event.
TEST(ShareEvents, QuickThumbnailQueuePostsLeaveOnePending)
{
    CShareTestServ serv;
    EXPECT_EQ(PostShareEventOnce(&serv, EVT_SHARE_THUMB_QUEUE), S_OK);
    ASSERT_EQ(PostSharePayload(&serv, EVT_SHARE_THUMB_READY, CZelStringW(L"/p/a.jpg")), S_OK);
    EXPECT_EQ(PostShareEventOnce(&serv, EVT_SHARE_THUMB_QUEUE), S_OK);
    EXPECT_EQ(serv.Pending(), 2u);

    // Both handlers write to one list, so the list shows the order across the two events, which
    // separate counters could not.
    struct CCounter {
        LONG OnQueue(UINT, LONG, IGVEventParam*)
        {
            order.push_back(L"queue");
            return S_OK;
        }
        LONG OnReady(UINT, LONG, IGVEventParam* param)
        {
            order.push_back(GVEventDataCast<CZelStringW>(param).GetString());
            return S_OK;
        }
        std::vector<std::wstring> order;
    } counter;
    RegisterShareHandler(&serv, &counter, &CCounter::OnQueue, EVT_SHARE_THUMB_QUEUE, 1);
    RegisterShareHandler(&serv, &counter, &CCounter::OnReady, EVT_SHARE_THUMB_READY, 1);
    EXPECT_EQ(serv.Pump(), 2u);
    // The other event keeps its place; the one queue event is the latest.
    EXPECT_EQ(counter.order, (std::vector<std::wstring>{L"/p/a.jpg", L"queue"}));
    EXPECT_EQ(PostShareEventOnce(nullptr, EVT_SHARE_THUMB_QUEUE), E_FAIL);
}

TEST(SharePayloads, APostedRecordIsACopyWithTextsOfItsOwn)
{
    CShareTestServ serv;
    struct CReceiver {
        LONG OnDone(UINT arg1, LONG arg2, IGVEventParam* param)
        {
            PARAM_UPLOAD_CALLBACK& record = GVEventDataCast<PARAM_UPLOAD_CALLBACK>(param);
            // A posted payload travels with both event arguments at 0, which the check after the
            // pump confirms.
            args = {static_cast<LONG>(arg1), arg2};
            result = record.result;
            id = record.id;
            return S_OK;
        }
        LONG OnFile(UINT, LONG, IGVEventParam* param)
        {
            // The cast gives a reference into the event's payload, so the record is copied into
            // the receiver to be read after the pump.
            file = GVEventDataCast<UploadFileInfo>(param);
            return S_OK;
        }
        std::vector<LONG> args;
        // The start value of -1 differs from both the posted 1 and the later 0, so a handler that
        // never ran would be noticed.
        LONG result = -1;
        CZelStringW id;
        UploadFileInfo file;
    } receiver;
    RegisterShareHandler(&serv, &receiver, &CReceiver::OnDone, EVT_SHARE_FILE_DONE, 1);
    RegisterShareHandler(&serv, &receiver, &CReceiver::OnFile, EVT_WORKER_RUN, 1);

    CZelStringW senderId(L"photo-17");
    PARAM_UPLOAD_CALLBACK record(1, senderId);
    // The pointers are compared, not the texts: the record must hold a buffer of its own from the
    // moment it is made.
    EXPECT_NE(record.id.GetString(), senderId.GetString());
    ASSERT_EQ(PostSharePayload(&serv, EVT_SHARE_FILE_DONE, record), S_OK);
    // The sender changes its record after posting but before the pump. The receiver must still see
    // 1 and "photo-17", so the copy has to be made when the event is posted.
    record.result = 0;
    record.id = L"changed";

    UploadFileInfo info;
    info.state = 2;
    info.path = L"/photos/a.jpg";
    info.description = L"night";
    info.title = L"Title";
    info.extraText = L"tags";
    info.albumId = L"42";
    info.privacy = 3;
    ASSERT_EQ(PostSharePayload(&serv, EVT_WORKER_RUN, info), S_OK);
    // The same check for the larger record: the path seen by the receiver must be the one from
    // before this change.
    info.path = L"/elsewhere.jpg";

    serv.Pump();
    EXPECT_EQ(receiver.args, (std::vector<LONG>{0, 0}));
    EXPECT_EQ(receiver.result, 1);
    EXPECT_STREQ(receiver.id.GetString(), L"photo-17");
    EXPECT_EQ(receiver.file.state, 2);
    EXPECT_STREQ(receiver.file.path.GetString(), L"/photos/a.jpg");
    EXPECT_STREQ(receiver.file.description.GetString(), L"night");
    EXPECT_STREQ(receiver.file.title.GetString(), L"Title");
    EXPECT_STREQ(receiver.file.extraText.GetString(), L"tags");
    EXPECT_STREQ(receiver.file.albumId.GetString(), L"42");
    EXPECT_EQ(receiver.file.privacy, 3);

    // Copies never share a text block with their source.
    UploadFileInfo copy(receiver.file);
    EXPECT_NE(copy.path.GetString(), receiver.file.path.GetString());
    // A count of 1 means that no other string refers to this block, so it can be changed or
    // released without touching the source.
    EXPECT_EQ(copy.path.GetRefCount(), 1);
    // The album copy is made by assignment to an existing record, while the file record above is
    // copied by construction, so both ways of copying are covered.
    ShareAlbumInfo album(CZelStringW(L"id"), CZelStringW(L"name"), 7), albumCopy;
    albumCopy = album;
    EXPECT_NE(albumCopy.name.GetString(), album.name.GetString());
    EXPECT_EQ(albumCopy.value, 7);

    // A fresh record holds empty texts and zeros.
    UploadFileInfo fresh;
    EXPECT_EQ(fresh.state, 0);
    EXPECT_EQ(fresh.privacy, 0);
    EXPECT_TRUE(fresh.path.IsEmpty() && fresh.description.IsEmpty() && fresh.title.IsEmpty() &&
                fresh.extraText.IsEmpty() && fresh.albumId.IsEmpty());
    // A missing service is reported as E_FAIL and the payload is not delivered.
    EXPECT_EQ(PostSharePayload(nullptr, EVT_WORKER_RUN, info), E_FAIL);
}
