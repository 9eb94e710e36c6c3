// The photo record: its getters before and after parsing, its copies and its thumbnail.
#include <gtest/gtest.h>

#include <string>

#include "browser_test_fixtures.h"
#include "core/gv_image.h"

using namespace browsertest;

namespace {

const HRESULT kFail = E_FAIL;

// The returned holder accounts for one reference. A count of 2 in the tests below therefore means
// the holder plus one other owner, and a count of 1 means that the record has let go.
CGVAutoPtr<CGVImage> Image()
{
    return CGVAutoPtr<CGVImage>(new CGVImage());
}

} // namespace

TEST(MediaInfo, GettersFollowTheInformationState)
{
    tagPHOTO_EXIF_INFO exif = Exif();
    tagPHOTO_EXIF_INFO isoZero = Exif();
    // The summary is present but its speed is 0, which GetISOSpeed must treat like a missing
    // summary: the row "parsed, ISO 0" expects a failure.
    isoZero.nISOSpeed = 0;
    // Each row pairs a record's information with the results expected of its getters. The fields
    // shooting, frame and iso are return values, while exists is the flag GetShootingTime writes.
    struct Case {
        const char* name;
        bool parsed;
        tagPHOTO_INFO info;
        HRESULT shooting;
        int exists;
        HRESULT frame;
        HRESULT iso;
    } cases[] = {
        {"not parsed", false, Info(5000, &exif), kFail, 0, kFail, kFail},
        {"parsed, full", true, Info(5000, &exif), S_OK, 1, S_OK, S_OK},
        {"parsed, no shooting time", true, Info(-1, &exif), S_OK, 0, S_OK, S_OK},
        {"parsed, no EXIF", true, Info(5000, nullptr), S_OK, 1, S_OK, kFail},
        {"parsed, ISO 0", true, Info(5000, &isoZero), S_OK, 1, S_OK, kFail},
        {"unreadable file", true, Info(-1, nullptr, 0, 0), S_OK, 0, S_OK, kFail},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row, so the unparsed case can't inherit information stored by
        // another row.
        CGVAutoPtr<CMediaInfo> record = Record(L"/photos/a.jpg");
        if (c.parsed)
            record->SetPhotoInfo(&c.info);
        EXPECT_EQ(record->GetInfoState(), c.parsed ? STATE_READY : STATE_NONE);

        // Marker values that no row expects back. They show whether a getter wrote its output:
        // exists must change from 7 to 0 or 1 even when the call fails, while the time keeps
        // 0xAAAA if there is none.
        FILETIME shot{0xAAAA, 0xBBBB};
        int exists = 7;
        // S_OK means that the information was parsed, not that a time was found. The row without a
        // shooting time expects S_OK together with exists 0, so callers must check both.
        EXPECT_EQ(record->GetShootingTime(&shot, &exists), c.shooting);
        EXPECT_EQ(exists, c.exists);
        if (c.exists) {
            EXPECT_EQ(shot.dwLowDateTime, c.info.ftShootingTime.dwLowDateTime);
            EXPECT_EQ(shot.dwHighDateTime, c.info.ftShootingTime.dwHighDateTime);
        } else {
            EXPECT_EQ(shot.dwLowDateTime, 0xAAAAu) << "left untouched";
        }
        EXPECT_EQ(record->GetShootingTime(&shot, nullptr), c.shooting) << "exists may be null";

        // An unreadable file still answers S_OK here, with 0 x 0, because its information counts
        // as parsed. The -1 values make sure that those zeros were really written.
        int size[2] = {-1, -1};
        EXPECT_EQ(record->GetFrameSize(size), c.frame);
        if (c.frame == S_OK) {
            EXPECT_EQ(size[0], c.info.nWidth);
            EXPECT_EQ(size[1], c.info.nHeight);
        }
        UINT iso = 0;
        EXPECT_EQ(record->GetISOSpeed(&iso), c.iso);
        if (c.iso == S_OK) {
            EXPECT_EQ(iso, 800u);
        }
        // Null outputs are refused in every state.
        EXPECT_EQ(record->GetShootingTime(nullptr, &exists), kFail);
        EXPECT_EQ(record->GetFrameSize(nullptr), kFail);
        EXPECT_EQ(record->GetISOSpeed(nullptr), kFail);
    }
}

