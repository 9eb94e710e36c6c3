// The metadata cache manager with its writer thread, the assist window's flush timer on the
// virtual clock and a reader thread that queues photos: when rows reach the file, how many
// per batch, a path queued once, and what a row holds of the photo.
#include <wchar.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "browser/db_file_op.h"
#include "browser/db_op_thread.h"
#include "browser/my_db_mgr.h"
#include "db_cache_fixtures.h"
#include "host_test_doubles.h"
#include "shell/assist_wnd.h"
#include "testing/temp_dir.h"
#include "win/messages.h"
#include "win/timers.h"
#include "zel/zel_sync.h"

using namespace Galvane3;

namespace {

// The host interface as the cache manager uses it: the user data root (appended to the
// buffer), the UI thread's assist window for timers and events, the exit flag.
class CCacheHost : public CFakeAppFramework {
public:
    CCacheHost(CAppAssistWnd* wnd, std::wstring root) : m_wnd(wnd), m_root(std::move(root)) {}
    HRESULT AddTimer(const AppTimerInfo* key, UINT interval) override
    {
        return m_wnd->AddTimer(key, interval);
    }
    HRESULT RemoveTimer(const AppTimerInfo* key) override { return m_wnd->RemoveTimer(key); }
    HRESULT GetEventServ(IGVEventServ** out) override
    {
        *out = m_wnd;
        m_wnd->AddRef();
        return S_OK;
    }
    HRESULT GetUserDataRootFolder(wchar_t* buffer) override
    {
        wcscat(buffer, m_root.c_str());
        return S_OK;
    }
    LONG IsAppExiting() override { return m_exitingNow.load(); }
    std::atomic<LONG> m_exitingNow{0};

private:
    CAppAssistWnd* m_wnd;
    std::wstring m_root;
};

class CTestDBMgr : public CMyDBMgr {
public:
    explicit CTestDBMgr(IAPPFramework* host) : CMyDBMgr(nullptr), m_host(host) {}
    HRESULT GetFramework(IAPPFramework** out) override
    {
        *out = m_host;
        m_host->AddRef();
        return S_OK;
    }

private:
    IAPPFramework* m_host;
};

// Answers on the writer once every request posted before it has run.
class CBarrier : public IUnknown, public CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    LONG OnEvent(UINT, LONG, IGVEventParam*)
    {
        done.set_value();
        return 0;
    }
    std::promise<void> done;
};

constexpr UINT kBarrierEvent = 0x7E01;

class DBMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NrSetVirtualClock(100000);
        m_app = std::make_unique<CFakeApp>();
        m_wnd = new CAppAssistWnd(GetCurrentZelThreadID(), m_app.get());
        m_wnd->CreateAssistWindow(nullptr);
        ASSERT_NE(m_wnd->GetWindowHandle(), nullptr);
        m_host = new CCacheHost(m_wnd.Get(), (m_dir.Path() / "root").wstring());
        m_mgr = new CTestDBMgr(m_host.Get());
        ASSERT_EQ(m_mgr->Init(), 1);
        ASSERT_NE(m_mgr->GetWriter(), nullptr);
    }
    void TearDown() override
    {
        m_mgr->UnInit();
        EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
        m_mgr = nullptr;
        m_wnd->DestroyAssistWindow();
        Pump();
        m_wnd = nullptr;
        NrUseRealClock();
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // The UI loop on the virtual clock, in 10 ms steps.
    void RunUi(ULONGLONG ms)
    {
        for (ULONGLONG done = 0; done < ms; done += 10) {
            NrAdvanceVirtualClock(10);
            Pump();
        }
    }
    // Queues photos from a reader thread, as the thumbnail reader does.
    void QueueFromReader(int first, int count, const wchar_t* stem = L"/photos/img")
    {
        std::thread reader([&] {
            for (int i = first; i < first + count; ++i)
                m_mgr->Enqueue(Photo(stem + std::to_wstring(i) + L".jpg"));
        });
        reader.join();
    }
    static CMediaInfo* Photo(const std::wstring& path, bool withThumb = true, int width = 4000)
    {
        auto* photo = new CMediaInfo(path.c_str(), 5000000, dbtest::Time(0x01D9000000000000ull));
        photo->AddRef();
        tagPHOTO_INFO info;
        info.nWidth = width;
        info.nHeight = width ? 3000 : 0;
        info.bHasShootingTime = 1;
        info.ftShootingTime = dbtest::Time(0x01D8000000000042ull);
        info.pExifInfo = new tagPHOTO_EXIF_INFO();
        info.pExifInfo->strModel = L"Cam";
        info.pExifInfo->nISOSpeed = 1600;
        photo->SetPhotoInfo(&info);
        if (withThumb) {
            photo->SetThumbnail(dbtest::Thumb("JPEG").Get());
            photo->SetThumbState(STATE_READY);
        }
        return photo;
    }
    // Waits until the writer has run every request posted so far.
    void DrainWriter()
    {
        CDBOPThread* writer = m_mgr->GetWriter();
        CGVAutoPtr<CBarrier> barrier(new CBarrier());
        CGVAutoPtr<CGVEvetnHandler> handler(
            new CGVEvetnHandler(barrier.Get(), &CBarrier::OnEvent, kBarrierEvent));
        ASSERT_EQ(writer->RegisterObserver(handler.Get()), S_OK);
        auto done = barrier->done.get_future();
        ASSERT_EQ(writer->PostEvent(kBarrierEvent, 0, 0, nullptr), S_OK);
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        writer->UnregisterObserver(handler.Get());
    }
    std::string Sql(const std::string& sql) { return dbtest::Sqlite3(m_dir / "root/NocterraNR_1_2.db", sql); }
    int Rows() { return std::stoi(Sql("SELECT count(*) FROM tblFile;")); }

    class CFakeApp : public IAppHandle {
    public:
        HRESULT ActivateMainWnd() override { return S_OK; }
        HRESULT TakeHandedOverCmdline(WPARAM, LPARAM) override { return S_OK; }
        HRESULT CloseMainWnd() override { return S_OK; }
        HRESULT EndSession(int) override { return S_OK; }
        HRESULT GetDocumentsFolder(wchar_t*) override { return E_FAIL; }
        HRESULT MakeDataFilePath(wchar_t*, const wchar_t*) override { return E_FAIL; }
    };

    nrtest::CTempDir m_dir;
    std::unique_ptr<CFakeApp> m_app;
    CGVAutoPtr<CAppAssistWnd> m_wnd;
    CGVAutoPtr<CCacheHost> m_host;
    CGVAutoPtr<CTestDBMgr> m_mgr;
};

