// A cancel that lands while the web-sharing library is taking the file: the upload it then
// starts is cancelled at once and reported as cancelled, so nothing the user cancelled is
// published. Through a stand-in library whose Upload waits for the test.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "share_test_host.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_requests.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

// Runs an upload on a second thread, cancels the connection while the library is still inside its
// upload call, then releases the call and checks the outcome. The control block is shared with the
// library and guarded by its mutex; the test waits on inUpload and sets release through the same
// condition variable. The result is checked from three sides: the cancels recorded in the block,
// the connection's own state, and the event posted to the host.
struct FakeNubivexControl {
    std::mutex mutex;
    std::condition_variable changed;
    bool inUpload = false;
    bool release = false;
    std::vector<int> cancels;
    int doneCalls = 0;
};

using namespace Galvane3;

TEST(UploadAbort, ACancelWhileTheLibraryTakesTheFileEndsThatUpload)
{
    CGVAutoPtr<sharetest::CRecordingEvents> events(new sharetest::CRecordingEvents);
    sharetest::CTestHost host(events);
    CUploadMgr manager;
    manager.SetHost(&host);
    WebShareLibrary library;
    library.owner = &manager;
    library.Load(NrUtf8ToWide(FAKE_NUBIVEX_FOLDER).c_str());
    ASSERT_NE(library.module, nullptr);
    // RTLD_NOLOAD answers a handle only for a library that is already mapped, so this is the copy
    // the connection uses and not a second one with its own control block.
    void* handle = dlopen((std::string(FAKE_NUBIVEX_FOLDER) + "/Nubivex.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto getControl = reinterpret_cast<FakeNubivexControl* (*)()>(dlsym(handle, "FakeNubivexGetControl"));
    ASSERT_NE(getControl, nullptr);
    FakeNubivexControl* control = getControl();
    {
        // The library stays mapped: a repeated run starts from a fresh state.
        std::lock_guard<std::mutex> lock(control->mutex);
        control->inUpload = false;
        control->release = false;
        control->cancels.clear();
        control->doneCalls = 0;
    }

    CWebShareConnection* raw = nullptr;
    ASSERT_EQ(library.CreateConnection(&raw, 2), S_OK);
    CGVAutoPtr<CWebShareConnection> connection;
    connection.Attach(raw);
    ASSERT_EQ(connection->Connect(&manager), S_OK);

    nrtest::CTempDir dir;
    std::wstring photo = NrUtf8ToWide(dir.WriteFile("merged.jpg", "jpeg bytes").string());
    connection->ResetAbort();
    HRESULT answered = E_FAIL;
    // The thread writes answered and reads photo by reference, so both must outlive it; answered
    // is read only after the join.
    std::thread upload([&] { answered = connection->UploadFile(L"", photo.c_str(), L"msg", L"", L"", 0); });
    {
        std::unique_lock<std::mutex> lock(control->mutex);
        // The predicate is tested before the wait begins, so an upload that got there first is not
        // missed.
        ASSERT_TRUE(
            control->changed.wait_for(lock, std::chrono::seconds(10), [&] { return control->inUpload; }));
    }
    connection->Cancel(3);
    {
        std::lock_guard<std::mutex> lock(control->mutex);
        control->release = true;
        control->changed.notify_all();
    }
    upload.join();
    EXPECT_EQ(answered, S_OK);
    {
        std::lock_guard<std::mutex> lock(control->mutex);
        EXPECT_NE(std::find(control->cancels.begin(), control->cancels.end(), 7), control->cancels.end());
        EXPECT_EQ(control->doneCalls, 1);
    }
    EXPECT_EQ(connection->GetUploadId(), 0);
    // Waiting for one event and then comparing the count also catches a second completion that was
    // already recorded.
    ASSERT_TRUE(events->WaitFor(EVT_SHARE_FILE_DONE, 1));
    std::vector<sharetest::CRecordingEvents::Posted> done = events->Of(EVT_SHARE_FILE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(GVEventDataCast<PARAM_UPLOAD_CALLBACK>(done[0].param).result, 16);
    connection->Disconnect();
    library.module = nullptr; // pinned
}