TEST(MediaInfo, ListingFactsAndPath)
{
    // The size is above 4294967295, the largest 32-bit value, so a getter or field that cuts it to
    // 32 bits fails here.
    CGVAutoPtr<CMediaInfo> record = Record(L"/photos/night 01.jpg", 123456789012ull, 7200);
    EXPECT_EQ(record->GetFileSize(), 123456789012ull);
    FILETIME modify{};
    EXPECT_EQ(record->GetModifyTime(&modify), S_OK);
    EXPECT_EQ(modify.dwLowDateTime, TimeAt(7200).dwLowDateTime);
    EXPECT_EQ(modify.dwHighDateTime, TimeAt(7200).dwHighDateTime);
    EXPECT_EQ(record->GetModifyTime(nullptr), kFail);

    wchar_t buffer[MAX_PATH + 1];
    EXPECT_EQ(record->GetFilePath(buffer), S_OK);
    EXPECT_STREQ(buffer, L"/photos/night 01.jpg");
    EXPECT_EQ(record->GetFilePath(nullptr), kFail);

    // A path the callers' 261 characters cannot hold is refused, never written past them.
    std::wstring longest = L"/" + std::wstring(MAX_PATH - 1, L'x');
    // With MAX_PATH at 260, longest has 1 + 259 = 260 characters and fills 261 with its
    // terminator. One more character needs 262 and must be refused.
    std::wstring tooLong = longest + L"y";
    wchar_t guarded[MAX_PATH + 2];
    // The element at index 261 lies just past the 261 that GetFilePath may use. If the marker
    // changes, the getter wrote beyond its limit.
    guarded[MAX_PATH + 1] = L'#';
    EXPECT_EQ(Record(longest)->GetFilePath(guarded), S_OK);
    EXPECT_EQ(std::wstring(guarded), longest);
    EXPECT_EQ(Record(tooLong)->GetFilePath(guarded), kFail);
    EXPECT_EQ(guarded[MAX_PATH + 1], L'#');
}

TEST(MediaInfo, AnswersItsInterfaceAndIUnknownOnly)
{
    CGVAutoPtr<CMediaInfo> record = Record(L"/p.jpg");
    void* out = nullptr;
    EXPECT_EQ(record->QueryInterface(IID_IMediaInfoBase, &out), S_OK);
    // The cast matters because a base class pointer may differ from the object's own address. The
    // caller must get the interface pointer.
    EXPECT_EQ(out, static_cast<IMediaInfoBase*>(record.Get()));
    // A successful query adds a reference, given back here through the record itself. The refused
    // query further down adds none, so the final count is 1 again.
    record->Release();
    EXPECT_EQ(record->QueryInterface(IID_IUnknown, &out), S_OK);
    record->Release();
    out = nullptr;
    EXPECT_EQ(record->QueryInterface(IID_IMediaInfoSet, &out), kFail);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(record->RefCount(), 1);
}

TEST(MediaInfo, ThumbnailIsKeptSharedAndReleased)
{
    CGVAutoPtr<CMediaInfo> record = Record(L"/p.jpg");
    Galvane3::IGVImage2* out = nullptr;
    EXPECT_EQ(record->GetThumbnail(&out), 0);
    EXPECT_EQ(record->SetThumbnail(nullptr), 0);

    CGVAutoPtr<CGVImage> image = Image();
    EXPECT_EQ(record->SetThumbnail(image), 1);
    // One reference belongs to the local holder and one to the record. GetThumbnail below adds a
    // third for its caller, who has to release it.
    EXPECT_EQ(image->RefCount(), 2);
    EXPECT_EQ(record->GetThumbnail(nullptr), 0);
    ASSERT_EQ(record->GetThumbnail(&out), 1);
    EXPECT_EQ(out, static_cast<Galvane3::IGVImage2*>(image.Get()));
    EXPECT_EQ(image->RefCount(), 3);
    out->Release();

    // A second picture replaces the first.
    CGVAutoPtr<CGVImage> second = Image();
    record->SetThumbnail(second);
    EXPECT_EQ(image->RefCount(), 1);
    // The record gives up its reference to the second picture, which then lives on through the
    // local holder alone, and later requests for a thumbnail return 0.
    EXPECT_EQ(record->ReleaseThumbnail(), 1);
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(record->GetThumbnail(&out), 0);
}