TEST_F(DBMgrTest, SixtyThreeWaitForTheTimerAndTheSixtyFourthFlushesExactlySixtyFour)
{
    QueueFromReader(0, 63);
    // The reader's timer starts through the UI loop.
    RunUi(4990);
    DrainWriter();
    EXPECT_EQ(m_mgr->GetQueueCount(), 63);
    EXPECT_EQ(Rows(), 0);
    RunUi(10);
    DrainWriter();
    EXPECT_EQ(m_mgr->GetQueueCount(), 0);
    EXPECT_EQ(Rows(), 63);

    // 64 more with the clock standing still: the 64th posts a normal flush of 64.
    QueueFromReader(100, 64);
    DrainWriter();
    EXPECT_EQ(Rows(), 127);
    EXPECT_EQ(m_mgr->GetQueueCount(), 0);
    QueueFromReader(200, 63);
    DrainWriter();
    EXPECT_EQ(m_mgr->GetQueueCount(), 63);
    EXPECT_EQ(Rows(), 127);
    // The timer stayed registered and keeps firing.
    RunUi(5000);
    DrainWriter();
    EXPECT_EQ(Rows(), 190);
}

TEST_F(DBMgrTest, AForcedFlushWritesEverythingQueuedInOneBatch)
{
    // While the application exits nothing is written: the normal requests posted at 64 and
    // above leave the queue as it is.
    m_host->m_exitingNow = 1;
    QueueFromReader(0, 150);
    DrainWriter();
    EXPECT_EQ(m_mgr->GetQueueCount(), 150);
    m_host->m_exitingNow = 0;
    m_mgr->FlushNow(); // one forced request
    DrainWriter();
    EXPECT_EQ(m_mgr->GetQueueCount(), 0);
    EXPECT_EQ(Rows(), 150);
    // An empty queue posts nothing and writes nothing.
    m_mgr->FlushNow();
    DrainWriter();
    EXPECT_EQ(Rows(), 150);
}

TEST_F(DBMgrTest, APathIsQueuedOnceInTheManagersLife)
{
    m_mgr->Enqueue(Photo(L"/p/a.jpg"));
    m_mgr->Enqueue(Photo(L"/p/a.jpg"));
    EXPECT_EQ(m_mgr->GetQueueCount(), 1);
    EXPECT_EQ(m_mgr->IsPathQueued(L"/p/a.jpg"), 1);
    EXPECT_EQ(m_mgr->IsPathQueued(L"/p/A.jpg"), 0);
    m_mgr->Enqueue(nullptr);
    m_mgr->FlushNow();
    DrainWriter();
    EXPECT_EQ(Rows(), 1);
    m_mgr->Enqueue(Photo(L"/p/a.jpg")); // written already, still refused
    EXPECT_EQ(m_mgr->GetQueueCount(), 0);
    EXPECT_EQ(m_mgr->IsPathQueued(L"/p/a.jpg"), 1);
}

