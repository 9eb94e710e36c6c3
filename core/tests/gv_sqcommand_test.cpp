// SQLite commands and record sets: binds and getters, cursor movement, result codes, and the
// bounded wait for a lock another connection holds.
#include <signal.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gv_sqlite_test_helpers.h"
#include "testing/bounded_run.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

using namespace Galvane3;
using gvsqtest::OpenDatabase;
using gvsqtest::QueryInt64;

// Each test gets a fresh directory and database, so row ids and counts start from nothing. The
// table v has a column for each kind of value the binds can store, and the id is SQLite's rowid
// under another name.
class GVSQCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = OpenDatabase(dir / "test.db");
        ASSERT_EQ(db->Execute(L"CREATE TABLE v(id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB);"),
                  S_OK);
    }

    // EXPECT is used because ASSERT needs a function that returns void. The command comes back
    // even when Prepare failed.
    CGVAutoPtr<IGVSQCommand> Prepared(const wchar_t* sql)
    {
        CGVAutoPtr<IGVSQCommand> command;
        EXPECT_EQ(db->CreateCommand(&command), S_OK);
        if (command) {
            EXPECT_EQ(command->Prepare(sql), S_OK);
        }
        return command;
    }

    // The record set already stands on its first row, so callers read from it before any MoveNext.
    // The SQL text is printed if the query fails.
    CGVAutoPtr<IGVSQRecordSet> Query(const wchar_t* sql)
    {
        CGVAutoPtr<IGVSQRecordSet> rows;
        EXPECT_EQ(db->ExecuteWithResult(sql, &rows), S_OK) << NrWideToUtf8(sql);
        return rows;
    }

    nrtest::CTempDir dir;
    // Members are destroyed in reverse order, so the connection is let go before the directory
    // that holds its file.
    CGVAutoPtr<IGVSQConnection> db;
};

// SQLite itself counts parameters from 1, while these binds count from 0. With two parameters, 0
// and 1 are valid and 2 is already too far. INT_MAX is tried because adding one to it would
// overflow.
TEST_F(GVSQCommandTest, BindIndexesAreZeroBased)
{
    CGVAutoPtr<IGVSQCommand> insert = Prepared(L"INSERT INTO v(i, t) VALUES(?, ?);");
    struct Case {
        int index;
        HRESULT expected;
    };
    for (const Case& c :
         {Case{-1, E_FAIL}, Case{0, S_OK}, Case{1, S_OK}, Case{2, E_FAIL}, Case{INT_MAX, E_FAIL}}) {
        // All the bind functions have to agree on the valid range, so each index is put through
        // every one of them. The statement does not run in between; a later bind simply replaces
        // the earlier one.
        SCOPED_TRACE(c.index);
        EXPECT_EQ(insert->BindInt(c.index, 7), c.expected);
        EXPECT_EQ(insert->BindInt64(c.index, 7), c.expected);
        EXPECT_EQ(insert->BindUInt(c.index, 7), c.expected);
        EXPECT_EQ(insert->BindDouble(c.index, 7.5), c.expected);
        EXPECT_EQ(insert->BindText(c.index, L"x"), c.expected);
        EXPECT_EQ(insert->BindBlob(c.index, "x", 1), c.expected);
        FILETIME ft{1, 2};
        EXPECT_EQ(insert->BindFileTime(c.index, &ft), c.expected);
    }
    // The loop left file times in both parameters. These binds replace them before the statement
    // runs.
    ASSERT_EQ(insert->BindInt(0, 41), S_OK);
    ASSERT_EQ(insert->BindText(1, L"first"), S_OK);
    ASSERT_EQ(insert->Execute(), S_OK);
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT i FROM v WHERE t = 'first';"), 41);

    // Refused values and a command without statement.
    EXPECT_EQ(insert->BindText(0, nullptr), E_FAIL);
    EXPECT_EQ(insert->BindBlob(0, nullptr, 4), E_FAIL);
    EXPECT_EQ(insert->BindBlob(0, "x", 0), E_FAIL);
    EXPECT_EQ(insert->BindFileTime(0, nullptr), E_FAIL);
    CGVAutoPtr<IGVSQCommand> empty;
    // A command that was created but not prepared has no statement, so binding and executing have
    // to fail rather than crash.
    ASSERT_EQ(db->CreateCommand(&empty), S_OK);
    EXPECT_EQ(empty->BindInt(0, 1), E_FAIL);
    EXPECT_EQ(empty->Execute(), E_FAIL);
    EXPECT_EQ(empty->Prepare(L"SELEKT nonsense;"), E_FAIL);
    EXPECT_EQ(empty->BindInt(0, 1), E_FAIL) << "a failed Prepare leaves no statement";
    EXPECT_EQ(empty->Prepare(nullptr), E_FAIL);
}

