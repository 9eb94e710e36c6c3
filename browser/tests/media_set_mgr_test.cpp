// The media-set manager over real folders: listing in batches, parsing progress, grouping by
// frame size, what is skipped, folder changes (same list, empty list, a change while a large
// folder lists) and the observers' registrations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "browser/parse_photo_info_thread.h"
#include "media_set_test_host.h"
#include "win/files.h"

namespace fs = std::filesystem;
using namespace msettest;

namespace {

// `count` copies of the small JPEG named p000.jpg, p001.jpg, ... (hard links: big folders
// stay cheap).
void FillFolder(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    fs::path first = folder / "p0000.jpg";
    std::ofstream(first, std::ios::binary) << SmallJpeg();
    for (int i = 1; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "p%04d.jpg", i);
        fs::create_hard_link(first, folder / name);
    }
}

int GroupedCount(CMediaSetMgr* manager, std::vector<std::pair<UINT, int>>* groups = nullptr)
{
    CGVAutoLock_<CGVLock> lock(manager->GetGroupLock());
    int total = 0;
    for (const auto& [key, set] : manager->GetGroups()) {
        total += set->GetCount();
        if (groups)
            groups->push_back({key, set->GetCount()});
    }
    return total;
}

class MediaSetMgrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(SmallJpeg().empty()) << "ImageMagick's convert is needed"; }
};

TEST_F(MediaSetMgrTest, FrameSizeKeyIsUnsigned)
{
    struct Case {
        int width, height;
        UINT key;
    } cases[] = {
        {0, 0, 0u},
        {4000, 3000, 4000u * 65536u + 3000u},
        {3000, 4000, 3000u * 65536u + 4000u},
        {32768, 10, 32768u * 65536u + 10u}, // the signed product would overflow
        {65535, 65535, 0xFFFFFFFFu},
        {65536 + 7, 5, 7u * 65536u + 5u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaSetFrameSizeKey(c.width, c.height), c.key) << c.width << " x " << c.height;
}

// 70 photos: one folder begin, batches of 32, 32 and 6, parsing progress after the 33rd, the
// 65th and the last, then grouped; hidden files, folders, other extensions and a FIFO named
// like a photo are not listed, and the exit stays clean.
TEST_F(MediaSetMgrTest, SeventyPhotosArriveInBatches)
{
    nrtest::CTempDir dir;
    fs::path folder = dir / "seventy";
    FillFolder(folder, 70);
    std::ofstream(folder / ".hidden.jpg", std::ios::binary) << SmallJpeg();
    fs::create_directory(folder / "sub.jpg");
    std::ofstream(folder / "notes.txt") << "text";
    ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0644), 0);
    fs::create_symlink(folder / "pipe.jpg", folder / "pipelink.jpg");

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {1, 2, 3, 4, 5});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));

    EXPECT_EQ(observer->Codes(), (std::vector<int>{1, 3, 2, 2, 2, 4, 4, 4, 5}));
    std::vector<int> counts;
    std::set<std::wstring> firstFiles;
    for (const Heard& h : observer->m_heard) {
        if (h.code == MEDIASET_NOTIFY_ITEMS_ADDED) {
            counts.push_back(h.count);
            firstFiles.insert(h.file);
            EXPECT_EQ(h.folder, folder.wstring());
        }
        if (h.code == MEDIASET_NOTIFY_FOLDER_BEGIN) {
            EXPECT_EQ(h.folder, folder.wstring());
        }
    }
    EXPECT_EQ(counts, (std::vector<int>{32, 32, 6}));
    EXPECT_EQ(firstFiles.size(), 3u) << "each batch names its own first photo";
    EXPECT_EQ(rig.Manager()->GetMediaCount(), 70);
    EXPECT_EQ(GroupedCount(rig.Manager()), 70);
    CMediaInfoArray all;
    rig.Manager()->GetCurrentSet()->AppendTo(all);
    for (CMediaInfo* item : all) {
        std::wstring name = fs::path(item->GetPath().GetString()).filename().wstring();
        EXPECT_EQ(name[0], L'p') << "listed: " << fs::path(name).string();
        EXPECT_EQ(item->GetInfoState(), STATE_READY);
    }
    ReleaseMediaInfoArray(all);
    EXPECT_EQ(rig.View()->GetPhotoInfoCache()->GetEntryCount(), 70u) << "parsed information is kept";
}

