// The shared SQLite connection and the per-thread connections: opening, repeated opening,
// closing, attachments, the "NOCASE" collation and the file format it writes.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <new>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_sqlite_write_trans.h"
#include "gv_sqlite_test_helpers.h"
#include "testing/bounded_run.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

// Allocation failure on demand, for the collation's answer when it cannot get memory. This is
// the test program's one replacement of the global operator new; it passes every allocation
// through to malloc unless the calling thread asked for failures.
namespace {
// Per thread, so a test that turns failures on does not starve another thread; Logical() sets it
// around one comparison and clears it again.
thread_local bool t_failAllocations = false;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    if (t_failAllocations)
        throw std::bad_alloc();
    // malloc(0) may return null, which would be taken here for a failed allocation, so a request
    // for zero bytes asks for one.
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
// Every other form is replaced too, so nothing pairs this heap with the runtime's own
// (AddressSanitizer reports such a pair as a mismatch).
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // This form must not throw: it reports the forced failure as a null pointer, just as it passes
    // on malloc's own.
    if (t_failAllocations)
        return nullptr;
    return malloc(size ? size : 1);
}
void* operator new[](size_t size)
{
    // The array forms go through the scalar ones, so the failure switch is tested in one place per
    // kind and the matching deletes can use free().
    return operator new(size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace Galvane3;
using gvsqtest::OpenDatabase;
using gvsqtest::QueryInt64;
using gvsqtest::QueryText;

// Walks one connection object through its states: never opened, open on one path, asked to open
// again, closed, and opened on another path.
TEST(GVSQConnection, OpensOnceAndChecksARepeatedOpen)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db(new CGVSQConnection());
    CGVAutoPtr<IGVSQTransConnection> trans;
    EXPECT_EQ(db->GetTransConnection(&trans), E_FAIL) << "nothing to open yet";
    // The row id getter has no separate error result: -2147467259 is E_FAIL (0x80004005) read as a
    // signed 32-bit number and widened to 64 bits.
    EXPECT_EQ(db->GetLastInsertRowId(), -2147467259LL);
    EXPECT_EQ(db->Execute(L"SELECT 1;"), E_FAIL);
    EXPECT_EQ(db->Open(nullptr, L"", L""), E_FAIL);
    // A count of one with a null array is refused up front, so the object is still unopened for
    // the first real Open below.
    EXPECT_EQ(db->OpenWithAttach(L"x", L"", L"", 1, nullptr), E_FAIL);

    auto first = dir / "first.db", second = dir / "second.db";
    ASSERT_EQ(db->Open(first.wstring().c_str(), L"", L""), S_OK);
    EXPECT_TRUE(std::filesystem::exists(first));

    struct Case {
        std::wstring main, second, third;
        HRESULT expected;
    };
    // The connection is open on first.db during the loop, so S_OK means that the paths were
    // accepted as the same database. In the second row both further paths are "other", and being
    // equal they do not count.
    const Case repeats[] = {
        {first.wstring(), L"", L"", S_OK},
        {first.wstring(), L"other", L"other", S_OK},
        // Equal further paths name no database: the main path alone decides.
        {second.wstring(), L"", L"", E_FAIL},
        {second.wstring(), L"x", L"y", E_FAIL},
        // Paths are case-sensitive here: another spelling is another file.
        {(dir / "FIRST.db").wstring(), L"", L"", E_FAIL},
    };
    for (const Case& c : repeats) {
        SCOPED_TRACE(testing::Message() << NrWideToUtf8(c.main));
        EXPECT_EQ(db->Open(c.main.c_str(), c.second.c_str(), c.third.c_str()), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(second)) << "a refused open opens nothing";

    EXPECT_EQ(db->Close(), S_OK);
    EXPECT_EQ(db->Open(second.wstring().c_str(), L"", L""), S_OK) << "after Close an open is a first open";
    // Close dropped the default connection; a statement that succeeds shows that the later Open
    // made a working one again.
    EXPECT_EQ(db->Execute(L"CREATE TABLE t(a);"), S_OK);
}

// A FIFO where the library looks for a database's journal or write-ahead log (left by a sync
// tool or a mistaken link, or put there after the caller looked) never holds a statement: the
// library's open() of it is made without waiting, a FIFO is refused, and the statement fails.
// Once the FIFO is gone the row is there as it was. Each run is a child held to a bound, so a
// wait fails the test instead of hanging it.
TEST(GVSQConnection, AFifoBesideADatabaseNeverHoldsAStatement)
{
    // The two names cover both places where SQLite looks for unfinished work: the rollback journal
    // and the write-ahead log.
    for (const char* suffix : {"-journal", "-wal"}) {
        SCOPED_TRACE(suffix);
        nrtest::CTempDir dir;
        auto path = dir / "fifo.db";
        {
            auto db = OpenDatabase(path);
            ASSERT_EQ(db->Execute(L"CREATE TABLE t(a);"), S_OK);
            ASSERT_EQ(db->Execute(L"INSERT INTO t VALUES(7);"), S_OK);
            // The database has to be closed before the FIFO is made, so that the child's open and
            // first read are what meet it.
            db->Close();
        }
        const std::string fifo = path.string() + suffix;
        // Nothing opens the other end. A plain blocking open() for reading would therefore wait
        // for a writer that does not come, which is the hang this test looks for.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        nrtest::CBoundedRun run = nrtest::RunBounded(
            [&] {
                CGVAutoPtr<IGVSQConnection> db(new CGVSQConnection());
                if (FAILED(db->Open(path.wstring().c_str(), L"", L"")))
                    return 2;
                // A failing statement leaves QueryInt64 at its fallback of -999, which is not 7,
                // so the child answers 1. That is the wanted outcome: the open succeeds and the
                // statement is what fails.
                return QueryInt64(db.Get(), L"SELECT a FROM t;") == 7 ? 0 : 1;
            },
            256, 10, 10);
        ASSERT_FALSE(run.timedOut) << "the statement still waited after " << run.seconds << " s";
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.answer, 1) << "0: the row was read past the FIFO; 2: the database did not open";
        // The error_code overload does not throw; if the FIFO stayed behind, the read that follows
        // would show it.
        std::error_code error;
        std::filesystem::remove(fifo, error);
        // The temporary connection lives to the end of the full expression, so the pointer taken
        // from it is valid during the query.
        EXPECT_EQ(QueryInt64(OpenDatabase(path).Get(), L"SELECT a FROM t;"), 7);
    }
}

