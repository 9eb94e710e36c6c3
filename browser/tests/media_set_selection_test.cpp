// Selection and auto groups over a real burst folder: the auto group of a clicked photo,
// cancelling a running request by a newer one or by clearing, the selection's own rules, and
// the file view's teardown and G key.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "browser/get_auto_group_set_thread.h"
#include "browser/parse_photo_info_thread.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_usage.h"
#include "media_set_test_host.h"

namespace fs = std::filesystem;
using namespace msettest;

namespace {

// Shooting times (seconds after 10:00:00) of the burst b0..b7; b3 is the one clicked. Its
// distances make the five nearest b4, b2, b5, b1, b6 whatever the listing order.
const int kBurstTimes[8] = {0, 10, 25, 40, 52, 61, 75, 100};

// Made once for the suite: one exiftool run tags the first photo with the camera settings,
// a second one gives each copy its own shooting time.
class BurstFolder {
public:
    BurstFolder()
    {
        m_folder = m_dir / "burst";
        fs::create_directories(m_folder);
        std::ofstream(Photo(0), std::ios::binary) << SmallJpeg();
        m_ok = Run("exiftool -q -overwrite_original -Make=Vantor -Model=V1 -ISO=800 -ExposureTime=1/60 "
                   "-FNumber=2.8 " +
                   Quote(Photo(0)));
        std::ofstream args(m_dir / "dates.args");
        for (int i = 0; i < 8; ++i) {
            if (i > 0)
                fs::copy_file(Photo(0), Photo(i));
            char when[64];
            snprintf(when, sizeof(when), "2024:03:01 10:%02d:%02d", kBurstTimes[i] / 60, kBurstTimes[i] % 60);
            args << "-q\n-overwrite_original\n-DateTimeOriginal=" << when << "\n"
                 << Photo(i).string() << "\n-execute\n";
        }
        args.close();
        m_ok = m_ok && Run("exiftool -@ " + Quote(m_dir / "dates.args"));
    }
    fs::path Photo(int i) const { return m_folder / ("b" + std::to_string(i) + ".jpg"); }
    const fs::path& Folder() const { return m_folder; }
    bool Ok() const { return m_ok; }

private:
    nrtest::CTempDir m_dir;
    fs::path m_folder;
    bool m_ok = true;
};

// The condition a click on `path` makes: the record's path, time and information.
tagGroupCondition ConditionOf(CMediaSetMgr* manager, const fs::path& path)
{
    tagGroupCondition condition;
    CMediaInfo* item = nullptr;
    if (!manager->GetCurrentSet()->FindByPath(path.wstring().c_str(), &item) || !item)
        return condition;
    manager->GetFolderList(condition.folderList);
    condition.strPath = item->GetPath();
    item->GetModifyTime(&condition.ftModify);
    item->GetPhotoInfo(&condition.info);
    item->Release();
    return condition;
}

std::vector<std::wstring> Names(const CMediaInfoArray& items)
{
    std::vector<std::wstring> names;
    for (CMediaInfo* item : items)
        names.push_back(fs::path(item->GetPath().GetString()).stem().wstring());
    return names;
}

class SelectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_burst = new BurstFolder(); }
    static void TearDownTestSuite()
    {
        delete s_burst;
        s_burst = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(SmallJpeg().empty()) << "ImageMagick's convert is needed";
        ASSERT_TRUE(m_burst.Ok()) << "exiftool is needed";
        m_observer = new CRecordingObserver();
        m_observer->Listen(Manager(), {5, 7, 10});
        ASSERT_TRUE(m_rig.ShowFolders({m_burst.Folder()}, m_observer));
        m_observer->m_heard.clear();
    }
    CMediaSetMgr* Manager() { return m_rig.Manager(); }
    std::vector<std::wstring> Selection()
    {
        CMediaInfoArray items;
        Manager()->GetSelection(items);
        std::vector<std::wstring> names = Names(items);
        ReleaseMediaInfoArray(items);
        return names;
    }
    // Holds the group lock on another thread, so that a request started now stalls before its
    // scan, until that request (of `kind`, once `posted`) is cancelled by the next call. A
    // request the worker had not taken yet is dropped from its queue instead, and the flag is
    // raised only for a moment: the next call's return (`answered`) lets go then.
    std::thread HoldGroups(std::atomic<bool>& held, const std::atomic<bool>& posted,
                           const std::atomic<bool>& answered, int kind)
    {
        return std::thread([this, &held, &posted, &answered, kind] {
            CGVAutoLock_<CGVLock> lock(Manager()->GetGroupLock());
            held = true;
            while (!posted || !(answered || Manager()->GetAutoGroupThread(kind)->IsCancelled()))
                std::this_thread::yield();
        });
    }

    static BurstFolder* s_burst;
    const BurstFolder& m_burst = *s_burst;
    CBrowserRig m_rig;
    CGVAutoPtr<CRecordingObserver> m_observer;
};