TEST_F(GVSQCommandTest, IntegerBindsAndGettersRoundTrip)
{
    CGVAutoPtr<IGVSQCommand> insert = Prepared(L"INSERT INTO v(id, i) VALUES(?, ?);");
    // bound is wide enough for all three bind functions and is cast down to the one that kind
    // names. stored is the 64-bit value expected in the database; asUInt and asInt are its low 32
    // bits, read without and with a sign.
    struct Case {
        const char* what;
        int kind; // 0 BindInt, 1 BindUInt, 2 BindInt64
        INT64 bound;
        INT64 stored;
        UINT asUInt;
        int asInt;
    };
    // A getter narrower than the stored value cuts it to 32 bits. 0x123456789A becomes 0x3456789A.
    // For -5000000000 the low half is 0xD5FA0E00, which is 3589934592 unsigned and -705032704
    // signed.
    const Case cases[] = {
        {"BindInt -1 is sign-extended", 0, -1, -1, 0xFFFFFFFFu, -1},
        {"BindUInt max is zero-extended", 1, 0xFFFFFFFFLL, 4294967295LL, 0xFFFFFFFFu, -1},
        {"BindUInt 2^31", 1, 0x80000000LL, 2147483648LL, 0x80000000u, INT_MIN},
        {"BindInt min", 0, INT_MIN, INT_MIN, 0x80000000u, INT_MIN},
        {"BindInt64 beyond 32 bits", 2, 0x123456789ALL, 0x123456789ALL, 0x3456789Au, 0x3456789A},
        {"BindInt64 negative", 2, -5000000000LL, -5000000000LL, static_cast<UINT>(-5000000000LL & 0xFFFFFFFF),
         static_cast<int>(static_cast<UINT>(-5000000000LL & 0xFFFFFFFF))},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One prepared command serves all the cases: both parameters are bound anew after each
        // run, and the growing id keeps the primary keys apart.
        ASSERT_EQ(insert->BindInt(0, ++id), S_OK);
        HRESULT hr = c.kind == 0   ? insert->BindInt(1, static_cast<int>(c.bound))
                     : c.kind == 1 ? insert->BindUInt(1, static_cast<UINT>(c.bound))
                                   : insert->BindInt64(1, c.bound);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(insert->Execute(), S_OK);

        CGVAutoPtr<IGVSQRecordSet> rows =
            Query((L"SELECT i FROM v WHERE id = " + std::to_wstring(id) + L";").c_str());
        INT64 stored = 0;
        UINT asUInt = 0;
        int asInt = 0;
        // The three getters read the same column of the same row, so the differences come from the
        // conversion alone.
        EXPECT_EQ(rows->GetInt64(0, &stored), S_OK);
        EXPECT_EQ(rows->GetUInt(0, &asUInt), S_OK);
        EXPECT_EQ(rows->GetInt(0, &asInt), S_OK);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(asUInt, c.asUInt);
        EXPECT_EQ(asInt, c.asInt);
    }
}