TEST(GVSQConnection, ClosedConnectionReopensOnTheStoredPathWithoutAttachments)
{
    nrtest::CTempDir dir;
    GVSQ_ATTACH_INFO attach{};
    // The temporary wide string lives until the end of the statement, long enough for the copy.
    // wcscpy checks no length, so the path has to fit the array in the struct.
    wcscpy(attach.path, (dir / "extra.db").wstring().c_str());
    wcscpy(attach.alias, L"extra");
    CGVAutoPtr<IGVSQConnection> db(new CGVSQConnection());
    ASSERT_EQ(db->OpenWithAttach((dir / "main.db").wstring().c_str(), L"", L"", 1, &attach), S_OK);
    EXPECT_EQ(db->Execute(L"CREATE TABLE extra.t(a);"), S_OK);
    db->Close();

    CGVAutoPtr<IGVSQTransConnection> trans;
    // Asking for a thread's connection after Close is not an error: it opens one on the path kept
    // from the earlier open.
    ASSERT_EQ(db->GetTransConnection(&trans), S_OK);
    EXPECT_EQ(trans->Execute(L"SELECT * FROM extra.t;"), E_FAIL);
    // The list holds "main" alone, so the attachment was not made again; with it the count would
    // be 2.
    EXPECT_EQ(QueryInt64(trans.Get(), L"SELECT count(*) FROM pragma_database_list;"), 1);
    // Execute on the shared object needs its default connection, which Close dropped, although
    // this thread's own connection works at the same moment.
    EXPECT_EQ(db->Execute(L"SELECT 1;"), E_FAIL) << "no default connection until the next Open";
}

