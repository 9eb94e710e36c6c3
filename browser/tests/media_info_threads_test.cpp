// Records and sets shared by four threads, as the UI thread, the parse thread, the auto-group
// threads and the thumbnail reader share them. Run under ThreadSanitizer by tools/test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "browser/media_set.h"
#include "browser_test_fixtures.h"
#include "core/gv_image.h"

using namespace browsertest;

TEST(MediaInfoThreads, FourThreadsParseReadAndSwapThumbnailsOfTheSameRecords)
{
    // 400 rounds over 16 records bring each thread to every record 25 times, in the same order,
    // which makes the threads meet often.
    const int kRecords = 16, kRounds = 400;
    std::vector<CGVAutoPtr<CMediaInfo>> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(Record(L"/t/" + std::to_wstring(i) + L".jpg"));
    tagPHOTO_EXIF_INFO exif = Exif();
    std::atomic<int> inconsistent{0};

    auto parser = [&](int width) {
        // Each parser stores square sizes only, 640 x 640 or 1024 x 1024. The reader can then
        // detect a mixture by comparing width with height, without knowing which parser wrote
        // last.
        tagPHOTO_INFO info = Info(1000 + width, &exif, width, width);
        for (int round = 0; round < kRounds; ++round) {
            CMediaInfo* record = records[round % kRecords];
            // The result is ignored on purpose: whether or not the exchange succeeds, both parsers
            // go on to store their information, so writes to one record really compete.
            record->CompareExchangeInfoState(STATE_BUSY, STATE_NONE);
            record->SetPhotoInfo(&info);
        }
    };
    auto reader = [&] {
        for (int round = 0; round < kRounds; ++round) {
            CMediaInfo* record = records[round % kRecords];
            int size[2] = {};
            if (record->GetFrameSize(size) == S_OK && size[0] != size[1])
                ++inconsistent; // a torn information would mix two parsers' sizes
            tagPHOTO_INFO copy;
            record->GetPhotoInfo(&copy);
            // A record not parsed yet gives 0 x 0 without a summary, which is consistent. Once the
            // width is set, the summary must be there too, since both parsers supply one.
            if (copy.nWidth != copy.nHeight || (copy.nWidth && !copy.pExifInfo))
                ++inconsistent;
            // Copying while others write checks that the copy constructor reads a consistent
            // source. The copy is freed at the end of each round.
            CGVAutoPtr<CMediaInfo> own(new CMediaInfo(*record));
            UINT iso = 0;
            if (own->GetISOSpeed(&iso) == S_OK && iso != 800)
                ++inconsistent;
        }
    };
    auto thumbnails = [&] {
        for (int round = 0; round < kRounds; ++round) {
            CMediaInfo* record = records[round % kRecords];
            CGVAutoPtr<CGVImage> image(new CGVImage());
            // The state leaves ready before the picture is swapped and returns to it afterwards,
            // because a copy made by the reader takes the thumbnail only in the ready state.
            record->SetThumbState(STATE_BUSY);
            record->SetThumbnail(image);
            record->SetThumbState(STATE_READY);
            Galvane3::IGVImage2* out = nullptr;
            if (record->GetThumbnail(&out))
                out->Release();
            // As 16 leaves remainder 1 when divided by 3, a record's successive visits fall on
            // different remainders, so each record is sometimes released and sometimes left with
            // its picture.
            if (round % 3 == 0) {
                record->SetThumbState(STATE_NONE);
                record->ReleaseThumbnail();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(parser, 640);
    threads.emplace_back(parser, 1024);
    threads.emplace_back(reader);
    threads.emplace_back(thumbnails);
    // The lambdas hold references to the locals above, so all threads must end before the results
    // are read and those locals go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(inconsistent.load(), 0);
    for (auto& record : records) {
        EXPECT_EQ(record->GetInfoState(), STATE_READY);
        EXPECT_EQ(record->RefCount(), 1) << "every copy and thumbnail reference was given back";
    }
}

TEST(MediaInfoThreads, ASetIsFilledScannedAndReadAtOnce)
{
    const int kPhotos = 200;
    CGVAutoPtr<CMediaSetBase> set(new CMediaSetBase());
    tagPHOTO_EXIF_INFO exif = Exif();
    tagGroupCondition condition;
    condition.strPath = L"/s/0.jpg";
    // The photos are shot at 10000 + i, so photo 0 matches the condition's time exactly and the
    // others follow it one step apart.
    condition.info = Info(10000, &exif);
    std::atomic<int> cancel{0};
    std::atomic<bool> filled{false};
    std::atomic<int> badGroups{0};

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kPhotos; ++i)
            set->Add(Parsed(L"/s/" + std::to_wstring(i) + L".jpg", Info(10000 + i, &exif)));
        // Set only after the last photo is added. The other threads test it at the end of their
        // loops, so each makes at least one pass even if filling finishes first.
        filled = true;
    });
    for (int scanner = 0; scanner < 2; ++scanner) {
        threads.emplace_back([&] {
            do {
                CMediaInfoArray group;
                set->GetAutoGroup(group, &condition, &cancel);
                if (group.size() > 6)
                    ++badGroups;
                ReleaseMediaInfoArray(group);
            } while (!filled);
        });
    }
    threads.emplace_back([&] {
        do {
            int count = set->GetCount();
            IMediaInfoBase* item = nullptr;
            // Photos are only added during the test, so the index taken from an earlier count
            // stays valid. The item comes with a reference that must be released.
            if (count > 0 && set->GetItem(count - 1, &item))
                item->Release();
            CMediaInfoArray from;
            set->GetItemsFrom(L"/s/1.jpg", from, 10);
            ReleaseMediaInfoArray(from);
            CMediaInfoArray pending;
            // While the set is empty this passes -1 as the first argument, so the call has to cope
            // with that as well.
            set->GetMediaInfosWithNoThumb(count - 1, 0, pending, 1);
            ReleaseMediaInfoArray(pending);
        } while (!filled);
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(badGroups.load(), 0);
    EXPECT_EQ(set->GetCount(), kPhotos);
    CMediaInfoArray group;
    set->GetAutoGroup(group, &condition, &cancel);
    // Stops the test before the indexing below if the group is short. The expected six begin with
    // photo 1 and end with photo 0, the condition's own.
    ASSERT_EQ(group.size(), 6u);
    EXPECT_EQ(group[0]->GetPath(), CZelStringW(L"/s/1.jpg"));
    EXPECT_EQ(group[5]->GetPath(), CZelStringW(L"/s/0.jpg"));
    ReleaseMediaInfoArray(group);
}