BurstFolder* SelectionTest::s_burst = nullptr;

// A click in group mode: the five nearest shots, then the clicked one; both threads' result
// handlers pass it on, so observers hear code 7 twice.
TEST_F(SelectionTest, BurstOfEightSelectsSix)
{
    tagGroupCondition clicked = ConditionOf(Manager(), m_burst.Photo(3));
    ASSERT_EQ(clicked.info.bHasShootingTime, 1);
    ASSERT_NE(clicked.info.pExifInfo, nullptr);
    EXPECT_EQ(clicked.info.pExifInfo->nISOSpeed, 800u);
    Manager()->SetSelectionCondition(1, &clicked, 1);
    ASSERT_TRUE(m_rig.PumpUntil([&] { return m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP) == 2; }));
    m_rig.PumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(m_observer->Codes(), (std::vector<int>{7, 7}));
    EXPECT_EQ(m_observer->m_heard[0].folder, m_burst.Photo(3).wstring());
    EXPECT_EQ(Selection(), (std::vector<std::wstring>{L"b4", L"b2", L"b5", L"b1", L"b6", L"b3"}));
    int valid = 0;
    tagGroupCondition stored;
    EXPECT_EQ(Manager()->GetSelectionCondition(&stored, &valid), 1);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(stored.strPath, clicked.strPath);

    // The same for the group-select list, told apart by code 10.
    Manager()->SetGroupSelectCondition(&clicked);
    ASSERT_TRUE(m_rig.PumpUntil([&] { return m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP_SELECT) == 2; }));
    EXPECT_EQ(Manager()->IsInGroupSelect(m_burst.Photo(6).wstring().c_str()), 1);
    EXPECT_EQ(Manager()->IsInGroupSelect(m_burst.Photo(0).wstring().c_str()), 0);
    EXPECT_EQ(Manager()->IsInGroupSelect(m_burst.Photo(7).wstring().c_str()), 0);
}

// A photo outside every group (not in the folders' groups) yields the reference alone when it
// is in the current set, else nothing; the result is still reported.
TEST_F(SelectionTest, ReferenceWithoutGroup)
{
    tagGroupCondition clicked = ConditionOf(Manager(), m_burst.Photo(0));
    clicked.info.nWidth = 123; // no group of this size
    Manager()->SetSelectionCondition(1, &clicked, 1);
    ASSERT_TRUE(m_rig.PumpUntil([&] { return m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP) == 2; }));
    EXPECT_EQ(Selection(), (std::vector<std::wstring>{L"b0"}));

    clicked.strPath = L"/nowhere/x.jpg";
    Manager()->SetSelectionCondition(1, &clicked, 1);
    ASSERT_TRUE(m_rig.PumpUntil([&] { return m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP) == 4; }));
    EXPECT_TRUE(Selection().empty());
}