// The setting decides which collation a connection gets when it is opened, so it is refused while
// open and takes effect with the next Open.
TEST(GVSQConnection, EnableLogicalNoCaseOnlyWhileClosed)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "a.db");
    EXPECT_EQ(db->EnableLogicalNoCase(), E_FAIL);
    // The open connection keeps the library's own NOCASE: "img10" < "img9".
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT 'img9' < 'img10' COLLATE NOCASE;"), 0);
    db->Close();
    EXPECT_EQ(db->EnableLogicalNoCase(), S_OK);
    ASSERT_EQ(db->Open((dir / "a.db").wstring().c_str(), L"", L""), S_OK);
    // The same expression now gives 1: the digit runs compare as numbers, and 9 is below 10. The
    // built-in collation compared '9' with '1' and gave 0.
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT 'img9' < 'img10' COLLATE NOCASE;"), 1);
}

TEST(GVSQConnection, OwnerOnlyFilesAreCreatedPrivateAndExistingFilesKeepTheirMode)
{
    nrtest::CTempDir dir;
    auto fresh = dir / "private.db";
    // The mask drops the file type bits and keeps the permissions. A file that cannot be examined
    // gives -1, which matches no expected mode.
    auto mode = [](const std::filesystem::path& p) {
        struct stat st = {};
        return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    // With a mask of 077 a file asked for as 0644 would come out as 0600, and the private mode
    // would seem to work without the flag. The mask belongs to the whole process, so it is put
    // back at the end.
    mode_t old = umask(0);
    {
        CGVAutoPtr<CGVSQConnection> db(new CGVSQConnection());
        ASSERT_EQ(db->EnableOwnerOnlyFile(), S_OK);
        ASSERT_EQ(db->Open(fresh.wstring().c_str(), L"", L""), S_OK);
        EXPECT_EQ(db->EnableOwnerOnlyFile(), E_FAIL); // too late once open
        ASSERT_EQ(db->Execute(L"CREATE TABLE t(a INTEGER);"), S_OK);
        // A second thread's connection reaches the same file.
        std::thread other([&] {
            CGVAutoPtr<IGVSQTransConnection> own;
            // A fatal assertion returns from the lambda only; the test goes on, and the row count
            // read further down shows whether the insert was made.
            ASSERT_EQ(db->GetTransConnection(&own), S_OK);
            EXPECT_EQ(own->Execute(L"INSERT INTO t VALUES(1);"), S_OK);
        });
        // The lambda uses db by reference, so the thread must finish before this scope releases
        // it.
        other.join();
    }
    EXPECT_EQ(mode(fresh), 0600);
    // The 1 is the row written by the second thread. The helper strips only trailing newlines, so
    // the one between the two answers stays.
    EXPECT_EQ(gvsqtest::SqliteShell(fresh, "PRAGMA encoding; SELECT count(*) FROM t;"), "UTF-16le\n1");

    // Without the flag the library's default mode (umask 0 here); an existing file keeps its own.
    auto shared = dir / "shared.db";
    // The returned connection is released at the end of this statement, so the file exists and is
    // closed when its mode is read.
    OpenDatabase(shared);
    EXPECT_EQ(mode(shared), 0644);
    auto existing = dir / "existing.db";
    OpenDatabase(existing);
    // 0640 differs from both the default 0644 and the private 0600, so a change in either
    // direction would show.
    chmod(existing.c_str(), 0640);
    {
        CGVAutoPtr<CGVSQConnection> db(new CGVSQConnection());
        ASSERT_EQ(db->EnableOwnerOnlyFile(), S_OK);
        ASSERT_EQ(db->Open(existing.wstring().c_str(), L"", L""), S_OK);
    }
    EXPECT_EQ(mode(existing), 0640);
    umask(old);
}

// Within one thread repeated requests give the same object; another thread gets a different object
// with a database handle of its own.
TEST(GVSQConnection, OneConnectionPerThread)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "a.db");
    CGVAutoPtr<IGVSQTransConnection> a, b, other;
    ASSERT_EQ(db->GetTransConnection(&a), S_OK);
    ASSERT_EQ(db->GetTransConnection(&b), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(db->GetTransConnection(nullptr), E_FAIL);
    // The thread is joined in the same statement, so `other` is set before it is read below.
    std::thread([&] { EXPECT_EQ(db->GetTransConnection(&other), S_OK); }).join();
    ASSERT_TRUE(other);
    EXPECT_NE(other.Get(), a.Get());
    EXPECT_NE(static_cast<CGVSQTransConnection*>(other.Get())->Database(),
              static_cast<CGVSQTransConnection*>(a.Get())->Database());

    void* unknown = nullptr;
    // A successful QueryInterface hands out a reference that the caller must release, hence the
    // Release after each S_OK and none after the refusal.
    EXPECT_EQ(a->QueryInterface(IID_IUnknown, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(a->QueryInterface(IID_IGVSQConnection, &unknown), E_FAIL);
    EXPECT_EQ(db->QueryInterface(IID_IGVSQConnection, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
}

TEST(GVSQConnection, TransactionsCommitAndRollBack)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "a.db");
    CGVAutoPtr<IGVSQTransConnection> trans;
    ASSERT_EQ(db->GetTransConnection(&trans), S_OK);
    ASSERT_EQ(trans->Execute(L"CREATE TABLE t(a INTEGER);"), S_OK);

    EXPECT_EQ(trans->CommitTrans(), E_FAIL) << "no transaction is open; its rollback fails quietly";
    ASSERT_EQ(trans->BeginTrans(), S_OK);
    trans->Execute(L"INSERT INTO t VALUES(1);");
    EXPECT_EQ(trans->RollbackTrans(), S_OK);
    ASSERT_EQ(trans->BeginTrans(), S_OK);
    trans->Execute(L"INSERT INTO t VALUES(2);");
    EXPECT_EQ(trans->CommitTrans(), S_OK);
    // With only row 2 left the list is "2". If the rolled-back row had stayed, it would be "1,2"
    // in insertion order, which SQLite converts to the integer 1.
    EXPECT_EQ(QueryInt64(trans.Get(), L"SELECT group_concat(a) FROM t;"), 2);
    EXPECT_EQ(trans->Execute(nullptr), E_FAIL);
    EXPECT_EQ(trans->Execute(L""), E_FAIL);
    EXPECT_EQ(trans->ExecuteWithResult(L"SELECT 1;", nullptr), E_FAIL);
}

TEST(GVSQConnection, ScopedWriteTransactionFollowsTheWatchedResult)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "a.db");
    ASSERT_EQ(db->Execute(L"CREATE TABLE t(a INTEGER UNIQUE);"), S_OK);
    struct Case {
        const char* what;
        int value;
        bool failBeforeEnd;
        INT64 rowsAfter;
    };
    // The cases build on each other and must keep this order: the first leaves value 1 in the
    // table, the second adds nothing, and the third inserts 1 again and hits the UNIQUE
    // constraint. The count is therefore 1 each time.
    const Case cases[] = {
        {"a good write commits", 1, false, 1},
        {"a failed step rolls back", 2, true, 1},
        {"a constraint failure rolls back", 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the inner scope because the transaction keeps its address and reads it
        // when it is destroyed. It must outlive the transaction and hold the final result by then.
        HRESULT hr = S_OK;
        {
            CGVDBWriteTrans trans(db, &hr);
            CGVAutoPtr<IGVSQCommand> command;
            ASSERT_EQ(trans.Begin(&command), S_OK);
            IGVSQCommand* second = nullptr;
            // The refused second Begin must leave the first transaction usable, since the insert
            // below still runs in it.
            EXPECT_EQ(trans.Begin(&second), E_FAIL) << "begun once";
            hr = command->Prepare(L"INSERT INTO t VALUES(?);");
            if (SUCCEEDED(hr))
                hr = command->BindInt(0, c.value);
            if (SUCCEEDED(hr))
                hr = command->Execute();
            // Stands for a later step that fails after a good insert: the row is already written
            // inside the transaction and must vanish with the rollback.
            if (c.failBeforeEnd)
                hr = E_FAIL;
        }
        EXPECT_EQ(QueryInt64(db.Get(), L"SELECT count(*) FROM t;"), c.rowsAfter);
        // No transaction is left open: another one can begin.
        EXPECT_EQ(db->Execute(L"BEGIN IMMEDIATE;"), S_OK);
        EXPECT_EQ(db->Execute(L"ROLLBACK;"), S_OK);
    }
    HRESULT hr = S_OK;
    IGVSQCommand* command = nullptr;
    // Each call lacks one of the three things needed: the connection, the watched result or the
    // place for the command.
    EXPECT_EQ(CGVDBWriteTrans(nullptr, &hr).Begin(&command), E_FAIL);
    EXPECT_EQ(CGVDBWriteTrans(db, nullptr).Begin(&command), E_FAIL);
    EXPECT_EQ(CGVDBWriteTrans(db, &hr).Begin(nullptr), E_FAIL);
}

TEST(GVSQConnection, AttachBindsThePath)
{
    nrtest::CTempDir dir;
    // File names and aliases that would change a statement built as text.
    const std::vector<std::pair<std::wstring, std::wstring>> records = {
        {L"a]'; DROP TABLE t; --.db", L"odd\"alias"},
        {L"semi;colon \"quoted\".db", L"second"},
        {L"caf\u00e9 \U0001F600.db", L"third"},
    };
    std::vector<GVSQ_ATTACH_INFO> attach(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        wcscpy(attach[i].path, (dir.Path().wstring() + L"/" + records[i].first).c_str());
        wcscpy(attach[i].alias, records[i].second.c_str());
    }
    CGVAutoPtr<IGVSQConnection> db(new CGVSQConnection());
    ASSERT_EQ(db->OpenWithAttach((dir / "main.db").wstring().c_str(), L"", L"",
                                 static_cast<int>(attach.size()), attach.data()),
              S_OK);
    // Inside a quoted identifier a doubled quote stands for one, so this names the schema
    // odd"alias, exactly the alias given above.
    EXPECT_EQ(db->Execute(L"CREATE TABLE \"odd\"\"alias\".t(a);"), S_OK);
    EXPECT_EQ(db->Execute(L"CREATE TABLE third.t(a);"), S_OK);
    // The main database and the three attachments make 4.
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT count(*) FROM pragma_database_list;"), 4);
    for (const auto& record : records) {
        std::string name = NrWideToUtf8(record.first);
        // The file must exist under its full name: a path cut at a quote or semicolon would have
        // created some other file.
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }

    // A failing attachment leaves no connection: a folder is no database.
    GVSQ_ATTACH_INFO bad{};
    wcscpy(bad.path, dir.Path().wstring().c_str());
    wcscpy(bad.alias, L"bad");
    CGVAutoPtr<IGVSQConnection> other(new CGVSQConnection());
    // The main path is an ordinary new file, so the failure can come only from the attachment.
    EXPECT_EQ(other->OpenWithAttach((dir / "m2.db").wstring().c_str(), L"", L"", 1, &bad), E_FAIL);
    EXPECT_EQ(other->Execute(L"SELECT 1;"), E_FAIL);
}

TEST(GVSQConnection, CloseWithLiveStatementsFreesTheHandle)
{
    nrtest::CTempDir dir;
    // SQLite's own count of allocated bytes, taken before the open. It covers the whole process,
    // so the comparison at the end holds only while no other thread uses the library.
    sqlite3_int64 before = sqlite3_memory_used();
    {
        CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "a.db");
        ASSERT_EQ(db->Execute(L"CREATE TABLE t(a);"), S_OK);
        ASSERT_EQ(db->Execute(L"INSERT INTO t VALUES(1);"), S_OK);
        CGVAutoPtr<IGVSQCommand> command;
        ASSERT_EQ(db->CreateCommand(&command), S_OK);
        ASSERT_EQ(command->Prepare(L"SELECT a FROM t;"), S_OK);
        CGVAutoPtr<IGVSQRecordSet> rows;
        ASSERT_EQ(command->ExecuteQuery(&rows), S_OK);
        // ExecuteQuery has already stepped to the first row; no MoveNext is needed before reading.
        EXPECT_FALSE(rows->IsEOF());

        EXPECT_EQ(db->Close(), S_OK);
        // The statement keeps its closed handle alive and can still be read to its end;
        // nothing new can be prepared on the connection.
        EXPECT_EQ(rows->Requery(), 0);
        INT64 a = 0;
        EXPECT_EQ(rows->GetInt64(0, &a), S_OK);
        EXPECT_EQ(a, 1);
        // The table has one row, so this step reaches the end and gives 1, where Requery gave 0
        // with a row ready to read.
        EXPECT_EQ(rows->MoveNext(), 1);
        EXPECT_EQ(command->Prepare(L"SELECT 1;"), E_FAIL);
        CGVAutoPtr<IGVSQCommand> another;
        EXPECT_EQ(db->CreateCommand(&another), E_FAIL);
    }
    // Measured after the scope, since the record set and command must release the statement before
    // the closed handle's memory can go.
    EXPECT_EQ(sqlite3_memory_used(), before) << "the zombie handle went with its last statement";
}