// Frame sizes from the files' headers: landscape and portrait of the same pixels are two
// groups, an unreadable file joins key 0; a folder that cannot be listed gives its begin
// notice and nothing else.
TEST_F(MediaSetMgrTest, GroupsByFrameSize)
{
    nrtest::CTempDir dir;
    fs::path folder = dir / "sizes";
    fs::create_directories(folder);
    std::ofstream(folder / "land1.jpg", std::ios::binary) << JpegOfSize(4000, 3000);
    std::ofstream(folder / "land2.jpg", std::ios::binary) << JpegOfSize(4000, 3000);
    std::ofstream(folder / "port.jpg", std::ios::binary) << JpegOfSize(3000, 4000);
    std::ofstream(folder / "broken.jpg", std::ios::binary) << "not a picture";
    std::ofstream(folder / "wide.jpg", std::ios::binary) << JpegOfSize(40000, 20);

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {3, 5});
    ASSERT_TRUE(rig.ShowFolders({folder, dir / "absent"}, observer));
    EXPECT_EQ(observer->Codes(), (std::vector<int>{3, 3, 5}));

    std::vector<std::pair<UINT, int>> groups;
    EXPECT_EQ(GroupedCount(rig.Manager(), &groups), 5);
    EXPECT_EQ(groups, (std::vector<std::pair<UINT, int>>{{0u, 1},
                                                         {MediaSetFrameSizeKey(3000, 4000), 1},
                                                         {MediaSetFrameSizeKey(4000, 3000), 2},
                                                         {MediaSetFrameSizeKey(40000, 20), 1}}));
}

// The names of the current set's photos, in set order.
std::vector<std::string> ListedNames(CMediaSetMgr* manager)
{
    std::vector<std::string> names;
    CMediaInfoArray all;
    manager->GetCurrentSet()->AppendTo(all);
    for (CMediaInfo* item : all)
        names.push_back(fs::path(NrNativePath(item->GetPath())).filename().string());
    ReleaseMediaInfoArray(all);
    return names;
}

// Linux allows '\' in a name: "DCIM\IMG_0001.JPG" and "DCIM\..\..\home.jpg" are photos of
// this folder, listed under their own names and read from their own bytes, never
// DCIM/IMG_0001.JPG or a file two folders up. "..\..\home.jpg" starts with a dot: hidden, as
// every such name. A folder named like a photo is no photo, even where the path its name would
// make with '\' as a separator is a photo.
TEST_F(MediaSetMgrTest, NamesHoldingABackslashAreTheirOwnPhotos)
{
    nrtest::CTempDir dir;
    fs::path trip = dir / "photos" / "trip";
    fs::create_directories(trip / "DCIM");
    std::ofstream(trip / "DCIM" / "IMG_0001.JPG", std::ios::binary) << JpegOfSize(64, 48);
    std::ofstream(dir / "home.jpg", std::ios::binary) << JpegOfSize(80, 60);
    std::ofstream(dir / "photos" / "home.jpg", std::ios::binary) << JpegOfSize(72, 54);
    std::ofstream(trip / "DCIM\\IMG_0001.JPG", std::ios::binary) << JpegOfSize(40, 30);
    std::ofstream(trip / "DCIM\\..\\..\\home.jpg", std::ios::binary) << JpegOfSize(48, 36);
    std::ofstream(trip / "..\\..\\home.jpg", std::ios::binary) << JpegOfSize(16, 12);
    std::ofstream(trip / "own.jpg", std::ios::binary) << JpegOfSize(32, 24);
    fs::create_directories(trip / "Folder\\IMG.JPG");
    fs::create_directories(trip / "Folder");
    std::ofstream(trip / "Folder" / "IMG.JPG", std::ios::binary) << JpegOfSize(56, 42);

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {5});
    ASSERT_TRUE(rig.ShowFolders({trip}, observer));
    std::vector<std::string> names = ListedNames(rig.Manager());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DCIM\\..\\..\\home.jpg", "DCIM\\IMG_0001.JPG", "own.jpg"}));
    std::vector<std::pair<UINT, int>> groups;
    EXPECT_EQ(GroupedCount(rig.Manager(), &groups), 3);
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::pair<UINT, int>>{{MediaSetFrameSizeKey(32, 24), 1},
                                                         {MediaSetFrameSizeKey(40, 30), 1},
                                                         {MediaSetFrameSizeKey(48, 36), 1}}));
}

// Linux paths run to 4096 bytes: a folder whose path is far beyond 260 characters lists its
// photos, and their frame sizes are read.
TEST_F(MediaSetMgrTest, PhotosOfLongPathsAreListedAndParsed)
{
    nrtest::CTempDir dir;
    fs::path folder = dir.Path();
    for (int i = 0; i < 3; ++i)
        folder /= std::string(100, char('a' + i));
    fs::create_directories(folder);
    std::string name = std::string(200, 'n') + ".jpg";
    std::ofstream(folder / name, std::ios::binary) << JpegOfSize(64, 48);
    std::ofstream(folder / "short.jpg", std::ios::binary) << JpegOfSize(32, 24);
    ASSERT_GT(folder.string().size(), 300u);

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {5});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    EXPECT_EQ(ListedNames(rig.Manager()), (std::vector<std::string>{name, "short.jpg"}));
    std::vector<std::pair<UINT, int>> groups;
    EXPECT_EQ(GroupedCount(rig.Manager(), &groups), 2);
    EXPECT_EQ(groups, (std::vector<std::pair<UINT, int>>{{MediaSetFrameSizeKey(32, 24), 1},
                                                         {MediaSetFrameSizeKey(64, 48), 1}}));
    EXPECT_EQ(rig.View()->GetPhotoInfoCache()->GetEntryCount(), 2u) << "parsed information is kept";
}