TEST_F(GVSQCommandTest, FileTimeIsHighTimesTwoToThe32PlusLow)
{
    CGVAutoPtr<IGVSQCommand> insert = Prepared(L"INSERT INTO v(id, i) VALUES(?, ?);");
    // FILETIME holds the low half first. {5, 0xFFFFFFFF} sets the top bit, so SQLite stores it as
    // the negative number -4294967291, and it still has to come back unchanged.
    const FILETIME times[] = {
        {0, 0}, {0x89ABCDEFu, 0x01D2C3B4u}, {0xFFFFFFFFu, 0x7FFFFFFFu}, {5, 0xFFFFFFFFu}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(insert->BindInt(0, i + 1), S_OK);
        ASSERT_EQ(insert->BindFileTime(1, &times[i]), S_OK);
        ASSERT_EQ(insert->Execute(), S_OK);
    }
    CGVAutoPtr<IGVSQRecordSet> rows = Query(L"SELECT i FROM v ORDER BY id;");
    for (const FILETIME& expected : times) {
        SCOPED_TRACE(expected.dwHighDateTime);
        ASSERT_FALSE(rows->IsEOF());
        INT64 stored = 0;
        FILETIME back{};
        EXPECT_EQ(rows->GetInt64(0, &stored), S_OK);
        // Both sides are compared unsigned, because a file time with its top bit set is negative
        // as INT64 while the computed sum is not.
        EXPECT_EQ(static_cast<UINT64>(stored),
                  static_cast<UINT64>(expected.dwHighDateTime) * 4294967296ULL + expected.dwLowDateTime);
        EXPECT_EQ(rows->GetFileTime(0, &back), S_OK);
        EXPECT_EQ(back.dwLowDateTime, expected.dwLowDateTime);
        EXPECT_EQ(back.dwHighDateTime, expected.dwHighDateTime);
        rows->MoveNext();
    }
    // The fourth MoveNext has passed the last row, so no rows beyond the four inserted ones are
    // there.
    EXPECT_TRUE(rows->IsEOF());
    EXPECT_EQ(rows->GetFileTime(0, nullptr), E_FAIL);
}

TEST_F(GVSQCommandTest, TextGetterTable)
{
    CGVAutoPtr<IGVSQCommand> insert = Prepared(L"INSERT INTO v(id, t) VALUES(?, ?);");
    // The texts go from empty through plain ASCII to characters that need two, three and four
    // bytes in UTF-8, so a length counted in bytes would be found out.
    const std::wstring texts[] = {L"", L"plain", L"caf\u00e9 \u65e5\u672c", L"smile \U0001F600!"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(insert->BindInt(0, i + 1), S_OK);
        // i % 2 switches the last argument between 0 and 1 from text to text, and the text has to
        // come back the same with either.
        ASSERT_EQ(insert->BindTextEx(1, texts[i].c_str(), i % 2), S_OK);
        ASSERT_EQ(insert->Execute(), S_OK);
    }
    CGVAutoPtr<IGVSQRecordSet> rows = Query(L"SELECT t FROM v ORDER BY id;");
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(NrWideToUtf8(text));
        ASSERT_FALSE(rows->IsEOF());
        // The filler character tells an untouched buffer from one that was written, even when the
        // text is empty.
        std::vector<wchar_t> buffer(text.size() + 2, L'#');
        // The wide length counts: the astral character is one character here.
        int tight = static_cast<int>(text.size());
        EXPECT_EQ(rows->GetText(0, buffer.data(), &tight), E_OUTOFMEMORY);
        EXPECT_EQ(buffer[0], L'#') << "nothing copied";
        int exact = static_cast<int>(text.size()) + 1;
        EXPECT_EQ(rows->GetText(0, buffer.data(), &exact), S_OK);
        EXPECT_EQ(std::wstring(buffer.data()), text);
        EXPECT_EQ(exact, static_cast<int>(text.size()) + 1) << "the size is not written back";
        EXPECT_EQ(rows->GetText(L"T", buffer.data(), &exact), S_OK) << "names ignore case";
        rows->MoveNext();
    }

    // SQL NULL: no text, but the number getters deliver 0.
    ASSERT_EQ(db->Execute(L"INSERT INTO v(id) VALUES(100);"), S_OK);
    CGVAutoPtr<IGVSQRecordSet> nulls = Query(L"SELECT t, i, r, b FROM v WHERE id = 100;");
    // The buffer starts with a text of its own, so the check after the call shows that a NULL
    // value writes nothing into it.
    wchar_t buffer[8] = L"keep";
    int size = 8;
    EXPECT_EQ(nulls->GetText(0, buffer, &size), GV_E_NULL_VALUE);
    EXPECT_STREQ(buffer, L"keep");
    // The numbers start at 7 so that a 0 afterwards must have come from the getter.
    int i = 7;
    double r = 7;
    EXPECT_EQ(nulls->GetInt(1, &i), S_OK);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(nulls->GetDouble(2, &r), S_OK);
    EXPECT_EQ(r, 0.0);
    // For a NULL blob the size question succeeds and answers 0, unlike GetText, which reports NULL
    // with a code of its own.
    int blobSize = 9;
    EXPECT_EQ(nulls->GetBlob(3, nullptr, &blobSize), S_OK);
    EXPECT_EQ(blobSize, 0);
    EXPECT_EQ(nulls->GetText(0, buffer, nullptr), E_FAIL);
    EXPECT_EQ(nulls->GetText(0, nullptr, &size), E_FAIL);

    // Storage classes convert by the library's rules.
    CGVAutoPtr<IGVSQRecordSet> number = Query(L"SELECT 1234, 2.5;");
    EXPECT_EQ(number->GetText(0, buffer, &size), S_OK);
    EXPECT_STREQ(buffer, L"1234");
    EXPECT_EQ(number->GetInt(1, &i), S_OK);
    EXPECT_EQ(i, 2);
}

