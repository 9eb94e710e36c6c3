// The merge thread of a service-2 share: two reports per run (preview, then share image), a
// stop that waits for the run and leaves an empty queue, and a stop with no run that returns at
// once (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "photoedit/dib_funcs.h"
#include "share_fixtures.h"
#include "share_picture_host.h"
#include "sharing/merge_photo_thread.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "testing/temp_dir.h"

using namespace Galvane3;
using sharetest::CRecordingEvents;

namespace {

// Ties a merge thread to real DIB routines and an event sink that records what is posted. The
// manager gets a raw pointer to the host, and the library one to the manager, so the members are
// declared in an order that destroys the library first and the host after the manager.
class MergeThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_events = new CRecordingEvents;
        m_host.reset(new sharetest::CPictureHost(m_events));
        m_host->resize = [](const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) {
            return ResizeDibImage(dib, target, out, length, mode != 0);
        };
        m_host->createPicture = [](const BYTE* dib, ZELPICTURE** picture) {
            return CreatePictureFromDib(dib, picture) ? 1 : 0;
        };
        m_manager.SetHost(m_host.get());
        m_library.owner = &m_manager;
    }
    // The thread is stopped before the members are destroyed, since a run may still use the host,
    // the manager and the temporary files.
    void TearDown() override { m_library.StopMergeThread(); }
    std::vector<ShareFileEntry> Entries(const std::vector<std::wstring>& paths)
    {
        std::vector<ShareFileEntry> entries;
        for (const std::wstring& path : paths) {
            ShareFileEntry entry;
            entry.path = path.c_str();
            entries.push_back(entry);
        }
        return entries;
    }
    // Returns the report with this index, counted from 0. A report that has not arrived gives an
    // empty record, so the checks fail without reading past the list. A full run posts its preview
    // at index 0 and its share image at index 1.
    PARAM_UPLOAD_MERGEIMGCALLBACK Report(size_t nth)
    {
        std::vector<CRecordingEvents::Posted> posted = m_events->Of(EVT_SHARE_MERGE_DONE);
        if (posted.size() <= nth)
            return {};
        return GVEventDataCast<PARAM_UPLOAD_MERGEIMGCALLBACK>(posted[nth].param);
    }

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CRecordingEvents> m_events;
    std::unique_ptr<sharetest::CPictureHost> m_host;
    CUploadMgr m_manager;
    WebShareLibrary m_library;
};

} // namespace

TEST_F(MergeThreadTest, ARunReportsThePreviewAndThenTheShareImage)
{
    std::wstring first = sharetest::MakePicture(m_dir.Path(), "a.jpg", "-size 3000x2000 xc:red");
    std::wstring second = sharetest::MakePicture(m_dir.Path(), "b.jpg", "-size 1000x1500 xc:blue");
    // Queueing alone makes the thread and fills its queue. Reports come only after StartMerge.
    m_library.QueueMerge(Entries({first, second}));
    ASSERT_NE(m_library.mergeThread, nullptr);
    EXPECT_EQ(m_library.mergeThread->GetQueueLength(), 2u);
    m_library.StartMerge(&m_manager);
    // The long limit only matters when something is stuck, because the wait ends as soon as the
    // second report is in.
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_MERGE_DONE, 2, std::chrono::seconds(60)));

    PARAM_UPLOAD_MERGEIMGCALLBACK preview = Report(0);
    EXPECT_EQ(preview.result, 0x1000000);
    // Each report fills one half of the record: the first has a picture and an empty path, the
    // second a path and no picture.
    EXPECT_TRUE(preview.path.IsEmpty());
    ASSERT_NE(preview.preview.Get(), nullptr);
    int size[2] = {0, 0};
    ASSERT_EQ(preview.preview->GetDimensions(size), S_OK);
    EXPECT_EQ(size[0], 160);
    // The tiles are 106 and 240 rows high with a gap of 5, which makes 351.
    EXPECT_EQ(size[1], 351);

    PARAM_UPLOAD_MERGEIMGCALLBACK share = Report(1);
    EXPECT_EQ(share.result, 0x1000000);
    EXPECT_EQ(share.preview.Get(), nullptr);
    CZelStringW expected;
    ASSERT_TRUE(GetShareImagePath(&expected));
    EXPECT_STREQ(share.path, expected);
    EXPECT_EQ(sharetest::Identify(share.path.GetString()), "440x958 JPEG");

    // The queue stays for the dialog until it closes; closing empties it.
    EXPECT_EQ(m_library.mergeThread->GetQueueLength(), 2u);
    m_library.mergeThread->StopAndClear();
    EXPECT_EQ(m_library.mergeThread->GetQueueLength(), 0u);
}