// A second request while the first is under way: the first is cancelled and posts nothing,
// only the second's result arrives and fills the selection.
TEST_F(SelectionTest, SecondRequestCancelsTheFirst)
{
    tagGroupCondition first = ConditionOf(Manager(), m_burst.Photo(0));
    tagGroupCondition second = ConditionOf(Manager(), m_burst.Photo(7));
    std::atomic<bool> held{false}, posted{false}, answered{false};
    std::thread holder = HoldGroups(held, posted, answered, AUTO_GROUP_KIND_SELECTION);
    while (!held)
        std::this_thread::yield();
    Manager()->SetSelectionCondition(1, &first, 1);
    posted = true;
    Manager()->SetSelectionCondition(1, &second, 1); // waits for the stalled first request
    answered = true;
    holder.join();
    ASSERT_TRUE(m_rig.PumpUntil([&] { return m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP) >= 2; }));
    m_rig.PumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(m_observer->Codes(), (std::vector<int>{7, 7}));
    for (const Heard& h : m_observer->m_heard)
        EXPECT_EQ(h.folder, m_burst.Photo(7).wstring());
    std::vector<std::wstring> selection = Selection();
    ASSERT_FALSE(selection.empty());
    EXPECT_EQ(selection.back(), L"b7");
}

// Clearing the group-select condition while its request stalls: the list ends empty and no
// code 10 arrives.
TEST_F(SelectionTest, NullGroupSelectConditionEmptiesMidRun)
{
    tagGroupCondition clicked = ConditionOf(Manager(), m_burst.Photo(3));
    std::atomic<bool> held{false}, posted{false}, answered{false};
    std::thread holder = HoldGroups(held, posted, answered, AUTO_GROUP_KIND_GROUP_SELECT);
    while (!held)
        std::this_thread::yield();
    Manager()->SetGroupSelectCondition(&clicked);
    posted = true;
    Manager()->SetGroupSelectCondition(nullptr);
    answered = true;
    holder.join();
    m_rig.PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP_SELECT), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Manager()->IsInGroupSelect(m_burst.Photo(i).wstring().c_str()), 0) << i;
    tagGroupCondition stored;
    Manager()->GetGroupSelectCondition(&stored);
    EXPECT_TRUE(stored.strPath.IsEmpty());
}

