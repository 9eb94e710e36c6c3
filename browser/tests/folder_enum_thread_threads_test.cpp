// The enumeration service and its thread: newest-request-only runs, the two reports, stopping
// and the ownership of the node sub-tree a data event carries.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/folder_enum_thread.h"
#include "browser/folder_node_builder.h"
#include "browser/my_computer_serv.h"
#include "core/gv_event_handler.h"
#include "core/gv_thread.h"
#include "folder_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using Galvane3::CGVThread;
using Galvane3::IGVEventParam;
using nrtest::CPostedEvent;
using nrtest::Utf8;
using nrtest::Wide;

SGVFS_ENUM_REQUEST Request(int32_t type, const std::string& location, int fullTree = 0)
{
    SGVFS_ENUM_REQUEST request;
    EXPECT_TRUE(SGVFSInitEnumRequest(&request, type, Wide(location), L"", fullTree));
    return request;
}

// The first location of the sub-tree a data event carries; the tree stays with the event.
std::string TreeLocation(const CPostedEvent& e)
{
    SGVFSDATA_NOTIFY* notify = Galvane3::GVGetEventData<SGVFSDATA_NOTIFY>(e.param);
    if (!notify || !notify->pData)
        return "<no tree>";
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(notify->pData);
    return folder ? Utf8(folder->GetFirstLocation()) : "<root>";
}

TEST(SGVFSEnumThread, OfThreeQuickRequestsOnlyTheRunningOneAndTheLastReport)
{
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    CSGVMyComputerServ service(&owner);
    // A thread of our own, so that the test can see when it has nothing left to do.
    CGVAutoPtr<CSGVMyComputerEnumThread> thread(new CSGVMyComputerEnumThread(&service));
    ASSERT_EQ(thread->StartWorker(), S_OK);
    auto post = [&](const std::string& location) {
        CGVAutoPtr<CSGVMyComputerEnumTask> task(
            new CSGVMyComputerEnumTask(Request(SGVFT_DRIVE_SUBFOLDER, location)));
        EXPECT_EQ(thread->PostTask(task), S_OK);
        return task;
    };
    std::string first = fake.machine.data + "/deep/a/", middle = fake.machine.data + "/deep/a2/",
                last = fake.photos + "/";

    // The first request is held in its report until the other two are posted.
    owner.CloseGate();
    CGVAutoPtr<CSGVMyComputerEnumTask> running = post(first);
    ASSERT_TRUE(owner.WaitForReports(1));
    CGVAutoPtr<CSGVMyComputerEnumTask> replaced = post(middle);
    CGVAutoPtr<CSGVMyComputerEnumTask> newest = post(last);
    EXPECT_TRUE(running->IsCancelled());
    EXPECT_TRUE(replaced->IsCancelled());
    EXPECT_FALSE(newest->IsCancelled());
    owner.OpenGate();

    ASSERT_TRUE(owner.Events().WaitForCount(2));
    // Busy stays set while queued work is left, so idle here means the queue is drained.
    while (thread->IsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    thread->UnregisterTaskHandler();
    thread->Stop();
    std::vector<CPostedEvent> events = owner.Events().Events();
    ASSERT_EQ(events.size(), 2u) << "the newest request runs once";
    for (const CPostedEvent& e : events) {
        EXPECT_EQ(e.type, EVT_FS_DATA_NOTIFY);
        EXPECT_EQ(e.arg1, 0u);
        EXPECT_EQ(e.arg2, 0);
    }
    EXPECT_EQ(TreeLocation(events[0]), first) << "the running request ends and reports";
    EXPECT_EQ(TreeLocation(events[1]), last);

    std::unique_ptr<CSGVFSDataBase> tree(SGVFSTakeNotifyData(events[1].param));
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> names;
    for (CSGVFSDataBase* c = tree->m_pFirstChild; c; c = c->m_pNextSibling)
        names.push_back(Utf8(c->m_strName));
    EXPECT_THAT(names, ::testing::ElementsAre("IMG1", "img2", "img10"));
    EXPECT_EQ(SGVFSAsFolder(tree.get())->m_nChildrenLoaded, 1);
    EXPECT_EQ(TreeLocation(events[1]), "<no tree>") << "taken out of the payload";
}

TEST(SGVFSEnumThread, RequestsThroughTheServiceReachTheOwner)
{
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    CSGVMyComputerServ service(&owner);
    SGVFS_ENUM_REQUEST request = Request(SGVFT_DRIVE_SUBFOLDER, fake.photos + "/");
    ASSERT_EQ(service.PostRequest(&request), S_OK);
    ASSERT_TRUE(owner.Events().WaitForCount(1));
    service.StopThread();
    std::vector<CPostedEvent> events = owner.Events().Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EVT_FS_DATA_NOTIFY);
    EXPECT_EQ(TreeLocation(events[0]), fake.photos + "/");
    EXPECT_EQ(owner.TakePending(), nullptr);
}