TEST(MediaInfo, CopyTakesParsedInformationDeeplyAndSharesAReadyThumbnail)
{
    tagPHOTO_EXIF_INFO exif = Exif();
    tagPHOTO_INFO info = Info(5000, &exif);
    CGVAutoPtr<CMediaInfo> source = Parsed(L"/photos/a.jpg", info);
    CGVAutoPtr<CGVImage> image = Image();
    source->SetThumbnail(image);
    // The copy takes over a thumbnail only if its state is ready. Without this line the count of 3
    // below, for holder, source and copy, would stay at 2.
    source->SetThumbState(STATE_READY);
    source->SetShotTimeDiff(-42);

    CGVAutoPtr<CMediaInfo> copy(new CMediaInfo(*source));
    EXPECT_EQ(copy->RefCount(), 1) << "a copy is a new object with its own count";
    EXPECT_EQ(copy->GetPath(), source->GetPath());
    EXPECT_EQ(copy->GetFileSize(), source->GetFileSize());
    EXPECT_EQ(copy->GetInfoState(), STATE_READY);
    EXPECT_EQ(copy->GetThumbState(), STATE_READY);
    // The shot time difference is not carried over: the source holds -42, the copy starts at 0.
    EXPECT_EQ(copy->GetShotTimeDiff(), 0);
    EXPECT_EQ(image->RefCount(), 3);

    tagPHOTO_INFO a, b;
    source->GetPhotoInfo(&a);
    copy->GetPhotoInfo(&b);
    ASSERT_NE(b.pExifInfo, nullptr);
    EXPECT_NE(a.pExifInfo, b.pExifInfo);
    EXPECT_EQ(b.pExifInfo->strModel, CZelStringW(L"NX-1"));
    // The source changing afterwards does not reach the copy.
    tagPHOTO_INFO other = Info(9000, nullptr, 640, 480);
    // Replaces both the size and the summary of the source. The copy still has to report the width
    // 4000 it took earlier, not 640.
    source->SetPhotoInfo(&other);
    int size[2] = {};
    copy->GetFrameSize(size);
    EXPECT_EQ(size[0], 4000);

    // Unparsed, no thumbnail asked for: the copy carries neither.
    CGVAutoPtr<CMediaInfo> fresh = Record(L"/photos/b.jpg");
    fresh->SetThumbnail(image); // present but not marked ready
    CGVAutoPtr<CMediaInfo> freshCopy(new CMediaInfo(*fresh));
    Galvane3::IGVImage2* out = nullptr;
    EXPECT_EQ(freshCopy->GetInfoState(), STATE_NONE);
    EXPECT_EQ(freshCopy->GetThumbnail(&out), 0);
}

TEST(MediaInfo, PhotoInformationCopiesAreDeep)
{
    tagPHOTO_EXIF_INFO exif = Exif();
    tagPHOTO_INFO a = Info(100, &exif);
    tagPHOTO_INFO b(a);
    ASSERT_NE(b.pExifInfo, nullptr);
    EXPECT_NE(a.pExifInfo, b.pExifInfo);
    // Changing the maker through one copy would show in the other if the two shared a summary.
    b.pExifInfo->strMaker = L"Other";
    EXPECT_EQ(a.pExifInfo->strMaker, CZelStringW(L"Vantrel"));

    // Assigning a photo without summary frees the target's.
    tagPHOTO_INFO none = Info(200, nullptr, 10, 20);
    b = none;
    EXPECT_EQ(b.pExifInfo, nullptr);
    EXPECT_EQ(b.nWidth, 10);
    // Reset clears the plain values as well as the summary, so the width and the shooting time
    // flag return to 0.
    a.Reset();
    EXPECT_EQ(a.pExifInfo, nullptr);
    EXPECT_EQ(a.bHasShootingTime, 0);
    EXPECT_EQ(a.nWidth, 0);

    // GetPhotoInfo frees what the output held before.
    CGVAutoPtr<CMediaInfo> record = Parsed(L"/p.jpg", Info(300, nullptr));
    tagPHOTO_INFO out = Info(1, &exif);
    record->GetPhotoInfo(&out);
    EXPECT_EQ(out.pExifInfo, nullptr);
    record->GetPhotoInfo(nullptr);
    // Passing null is tolerated and leaves a parsed record in its ready state.
    record->SetPhotoInfo(nullptr);
    EXPECT_EQ(record->GetInfoState(), STATE_READY);
}