// A folder that cannot be listed (gone, or a file where a folder was) is reported with the
// listing's error, so the grid can say why it shows nothing; an empty folder is no such case.
TEST_F(MediaSetMgrTest, AFolderThatCannotBeListedIsReported)
{
    nrtest::CTempDir dir;
    fs::create_directories(dir / "empty");
    std::ofstream(dir / "file") << "x";
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {3, 5, MEDIASET_NOTIFY_FOLDER_UNREADABLE});
    ASSERT_TRUE(rig.ShowFolders({dir / "empty", dir / "gone", dir / "file" / "sub"}, observer));
    EXPECT_EQ(observer->Codes(), (std::vector<int>{3, 3, 8, 3, 8, 5}));
    std::vector<std::wstring> reported;
    for (const Heard& h : observer->m_heard)
        if (h.code == MEDIASET_NOTIFY_FOLDER_UNREADABLE) {
            reported.push_back(h.folder);
            EXPECT_EQ(h.count, ERROR_PATH_NOT_FOUND);
        }
    EXPECT_EQ(reported,
              (std::vector<std::wstring>{(dir / "gone").wstring(), (dir / "file" / "sub").wstring()}));
}

// The folders shown already, in another order, change nothing; an empty list clears and asks
// for no work; a second empty list does nothing.
TEST_F(MediaSetMgrTest, SameAndEmptyFolderLists)
{
    nrtest::CTempDir dir;
    FillFolder(dir / "a", 3);
    FillFolder(dir / "b", 2);
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {1, 2, 3, 4, 5});
    ASSERT_TRUE(rig.ShowFolders({dir / "a", dir / "b"}, observer));
    EXPECT_EQ(rig.Manager()->GetMediaCount(), 5);
    EXPECT_EQ(rig.Manager()->IsInCurrentFolders((dir / "a").wstring().c_str()), 1);
    EXPECT_EQ(rig.Manager()->IsInCurrentFolders(nullptr), 0);

    observer->m_heard.clear();
    rig.Manager()->ChangeFolder(Folders({dir / "b", dir / "a"}));
    rig.PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(observer->m_heard.empty());
    EXPECT_EQ(rig.Manager()->GetMediaCount(), 5);

    rig.Manager()->ChangeFolder(CFolderList());
    EXPECT_EQ(observer->Codes(), (std::vector<int>{1})) << "code 1 arrives at once";
    EXPECT_EQ(rig.Manager()->GetMediaCount(), 0);
    EXPECT_EQ(GroupedCount(rig.Manager()), 0);
    rig.PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(observer->Codes(), (std::vector<int>{1}));
    EXPECT_EQ(rig.Manager()->IsInCurrentFolders((dir / "a").wstring().c_str()), 0);

    rig.Manager()->ChangeFolder(CFolderList());
    EXPECT_EQ(observer->Codes(), (std::vector<int>{1}));
}

// Switching away while a large folder lists: nothing of the old folder reaches the observers
// or the sets, and the new folder arrives whole.
TEST_F(MediaSetMgrTest, ChangeWhileListingDropsTheOldRequest)
{
    nrtest::CTempDir dir;
    FillFolder(dir / "big", 5000);
    FillFolder(dir / "small", 40);
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {1, 2, 3, 4, 5});
    rig.Manager()->ChangeFolder(Folders({dir / "big"}));
    // Let the big folder's listing get under way.
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.Manager()->GetMediaCount() >= 64; }));
    observer->m_heard.clear();
    rig.Manager()->ChangeFolder(Folders({dir / "small"}));
    ASSERT_TRUE(rig.PumpUntil([&] { return observer->CountOf(MEDIASET_NOTIFY_GROUPED) == 1; }));
    rig.PumpFor(std::chrono::milliseconds(50));

    EXPECT_EQ(observer->Codes(), (std::vector<int>{1, 3, 2, 2, 4, 4, 5}));
    for (const Heard& h : observer->m_heard)
        if (h.code == MEDIASET_NOTIFY_ITEMS_ADDED || h.code == MEDIASET_NOTIFY_FOLDER_BEGIN) {
            EXPECT_EQ(h.folder, (dir / "small").wstring());
        }
    EXPECT_EQ(rig.Manager()->GetMediaCount(), 40);
    EXPECT_EQ(GroupedCount(rig.Manager()), 40);
}