TEST_F(GVSQCommandTest, BlobSizeProbeAndCopy)
{
    // The pattern i * 7 wraps at 256 and has zero bytes in it, so a copy that stops at a zero
    // would be noticed.
    std::vector<unsigned char> thumb(5000);
    for (size_t i = 0; i < thumb.size(); ++i)
        thumb[i] = static_cast<unsigned char>(i * 7);
    CGVAutoPtr<IGVSQCommand> insert = Prepared(L"INSERT INTO v(id, b) VALUES(1, ?);");
    // Bound in place: the bytes stay valid until the statement has run.
    ASSERT_EQ(insert->BindBlob(0, thumb.data(), static_cast<int>(thumb.size())), S_OK);
    ASSERT_EQ(insert->Execute(), S_OK);

    CGVAutoPtr<IGVSQRecordSet> rows = Query(L"SELECT b AS Thumb FROM v WHERE id = 1;");
    // A null buffer asks for the size alone. The caller can then allocate and call again, and -1
    // shows that the answer was really written.
    int size = -1;
    ASSERT_EQ(rows->GetBlob(0, nullptr, &size), S_OK);
    EXPECT_EQ(size, 5000);
    std::vector<unsigned char> back(5000, 0xEE);
    // One byte too few is enough for a refusal; the blob is not cut to fit.
    int small = 4999;
    EXPECT_EQ(rows->GetBlob(0, back.data(), &small), E_FAIL);
    EXPECT_EQ(back[0], 0xEE) << "nothing copied";
    int big = 6000;
    EXPECT_EQ(rows->GetBlob(L"thumb", back.data(), &big), S_OK);
    EXPECT_EQ(big, 6000) << "the size is left as it was";
    EXPECT_EQ(back, thumb);
    EXPECT_EQ(rows->GetBlob(0, back.data(), nullptr), E_FAIL);
}