TEST(GVSQConnection, NewFilesAreUtf16AndReadableByTheCommandLineTool)
{
    nrtest::CTempDir dir;
    auto path = dir / "cache.db";
    {
        CGVAutoPtr<IGVSQConnection> db = OpenDatabase(path, true);
        ASSERT_EQ(
            db->Execute(L"CREATE TABLE tblFile(FilePath VARCHAR(260) NOT NULL COLLATE NOCASE PRIMARY KEY, "
                        L"Size INT64);"),
            S_OK);
        CGVAutoPtr<IGVSQCommand> insert;
        ASSERT_EQ(db->CreateCommand(&insert), S_OK);
        ASSERT_EQ(insert->Prepare(L"INSERT INTO tblFile VALUES(?, ?);"), S_OK);
        ASSERT_EQ(insert->BindText(0, L"/photos/caf\u00e9 \U0001F600.jpg"), S_OK);
        // The value does not fit in 32 bits, so a narrowing on the way in or out would change it.
        ASSERT_EQ(insert->BindInt64(1, 1234567890123LL), S_OK);
        ASSERT_EQ(insert->Execute(), S_OK);
    }
    EXPECT_EQ(gvsqtest::SqliteShell(path, "PRAGMA encoding;"), "UTF-16le");
    // The tool has only the built-in NOCASE, while this index is ordered by the logical one. The
    // query therefore compares no FilePath; a lookup or sort by it could disagree with the index.
    EXPECT_EQ(gvsqtest::SqliteShell(path, "SELECT FilePath || '|' || Size FROM tblFile;"),
              "/photos/caf\xc3\xa9 \xf0\x9f\x98\x80.jpg|1234567890123");
}