TEST_F(DBMgrTest, RowsHoldWhatThePhotoCarries)
{
    m_mgr->Enqueue(Photo(L"/p/full.jpg"));
    m_mgr->Enqueue(Photo(L"/p/unsized.jpg", true, 0));
    m_mgr->Enqueue(Photo(L"/p/nothumb.jpg", false));
    m_mgr->Enqueue(Photo(L"/p/after.jpg"));
    m_mgr->FlushNow();
    DrainWriter();
    EXPECT_EQ(Sql("SELECT FilePath, FileSize, FrameWidth, FrameHeight, ExistShootingTime, ShootingTime, "
                  "ExistExifInfo, CameraModel, ISOSpeedRat, ThumbDataSize, ThumbMaskDataSize, "
                  "typeof(ThumbMaskData) "
                  "FROM tblFile ORDER BY rowid;"),
              "/p/full.jpg|5000000|4000|3000|1|" + std::to_string(0x01D8000000000042ull) +
                  "|1|Cam|1600|4|0|text\n"
                  // A frame size of 0 x 0 keeps every parsed value out of the row.
                  "/p/unsized.jpg|5000000|0|0|0|0|0||0|4|0|text\n"
                  // The record without thumbnail is skipped, the one after it written.
                  "/p/after.jpg|5000000|4000|3000|1|" +
                  std::to_string(0x01D8000000000042ull) + "|1|Cam|1600|4|0|text");
    tagDB_FILE_INFO row;
    EXPECT_EQ(CDBFileOP::GetFileInfo(m_mgr->GetConnection(), L"/p/full.jpg", &row), S_OK);
}

TEST_F(DBMgrTest, ClearQueueAndUnInitDropWhatIsQueuedAndTheTimer)
{
    QueueFromReader(0, 10);
    Pump();
    EXPECT_EQ(m_wnd->GetTimerCount(), 1u);
    m_mgr->ClearQueue();
    EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
    EXPECT_EQ(m_mgr->GetQueueCount(), 0);
    QueueFromReader(10, 5);
    Pump();
    EXPECT_EQ(m_wnd->GetTimerCount(), 1u);
    m_mgr->UnInit();
    EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
    EXPECT_EQ(m_mgr->GetWriter(), nullptr);
    EXPECT_EQ(m_mgr->GetConnection(), nullptr);
    EXPECT_EQ(Rows(), 0);
}

TEST(DBMgr, WithoutHostOrWithAnUnusableFileThereIsNoCache)
{
    CGVAutoPtr<CMyDBMgr> orphan(new CMyDBMgr(nullptr));
    EXPECT_EQ(orphan->Init(), 0);
    auto* photo = new CMediaInfo(L"/p/a.jpg", 1, dbtest::Time(1));
    photo->AddRef();
    orphan->Enqueue(photo); // no writer: nothing is kept for it
    EXPECT_EQ(orphan->GetQueueCount(), 0);
    EXPECT_EQ(orphan->IsPathQueued(L"/p/a.jpg"), 0);
    orphan->FlushNow();
    orphan->UnInit();
    EXPECT_EQ(orphan->GetQueueCount(), 0);
}

// A cache of a newer version is left as it is and the program runs without cache: decoded
// photos (thumbnails included) are not queued for a writer that does not exist, no flush
// timer runs, and nothing holds them until the browser closes.
TEST_F(DBMgrTest, WithoutAUsableCacheNothingIsQueued)
{
    std::filesystem::path root = m_dir / "newer";
    std::filesystem::create_directories(root);
    std::string command = "sqlite3 '" + (root / "NocterraNR_1_2.db").string() +
                          "' \"CREATE TABLE tblVersion(VersionNum INTEGER NOT NULL); "
                          "INSERT INTO tblVersion VALUES(2);\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CGVAutoPtr<CCacheHost> host(new CCacheHost(m_wnd.Get(), root.wstring()));
    CGVAutoPtr<CTestDBMgr> manager(new CTestDBMgr(host.Get()));
    ASSERT_EQ(manager->Init(), 0);
    EXPECT_EQ(manager->GetWriter(), nullptr);
    CMediaInfo* photo = Photo(L"/photos/kept.jpg");
    photo->AddRef();
    std::thread reader([&] {
        manager->Enqueue(photo);
        for (int i = 0; i < 100; ++i)
            manager->Enqueue(Photo(L"/photos/img" + std::to_wstring(i) + L".jpg"));
    });
    reader.join();
    Pump();
    EXPECT_EQ(manager->GetQueueCount(), 0);
    EXPECT_EQ(manager->IsPathQueued(L"/photos/img7.jpg"), 0);
    EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
    EXPECT_EQ(photo->Release(), 0u) << "the photo and its thumbnail are not held for the cache";
    manager->UnInit();
}

} // namespace