TEST_F(GVSQCommandTest, GettersCheckColumnsAndNames)
{
    CGVAutoPtr<IGVSQRecordSet> rows = Query(L"SELECT 1 AS Width, 2 AS width, 3 AS Height;");
    EXPECT_EQ(rows->GetColumnCount(), 3);
    int value = 0;
    EXPECT_EQ(rows->GetInt(L"WIDTH", &value), S_OK);
    EXPECT_EQ(value, 1) << "of two columns with one name the first counts";
    EXPECT_EQ(rows->GetInt(L"height", &value), S_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(rows->GetInt(L"Depth", &value), E_FAIL);
    EXPECT_EQ(rows->GetInt(L"", &value), E_FAIL);
    EXPECT_EQ(rows->GetInt(static_cast<const wchar_t*>(nullptr), &value), E_FAIL);
    // Three columns have the indexes 0 to 2, so 3 and -1 are the nearest values outside on either
    // side.
    EXPECT_EQ(rows->GetInt(3, &value), E_FAIL);
    EXPECT_EQ(rows->GetInt(-1, &value), E_FAIL);
    EXPECT_EQ(rows->GetInt(0, nullptr), E_FAIL);
    INT64 wide = 0;
    EXPECT_EQ(rows->GetInt64(L"Height", &wide), S_OK);
    EXPECT_EQ(wide, 3);
    double d = 0;
    EXPECT_EQ(rows->GetDouble(L"Width", &d), S_OK);
    EXPECT_EQ(d, 1.0);
    UINT u = 0;
    EXPECT_EQ(rows->GetUInt(L"Width", &u), S_OK);
    EXPECT_EQ(u, 1u);

    // WHERE 0 lets no row through, but the statement still knows its columns. That allows testing
    // the getters without a row.
    CGVAutoPtr<IGVSQRecordSet> none = Query(L"SELECT i, t FROM v WHERE 0;");
    EXPECT_TRUE(none->IsEOF());
    EXPECT_EQ(none->GetColumnCount(), 2);
    EXPECT_EQ(none->GetInt(L"i", &value), E_FAIL) << "by name fails off a row";
    EXPECT_EQ(none->GetInt(0, &value), S_OK) << "by index delivers NULL off a row";
    EXPECT_EQ(value, 0);
    wchar_t text[4];
    int size = 4;
    EXPECT_EQ(none->GetText(1, text, &size), GV_E_NULL_VALUE);
}

TEST_F(GVSQCommandTest, CursorMovesForwardAndStartsAgain)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(db->Execute((L"INSERT INTO v(id, i) VALUES(" + std::to_wstring(i) + L", 0);").c_str()),
                  S_OK);
    CGVAutoPtr<IGVSQRecordSet> rows = Query(L"SELECT id FROM v ORDER BY id;");
    std::vector<INT64> seen;
    // The loop tests for the end first and moves afterwards, because the record set starts on the
    // first row and an empty result would have none to read.
    for (; !rows->IsEOF(); rows->MoveNext()) {
        INT64 id = 0;
        rows->GetInt64(0, &id);
        seen.push_back(id);
    }
    EXPECT_EQ(seen, (std::vector<INT64>{1, 2, 3}));
    // Requery goes back to the first row. 0 means that a row is there to be read, as it does for
    // MoveNext.
    EXPECT_EQ(rows->Requery(), 0);
    INT64 id = 0;
    rows->GetInt64(0, &id);
    EXPECT_EQ(id, 1);
    // Any other answer than 0 ends the loop, here the one given after the third row.
    while (rows->MoveNext() == 0) {
    }
    EXPECT_EQ(rows->MoveNext(), 0) << "a finished statement starts again";
    rows->GetInt64(0, &id);
    EXPECT_EQ(id, 1);

    int changed = -1;
    CGVAutoPtr<IGVSQCommand> update = Prepared(L"UPDATE v SET i = i + 1;");
    // The count is that of the rows changed by this statement, and -1 before the call shows that
    // it was written.
    EXPECT_EQ(update->ExecuteEx(&changed), S_OK);
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(update->ExecuteEx(nullptr), S_OK) << "the statement runs again with its bindings";
    // The update ran twice over three rows that began at 0, so each holds 2 and the sum is 6.
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT sum(i) FROM v;"), 6);
}

TEST_F(GVSQCommandTest, ResultCodesOfFailedSteps)
{
    ASSERT_EQ(db->Execute(L"CREATE TABLE u(a INTEGER UNIQUE, n INTEGER CHECK(n > 0));"), S_OK);
    ASSERT_EQ(db->Execute(L"INSERT INTO u VALUES(1, 1);"), S_OK);

    // An error the statement meets while it runs, not when it is prepared.
    testing::internal::CaptureStderr();
    CGVAutoPtr<IGVSQCommand> error = Prepared(L"SELECT json('{');");
    // The record set is built directly on the command, without ExecuteQuery, so that the code
    // MoveNext itself returns can be seen. ExecuteQuery turns the same failure into E_FAIL further
    // down.
    CGVAutoPtr<IGVSQRecordSet> failing(new CGVSQRecordSet(static_cast<CGVSQCommand*>(error.Get())));
    EXPECT_EQ(failing->MoveNext(), GV_E_ALREADY_STARTED);
    EXPECT_TRUE(failing->IsEOF());
    CGVAutoPtr<IGVSQRecordSet> none;
    EXPECT_EQ(error->ExecuteQuery(&none), E_FAIL);
    testing::internal::GetCapturedStderr(); // what is said: EachKindOfFailureIsSaidOnce

    // The value 1 is in the UNIQUE column already, and the next statement breaks the CHECK with n
    // = 0. Both surface when the statement runs and not in Prepare.
    CGVAutoPtr<IGVSQCommand> duplicate = Prepared(L"INSERT INTO u VALUES(1, 1);");
    EXPECT_EQ(duplicate->Execute(), E_FAIL);
    CGVAutoPtr<IGVSQCommand> check = Prepared(L"INSERT INTO u VALUES(2, 0);");
    EXPECT_EQ(check->Execute(), E_FAIL);

    // Only the first statement of a text is prepared.
    CGVAutoPtr<IGVSQCommand> two = Prepared(L"INSERT INTO u VALUES(5, 5); INSERT INTO u VALUES(6, 6);");
    EXPECT_EQ(two->Execute(), S_OK);
    EXPECT_EQ(QueryInt64(db.Get(), L"SELECT group_concat(a) FROM u WHERE a > 1;"), 5);
    // The row id is the one given to a = 5, and the command and its connection have to report the
    // same number.
    EXPECT_EQ(two->GetLastInsertRowId(), QueryInt64(db.Get(), L"SELECT rowid FROM u WHERE a = 5;"));
    EXPECT_EQ(db->GetLastInsertRowId(), two->GetLastInsertRowId());

    CGVAutoPtr<IGVSQRecordSet> out;
    EXPECT_EQ(duplicate->ExecuteQuery(nullptr), E_FAIL);
    EXPECT_EQ(duplicate->ExecuteQuery(&out), E_FAIL);
    EXPECT_FALSE(out);
}