// Keys of many lengths sit at odd and even offsets of the pages: the index compares them all
// (under UndefinedBehaviorSanitizer, no unit is read misaligned) and keeps the logical order.
TEST(GVSQConnection, ANoCaseIndexOfManyRowsKeepsTheLogicalOrder)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "cache.db", true);
    ASSERT_EQ(db->Execute(L"CREATE TABLE tblFile(FilePath TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, n INT);"),
              S_OK);
    CGVAutoPtr<IGVSQCommand> insert;
    ASSERT_EQ(db->CreateCommand(&insert), S_OK);
    ASSERT_EQ(insert->Prepare(L"INSERT INTO tblFile VALUES(?, ?);"), S_OK);
    const int kRows = 60;
    // Inserted from 60 down to 1, so the ascending order read back comes from the index and not
    // from the order of insertion.
    for (int i = kRows; i >= 1; --i) {
        // img1 .. img60 with names of 1 to 7 extra letters, upper and lower case mixed.
        std::wstring name =
            (i % 2 ? L"/P/IMG" : L"/p/img") + std::to_wstring(i) + std::wstring(i % 7 + 1, L'x');
        ASSERT_EQ(insert->BindText(0, name.c_str()), S_OK);
        ASSERT_EQ(insert->BindInt64(1, i), S_OK);
        ASSERT_EQ(insert->Execute(), S_OK);
    }
    // For i = 17 the odd branch gives "/P/IMG" and 17 % 7 + 1 gives four letters: "/P/IMG17xxxx".
    // The lookup spells it in another mix of cases and must still find exactly one row.
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT count(*) FROM tblFile WHERE FilePath = '/p/IMG17xxxx';"), 1);
    CGVAutoPtr<IGVSQCommand> select;
    ASSERT_EQ(db->CreateCommand(&select), S_OK);
    ASSERT_EQ(select->Prepare(L"SELECT n FROM tblFile ORDER BY FilePath;"), S_OK);
    CGVAutoPtr<IGVSQRecordSet> rows;
    ASSERT_EQ(select->ExecuteQuery(&rows), S_OK);
    // n is the number inside the name, so the rows must read 1 to 60 without a gap. After the last
    // step the record set is at its end.
    for (int want = 1; want <= kRows; ++want, rows->MoveNext()) {
        INT64 n = 0;
        ASSERT_FALSE(rows->IsEOF());
        ASSERT_EQ(rows->GetInt64(0, &n), S_OK);
        EXPECT_EQ(n, want) << "img9 before img10";
    }
    EXPECT_TRUE(rows->IsEOF());
}

