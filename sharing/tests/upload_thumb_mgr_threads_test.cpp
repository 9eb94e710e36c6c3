// The upload list's thumbnails: elements kept per file across lists, one wake-up per burst of
// lists, a decode made stale by a new list dropped, and Stop after the current file (run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "share_picture_host.h"
#include "share_test_serv.h"
#include "sharing/share_events.h"
#include "sharing/upload_mgr.h"
#include "sharing/upload_thumb_mgr.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

using namespace Galvane3;

namespace {

class ThumbsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_serv = new CShareTestServ;
        m_host.reset(new sharetest::CPictureHost(m_serv));
        m_manager.SetHost(m_host.get());
        RegisterShareHandler(m_serv.Get(), this, &ThumbsTest::OnReady, EVT_SHARE_THUMB_READY, 1);
        m_thumbs.reset(new CUploadThumbMgr(&m_manager));
        m_thumbs->Start();
    }
    void TearDown() override
    {
        m_host->OpenGate();
        m_thumbs->Stop();
        m_thumbs.reset();
        RegisterShareHandler(m_serv.Get(), this, &ThumbsTest::OnReady, EVT_SHARE_THUMB_READY, 0);
    }
    LONG OnReady(UINT, LONG, IGVEventParam* param)
    {
        ready.push_back(GVEventDataCast<CZelStringW>(param).GetString());
        return S_OK;
    }
    CZelStringW File(const std::string& name)
    {
        return CZelStringW(NrUtf8ToWide(m_dir.WriteFile(name, "picture").string()).c_str());
    }
    // Pumps the "UI thread" until `count` thumbnails were reported and the reader is idle.
    bool PumpUntilReady(size_t count)
    {
        for (int waited = 0; waited < 10000; waited += 2) {
            m_serv->Pump();
            if (ready.size() >= count && m_thumbs->GetQueueLength() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    CUploadImge* Find(const CZelStringW& path)
    {
        CUploadImge* item = nullptr;
        m_thumbs->FindThumb(path, &item);
        if (item)
            item->Release(); // the manager keeps its own reference
        return item;
    }

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CShareTestServ> m_serv;
    std::unique_ptr<sharetest::CPictureHost> m_host;
    CUploadMgr m_manager;
    std::unique_ptr<CUploadThumbMgr> m_thumbs;
    std::vector<std::wstring> ready;
};

} // namespace

TEST_F(ThumbsTest, TheSameListKeepsItsElementsAndAFileAddedBackIsReadAgain)
{
    CZelStringW a = File("a.jpg"), b = File("b.jpg"), c = File("c.jpg");
    ASSERT_EQ(m_thumbs->SetFiles({a, b, c}), 1);
    ASSERT_TRUE(PumpUntilReady(3));
    EXPECT_EQ(ready, (std::vector<std::wstring>{a.GetString(), b.GetString(), c.GetString()}));
    CUploadImge* first = Find(a);
    ASSERT_NE(first, nullptr);
    int w = 0, h = 0;
    first->GetSize(&w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(first->GetFormat(), 1);

    // The same list: nothing queued, nothing read, the same elements.
    ASSERT_EQ(m_thumbs->SetFiles({a, b, c}), 1);
    EXPECT_EQ(m_thumbs->GetQueueLength(), 0u);
    m_serv->Pump();
    EXPECT_EQ(m_host->thumbnailCalls.load(), 3);
    EXPECT_EQ(Find(a), first);

    // Removed, then added back: its element goes, and it is read again.
    ASSERT_EQ(m_thumbs->SetFiles({a, c}), 1);
    EXPECT_EQ(Find(b), nullptr);
    EXPECT_EQ(m_thumbs->GetItemCount(), 2u);
    ASSERT_EQ(m_thumbs->SetFiles({a, b, c}), 1);
    EXPECT_EQ(m_thumbs->GetQueueLength(), 1u);
    ASSERT_TRUE(PumpUntilReady(4));
    EXPECT_EQ(ready.back(), b.GetString());
    EXPECT_EQ(m_host->thumbnailCalls.load(), 4);

    // Another letter case of the same path finds the element (the name must exist on this
    // case-sensitive file system too).
    CZelStringW shouted = File("A.JPG");
    EXPECT_EQ(Find(shouted), first);

    // A file deleted from disk is dropped at the next list.
    std::filesystem::remove(NrWideToUtf8(c.GetString()));
    ASSERT_EQ(m_thumbs->SetFiles({a, b, c}), 1);
    EXPECT_EQ(m_thumbs->GetItemCount(), 2u);
    EXPECT_EQ(Find(c), nullptr);
    EXPECT_EQ(m_thumbs->SetFiles({}), 0);
}

TEST_F(ThumbsTest, QuickListsWakeTheReaderOnce)
{
    CZelStringW a = File("a.jpg"), b = File("b.jpg");
    ASSERT_EQ(m_thumbs->SetFiles({a}), 1);
    ASSERT_EQ(m_thumbs->SetFiles({a, b}), 1);
    EXPECT_EQ(m_serv->Pending(), 1u);
    EXPECT_EQ(m_thumbs->GetQueueLength(), 2u);
    ASSERT_TRUE(PumpUntilReady(2));
    EXPECT_EQ(m_host->thumbnailCalls.load(), 2);
}

TEST_F(ThumbsTest, ANewListDuringADecodeDropsThatResult)
{
    CZelStringW a = File("a.jpg"), b = File("b.jpg");
    m_host->CloseGate();
    ASSERT_EQ(m_thumbs->SetFiles({a}), 1);
    m_serv->Pump(); // wakes the reader, which waits in a's decode
    ASSERT_TRUE(m_host->WaitAtGate());
    ASSERT_EQ(m_thumbs->SetFiles({b}), 1);
    m_host->OpenGate();
    ASSERT_TRUE(PumpUntilReady(1));
    EXPECT_EQ(ready, std::vector<std::wstring>{b.GetString()});
    EXPECT_EQ(Find(a), nullptr);
    EXPECT_NE(Find(b), nullptr);
}

TEST_F(ThumbsTest, StopDuringReadingEndsAfterTheCurrentFile)
{
    CZelStringW a = File("a.jpg"), b = File("b.jpg"), c = File("c.jpg");
    m_host->CloseGate();
    ASSERT_EQ(m_thumbs->SetFiles({a, b, c}), 1);
    m_serv->Pump();
    ASSERT_TRUE(m_host->WaitAtGate());
    std::atomic<bool> stopped{false};
    std::thread closer([&] {
        m_thumbs->Stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load());
    m_host->OpenGate();
    closer.join();
    EXPECT_EQ(m_host->thumbnailCalls.load(), 1);
    EXPECT_EQ(m_thumbs->GetItemCount(), 0u);
    EXPECT_EQ(m_thumbs->GetQueueLength(), 0u);
}

TEST(UploadThumbMgr, RefusesWhatIsNotAnExistingFile)
{
    CUploadThumbMgr thumbs(nullptr);
    CUploadImge* item = nullptr;
    EXPECT_EQ(thumbs.FindThumb(nullptr, &item), 0);
    EXPECT_EQ(thumbs.FindThumb(L"/no/such.jpg", &item), 0);
    EXPECT_EQ(thumbs.StoreThumb(L"/no/such.jpg", nullptr), 0);
    EXPECT_EQ(thumbs.LoadThumb(L"/no/such.jpg", nullptr), E_FAIL);
    EXPECT_EQ(CUploadThumbMgr::ContainsPath(L"/no/such.jpg", {CZelStringW(L"/no/such.jpg")}), 0);
    // Without an event service the reader is never told.
    EXPECT_EQ(thumbs.SetFiles({CZelStringW(L"/no/such.jpg")}), 0);
}