// Each kind of failed step is said once on standard error (never on standard output), naming
// the database and what failed; a constraint, an answer the caller asked for, says nothing; a
// commit the disk refuses is said as that, not followed by a false "no transaction" failure.
// Each case runs in a fresh child that has said nothing yet. The old layer printed
// "sqlite3_step() sql error" on standard output for every SQL error, a full disk's rows
// included (their commit's needless rollback), and nothing for the full disk itself.
TEST_F(GVSQCommandTest, EachKindOfFailureIsSaidOnceOnStandardError)
{
    ASSERT_EQ(db->Execute(L"CREATE TABLE u(a INTEGER UNIQUE);"), S_OK);
    ASSERT_EQ(db->Execute(L"INSERT INTO u VALUES(1);"), S_OK);
    const std::string file = (dir / "test.db").string();
    // Every round prepares a new command, so saying a failure once must not depend on a single
    // command remembering it.
    auto failSteps = [&](const wchar_t* sql, int times) {
        for (int i = 0; i < times; ++i) {
            CGVAutoPtr<IGVSQCommand> command = Prepared(sql);
            EXPECT_TRUE(FAILED(command->Execute()));
        }
    };
    struct Case {
        const char* what;
        std::function<void()> work;
        const char* said; // the one line's words; null for none
    };
    const Case cases[] = {
        {"an SQL error as the statement runs, three times", [&] { failSteps(L"SELECT json('{');", 3); },
         "SQL logic error: malformed JSON"},
        {"a key that is there already", [&] { failSteps(L"INSERT INTO u VALUES(1);", 3); }, nullptr},
        {"rows past the database's size, ten times",
         [&] {
             // The limit leaves no room for a 20000-byte blob. If the file is larger than 4 pages
             // already, SQLite keeps its present size as the limit, so the insert fails then too.
             ASSERT_EQ(db->Execute(L"PRAGMA max_page_count = 4;"), S_OK);
             failSteps(L"INSERT INTO v(b) VALUES(zeroblob(20000));", 10);
         },
         "database or disk is full"},
        {"a commit past the file-size limit, three times",
         [&] {
             // Going past the file-size limit raises SIGXFSZ, which ends the process by default.
             // With the signal ignored the write fails with an error instead, and SQLite can
             // report it.
             signal(SIGXFSZ, SIG_IGN);
             // Both the soft and the hard limit are set to 16384 bytes, far below the 40000-byte
             // blob. This happens in the child, so the test process keeps its own limits.
             const struct rlimit limit = {16384, 16384};
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
             for (int i = 0; i < 3; ++i) {
                 CGVAutoPtr<IGVSQTransConnection> trans;
                 ASSERT_EQ(db->GetTransConnection(&trans), S_OK);
                 ASSERT_EQ(trans->BeginTrans(), S_OK);
                 CGVAutoPtr<IGVSQCommand> insert;
                 ASSERT_EQ(trans->CreateCommand(&insert), S_OK);
                 ASSERT_EQ(insert->Prepare(L"INSERT INTO v(b) VALUES(zeroblob(40000));"), S_OK);
                 EXPECT_EQ(insert->Execute(), S_OK) << "the rows wait in memory for the commit";
                 // The command is let go before the commit, so that its statement is no longer in
                 // use when the transaction ends.
                 insert = nullptr;
                 EXPECT_EQ(trans->CommitTrans(), E_FAIL);
             }
         },
         "disk I/O error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing starts before the child does. The child inherits the redirected output, so its
        // messages can be read here afterwards.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        nrtest::CBoundedRun run = nrtest::RunBounded([&] {
            // The child's own expectations only: an earlier row's failure came with the fork.
            const testing::TestResult* result =
                testing::UnitTest::GetInstance()->current_test_info()->result();
            const int before = result->total_part_count();
            // The child starts as a copy of this process, including its memory of failures already
            // said. Without this call an earlier failure could silence the one being tested.
            CGVSQRecordSet::ForgetSaidFailures();
            c.work();
            // Failed expectations in the child do not reach the parent's test result. They are
            // therefore counted from where the child began and passed on as the answer 1.
            for (int i = before; i < result->total_part_count(); ++i)
                if (result->GetTestPartResult(i).failed())
                    return 1;
            return 0;
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(run.exited && run.answer == 0) << err;
        size_t lines = 0;
        // The search goes on one character behind each hit and so counts how often the message was
        // printed.
        for (size_t at = 0; (at = err.find("NocterraNR: the database", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, c.said ? 1u : 0u) << err;
        if (c.said) {
            EXPECT_NE(err.find("NocterraNR: the database " + file + " failed: "), std::string::npos) << err;
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        }
        EXPECT_EQ(err.find("no transaction is active"), std::string::npos) << err;
    }
}

// A raw connection of the library holds the write lock, as another program or thread would.
class HeldLock {
public:
    // The caller chooses the kind of lock through begin. rc() gives the result of that statement,
    // so a test can make sure the lock is really held before it relies on it.
    explicit HeldLock(const std::filesystem::path& path, const char* begin)
    {
        sqlite3_open(path.c_str(), &m_db);
        m_rc = sqlite3_exec(m_db, begin, nullptr, nullptr, nullptr);
    }
    // The lock lasts as long as the object, so the end of the enclosing block in a test sets the
    // database free again.
    ~HeldLock()
    {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    int rc() const { return m_rc; }

private:
    sqlite3* m_db = nullptr;
    int m_rc = -1;
};

TEST_F(GVSQCommandTest, AHeldLockFailsWithinTheBusyBound)
{
    // The timeout is shared by all commands, so the old value is kept and put back at the end for
    // the tests that follow.
    DWORD saved = CGVSQCommand::BusyTimeout();
    CGVSQCommand::SetBusyTimeout(200);
    {
        // BEGIN IMMEDIATE takes the write lock at once, without writing anything. Other
        // connections can still read, as the count below shows.
        HeldLock writer(dir / "test.db", "BEGIN IMMEDIATE;");
        ASSERT_EQ(writer.rc(), SQLITE_OK);
        CGVAutoPtr<IGVSQTransConnection> trans;
        ASSERT_EQ(db->GetTransConnection(&trans), S_OK);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(trans->BeginTrans(), E_FAIL);
        EXPECT_EQ(db->Execute(L"INSERT INTO v(id) VALUES(1);"), E_FAIL);
        // Two attempts at about 200 ms each make some 400 ms. The bound of 5 seconds leaves room
        // for a slow machine and still catches a wait that ignores the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(QueryInt64(db.Get(), L"SELECT count(*) FROM v;"), 0) << "readers still read";
    }
    {
        // BEGIN EXCLUSIVE shuts out readers as well, so here even a SELECT has to give up after
        // the timeout.
        HeldLock exclusive(dir / "test.db", "BEGIN EXCLUSIVE;");
        ASSERT_EQ(exclusive.rc(), SQLITE_OK);
        CGVAutoPtr<IGVSQRecordSet> rows;
        EXPECT_EQ(db->ExecuteWithResult(L"SELECT count(*) FROM v;", &rows), E_FAIL);
    }
    CGVSQCommand::SetBusyTimeout(saved);
    EXPECT_EQ(db->Execute(L"INSERT INTO v(id) VALUES(1);"), S_OK) << "free again once the lock is gone";
}

} // namespace
