// The SQLite layer under several threads: write transactions of different threads run one
// after the other with exact counts, a lock held by another thread's connection fails a call
// within the busy bound, and the shared connection's own statements serve any thread.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_sqlite_write_trans.h"
#include "gv_sqlite_test_helpers.h"
#include "testing/temp_dir.h"

namespace {

using namespace Galvane3;
using gvsqtest::OpenDatabase;
using gvsqtest::QueryInt64;

// Each thread inserts its own pairs (w, 0) to (w, 499), so threads never meet on the UNIQUE
// constraint. An insert applied twice would fail on it, and a lost one would pull the total below
// 4 * 500 = 2000.
TEST(GVSQThreads, WriteTransactionsOfFourThreadsGiveExactCounts)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "cache.db", true);
    ASSERT_EQ(db->Execute(L"CREATE TABLE t(worker INTEGER, n INTEGER, UNIQUE(worker, n));"), S_OK);

    constexpr int kThreads = 4, kInserts = 500;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w) {
        // w is captured by value because the loop changes it while the thread is already running.
        // The rest is captured by reference and must outlive the threads, which the joins below
        // ensure.
        workers.emplace_back([&, w] {
            CGVAutoPtr<IGVSQTransConnection> own;
            if (FAILED(db->GetTransConnection(&own))) {
                ++failures;
                return;
            }
            // The test's speed is not the disk's: each thread's connection skips the flushes.
            own->Execute(L"PRAGMA synchronous = OFF;");
            for (int n = 0; n < kInserts; ++n) {
                HRESULT hr = S_OK;
                {
                    // trans keeps to the inner block and gets the address of hr, so hr is declared
                    // outside and is read only once trans has ended. insert is declared after
                    // trans and is therefore released before it.
                    CGVDBWriteTrans trans(db, &hr);
                    CGVAutoPtr<IGVSQCommand> insert;
                    hr = trans.Begin(&insert);
                    if (SUCCEEDED(hr))
                        hr = insert->Prepare(L"INSERT INTO t VALUES(?, ?);");
                    if (SUCCEEDED(hr))
                        hr = insert->BindInt(0, w);
                    if (SUCCEEDED(hr))
                        hr = insert->BindInt(1, n);
                    if (SUCCEEDED(hr))
                        hr = insert->Execute();
                }
                // A failed round is counted and the loop goes on, so failures tells how many
                // transactions went wrong, not just that one did.
                if (FAILED(hr))
                    ++failures;
            }
        });
    }
    for (std::thread& t : workers)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT count(*) FROM t;"), kThreads * kInserts);
    for (int w = 0; w < kThreads; ++w) {
        std::wstring sql = L"SELECT count(*) FROM t WHERE worker = " + std::to_wstring(w) + L";";
        EXPECT_EQ(QueryInt64(db.Get(), sql.c_str()), kInserts) << "worker " << w;
    }
}

// The two threads take turns through stage: 1 means the holder has an uncommitted row, 2 that the
// main thread is done with its checks, 3 that the commit has returned. The two HRESULTs are plain
// variables, read only after the join.
TEST(GVSQThreads, ALockHeldByAnotherThreadFailsWithinTheBound)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "cache.db");
    ASSERT_EQ(db->Execute(L"CREATE TABLE t(a);"), S_OK);
    DWORD saved = CGVSQCommand::BusyTimeout();
    // The bound is a static setting shared by the whole process, so the old value is kept and put
    // back before the last checks.
    CGVSQCommand::SetBusyTimeout(300);

    std::atomic<int> stage{0};
    HRESULT holderBegin = E_FAIL, holderCommit = E_FAIL;
    std::thread holder([&] {
        CGVAutoPtr<IGVSQTransConnection> own;
        db->GetTransConnection(&own);
        holderBegin = own->BeginTrans();
        own->Execute(L"INSERT INTO t VALUES(1);");
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        holderCommit = own->CommitTrans();
        stage = 3;
    });
    while (stage.load() != 1)
        std::this_thread::yield();

    CGVAutoPtr<IGVSQTransConnection> mine;
    ASSERT_EQ(db->GetTransConnection(&mine), S_OK);
    // The begin itself fails, before any write is tried, so a transaction here asks for the write
    // lock at its start.
    EXPECT_EQ(mine->BeginTrans(), E_FAIL) << "the other thread holds the write lock";
    EXPECT_EQ(QueryInt64(mine.Get(), L"SELECT count(*) FROM t;"), 0) << "its write is not visible yet";

    stage = 2;
    while (stage.load() != 3)
        std::this_thread::yield();
    holder.join();
    CGVSQCommand::SetBusyTimeout(saved);

    EXPECT_EQ(holderBegin, S_OK);
    EXPECT_EQ(holderCommit, S_OK);
    // The earlier refusal leaves this connection usable: the same object begins and commits once
    // the holder is done.
    EXPECT_EQ(mine->BeginTrans(), S_OK);
    EXPECT_EQ(mine->CommitTrans(), S_OK);
    EXPECT_EQ(QueryInt64(mine.Get(), L"SELECT count(*) FROM t;"), 1);
}

TEST(GVSQThreads, TheSharedConnectionServesEveryThread)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "cache.db");
    ASSERT_EQ(db->Execute(L"CREATE TABLE t(a);"), S_OK);
    ASSERT_EQ(db->Execute(L"PRAGMA synchronous = OFF;"), S_OK);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                if (FAILED(db->Execute(L"INSERT INTO t VALUES(1);")))
                    ++failures;
                // Another thread may insert between the two calls, so the id need not be this
                // thread's own row and is only checked to be positive.
                if (db->GetLastInsertRowId() <= 0)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT count(*) FROM t;"), 200);
}

} // namespace