TEST_F(MergeThreadTest, ClosingDuringAMergeWaitsForItAndEmptiesTheQueue)
{
    std::wstring first = sharetest::MakePicture(m_dir.Path(), "a.jpg", "-size 3000x2000 xc:red");
    std::wstring second = sharetest::MakePicture(m_dir.Path(), "b.bmp", "-size 1000x1500 xc:blue");
    // The run's first resize waits at a gate: the run is in progress.
    std::mutex mutex;
    std::condition_variable changed;
    bool inResize = false, open = false;
    // The gate is installed before StartMerge, so the run meets it at its first resize. The lambda
    // holds references to locals of this test, which therefore have to outlive every resize.
    m_host->resize = [&](const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            inResize = true;
            changed.notify_all();
            // The wait gives the mutex back while it blocks, which lets the test set open. The
            // gate is never closed again, so later resizes pass straight through.
            changed.wait(lock, [&] { return open; });
        }
        return ResizeDibImage(dib, target, out, length, mode != 0);
    };
    m_library.QueueMerge(Entries({first, second}));
    m_library.StartMerge(&m_manager);
    {
        // Without this wait the stop could come before the run has begun, and the test would only
        // cover an idle thread.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inResize; }));
    }
    std::atomic<bool> returned{false};
    // The stop runs on a thread of its own because it blocks until the run ends, and the run
    // cannot end before this test opens the gate.
    std::thread closer([&] {
        m_library.mergeThread->StopAndClear();
        returned = true;
    });
    // The pause gives a stop that does not wait the time to return and be noticed. A slow machine
    // cannot make the check fail, because the run is held at the gate.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // The gate has to be open before the join. In the other order the closer would wait for the
    // run, and the run for the gate, without end.
    closer.join();
    EXPECT_TRUE(m_library.mergeThread->IsIdle());
    EXPECT_EQ(m_library.mergeThread->GetQueueLength(), 0u);
    // Cancelled in its preview: at most a failed preview, never a share image.
    size_t reports = m_events->Of(EVT_SHARE_MERGE_DONE).size();
    EXPECT_LE(reports, 1u);
    for (size_t n = 0; n < reports; ++n)
        EXPECT_TRUE(Report(n).path.IsEmpty());

    // The next share starts from an empty queue with the cancel lowered.
    std::wstring third = sharetest::MakePicture(m_dir.Path(), "c.jpg", "-size 120x90 xc:red");
    m_library.QueueMerge(Entries({third}));
    m_library.StartMerge(&m_manager);
    // The next run adds two reports of its own, so its preview is at index reports and its share
    // image one further.
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_MERGE_DONE, reports + 2, std::chrono::seconds(30)));
    PARAM_UPLOAD_MERGEIMGCALLBACK preview = Report(reports);
    int size[2] = {0, 0};
    ASSERT_NE(preview.preview.Get(), nullptr);
    preview.preview->GetDimensions(size);
    EXPECT_EQ(size[0], 120);
    EXPECT_EQ(size[1], 90);
    EXPECT_STREQ(Report(reports + 1).path, third.c_str()); // a small JPEG is shared from its own file
}

TEST_F(MergeThreadTest, ABmpThatWouldHaveToBeEnlargedHasNoShareImage)
{
    std::wstring bmp = sharetest::MakePicture(m_dir.Path(), "photo.bmp", "-size 600x400 xc:red");
    m_library.QueueMerge(Entries({bmp}));
    m_library.StartMerge(&m_manager);
    // A share image that cannot be made is still reported, with an empty path, so the run posts
    // two events here as well.
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_MERGE_DONE, 2, std::chrono::seconds(30)));
    EXPECT_EQ(Report(0).result, 0x1000000); // its preview is a reduction
    PARAM_UPLOAD_MERGEIMGCALLBACK share = Report(1);
    EXPECT_EQ(share.result, 0x4000000);
    EXPECT_TRUE(share.path.IsEmpty());
}

TEST_F(MergeThreadTest, AStopWithoutARunReturnsAtOnce)
{
    std::wstring photo = sharetest::MakePicture(m_dir.Path(), "a.jpg", "-size 120x90 xc:red");
    m_library.QueueMerge(Entries({photo}));
    ASSERT_NE(m_library.mergeThread, nullptr);
    // The limit of 5 seconds is generous: it is there to catch a stop that waits for a run that
    // never comes, not to measure speed.
    auto began = std::chrono::steady_clock::now();
    m_library.mergeThread->StopAndClear();
    EXPECT_EQ(m_library.mergeThread->GetQueueLength(), 0u);
    EXPECT_TRUE(m_library.mergeThread->IsIdle());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_TRUE(m_events->Of(EVT_SHARE_MERGE_DONE).empty());

    // A thread that never started never runs a job: asking for one fails and a stop returns.
    CQLMergePhotoThread* idle = new CQLMergePhotoThread(&m_manager, &m_library);
    idle->AddRef();
    idle->RegisterHandlers(1);
    EXPECT_FALSE(idle->RequestRun(&MergeReportToDialog, &m_manager));
    idle->StopAndClear();
    EXPECT_TRUE(idle->IsIdle());
    idle->RegisterHandlers(0);
    idle->Release();

    // The library's teardown stops the thread and lets it go.
    m_library.StopMergeThread();
    EXPECT_EQ(m_library.mergeThread, nullptr);
}

// The callback gets its thread as a plain pointer: null gives E_FAIL, a thread with no stop asked
// for gives S_OK, and a stopped one E_ABORT. The null manager and library are enough because no
// run is started.
TEST(MergeThreadAbort, FollowsTheCancelFlag)
{
    EXPECT_EQ(CQLMergePhotoThread::AbortCheck(0, nullptr), E_FAIL);
    CQLMergePhotoThread* thread = new CQLMergePhotoThread(nullptr, nullptr);
    thread->AddRef();
    EXPECT_EQ(CQLMergePhotoThread::AbortCheck(50, thread), S_OK);
    // The stop raises the cancel flag even with no run in progress, and the flag stays raised
    // after the call returns.
    thread->StopAndClear();
    EXPECT_EQ(CQLMergePhotoThread::AbortCheck(50, thread), E_ABORT);
    thread->Release();
}
