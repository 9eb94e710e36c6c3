// Sharing payloads cross threads as copies: senders on several threads post records and at once
// rewrite and drop their own, while a worker reads what it received (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/gv_thread.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"

using namespace Galvane3;

namespace {

// A worker's handlers check the records they receive while three sender threads post them and at
// once alter their own texts and lists. Each handler reads its payload back with GVEventDataCast,
// raises bad when the content is not what a sender posted, and then raises received. Those two
// atomic counters carry the outcome to the test thread, which waits for received to reach the
// expected total and then requires bad to be zero.
class CReceiverThread : public CGVThread {
public:
    LONG OnDone(UINT, LONG, IGVEventParam* param)
    {
        PARAM_UPLOAD_CALLBACK& record = GVEventDataCast<PARAM_UPLOAD_CALLBACK>(param);
        std::wstring id = record.id.GetString();
        // The sender upper-cases its id right after posting, so a text buffer shared with this
        // record would read ITEM-2-17 instead of item-2-17 and fail the prefix test.
        if (id.rfind(L"item-", 0) != 0 || record.result != 1)
            ++bad;
        // Raised after the check, so once the test sees the full total, every verdict is already
        // in bad.
        ++received;
        return S_OK;
    }
    LONG OnAlbums(UINT, LONG, IGVEventParam* param)
    {
        PARAM_UPLOAD_ALBUMCALLBACK& record = GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(param);
        if (record.albums.size() != 3)
            ++bad;
        for (const ShareAlbumInfo& album : record.albums)
            if (std::wstring(album.name.GetString()) != L"Album " + std::wstring(album.id.GetString()))
                ++bad;
        ++received;
        return S_OK;
    }
    LONG OnProgress(UINT, LONG, IGVEventParam* param)
    {
        PARAM_UPLOAD_ONEFILE_CALLBACK& record = GVEventDataCast<PARAM_UPLOAD_ONEFILE_CALLBACK>(param);
        if (record.done > record.total)
            ++bad;
        ++received;
        return S_OK;
    }
    std::atomic<int> received{0};
    std::atomic<int> bad{0};
};

} // namespace

TEST(SharePayloadThreads, SendersKeepNothingTheReceiverReads)
{
    CReceiverThread* receiver = new CReceiverThread;
    receiver->AddRef();
    RegisterShareHandler(receiver, receiver, &CReceiverThread::OnDone, EVT_SHARE_FILE_DONE, 1);
    RegisterShareHandler(receiver, receiver, &CReceiverThread::OnAlbums, EVT_SHARE_ALBUMS, 1);
    RegisterShareHandler(receiver, receiver, &CReceiverThread::OnProgress, EVT_SHARE_PROGRESS, 1);
    int started = 0;
    ASSERT_EQ(receiver->Start(&started), S_OK);

    const int senders = 3, rounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t) {
        threads.emplace_back([receiver, t] {
            CZelStringW id;
            std::vector<ShareAlbumInfo> albums;
            for (int i = 0; i < rounds; ++i) {
                id = (L"item-" + std::to_wstring(t) + L"-" + std::to_wstring(i)).c_str();
                PARAM_UPLOAD_CALLBACK done(1, id);
                PostSharePayload(receiver, EVT_SHARE_FILE_DONE, done);
                // The sender rewrites its texts in place at once.
                done.id.MakeUpper();
                id.MakeUpper();

                albums.clear();
                for (int a = 0; a < 3; ++a) {
                    // Sender 2 makes ids 2000, 2001 and 2002 with names such as Album 2001, so the
                    // handler can test each name against its own id; a rename that reached the
                    // posted copy would break the match.
                    std::wstring albumId = std::to_wstring(t * 1000 + a);
                    albums.emplace_back(CZelStringW(albumId.c_str()),
                                        CZelStringW((L"Album " + albumId).c_str()), a);
                }
                PostSharePayload(receiver, EVT_SHARE_ALBUMS, PARAM_UPLOAD_ALBUMCALLBACK(1, albums));
                for (ShareAlbumInfo& album : albums)
                    album.name += L" (renamed)";

                PARAM_UPLOAD_ONEFILE_CALLBACK progress;
                progress.done = static_cast<uint64_t>(i);
                progress.total = static_cast<uint64_t>(rounds);
                PostSharePayload(receiver, EVT_SHARE_PROGRESS, progress);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Three posts a round: 3 senders * 300 rounds * 3 = 2700 records.
    const int expected = senders * rounds * 3;
    // Joined senders mean that all is posted, not that all is handled, so the test polls and gives
    // up after 6000 sleeps of 5 ms.
    for (int waited = 0; receiver->received.load() < expected && waited < 30000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(receiver->received.load(), expected);
    EXPECT_EQ(receiver->bad.load(), 0);
    receiver->Stop();
    // These calls come before Release, while the test's own reference still keeps the receiver
    // alive.
    RegisterShareHandler(receiver, receiver, &CReceiverThread::OnDone, EVT_SHARE_FILE_DONE, 0);
    RegisterShareHandler(receiver, receiver, &CReceiverThread::OnAlbums, EVT_SHARE_ALBUMS, 0);
    RegisterShareHandler(receiver, receiver, &CReceiverThread::OnProgress, EVT_SHARE_PROGRESS, 0);
    receiver->Release();
}