// Names that are not UTF-8 ("caf\xE9", "caf\xE8" listed with byte escapes) and a name holding
// '\\' (listed escaped too) are keys of their own.
TEST(GVSQConnection, FileNamesThatAreNotUtf8StayApartAsKeys)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "cache.db", true);
    ASSERT_EQ(db->Execute(L"CREATE TABLE tblFile(FilePath TEXT NOT NULL COLLATE NOCASE PRIMARY KEY);"), S_OK);
    // The escaped byte sits in the low half of a unit in the 0xDC00 range: 0xE9 becomes DCE9 and
    // '\\' (0x5C) becomes DC5C. The names are listed from highest to lowest, with '.' below them,
    // so the descending query can be checked against the same array.
    const std::wstring names[] = {L"/p/caf\xDCE9.jpg", L"/p/caf\xDCE8.jpg", L"/p/caf\xDC5C.jpg",
                                  L"/p/caf.jpg"};
    CGVAutoPtr<IGVSQCommand> insert;
    ASSERT_EQ(db->CreateCommand(&insert), S_OK);
    ASSERT_EQ(insert->Prepare(L"INSERT INTO tblFile VALUES(?);"), S_OK);
    for (const std::wstring& name : names) {
        ASSERT_EQ(insert->BindText(0, name.c_str()), S_OK);
        ASSERT_EQ(insert->Execute(), S_OK) << "a second key, not a clash with the first";
    }
    CGVAutoPtr<IGVSQCommand> select;
    ASSERT_EQ(db->CreateCommand(&select), S_OK);
    ASSERT_EQ(select->Prepare(L"SELECT FilePath FROM tblFile ORDER BY FilePath DESC;"), S_OK);
    CGVAutoPtr<IGVSQRecordSet> rows;
    ASSERT_EQ(select->ExecuteQuery(&rows), S_OK);
    for (const std::wstring& name : names) {
        wchar_t text[64] = {};
        // Passed by address together with the buffer, so it is set to the full capacity again for
        // each row.
        int size = 64;
        ASSERT_FALSE(rows->IsEOF());
        ASSERT_EQ(rows->GetText(0, text, &size), S_OK);
        EXPECT_EQ(std::wstring(text), name);
        rows->MoveNext();
    }
}