TEST(SGVFSEnumThread, RefusedRequests)
{
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    CSGVMyComputerServ service(&owner);
    SGVFS_ENUM_REQUEST none = Request(SGVFT_NONE, fake.photos + "/");
    ISGVMyComputerFolder* out = nullptr;
    EXPECT_EQ(service.PostRequest(&none), E_FAIL);
    EXPECT_EQ(service.PostRequest(nullptr), E_FAIL);
    EXPECT_EQ(service.EnumerateNow(&none, &out), E_FAIL);
    EXPECT_EQ(service.EnumerateNow(nullptr, &out), E_FAIL);
    SGVFS_ENUM_REQUEST good = Request(SGVFT_DRIVE_SUBFOLDER, fake.photos + "/");
    EXPECT_EQ(service.EnumerateNow(&good, nullptr), E_FAIL);
    EXPECT_EQ(out, nullptr);

    // The synchronous run answers on the caller's thread and posts nothing.
    ASSERT_EQ(service.EnumerateNow(&good, &out), S_OK);
    CGVAutoPtr<ISGVMyComputerFolder> result;
    result.Attach(out);
    EXPECT_EQ(result->GetChildCount(), 3u);
    service.StopThread();
    EXPECT_TRUE(owner.Events().Events().empty());
}

TEST(SGVFSEnumThread, AFolderThatIsGoneReportsItsResultNotData)
{
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    CSGVMyComputerServ service(&owner);
    std::string gone = fake.photos + "/img2/";
    fs::remove_all(gone);
    SGVFS_ENUM_REQUEST request = Request(SGVFT_DRIVE_SUBFOLDER, gone);
    ASSERT_EQ(service.PostRequest(&request), S_OK);
    ASSERT_TRUE(owner.Events().WaitForCount(1));
    service.StopThread();
    std::vector<CPostedEvent> events = owner.Events().Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EVT_FS_ENUM_RESULT);
    EXPECT_FALSE(events[0].param) << "the result waits in the owner";
    CGVAutoPtr<ISGVMyComputerFolder> pending;
    pending.Attach(owner.TakePending());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->GetType(), SGVFT_DRIVE_SUBFOLDER);
    EXPECT_EQ(Utf8(pending->GetFirstLocation()), gone);
    EXPECT_EQ(pending->IsAvailable(), 0);
}

TEST(SGVFSEnumThread, StoppingWaitsForAWholeTreeRequest)
{
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    CSGVMyComputerServ service(&owner);
    owner.CloseGate();
    SGVFS_ENUM_REQUEST request = Request(SGVFT_DESKTOP_ROOT, "");
    ASSERT_EQ(service.PostRequest(&request), S_OK);
    ASSERT_TRUE(owner.WaitForReports(1));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        service.StopThread();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load()) << "the running request is waited for";
    owner.OpenGate();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    std::vector<CPostedEvent> events = owner.Events().Events();
    ASSERT_EQ(events.size(), 1u) << "the request was finished, not cancelled";
    EXPECT_EQ(events[0].type, EVT_FS_DATA_NOTIFY);
    EXPECT_EQ(TreeLocation(events[0]), "<root>");

    // A new request after the stop starts a new thread.
    request = Request(SGVFT_DRIVE_SUBFOLDER, fake.photos + "/");
    ASSERT_EQ(service.PostRequest(&request), S_OK);
    ASSERT_TRUE(owner.Events().WaitForCount(2));
}