// Picking by hand: the same path counts once, unselecting the last photo invalidates the
// condition, an unknown path changes nothing.
TEST_F(SelectionTest, SelectAndUnselect)
{
    tagGroupCondition clicked = ConditionOf(Manager(), m_burst.Photo(1));
    Manager()->SetSelectionCondition(1, &clicked, 0);
    CMediaInfo* one = nullptr;
    CMediaInfo* two = nullptr;
    ASSERT_TRUE(Manager()->GetCurrentSet()->FindByPath(m_burst.Photo(1).wstring().c_str(), &one));
    ASSERT_TRUE(Manager()->GetCurrentSet()->FindByPath(m_burst.Photo(2).wstring().c_str(), &two));
    Manager()->Select(one);
    Manager()->Select(one);
    Manager()->Select(two);
    Manager()->Select(nullptr);
    EXPECT_EQ(Selection(), (std::vector<std::wstring>{L"b1", L"b2"}));
    EXPECT_EQ(Manager()->IsSelected(m_burst.Photo(2).wstring().c_str()), 1);
    EXPECT_EQ(Manager()->IsSelected(nullptr), 0);

    int valid = -1;
    Manager()->Unselect(L"/nowhere.jpg");
    Manager()->Unselect(m_burst.Photo(1).wstring().c_str());
    Manager()->GetSelectionCondition(nullptr, &valid);
    EXPECT_EQ(valid, 1);
    Manager()->Unselect(m_burst.Photo(2).wstring().c_str());
    Manager()->GetSelectionCondition(nullptr, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_TRUE(Selection().empty());
    EXPECT_TRUE(m_observer->m_heard.empty()) << "no request was started";
    one->Release();
    two->Release();
}

// The selection reaches the photo bin as the bin's own copies.
TEST_F(SelectionTest, SelectionToPhotoBin)
{
    tagGroupCondition clicked = ConditionOf(Manager(), m_burst.Photo(3));
    Manager()->SetSelectionCondition(1, &clicked, 1);
    ASSERT_TRUE(m_rig.PumpUntil([&] { return m_observer->CountOf(MEDIASET_NOTIFY_AUTO_GROUP) == 2; }));
    CMediaInfoArray selection;
    Manager()->GetSelection(selection);
    m_rig.View()->SetBinPhotos(selection);
    m_rig.View()->SetBinPhotos(selection); // replaces, never appends
    CSGVFileBin* bin = m_rig.m_browser->GetFileBin();
    ASSERT_EQ(bin->GetPhotoCount(), 6);
    EXPECT_EQ(bin->GetPhotoPath(5), CZelStringW(m_burst.Photo(3).wstring().c_str()));
    CMediaInfo* copy = nullptr;
    ASSERT_EQ(bin->FindPhoto(m_burst.Photo(3).wstring().c_str(), &copy), S_OK);
    EXPECT_NE(copy, selection[5]);
    copy->Release();
    ReleaseMediaInfoArray(selection);
}

// The file view's teardown stops every worker while a folder is being parsed, before the
// information cache goes.
TEST(FileViewTest, UnInitStopsTheThreadsFirst)
{
    ASSERT_FALSE(SmallJpeg().empty());
    nrtest::CTempDir dir;
    fs::create_directories(dir / "many");
    for (int i = 0; i < 300; ++i)
        std::ofstream(dir / "many" / ("m" + std::to_string(i) + ".jpg"), std::ios::binary) << SmallJpeg();
    CBrowserRig rig;
    CSGVFileView* view = rig.View();
    CGVAutoPtr<CParsePhotoInfoThread> parse = view->GetMediaSetMgr()->GetParseThread();
    CGVAutoPtr<CGetAutoGroupSetThread> group = view->GetMediaSetMgr()->GetAutoGroupThread(0);
    CGVAutoPtr<CGetAutoGroupSetThread> groupSelect = view->GetMediaSetMgr()->GetAutoGroupThread(1);
    EXPECT_FALSE(parse->IsStopped());
    view->GetMediaSetMgr()->ChangeFolder(Folders({dir / "many"}));
    ASSERT_TRUE(rig.PumpUntil([&] { return view->GetMediaSetMgr()->GetMediaCount() > 0; }));
    view->UnInit();
    EXPECT_TRUE(parse->IsStopped());
    EXPECT_TRUE(group->IsStopped());
    EXPECT_TRUE(groupSelect->IsStopped());
    EXPECT_EQ(view->GetMediaSetMgr(), nullptr);
    EXPECT_EQ(view->GetPhotoInfoCache(), nullptr);
}

// A view deleted without UnInit stops its threads (they hold the manager, which points back
// at the view).
TEST(FileViewTest, DeletedWithoutUnInitStopsItsThreads)
{
    CBrowserRig rig;
    auto* view = new CSGVFileView(rig.m_browser.get());
    ASSERT_EQ(view->Init(), 1);
    CGVAutoPtr<CParsePhotoInfoThread> parse = view->GetMediaSetMgr()->GetParseThread();
    CGVAutoPtr<CGetAutoGroupSetThread> groupSelect = view->GetMediaSetMgr()->GetAutoGroupThread(1);
    EXPECT_FALSE(parse->IsStopped());
    delete view;
    EXPECT_TRUE(parse->IsStopped());
    EXPECT_TRUE(groupSelect->IsStopped());
}

// G: only while shown and only on key down; the grid's toggle (usage 2202 with 1), then usage
// 3001 with 0; handled when it acted, so that nothing else acts on the same key.
TEST(FileViewTest, GKeyOnlyWhileShown)
{
    CBrowserRig rig;
    CSGVFileView* view = rig.View();
    auto press = [&](UINT message, WPARAM key) {
        PubLumora::EventArgs args;
        args.message.message = message;
        args.message.wParam = key;
        return view->OnKeyMessage(nullptr, &args) ? 1 : 0;
    };
    view->SetActive(0);
    EXPECT_EQ(press(WM_KEYDOWN, 0x47), 0);
    EXPECT_TRUE(rig.m_host->m_usage.empty()) << "hidden";
    view->SetActive(1);
    EXPECT_EQ(press(WM_KEYUP, 0x47), 0);
    EXPECT_EQ(press(WM_KEYDOWN, 0x48), 0);
    EXPECT_TRUE(rig.m_host->m_usage.empty());
    EXPECT_EQ(press(WM_KEYDOWN, 0x47), 1);
    EXPECT_EQ(rig.m_host->m_usage,
              (std::vector<std::pair<int, int>>{{USAGE_GROUP_TOGGLE, 1}, {USAGE_SHORTCUT_KEY, 0}}));
}

} // namespace