// The logical comparison the "NOCASE" collation runs, over UTF-16 as the library hands it.
int Logical(const wchar_t* a, const wchar_t* b, bool failAllocations = false)
{
    // The conversions allocate, so they must be done before failures are turned on.
    std::u16string ua = NrWideToUtf16(a), ub = NrWideToUtf16(b);
    t_failAllocations = failAllocations;
    // The collation takes lengths in bytes, two for each UTF-16 unit, and the text need not end in
    // a zero.
    int r = CGVSQTransConnection::CompareLogicalNoCase(nullptr, static_cast<int>(ua.size() * 2), ua.data(),
                                                       static_cast<int>(ub.size() * 2), ub.data());
    // Cleared before returning, because the test framework allocates when it reports a result.
    t_failAllocations = false;
    // Only the sign of the answer has meaning, so it is reduced to -1, 0 or 1 for direct
    // comparison.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

TEST(GVSQConnection, LogicalNoCaseComparison)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int expected;
    };
    const Case cases[] = {
        {L"", L"", 0},
        {L"Photo.JPG", L"photo.jpg", 0},
        {L"\u00c4RGER", L"\u00e4rger", 0},
        {L"img9", L"img10", -1},
        {L"IMG10", L"img9", 1},
        {L"a", L"b", -1},
        {L"abc", L"abcd", -1},
        {L"x\U0001F600", L"X\U0001F600", 0},
        {L"x\U0001F600", L"x\U0001F601", -1},
        {L"", L"a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << NrWideToUtf8(c.a) << " vs " << NrWideToUtf8(c.b));
        EXPECT_EQ(Logical(c.a, c.b), c.expected);
        // Swapping the operands must flip the sign; an index built on a comparison without this
        // property could not find its own keys.
        EXPECT_EQ(Logical(c.b, c.a), -c.expected);
    }
    const char16_t text[] = u"a";
    // A null pointer sorts before real text even when its length says 2 bytes, and two empty nulls
    // are equal.
    EXPECT_EQ(CGVSQTransConnection::CompareLogicalNoCase(nullptr, 2, nullptr, 2, text), -1);
    EXPECT_EQ(CGVSQTransConnection::CompareLogicalNoCase(nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(CGVSQTransConnection::CompareLogicalNoCase(nullptr, 2, text, 2, nullptr), 1);
}

TEST(GVSQConnection, LogicalNoCaseWithoutMemoryNeverCallsDifferentTextsEqual)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    };
    for (const Case& c :
         {Case{L"Photo.JPG", L"photo.jpg", true}, Case{L"img9", L"img10", false}, Case{L"a", L"b", false},
          Case{L"same text here", L"same text here!", false}, Case{L"\u00c4rger", L"\u00e4RGER", true}}) {
        SCOPED_TRACE(testing::Message() << NrWideToUtf8(c.a) << " vs " << NrWideToUtf8(c.b));
        int r = Logical(c.a, c.b, true);
        // Equality matters most here: a false 0 would make a unique index reject a new name as a
        // duplicate, or a lookup return the wrong row.
        EXPECT_EQ(r == 0, c.equal);
        EXPECT_EQ(Logical(c.b, c.a, true), -r) << "still an order";
    }
    // Proof that the memory-free order ran: it compares characters, not digit runs.
    EXPECT_EQ(Logical(L"img9", L"img10", true), 1);
    EXPECT_EQ(Logical(L"img9", L"img10", false), -1);
}