TEST(SGVFSEnumThread, CancellingAWholeTreeBetweenGroupsYieldsNothing)
{
    // The fixture machine's mount table is a pipe: the whole-tree run waits in its user group
    // (naming the home folder's drive) until the test has cancelled the task and answered it;
    // the table is a file again for every later read.
    nrtest::CFakeHome fake;
    const std::string table = fake.machine.MountInfo();
    const std::string text = nrtest::ReadFile(table);
    fs::rename(table, table + ".file");
    ASSERT_EQ(mkfifo(table.c_str(), 0600), 0);
    SGVFS_ENUM_REQUEST request = Request(SGVFT_DESKTOP_ROOT, "");
    CGVAutoPtr<CSGVMyComputerEnumTask> task(new CSGVMyComputerEnumTask(request));
    ISGVMyComputerFolder* out = nullptr;
    HRESULT hr = S_OK;
    std::thread run([&] { hr = SGVFSEnumerate(0, SGVFT_DESKTOP_ROOT, nullptr, L"", L"", &out, 1, task); });
    {
        std::ofstream writer(table); // opens once the run reads
        task->Cancel();
        fs::rename(table + ".file", table);
        writer << text;
    }
    run.join();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(out, nullptr);
}

TEST(SGVFSEnumThread, ReportWithoutEventServiceDoesNothing)
{
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    owner.SetEventServ(nullptr);
    CGVAutoPtr<CSGVMyComputerFolder> gone(
        new CSGVMyComputerFolder(SGVFT_DRIVE_SUBFOLDER, L"/no/such/", L"x"));
    EXPECT_EQ(SGVFSReportResult(&owner, gone), E_FAIL);
    EXPECT_EQ(owner.TakePending(), nullptr);
    EXPECT_EQ(SGVFSReportResult(nullptr, gone), E_FAIL);
    EXPECT_EQ(SGVFSReportResult(&owner, nullptr), E_FAIL);
}