// Rapid switching between folders without the UI thread getting a turn: only the last
// folder's photos end in the sets and only its notices after its code 1 reach observers.
TEST_F(MediaSetMgrTest, RapidSwitchingEndsOnTheLastFolder)
{
    nrtest::CTempDir dir;
    FillFolder(dir / "a", 300);
    FillFolder(dir / "b", 70);
    FillFolder(dir / "c", 5);
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {1, 2, 3, 4, 5});
    const fs::path order[] = {dir / "a", dir / "b", dir / "c"};
    for (int i = 0; i < 20; ++i)
        rig.Manager()->ChangeFolder(Folders({order[i % 3]}));
    // The 20th change shows "b".
    ASSERT_TRUE(rig.PumpUntil([&] { return observer->CountOf(MEDIASET_NOTIFY_GROUPED) == 1; }));
    rig.PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(observer->CountOf(MEDIASET_NOTIFY_GROUPED), 1);
    EXPECT_EQ(observer->CountOf(MEDIASET_NOTIFY_FOLDER_CHANGING), 20);
    for (const Heard& h : observer->m_heard)
        if (h.code == MEDIASET_NOTIFY_ITEMS_ADDED || h.code == MEDIASET_NOTIFY_FOLDER_BEGIN) {
            EXPECT_EQ(h.folder, (dir / "b").wstring());
        }
    EXPECT_EQ(rig.Manager()->GetMediaCount(), 70);
    EXPECT_EQ(GroupedCount(rig.Manager()), 70);
}

// Registrations: identical ones count once, null parts add nothing, a disabled one hears
// nothing, and an observer that sets handled stops the later ones for that notice only.
TEST_F(MediaSetMgrTest, ObserversAndHandled)
{
    nrtest::CTempDir dir;
    FillFolder(dir / "a", 1);
    CBrowserRig rig;
    CMediaSetMgr* manager = rig.Manager();
    CGVAutoPtr<CRecordingObserver> first = new CRecordingObserver();
    CGVAutoPtr<CRecordingObserver> second = new CRecordingObserver();
    CGVAutoPtr<CRecordingObserver> disabled = new CRecordingObserver();
    first->m_setHandled = true;
    first->Listen(manager, {1, 1});
    second->Listen(manager, {1, 5});
    tagMEDIASET_OBSERVER off{disabled.Get(),
                             static_cast<MEDIASET_NOTIFY_CALLBACK>(&CRecordingObserver::OnNotify), 1, 0};
    EXPECT_EQ(manager->RegisterObserver(&off), S_OK);
    tagMEDIASET_OBSERVER noCallback{disabled.Get(), nullptr, 1, 1};
    EXPECT_EQ(manager->RegisterObserver(&noCallback), S_OK);
    EXPECT_EQ(manager->RegisterObserver(nullptr), E_FAIL);
    EXPECT_EQ(manager->GetObserverCount(), 4);

    ASSERT_TRUE(rig.ShowFolders({dir / "a"}, second));
    EXPECT_EQ(first->Codes(), (std::vector<int>{1}));
    EXPECT_EQ(second->Codes(), (std::vector<int>{5})) << "code 1 was handled before it";
    EXPECT_TRUE(disabled->m_heard.empty());

    tagMEDIASET_OBSERVER firstOne{first.Get(),
                                  static_cast<MEDIASET_NOTIFY_CALLBACK>(&CRecordingObserver::OnNotify), 1, 1};
    EXPECT_EQ(manager->UnregisterObserver(&firstOne), S_OK);
    EXPECT_EQ(manager->GetObserverCount(), 3);
    second->Listen(manager, {1});
    manager->ChangeFolder(CFolderList());
    EXPECT_EQ(first->Codes(), (std::vector<int>{1}));
    EXPECT_EQ(second->Codes(), (std::vector<int>{5, 1}));
}

// A work request without its record is refused by the parse thread without harm.
TEST_F(MediaSetMgrTest, WorkWithoutPayloadIsRefused)
{
    CBrowserRig rig;
    CGVAutoPtr<Galvane3::IGVEventParam> wrong = new Galvane3::CGVEventParam(42);
    EXPECT_THROW(rig.Manager()->OnParseFolders(nullptr, 0), const wchar_t*);
    EXPECT_THROW(rig.Manager()->OnParseFolders(wrong, 0), const wchar_t*);
    EXPECT_EQ(rig.Manager()->GetParseThread()->PostEvent(EVT_THREAD_WORK, 0, 0, wrong), S_OK);
    rig.PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(rig.Manager()->GetParseThread()->IsStopped());
}

} // namespace