TEST(GVSQConnection, LogicalNoCaseInATable)
{
    nrtest::CTempDir dir;
    CGVAutoPtr<IGVSQConnection> db = OpenDatabase(dir / "a.db", true);
    ASSERT_EQ(db->Execute(L"CREATE TABLE f(p TEXT COLLATE NOCASE PRIMARY KEY);"), S_OK);
    for (const wchar_t* sql : {L"INSERT INTO f VALUES('img10.jpg');", L"INSERT INTO f VALUES('IMG9.jpg');",
                               L"INSERT INTO f VALUES('img1.jpg');"})
        ASSERT_EQ(db->Execute(sql), S_OK);
    // The primary key's index uses the column's collation, so this spelling clashes with the
    // stored 'img10.jpg'.
    EXPECT_EQ(db->Execute(L"INSERT INTO f VALUES('Img10.JPG');"), E_FAIL)
        << "equal ignoring case: not unique";
    EXPECT_EQ(db->Execute(L"INSERT INTO f VALUES('img10.jpeg');"), S_OK);
    // The numbers order 1, 9, 10. The two names with 10 then differ at 'e' against 'g', which puts
    // .jpeg before .jpg.
    EXPECT_EQ(QueryText(db.Get(), L"SELECT group_concat(p, ',') FROM (SELECT p FROM f ORDER BY p);"),
              L"img1.jpg,IMG9.jpg,img10.jpeg,img10.jpg");
    // The match ignores case, but the value comes back in the spelling it was stored with.
    EXPECT_EQ(QueryText(db.Get(), L"SELECT p FROM f WHERE p = 'IMG10.jpg';"), L"img10.jpg");
}

} // namespace