// A receiver that looks at data events but never takes their sub-tree, and can hold its
// worker in another event until released.
class CIdleReceiver {
public:
    LONG OnData(UINT, LONG, IGVEventParam*)
    {
        ++m_calls;
        return S_OK;
    }
    LONG OnHold(UINT, LONG, IGVEventParam*)
    {
        m_holding = true;
        while (!m_release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return S_OK;
    }
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_release{false};
};

#define EVT_TEST_HOLD 0x7001u

// Waits (at most 10 s) until the condition holds.
template <class F> bool Eventually(F condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

CSGVFSDataBase* CountedTree()
{
    CSGVFSDataBase* root = new nrtest::CCountedNode(L"/r/");
    SGVFSAppendChild(new nrtest::CCountedNode(L"/r/a/"), root);
    SGVFSAppendChild(new nrtest::CCountedNode(L"/r/b/"), root);
    return root;
}

TEST(SGVFSEnumThread, DroppedDataEventsFreeTheirSubTree)
{
    ASSERT_EQ(nrtest::CCountedNode::s_alive.load(), 0);
    {
        // Posted to a thread that does not run: dropped at once.
        CGVAutoPtr<CGVThread> stopped(new CGVThread);
        CGVAutoPtr<IGVEventParam> param(new CSGVFSDataNotifyParam(CountedTree()));
        EXPECT_EQ(stopped->PostEvent(EVT_FS_DATA_NOTIFY, 0, 0, param), GV_E_THREAD_NOT_STARTED);
    }
    EXPECT_EQ(nrtest::CCountedNode::s_alive.load(), 0);
    {
        CGVAutoPtr<CGVThread> worker(new CGVThread);
        int started = 0;
        ASSERT_EQ(worker->Start(&started), S_OK);
        auto post = [&] {
            return worker->PostEvent(EVT_FS_DATA_NOTIFY, 0, 0,
                                     CGVAutoPtr<IGVEventParam>(new CSGVFSDataNotifyParam(CountedTree())));
        };
        // Finds no handler.
        ASSERT_EQ(post(), S_OK);
        EXPECT_TRUE(Eventually([] { return nrtest::CCountedNode::s_alive.load() == 0; }));

        // Reaches a handler that does not take it.
        CIdleReceiver receiver;
        CGVAutoPtr<Galvane3::CGVEvetnHandler> data(
            new Galvane3::CGVEvetnHandler(&receiver, &CIdleReceiver::OnData, EVT_FS_DATA_NOTIFY));
        CGVAutoPtr<Galvane3::CGVEvetnHandler> hold(
            new Galvane3::CGVEvetnHandler(&receiver, &CIdleReceiver::OnHold, EVT_TEST_HOLD));
        worker->RegisterObserver(data);
        worker->RegisterObserver(hold);
        ASSERT_EQ(post(), S_OK);
        EXPECT_TRUE(Eventually([&] { return receiver.m_calls.load() == 1; }));
        EXPECT_TRUE(Eventually([] { return nrtest::CCountedNode::s_alive.load() == 0; }));

        // Removed while it waits behind a busy handler.
        worker->PostEvent(EVT_TEST_HOLD, 0, 0, nullptr);
        ASSERT_TRUE(Eventually([&] { return receiver.m_holding.load(); }));
        ASSERT_EQ(post(), S_OK);
        EXPECT_EQ(nrtest::CCountedNode::s_alive.load(), 3);
        const UINT types[] = {EVT_FS_DATA_NOTIFY};
        worker->RemoveEvents(types, 1);
        EXPECT_EQ(nrtest::CCountedNode::s_alive.load(), 0);

        // Still queued when its receiver unregisters and the worker stops.
        ASSERT_EQ(post(), S_OK);
        receiver.m_release = true;
        worker->UnregisterObserver(data);
        worker->Stop();
        worker->UnregisterObserver(hold);
        EXPECT_EQ(post(), GV_E_THREAD_NOT_STARTED);
        EXPECT_EQ(receiver.m_calls.load(), 1);
    }
    EXPECT_EQ(nrtest::CCountedNode::s_alive.load(), 0);

    // A receiver that takes the sub-tree owns it; the payload then frees nothing.
    CSGVFSDataBase* taken = nullptr;
    {
        CGVAutoPtr<IGVEventParam> param(new CSGVFSDataNotifyParam(CountedTree()));
        taken = SGVFSTakeNotifyData(param);
        EXPECT_EQ(SGVFSTakeNotifyData(param), nullptr) << "taken once";
    }
    EXPECT_EQ(nrtest::CCountedNode::s_alive.load(), 3);
    delete taken;
    EXPECT_EQ(nrtest::CCountedNode::s_alive.load(), 0);

    CGVAutoPtr<IGVEventParam> other(new Galvane3::CGVEventParam(42));
    bool threw = false;
    try {
        SGVFSTakeNotifyData(other);
    } catch (const wchar_t* text) {
        threw = std::wstring(text) == L"Invalid cast!";
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(SGVFSTakeNotifyData(nullptr), nullptr);
}

TEST(SGVFSEnumThread, ReportsToAnEventServiceWithoutHandlersLeaveNothingBehind)
{
    // The application's event service runs but nobody listens (the folder source has gone):
    // every data event finds no handler.
    const int aliveBefore = CSGVFSDataBase::Alive();
    nrtest::CFakeHome fake;
    nrtest::CRecordingOwner owner;
    CGVAutoPtr<CGVThread> application(new CGVThread);
    int started = 0;
    ASSERT_EQ(application->Start(&started), S_OK);
    owner.SetEventServ(application);
    {
        CSGVMyComputerServ service(&owner);
        for (int32_t type : {SGVFT_DESKTOP_ROOT, SGVFT_DRIVE_SUBFOLDER}) {
            SGVFS_ENUM_REQUEST request = Request(type, fake.photos + "/");
            ASSERT_EQ(service.PostRequest(&request), S_OK);
            ASSERT_TRUE(owner.WaitForReports(type == SGVFT_DESKTOP_ROOT ? 1 : 2));
        }
    } // the service's end waits for the last report
    // Each event is dispatched to nobody or dropped with the stop; either way its payload goes.
    application->Stop();
    EXPECT_EQ(CSGVFSDataBase::Alive(), aliveBefore) << "a report left its sub-tree behind";
}

} // namespace
