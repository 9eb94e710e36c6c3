// The upload worker hands each posted file to its owner's upload step on the worker thread, one
// after the other; WaitIdle returns only once the running step has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sharing/share_events.h"
#include "sharing/upload_file_thread.h"

using namespace Galvane3;

namespace {

class CRecordingOwner : public IUploadStepOwner {
public:
    LONG RunUploadStep(const UploadFileInfo& info) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            paths.push_back(info.path.GetString());
            running = true;
            changed.notify_all();
            // The wait gives up the mutex while the step is held, so WaitUntilRunning and Release
            // can take it. With holdSteps false it returns at once.
            changed.wait(lock, [this] { return !holdSteps; });
            running = false;
        }
        // Counted after the lock is dropped, hence atomic; a path is therefore in the list before
        // done includes it.
        ++done;
        return info.privacy;
    }
    void WaitUntilRunning()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Needs holdSteps set before the file is posted. In an unheld step, running goes true and
        // back to false under one lock, so this wait would never see it.
        changed.wait(lock, [this] { return running; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdSteps = false;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> paths;
    bool running = false;
    bool holdSteps = false;
    std::atomic<int> done{0};
};

UploadFileInfo File(const wchar_t* path)
{
    UploadFileInfo info;
    info.path = path;
    info.privacy = 7;
    return info;
}

} // namespace

TEST(UploadFileThread, RunsEachFileThroughTheOwnersStepInOrder)
{
    CRecordingOwner owner;
    CQLUploadFileThread* thread = new CQLUploadFileThread(&owner);
    thread->AddRef();
    ASSERT_EQ(thread->RegisterHandlers(1), S_OK);
    int started = 0;
    ASSERT_EQ(thread->Start(&started), S_OK);

    const wchar_t* files[] = {L"/p/1.jpg", L"/p/2.jpg", L"/p/3.jpg"};
    for (const wchar_t* file : files) {
        // Every pass, even the first with nothing posted, expects WaitIdle to leave the stop
        // request at 1, so it is cleared again before the next post.
        EXPECT_EQ(thread->WaitIdle(), 1);
        EXPECT_EQ(thread->GetStopRequest(), 1);
        thread->SetStopRequest(0);
        ASSERT_EQ(PostSharePayload(thread, EVT_WORKER_RUN, File(file)), S_OK);
    }
    // No WaitIdle follows the third file, so done is polled, giving up after about 10 seconds of
    // sleeps rather than hanging.
    for (int waited = 0; owner.done.load() < 3 && waited < 10000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> lock(owner.mutex);
        EXPECT_EQ(owner.paths, (std::vector<std::wstring>{L"/p/1.jpg", L"/p/2.jpg", L"/p/3.jpg"}));
    }
    // The owner is a local, so the worker is stopped before it goes out of scope.
    thread->Stop();
    thread->RegisterHandlers(0);
    thread->Release();
}

TEST(UploadFileThread, WaitIdleWaitsForTheRunningStep)
{
    CRecordingOwner owner;
    // Set without the lock because no worker is running yet.
    owner.holdSteps = true;
    CQLUploadFileThread* thread = new CQLUploadFileThread(&owner);
    thread->AddRef();
    thread->RegisterHandlers(1);
    int started = 0;
    ASSERT_EQ(thread->Start(&started), S_OK);
    ASSERT_EQ(PostSharePayload(thread, EVT_WORKER_RUN, File(L"/p/held.jpg")), S_OK);
    owner.WaitUntilRunning();

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        thread->WaitIdle();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    owner.Release();
    waiter.join();
    EXPECT_TRUE(returned.load());
    // Since done rises after the hold ends, a count of 1 shows WaitIdle covered the rest of the
    // step too.
    EXPECT_EQ(owner.done.load(), 1);
    thread->Stop();
    thread->RegisterHandlers(0);
    thread->Release();
}

TEST(UploadFileThread, WithoutOwnerOrWithAnotherPayloadNothingRuns)
{
    CQLUploadFileThread alone(nullptr);
    UploadFileInfo info;
    CGVEventParam* param = new CGVEventParam(info);
    param->AddRef();
    // Called directly on the test's thread, with no worker involved.
    EXPECT_EQ(alone.OnRunUpload(0, 0, param), 0);
    param->Release();
    // Never started: nothing to wait for.
    EXPECT_EQ(alone.WaitIdle(), 1);

    CRecordingOwner owner;
    CQLUploadFileThread thread(&owner);
    CGVEventParam* other = new CGVEventParam(CZelStringW(L"/p/a.jpg"));
    other->AddRef();
    // A string payload instead of UploadFileInfo must throw a wide string pointer, and the zero
    // count below shows the owner's step was not completed.
    EXPECT_THROW(thread.OnRunUpload(0, 0, other), const wchar_t*);
    other->Release();
    EXPECT_EQ(owner.done.load(), 0);
}
