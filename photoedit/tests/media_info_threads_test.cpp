// The session record's slots swapped by one thread while others read them, as the edit
// threads, the view and the save path do: every picture handed out stays whole and alive while
// it is held, whatever replaces it in the slot; a display copy made on demand is made once for
// all who ask at once. And the edit-operation serials, taken on several threads at once, are
// never given twice.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "photoedit/edit_operation.h"
#include "photoedit/media_info.h"

namespace {

// A raw picture whose every byte is its tag.
CGVAutoPtr<CImageData> Picture(int tag)
{
    std::vector<BYTE> bytes(4096, BYTE(tag));
    CGVAutoPtr<CImageData> data(new CImageData());
    EXPECT_EQ(data->SetRawData(bytes.data(), int(bytes.size()), &tag, 32, 32), S_OK);
    return data;
}

TEST(MediaInfoThreads, ReadersKeepWholePicturesWhileSlotsAreSwapped)
{
    RetaskaPictureInfo info{};
    CGVAutoPtr<CMediaInfo> record(new CMediaInfo(info));
    record->SetDisplayImage(Picture(1));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                CGVAutoPtr<CImageData> display, preview;
                for (bool isPreview : {false, true}) {
                    CGVAutoPtr<CImageData>& held = isPreview ? preview : display;
                    bool got = isPreview ? record->GetPreviewResult(&held) : record->GetDisplayImage(&held);
                    if (!got)
                        continue;
                    const BYTE* bits = held->GetBits();
                    int tag = held->GetTag();
                    for (int i = 0; i < held->GetBitsSize(); ++i)
                        if (bits[i] != BYTE(tag)) {
                            ++torn;
                            break;
                        }
                    ++reads;
                }
            }
        });
    // On a loaded machine the readers may get no turn while a fixed number of swaps runs, so
    // the writer goes on until the readers have read often enough beside it.
    std::thread writer([&] {
        while (reads.load() == 0)
            std::this_thread::yield();
        const int readsBefore = reads.load();
        for (int i = 2; i < 3000 || reads.load() < readsBefore + 300; ++i) {
            record->SetDisplayImage(Picture(i & 0xFF));
            record->SetPreviewResult(i % 3 ? Picture(i & 0xFF) : nullptr, i & 0xFF);
            record->SetDisplayImageStatus(i);
            (void)record->GetDisplayImageStatus();
        }
        stop.store(true);
    });
    writer.join();
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
}

// A display copy given as a maker is made once, by the first of several threads asking at once
// (the channel thread's preview, the view's crop mode), and every one of them gets that copy.
TEST(MediaInfoThreads, ADisplayCopyMadeOnDemandIsMadeOnceForEveryAsker)
{
    RetaskaPictureInfo info{};
    CGVAutoPtr<CMediaInfo> record(new CMediaInfo(info));
    std::atomic<int> made{0};
    record->SetDisplayImageMaker(
        [&made] {
            ++made;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a reduction takes a while
            return Picture(7);
        },
        SIZE{32, 32});
    EXPECT_FALSE(record->HasDisplayImage());
    EXPECT_EQ(record->GetDisplaySize().cx, 32) << "known before the copy is made";
    EXPECT_FALSE(record->HasDisplayImage());
    std::vector<CImageData*> got(4, nullptr);
    std::vector<std::thread> askers;
    for (size_t i = 0; i < got.size(); ++i)
        askers.emplace_back([&, i] {
            CGVAutoPtr<CImageData> copy;
            if (record->GetDisplayImage(&copy))
                got[i] = copy.Get();
        });
    for (std::thread& t : askers)
        t.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_TRUE(record->HasDisplayImage());
    ASSERT_NE(got[0], nullptr);
    for (CImageData* copy : got)
        EXPECT_EQ(copy, got[0]);
    EXPECT_EQ(got[0]->GetTag(), 7);
}

TEST(MediaInfoThreads, SerialsAreUniqueAcrossThreads)
{
    SetEditOperationSerialCounter(-1);
    const int perThread = 20000;
    std::vector<std::vector<LONG>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                CGVAutoPtr<CEditOperation> op(new CEditOperation());
                seen[t].push_back(op->GetSerial());
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::set<LONG> all;
    for (const auto& list : seen)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), seen.size() * perThread);
    EXPECT_EQ(*all.begin(), 0);
    EXPECT_EQ(*all.rbegin(), LONG(seen.size() * perThread - 1));
}

} // namespace
