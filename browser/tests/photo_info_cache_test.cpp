// The photo information cache: what is filed, the bound of 10000 entries, folder keys in
// other letter case, and a file changed on disk.
#include <gtest/gtest.h>

#include <string>

#include "browser/photo_info_cache.h"
#include "browser_test_fixtures.h"

using namespace browsertest;

namespace {

const FILETIME kModified = TimeAt(5000);

int Store(CPhotoInfoCache& cache, const std::wstring& path, int width = 4000, ULONGLONG size = 100,
          FILETIME modified = kModified)
{
    tagPHOTO_INFO info = Info(7000, nullptr, width, 3000);
    return cache.Store(path.c_str(), size, &modified, &info);
}

// The width filed for the path and listing, or -1 when not answered.
int Width(CPhotoInfoCache& cache, const std::wstring& path, ULONGLONG size = 100,
          FILETIME modified = kModified)
{
    tagPHOTO_INFO out;
    return cache.Lookup(path.c_str(), size, &modified, &out) ? out.nWidth : -1;
}

void Fill(CPhotoInfoCache& cache, const std::wstring& folder, int count)
{
    for (int i = 0; i < count; ++i)
        Store(cache, folder + std::to_wstring(i) + L".jpg");
}

} // namespace

TEST(PhotoInfoCache, FolderKeys)
{
    EXPECT_EQ(CPhotoInfoCache::FolderKeyOf(L"/photos/2024/a.jpg"), CZelStringW(L"/photos/2024/"));
    EXPECT_EQ(CPhotoInfoCache::FolderKeyOf(L"/a.jpg"), CZelStringW(L"/"));
    EXPECT_TRUE(CPhotoInfoCache::FolderKeyOf(L"a.jpg").IsEmpty());
    EXPECT_TRUE(CPhotoInfoCache::FolderKeyOf(nullptr).IsEmpty());
    std::wstring deep = L"/" + std::wstring(400, L'x') + L"/";
    EXPECT_EQ(std::wstring(CPhotoInfoCache::FolderKeyOf((deep + L"a.jpg").c_str()).GetString()), deep);
}

TEST(PhotoInfoCache, StoresDeepCopiesAndNeverAnUnknownSize)
{
    CPhotoInfoCache cache;
    tagPHOTO_EXIF_INFO exif = Exif();
    tagPHOTO_INFO info = Info(7000, &exif);
    EXPECT_EQ(cache.Store(L"/p/a.jpg", 100, &kModified, &info), 1);
    info.pExifInfo->strModel = L"changed after storing";

    tagPHOTO_INFO out = Info(1, &exif, 1, 1);
    ASSERT_EQ(cache.Lookup(L"/p/a.jpg", 100, &kModified, &out), 1);
    ASSERT_NE(out.pExifInfo, nullptr);
    EXPECT_EQ(out.pExifInfo->strModel, CZelStringW(L"NX-1"));
    EXPECT_EQ(out.nWidth, 4000);

    // Frame size 0 x 0 (or one side 0): never filed, though the folder is.
    EXPECT_EQ(Store(cache, L"/q/zero.jpg", 0), 1);
    EXPECT_EQ(Width(cache, L"/q/zero.jpg"), -1);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetFolderCount(), 2);

    EXPECT_EQ(cache.Lookup(nullptr, 100, &kModified, &out), 0);
    EXPECT_EQ(cache.Lookup(L"/p/other.jpg", 100, &kModified, &out), 0);
    EXPECT_EQ(cache.Store(L"no-folder.jpg", 100, &kModified, &info), 0);
}

TEST(PhotoInfoCache, AnUnchangedFileKeepsItsFirstInformation)
{
    CPhotoInfoCache cache;
    Store(cache, L"/p/a.jpg", 4000);
    EXPECT_EQ(Store(cache, L"/p/a.jpg", 5000), 1);
    EXPECT_EQ(Width(cache, L"/p/a.jpg"), 4000);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
}

TEST(PhotoInfoCache, AFileChangedOnDiskIsParsedAgainAndReplaced)
{
    CPhotoInfoCache cache;
    Store(cache, L"/p/a.jpg", 4000, 100, kModified);
    const FILETIME later = TimeAt(6000);
    // The listing now shows another size or time: the old information is not answered...
    EXPECT_EQ(Width(cache, L"/p/a.jpg", 100, later), -1);
    EXPECT_EQ(Width(cache, L"/p/a.jpg", 101, kModified), -1);
    // ...and what is parsed for the new listing replaces it, without a second entry.
    EXPECT_EQ(Store(cache, L"/p/a.jpg", 1600, 100, later), 1);
    EXPECT_EQ(Width(cache, L"/p/a.jpg", 100, later), 1600);
    EXPECT_EQ(Width(cache, L"/p/a.jpg", 100, kModified), -1);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
}

TEST(PhotoInfoCache, KeysInOtherLetterCaseAreOtherFolders)
{
    CPhotoInfoCache cache;
    Store(cache, L"/p/Shots/a.jpg", 4000);
    EXPECT_EQ(Width(cache, L"/p/shots/a.jpg"), -1);
    EXPECT_EQ(Width(cache, L"/p/Shots/A.jpg"), -1);
    Store(cache, L"/p/shots/a.jpg", 3000);
    EXPECT_EQ(Width(cache, L"/p/Shots/a.jpg"), 4000);
    EXPECT_EQ(Width(cache, L"/p/shots/a.jpg"), 3000);
    EXPECT_EQ(cache.GetFolderCount(), 2);
}

TEST(PhotoInfoCache, TheBoundClearsTheFirstOtherFolderThatHoldsEntries)
{
    CPhotoInfoCache cache;
    // Key order: "/a/" < "/b/" < "/c/"; an empty folder "/0/" comes first and is passed over.
    Store(cache, L"/0/zero.jpg", 0);
    Fill(cache, L"/a/", 3000);
    Fill(cache, L"/b/", 7000);
    ASSERT_EQ(cache.GetEntryCount(), 10000u);
    Store(cache, L"/c/new.jpg");
    EXPECT_EQ(cache.GetEntryCount(), 10000u - 3000u + 1u);
    EXPECT_EQ(Width(cache, L"/a/0.jpg"), -1);
    EXPECT_EQ(Width(cache, L"/b/6999.jpg"), 4000);
    EXPECT_EQ(Width(cache, L"/c/new.jpg"), 4000);
    EXPECT_EQ(cache.GetFolderCount(), 4) << "a cleared folder stays filed";
}

TEST(PhotoInfoCache, TheFolderStoredIntoIsNeverCleared)
{
    CPhotoInfoCache cache;
    Fill(cache, L"/big/", 10000);
    Store(cache, L"/big/10000.jpg");
    EXPECT_EQ(cache.GetEntryCount(), 10001u);
    EXPECT_EQ(Width(cache, L"/big/0.jpg"), 4000);

    // A folder whose key differs only in case is another folder here, so it makes room.
    Store(cache, L"/BIG/x.jpg");
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(Width(cache, L"/big/0.jpg"), -1);
}
