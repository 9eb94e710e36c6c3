// The photo information cache used by the parse thread and the thumbnail reader at once,
// across the bound of 10000 entries. Run under ThreadSanitizer by tools/test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "browser/photo_info_cache.h"
#include "browser_test_fixtures.h"

using namespace browsertest;

TEST(PhotoInfoCacheThreads, FourThreadsStoreAndLookUpAcrossTheBound)
{
    CPhotoInfoCache cache;
    const int kFolders = 8, kPerFolder = 1500;
    const FILETIME modified = TimeAt(100);
    std::atomic<int> wrong{0};
    auto worker = [&](int first) {
        tagPHOTO_EXIF_INFO exif = Exif();
        for (int f = first; f < kFolders; f += 4) {
            std::wstring folder = L"/w/" + std::to_wstring(f) + L"/";
            tagPHOTO_INFO info = Info(5000, &exif, 100 + f, 50);
            for (int i = 0; i < kPerFolder; ++i) {
                std::wstring path = folder + std::to_wstring(i) + L".jpg";
                cache.Store(path.c_str(), 10, &modified, &info);
                tagPHOTO_INFO out;
                // Another thread may clear this folder at any time; what is answered is whole.
                if (cache.Lookup(path.c_str(), 10, &modified, &out) &&
                    (out.nWidth != 100 + f || !out.pExifInfo || out.pExifInfo->nISOSpeed != 800))
                    ++wrong;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // 12000 stored in all; the bound cleared folders along the way.
    EXPECT_LE(cache.GetEntryCount(), 10000u + kPerFolder);
    EXPECT_GT(cache.GetEntryCount(), 0u);
    EXPECT_EQ(cache.GetFolderCount(), kFolders);
}
