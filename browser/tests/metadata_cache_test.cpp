// The metadata cache file: the version rule and schema as the sqlite3 tool sees them, rows
// written and read back whole, rows that must not be used, and deleting one row.
#include <errno.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "browser/db_connection.h"
#include "browser/db_file_op.h"
#include "core/gv_sqlite_connection.h"
#include "db_cache_fixtures.h"
#include "testing/bounded_run.h"
#include "testing/odd_file.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"
#include "win/system_info.h"

using namespace Galvane3;
using dbtest::Row;
using dbtest::Sqlite3;

namespace {

std::string Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The bytes as the sqlite3 tool's hex() prints them.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::filesystem::path CachePath(const nrtest::CTempDir& dir)
{
    return dir / "NocterraNR_1_2.db";
}

class CacheFileTest : public ::testing::Test {
protected:
    nrtest::CTempDir m_dir;
    std::wstring Folder() const { return m_dir.Path().wstring(); }
};

TEST_F(CacheFileTest, AFirstStartMakesAPrivateUtf16CacheOfVersionOne)
{
    CGVAutoPtr<CDBConnection> db(new CDBConnection());
    std::wstring folder = Folder() + L"/data/sub"; // missing parents are made
    ASSERT_EQ(db->Init(folder.c_str()), S_OK);
    ASSERT_NE(db->GetConnection(), nullptr);
    auto path = m_dir.Path() / "data/sub/NocterraNR_1_2.db";
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Sqlite3(path, "PRAGMA encoding;"), "UTF-16le");
    EXPECT_EQ(Sqlite3(path, "PRAGMA quick_check;"), "ok");
    // Pages of the disk's cluster size, where the library takes that size.
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"/", &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters));
    DWORD cluster = sectorsPerCluster * bytesPerSector;
    bool usable = cluster >= 512 && cluster <= 65536 && (cluster & (cluster - 1)) == 0;
    EXPECT_EQ(Sqlite3(path, "PRAGMA page_size;"), std::to_string(usable ? cluster : 4096u));
    EXPECT_EQ(Sqlite3(path, "SELECT count(*) || ':' || max(VersionNum) FROM tblVersion;"), "1:1");
    EXPECT_EQ(Sqlite3(path, "PRAGMA table_info(tblVersion);"), "0|VersionNum|INTEGER|1||0");
    EXPECT_EQ(Sqlite3(path, "PRAGMA table_info(tblFile);"), "0|FilePath|VARCHAR(260)|1||1\n"
                                                            "1|FileSize|INT64|1|0|0\n"
                                                            "2|FrameWidth|INTEGER|0|0|0\n"
                                                            "3|FrameHeight|INTEGER|0|0|0\n"
                                                            "4|ModifyTime|FILETIME|1||0\n"
                                                            "5|ExistShootingTime|BOOLEAN|1|0|0\n"
                                                            "6|ShootingTime|FILETIME|0||0\n"
                                                            "7|ExistExifInfo|BOOLEAN|1|0|0\n"
                                                            "8|CameraMaker|VARCHAR(64)|0||0\n"
                                                            "9|CameraModel|VARCHAR(64)|0||0\n"
                                                            "10|Software|VARCHAR(64)|0||0\n"
                                                            "11|ExposureTimeMul|INTEGER|0||0\n"
                                                            "12|ExposureTimeDiv|INTEGER|0||0\n"
                                                            "13|ISOSpeedRat|INTEGER|0||0\n"
                                                            "14|FNumberMul|INTEGER|0||0\n"
                                                            "15|FNumberDiv|INTEGER|0||0\n"
                                                            "16|MaxFNumberMul|INTEGER|0||0\n"
                                                            "17|MaxFNumberDiv|INTEGER|0||0\n"
                                                            "18|ExposureTimeBiasMul|INTEGER|0||0\n"
                                                            "19|ExposureTimeBiasDiv|INTEGER|0||0\n"
                                                            "20|FocalLengthMul|INTEGER|0||0\n"
                                                            "21|FocalLengthDiv|INTEGER|0||0\n"
                                                            "22|ThumbImageWidth|INTEGER|1|0|0\n"
                                                            "23|ThumbImageHeight|INTEGER|1|0|0\n"
                                                            "24|ThumbDataSize|INTEGER|1|0|0\n"
                                                            "25|ThumbData|BLOB|0||0\n"
                                                            "26|ThumbMaskDataSize|INTEGER|1|0|0\n"
                                                            "27|ThumbMaskData|BLOB|0||0");
    // The primary key's own index and the named unique one; FilePath compares as NOCASE.
    EXPECT_EQ(
        Sqlite3(path,
                "SELECT name || '|' || \\\"unique\\\" FROM pragma_index_list('tblFile') ORDER BY name;"),
        "idxtblFileUnique|1\nsqlite_autoindex_tblFile_1|1");
    EXPECT_EQ(
        Sqlite3(path, "SELECT name || '|' || coll FROM pragma_index_xinfo('idxtblFileUnique') WHERE key;"),
        "FilePath|NOCASE");
    EXPECT_EQ(Sqlite3(path, "SELECT sql FROM sqlite_master WHERE name = 'idxtblFileUnique';"),
              "CREATE UNIQUE INDEX idxtblFileUnique ON tblFile(FilePath)");

    // A second start keeps the file and its rows.
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(db->GetConnection(), {Row(L"/p/a.jpg")}), S_OK);
    db->GetConnection()->Close();
    CGVAutoPtr<CDBConnection> again(new CDBConnection());
    ASSERT_EQ(again->Init(folder.c_str()), S_OK);
    tagDB_FILE_INFO row;
    EXPECT_EQ(CDBFileOP::GetFileInfo(again->GetConnection(), L"/p/a.jpg", &row), S_OK);
}

// A version beyond 32 bits is newer too, never its low half (2^32 + 1 read as 1).
TEST_F(CacheFileTest, ANewerVersionsFileIsLeftByteForByteAndNotUsed)
{
    for (const char* version : {"2", "4294967297"}) {
        SCOPED_TRACE(version);
        nrtest::CTempDir dir;
        auto path = CachePath(dir);
        std::string command =
            "sqlite3 '" + path.string() +
            "' \"CREATE TABLE tblVersion(VersionNum INTEGER NOT NULL); INSERT INTO tblVersion "
            "VALUES(" +
            version + ");\"";
        ASSERT_EQ(system(command.c_str()), 0);
        std::string before = Bytes(path);
        CGVAutoPtr<CDBConnection> db(new CDBConnection());
        EXPECT_EQ(db->Init(dir.Path().wstring().c_str()), E_FAIL);
        EXPECT_EQ(db->GetConnection(), nullptr);
        EXPECT_TRUE(Bytes(path) == before);
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".damaged"));
    }
}

// A file its user may not read is no damaged file: it stays as it is and the program runs
// without cache.
TEST_F(CacheFileTest, AnUnreadableFileIsLeftAsItIs)
{
    auto path = CachePath(m_dir);
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    if (getuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    // The folder goes to the unprivileged user, the file stays root's (and so unreadable).
    int answer = nrtest::RunUnprivileged(
        [] {
            CGVAutoPtr<CDBConnection> db(new CDBConnection());
            return db->Init(L".") == E_FAIL && !db->GetConnection() ? 0 : 1;
        },
        m_dir.Path(), {m_dir.Path()});
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Bytes(path), std::string(4096, 'x'));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".damaged"));
}

// A damaged file (random bytes, cut short, a version that cannot be read or is below 0) or a foreign one (a
// tblFile of other columns under version 1, another program's tables without tblVersion) is
// kept aside byte for byte and a fresh cache takes its place.
TEST_F(CacheFileTest, ADamagedOrForeignFileIsKeptAsideAndAFreshCacheBuilt)
{
    // A cache of many pages, cut in half.
    std::string truncated;
    {
        nrtest::CTempDir full;
        CGVAutoPtr<CDBConnection> db(new CDBConnection());
        ASSERT_EQ(db->Init(full.Path().wstring().c_str()), S_OK);
        CDBFileInfoList rows;
        for (int i = 0; i < 40; ++i) {
            rows.push_back(Row(L"/p/" + std::to_wstring(i) + L".jpg"));
            rows.back().pThumbnail = dbtest::Thumb(std::string(8000, char('a' + i % 26)));
        }
        ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(db->GetConnection(), rows), S_OK);
        db->GetConnection()->Close();
        std::string whole = Bytes(CachePath(full));
        ASSERT_GT(whole.size(), 300000u);
        truncated = whole.substr(0, whole.size() / 2);
    }
    struct Case {
        const char* name;
        std::string sql;   // builds the file with the sqlite3 tool
        std::string bytes; // else the file's bytes
    } cases[] = {
        {"random bytes", "", std::string(4096, 'x')},
        {"a few bytes", "", "SQLite"},
        {"cut short", "", truncated},
        {"empty tblVersion", "CREATE TABLE tblVersion(VersionNum INTEGER NOT NULL);", ""},
        {"negative version",
         "CREATE TABLE tblVersion(VersionNum INTEGER NOT NULL); INSERT INTO tblVersion VALUES(-1);", ""},
        {"another tblFile",
         "CREATE TABLE tblVersion(VersionNum INTEGER NOT NULL); INSERT INTO tblVersion VALUES(1); "
         "CREATE TABLE tblFile(FilePath TEXT PRIMARY KEY, Thumb BLOB); INSERT INTO tblFile "
         "VALUES('/p/a.jpg', x'00');",
         ""},
        {"another program's tables", "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep me');",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nrtest::CTempDir dir;
        auto path = CachePath(dir);
        if (c.sql.empty()) {
            std::ofstream(path, std::ios::binary) << c.bytes;
        } else {
            std::string command = "sqlite3 '" + path.string() + "' \"" + c.sql + "\"";
            ASSERT_EQ(system(command.c_str()), 0);
        }
        std::string before = Bytes(path);
        CGVAutoPtr<CDBConnection> db(new CDBConnection());
        ASSERT_EQ(db->Init(dir.Path().wstring().c_str()), S_OK);
        ASSERT_NE(db->GetConnection(), nullptr);
        EXPECT_EQ(Bytes(path.string() + ".damaged"), before);
        EXPECT_EQ(Sqlite3(path, "SELECT VersionNum FROM tblVersion;"), "1");
        EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM pragma_table_info('tblFile');"), "28");
        EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM tblFile;"), "0");
        ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(db->GetConnection(), {Row(L"/p/a.jpg")}), S_OK);
        tagDB_FILE_INFO row;
        EXPECT_EQ(CDBFileOP::GetFileInfo(db->GetConnection(), L"/p/a.jpg", &row), S_OK);
    }

    // A second damaged file does not take the first one's place.
    auto path = CachePath(m_dir);
    std::ofstream(path, std::ios::binary) << "first";
    CGVAutoPtr<CDBConnection> first(new CDBConnection());
    ASSERT_EQ(first->Init(Folder().c_str()), S_OK);
    first->GetConnection()->Close();
    std::ofstream(path, std::ios::binary) << "second";
    CGVAutoPtr<CDBConnection> second(new CDBConnection());
    ASSERT_EQ(second->Init(Folder().c_str()), S_OK);
    EXPECT_EQ(Bytes(path.string() + ".damaged"), "first");
    EXPECT_EQ(Bytes(path.string() + ".damaged-2"), "second");
}

using nrtest::COddFile;
using nrtest::IsOddFile;
using nrtest::MakeOddFile;

// What sits at the path, for the failure messages.
std::string EntryName(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    return S_ISREG(st.st_mode)    ? "a file"
           : S_ISDIR(st.st_mode)  ? "a folder"
           : S_ISFIFO(st.st_mode) ? "a FIFO"
           : S_ISSOCK(st.st_mode) ? "a socket"
           : S_ISLNK(st.st_mode)  ? "a link"
                                  : "a device";
}

// What the opening child answers.
enum : int { kFreshCacheWorks = 0, kNoCache = 1, kCacheFailed = 2 };

// A FIFO, a socket, a link to an endless device, a folder or a link to nowhere where the cache
// or one of the files SQLite keeps beside it (journal, write-ahead log and its index) belongs:
// opening the cache never waits on it nor reads without end, never creates the file a link
// leads to, and the cache beside it is kept aside with it, byte for byte, and a fresh cache
// takes its place. A folder in the cache's own place is left as it
// is and the program runs without cache. Each opening runs in a child held to a bound, so a
// wait fails the test instead of hanging it.
TEST_F(CacheFileTest, OddFilesWhereTheCacheOrItsCompanionsBelongAreKeptAside)
{
    const char* places[] = {"", "-journal", "-wal", "-shm"};
    for (const char* place : places) {
        for (COddFile kind : nrtest::kOddFiles) {
            SCOPED_TRACE(std::string(nrtest::OddFileName(kind)) + " at NocterraNR_1_2.db" + place);
            nrtest::CTempDir dir;
            const std::string path = CachePath(dir).string();
            const std::wstring folder = dir.Path().wstring();
            {
                CGVAutoPtr<CDBConnection> good(new CDBConnection());
                ASSERT_EQ(good->Init(folder.c_str()), S_OK);
                ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(good->GetConnection(), {Row(L"/p/kept.jpg")}), S_OK);
                good->GetConnection()->Close();
            }
            const std::string before = Bytes(path);
            if (!*place)
                std::filesystem::remove(path);
            ASSERT_TRUE(MakeOddFile(kind, path + place)) << strerror(errno);

            nrtest::CBoundedRun run = nrtest::RunBounded(
                [&] {
                    CGVAutoPtr<CDBConnection> db(new CDBConnection());
                    if (db->Init(folder.c_str()) != S_OK)
                        return db->GetConnection() ? kCacheFailed : kNoCache;
                    tagDB_FILE_INFO row;
                    if (FAILED(CDBFileOP::BatchInsertFileInfo(db->GetConnection(), {Row(L"/p/new.jpg")})) ||
                        CDBFileOP::GetFileInfo(db->GetConnection(), L"/p/new.jpg", &row) != S_OK)
                        return kCacheFailed;
                    return kFreshCacheWorks;
                },
                256, 10, 10);
            printf("%s at NocterraNR_1_2.db%s: answer %d after %.3f s%s\n", nrtest::OddFileName(kind), place,
                   run.answer, run.seconds, run.timedOut ? " (killed at the bound)" : "");
            if (run.timedOut || !run.exited) {
                ADD_FAILURE() << (run.timedOut ? "the opening still waited at the bound"
                                               : "the child did not end");
                continue;
            }
            EXPECT_LT(run.peakGrowthMiB, 64u);

            if (!*place && kind == COddFile::Folder) {
                EXPECT_EQ(run.answer, kNoCache);
                EXPECT_TRUE(IsOddFile(kind, path));
                EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
                continue;
            }
            EXPECT_EQ(run.answer, kFreshCacheWorks);
            EXPECT_TRUE(IsOddFile(kind, path + ".damaged" + place))
                << "kept aside: " << EntryName(path + ".damaged" + place) << "; in its place "
                << EntryName(path + place);
            if (*place) {
                EXPECT_TRUE(Bytes(path + ".damaged") == before)
                    << "the cache beside it was not kept byte for byte";
            }
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << EntryName(path);
            const bool oddBeside = lstat((path + place).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
            EXPECT_FALSE(oddBeside) << "the odd file is still beside the fresh cache";
            EXPECT_EQ(Sqlite3(path, "SELECT VersionNum FROM tblVersion;"), "1");
            EXPECT_EQ(Sqlite3(path, "SELECT group_concat(FilePath) FROM tblFile;"), "/p/new.jpg");
        }
    }
}

// Default file layers of the library that do not take the SQLite layer's own open(): one
// refuses the change, one answers it taken and keeps the old call.
int RefuseSystemCall(sqlite3_vfs*, const char*, sqlite3_syscall_ptr)
{
    return SQLITE_NOTFOUND;
}

int ForgetSystemCall(sqlite3_vfs*, const char*, sqlite3_syscall_ptr)
{
    return SQLITE_OK;
}

sqlite3_vfs g_unguarded;

// In a fresh process (the guard is put in place once per process): a cache the library made,
// then the program's cache opened twice over a default file layer that does not take the
// guard. Ends the process with 0 when no cache was opened and the file is exactly as it was.
[[noreturn]] void OpenOverAnUnguardedLayer(decltype(sqlite3_vfs::xSetSystemCall) change,
                                           const std::filesystem::path& folder)
{
    const std::string path = (folder / "NocterraNR_1_2.db").string();
    sqlite3* made = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") ==
                           SQLITE_OK &&
                       sqlite3_exec(made,
                                    "CREATE TABLE tblVersion(VersionNum INTEGER NOT NULL);"
                                    "INSERT INTO tblVersion VALUES(1);",
                                    nullptr, nullptr, nullptr) == SQLITE_OK
                   ? 0
                   : 10;
    sqlite3_close(made);
    const std::string before = Bytes(path);
    g_unguarded = *sqlite3_vfs_find("unix");
    g_unguarded.zName = "unguarded";
    g_unguarded.xSetSystemCall = change;
    if (sqlite3_vfs_register(&g_unguarded, 1) != SQLITE_OK)
        code = 11;
    for (int i = 0; i < 2 && code == 0; ++i) {
        CGVAutoPtr<CDBConnection> db(new CDBConnection());
        if (db->Init(folder.wstring().c_str()) != GV_E_SQ_UNGUARDED)
            code = 1;
        else if (db->GetConnection())
            code = 2;
    }
    if (code == 0 && Bytes(path) != before)
        code = 3;
    if (code == 0 && std::filesystem::exists(path + ".damaged"))
        code = 4;
    fflush(stderr);
    nrtest::RemovePrivateHome();
    _exit(code);
}

// SQLite's own open() goes through the opener that never waits only where its file layer took
// the change: the layer is read back, and where it did not take it no cache is opened (1: a
// cache was used, 2: a connection kept, 3: the file changed, 4: it was moved aside) and one
// line on standard error, the only one, says so.
TEST(CacheGuard, WhereSQLitesFileLayerDoesNotTakeTheOpenerNoCacheIsUsedAndOneLineSaysSo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* said = "^NocterraNR: SQLite's file layer does not open through the opener that never waits "
                       "on a FIFO or device \\(([^\n]*)\\); no database is opened and the program runs "
                       "without its cache\\.\n$";
    {
        SCOPED_TRACE("the change refused");
        nrtest::CTempDir dir;
        EXPECT_EXIT(OpenOverAnUnguardedLayer(&RefuseSystemCall, dir.Path()), ::testing::ExitedWithCode(0),
                    said);
    }
    {
        SCOPED_TRACE("the change answered taken but not kept");
        nrtest::CTempDir dir;
        EXPECT_EXIT(OpenOverAnUnguardedLayer(&ForgetSystemCall, dir.Path()), ::testing::ExitedWithCode(0),
                    said);
    }
}

TEST_F(CacheFileTest, AFileWithoutVersionTableBecomesAFreshCache)
{
    auto path = CachePath(m_dir);
    std::string command = "sqlite3 '" + path.string() +
                          "' \"CREATE TABLE tblFile(FilePath TEXT); INSERT INTO tblFile VALUES('old');\"";
    ASSERT_EQ(system(command.c_str()), 0);
    CGVAutoPtr<CDBConnection> db(new CDBConnection());
    ASSERT_EQ(db->Init(Folder().c_str()), S_OK);
    EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM tblFile;"), "0");
    EXPECT_EQ(Sqlite3(path, "SELECT VersionNum FROM tblVersion;"), "1");
    EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM pragma_table_info('tblFile');"), "28");
    EXPECT_EQ(Sqlite3(path, "PRAGMA encoding;"), "UTF-16le");
}

TEST_F(CacheFileTest, NoFolderNoCache)
{
    CGVAutoPtr<CDBConnection> db(new CDBConnection());
    EXPECT_EQ(db->Init(nullptr), E_FAIL);
    EXPECT_EQ(db->Init(L""), E_FAIL);
    EXPECT_EQ(db->GetConnection(), nullptr);
}

// ---- rows ----

// A row stands for the file only when both halves of its time and its size are the file's, and
// its frame is one the picture readers would give: a file rewritten at the same size a second
// (or a few minutes) later is read again.
TEST(CacheRowRule, ARowIsTheFilesOnlyForItsSizeBothHalvesOfItsTimeAndAReadableFrame)
{
    const tagDB_FILE_INFO row = Row(L"/p/a.jpg");
    const ULONGLONG size = row.ullFileSize;
    const ULONGLONG time =
        (ULONGLONG(row.ftModifyTime.dwHighDateTime) << 32) | row.ftModifyTime.dwLowDateTime;
    const ULONGLONG second = 10000000; // in 100-nanosecond steps
    struct Case {
        const char* name;
        ULONGLONG size, time;
        int width, height;
        bool matches;
    } cases[] = {
        {"as written", size, time, 4000, 3000, true},
        {"another size", size + 1, time, 4000, 3000, false},
        {"a second later", size, time + second, 4000, 3000, false},
        {"the high half only", size, time + (ULONGLONG(1) << 32), 4000, 3000, false},
        {"no frame", size, time, 0, 3000, false},
        {"negative frame", size, time, -5, -7, false},
        {"a side beyond 65535", size, time, 65536, 1, false},
        {"more than 2^28 pixels", size, time, 65535, 65535, false},
        {"INT_MAX x INT_MAX", size, time, 2147483647, 2147483647, false},
        {"the largest frame", size, time, 65535, 4096, true},
    };
    for (const Case& c : cases) {
        tagDB_FILE_INFO candidate = row;
        candidate.nFrameWidth = c.width;
        candidate.nFrameHeight = c.height;
        EXPECT_EQ(DBFileRowMatches(candidate, c.size, dbtest::Time(c.time)), c.matches) << c.name;
    }
}

class CacheRowTest : public CacheFileTest {
protected:
    void SetUp() override
    {
        m_db = new CDBConnection();
        ASSERT_EQ(m_db->Init(Folder().c_str()), S_OK);
        m_conn = m_db->GetConnection();
    }
    std::filesystem::path Path() const { return CachePath(m_dir); }
    std::string Sql(const std::string& sql) const { return Sqlite3(Path(), sql); }
    // Runs a statement through a connection with the cache's own collation.
    void Change(const wchar_t* sql) { ASSERT_EQ(m_conn->Execute(sql), S_OK) << "statement failed"; }
    CGVAutoPtr<CDBConnection> m_db;
    IGVSQConnection* m_conn = nullptr;
};

// Every column holds its own value, found by its name in the file (a value written into a
// neighbour's column and read back from there would otherwise pass), and every field of the
// row record is read back.
TEST_F(CacheRowTest, ARowIsWrittenWithEveryValueAndReadBackWhole)
{
    tagDB_FILE_INFO written = Row(L"/photos/IMG_0001.JPG", 40 + 160 * 120);
    // Every number its own, so no two columns can be mistaken for each other.
    written.nFrameWidth = 4001;
    written.nFrameHeight = 3002;
    written.nExposureTimeMul = 11;
    written.nExposureTimeDiv = 12;
    written.nFNumberMul = 13;
    written.nFNumberDiv = 14;
    written.nMaxFNumberMul = 15;
    written.nMaxFNumberDiv = 16;
    written.nExposureBiasMul = -7; // signed values keep their sign
    written.nExposureBiasDiv = 18;
    written.nFocalLengthMul = 19;
    written.nFocalLengthDiv = 20;
    written.nISOSpeed = 0xFFFFFFF0u;
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {written}), S_OK);

    EXPECT_EQ(
        Sql("SELECT FilePath, FileSize, FrameWidth, FrameHeight, ModifyTime, ExistShootingTime, "
            "ShootingTime, ExistExifInfo, CameraMaker, CameraModel, Software, ExposureTimeMul, "
            "ExposureTimeDiv, ISOSpeedRat, FNumberMul, FNumberDiv, MaxFNumberMul, MaxFNumberDiv, "
            "ExposureTimeBiasMul, ExposureTimeBiasDiv, FocalLengthMul, FocalLengthDiv, ThumbImageWidth, "
            "ThumbImageHeight, ThumbDataSize, hex(ThumbData), ThumbMaskDataSize, "
            "length(ThumbMaskData), typeof(ThumbMaskData) FROM tblFile;"),
        "/photos/IMG_0001.JPG|" + std::to_string(0x123456789ull) + "|4001|3002|" +
            std::to_string(0x01D9ABCD12345678ull) + "|1|" + std::to_string(0x01D9000087654321ull) +
            "|1|Maker|Model X|Firmware 1.0|11|12|" + std::to_string(0xFFFFFFF0u) +
            "|13|14|15|16|-7|18|19|20|160|120|28|" + Hex("JPEG of /photos/IMG_0001.JPG") + "|" +
            std::to_string(40 + 160 * 120) + "|" + std::to_string(40 + 160 * 120) + "|blob");

    tagDB_FILE_INFO read;
    ASSERT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/photos/IMG_0001.JPG", &read), S_OK);
    EXPECT_STREQ(read.strFilePath, L"/photos/IMG_0001.JPG");
    EXPECT_EQ(read.ullFileSize, written.ullFileSize);
    EXPECT_EQ(read.nFrameWidth, 4001);
    EXPECT_EQ(read.nFrameHeight, 3002);
    EXPECT_EQ(read.ftModifyTime.dwHighDateTime, written.ftModifyTime.dwHighDateTime);
    EXPECT_EQ(read.ftModifyTime.dwLowDateTime, written.ftModifyTime.dwLowDateTime);
    EXPECT_EQ(read.bExistShootingTime, 1);
    EXPECT_EQ(read.ftShootingTime.dwHighDateTime, written.ftShootingTime.dwHighDateTime);
    EXPECT_EQ(read.ftShootingTime.dwLowDateTime, written.ftShootingTime.dwLowDateTime);
    EXPECT_EQ(read.bExistExifInfo, 1);
    EXPECT_STREQ(read.strCameraMaker, L"Maker");
    EXPECT_STREQ(read.strCameraModel, L"Model X");
    EXPECT_STREQ(read.strSoftware, L"Firmware 1.0");
    EXPECT_EQ(read.nISOSpeed, 0xFFFFFFF0u);
    const LONG tagDB_FILE_INFO::*values[] = {
        &tagDB_FILE_INFO::nExposureTimeMul, &tagDB_FILE_INFO::nExposureTimeDiv,
        &tagDB_FILE_INFO::nFNumberMul,      &tagDB_FILE_INFO::nFNumberDiv,
        &tagDB_FILE_INFO::nMaxFNumberMul,   &tagDB_FILE_INFO::nMaxFNumberDiv,
        &tagDB_FILE_INFO::nExposureBiasMul, &tagDB_FILE_INFO::nExposureBiasDiv,
        &tagDB_FILE_INFO::nFocalLengthMul,  &tagDB_FILE_INFO::nFocalLengthDiv};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(read.*values[i], written.*values[i]) << "rational value " << i;
    ASSERT_NE(read.pThumbnail.Get(), nullptr);
    EXPECT_EQ(read.pThumbnail->GetType(), GVIMAGE_TYPE_FILE);
    LONG size[2] = {};
    read.pThumbnail->GetSize(size);
    EXPECT_EQ(size[0], 160);
    EXPECT_EQ(size[1], 120);
    std::string bytes(reinterpret_cast<const char*>(read.pThumbnail->GetDIB24Bits()),
                      read.pThumbnail->GetDIB24Size());
    EXPECT_EQ(bytes, "JPEG of /photos/IMG_0001.JPG");
    ASSERT_EQ(read.pThumbnail->GetMaskSize(), written.pThumbnail->GetMaskSize());
    EXPECT_EQ(
        memcmp(read.pThumbnail->GetMask(), written.pThumbnail->GetMask(), read.pThumbnail->GetMaskSize()), 0);
}

TEST_F(CacheRowTest, WithoutMaskAndWithoutExifTheColumnsHoldZeroAndEmptyText)
{
    tagDB_FILE_INFO row = Row(L"/p/plain.jpg");
    row.bExistShootingTime = 0;
    row.bExistExifInfo = 0;
    row.nFrameWidth = row.nFrameHeight = 0;
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {row}), S_OK);
    EXPECT_EQ(
        Sql("SELECT FrameWidth, FrameHeight, ThumbMaskDataSize, typeof(ThumbMaskData), length(ThumbMaskData) "
            "FROM tblFile;"),
        "0|0|0|text|0");
    tagDB_FILE_INFO read;
    ASSERT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/plain.jpg", &read), S_OK);
    EXPECT_EQ(read.pThumbnail->GetMaskSize(), 0u);
    EXPECT_EQ(read.nFrameWidth, 0);
}

TEST_F(CacheRowTest, ARecordWithoutThumbnailIsSkippedAndTheBatchGoesOn)
{
    CDBFileInfoList batch = {Row(L"/p/a.jpg"), Row(L"/p/b.jpg"), Row(L"/p/c.jpg"), Row(L"/p/a.jpg")};
    batch[1].pThumbnail = nullptr;
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, batch), S_OK);
    // b has nothing to show; the repeated a is refused by the key and skipped.
    EXPECT_EQ(Sql("SELECT group_concat(FilePath, ',') FROM (SELECT FilePath FROM tblFile ORDER BY rowid);"),
              "/p/a.jpg,/p/c.jpg");
}

TEST_F(CacheRowTest, RowsThatCannotBeReadBackWholeAreBadRowsAndOthersStayUsable)
{
    std::wstring model100(100, L'm'), model300(300, L'm');
    struct Case {
        const char* name;
        std::wstring change; // on the row of /p/a.jpg
        HRESULT expected;
    } cases[] = {
        {"as written", L"UPDATE tblFile SET FileSize = FileSize", S_OK},
        {"100-character model", L"UPDATE tblFile SET CameraModel = '" + model100 + L"'", S_OK},
        {"300-character model", L"UPDATE tblFile SET CameraModel = '" + model300 + L"'", DBFILE_E_BAD_ROW},
        {"model NULL", L"UPDATE tblFile SET CameraModel = NULL", DBFILE_E_BAD_ROW},
        {"size longer than blob", L"UPDATE tblFile SET ThumbDataSize = ThumbDataSize + 1", DBFILE_E_BAD_ROW},
        {"size shorter than blob", L"UPDATE tblFile SET ThumbDataSize = ThumbDataSize - 1", DBFILE_E_BAD_ROW},
        {"huge size", L"UPDATE tblFile SET ThumbDataSize = 4294967304", DBFILE_E_BAD_ROW},
        {"blob of 1 MB", L"UPDATE tblFile SET ThumbData = zeroblob(1048576), ThumbDataSize = 1048576",
         DBFILE_E_BAD_ROW},
        {"mask size without mask", L"UPDATE tblFile SET ThumbMaskDataSize = 16", DBFILE_E_BAD_ROW},
        {"negative mask size", L"UPDATE tblFile SET ThumbMaskDataSize = -1", DBFILE_E_BAD_ROW},
        {"no thumbnail data", L"UPDATE tblFile SET ThumbData = '', ThumbDataSize = 0", E_FAIL},
        // Integers are read whole: a value beyond its field's 32 bits is no value of the row,
        // never its low half (2^32 + 640 read as 640).
        {"frame beyond 32 bits", L"UPDATE tblFile SET FrameWidth = 4294967936, FrameHeight = 4294967697",
         DBFILE_E_BAD_ROW},
        {"thumbnail width beyond 32 bits", L"UPDATE tblFile SET ThumbImageWidth = 4294967456",
         DBFILE_E_BAD_ROW},
        {"ISO beyond 32 bits", L"UPDATE tblFile SET ISOSpeedRat = 4294970496", DBFILE_E_BAD_ROW},
        {"exposure beyond 32 bits", L"UPDATE tblFile SET ExposureTimeMul = 4294967297", DBFILE_E_BAD_ROW},
        {"EXIF flag beyond 32 bits", L"UPDATE tblFile SET ExistExifInfo = 4294967296", DBFILE_E_BAD_ROW},
        {"frame below 32 bits", L"UPDATE tblFile SET FrameWidth = -4294966656", DBFILE_E_BAD_ROW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Change(L"DELETE FROM tblFile");
        ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(L"/p/a.jpg"), Row(L"/p/b.jpg")}), S_OK);
        Change((c.change + L" WHERE FilePath = '/p/a.jpg'").c_str());
        tagDB_FILE_INFO row;
        EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/a.jpg", &row), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(static_cast<size_t>(wcslen(row.strCameraModel)),
                      c.change.find(L"'") == std::wstring::npos ? 7u : 100u);
        }
        tagDB_FILE_INFO other;
        EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/b.jpg", &other), S_OK);
    }
    // A bad row is deleted by its caller; the photo's next row goes in.
    EXPECT_EQ(CDBFileOP::DeleteFileInfo(m_conn, L"/p/a.jpg"), S_OK);
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(L"/p/a.jpg")}), S_OK);
    tagDB_FILE_INFO fresh;
    EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/a.jpg", &fresh), S_OK);
}

// An integer column fits a field of any width and sign by its value: an unsigned 64-bit field
// takes every value from 0 up, a 32-bit one refuses what lies past its range.
TEST_F(CacheRowTest, IntegersAreHeldToTheirFieldsRangeWhateverItsWidth)
{
    CGVAutoPtr<IGVSQRecordSet> rows;
    ASSERT_EQ(m_conn->ExecuteWithResult(L"SELECT 0, 9223372036854775807, -1, 4294967295, 4294967296", &rows),
              S_OK);
    ASSERT_TRUE(rows && !rows->IsEOF());
    ULONGLONG wide = 7;
    EXPECT_EQ(DBReadInteger(rows.Get(), 0, &wide), S_OK);
    EXPECT_EQ(wide, 0u);
    EXPECT_EQ(DBReadInteger(rows.Get(), 1, &wide), S_OK);
    EXPECT_EQ(wide, 9223372036854775807ull);
    EXPECT_EQ(DBReadInteger(rows.Get(), 2, &wide), E_FAIL);
    EXPECT_EQ(wide, 9223372036854775807ull) << "a refused value leaves the field";
    UINT narrow = 7;
    EXPECT_EQ(DBReadInteger(rows.Get(), 3, &narrow), S_OK);
    EXPECT_EQ(narrow, 4294967295u);
    EXPECT_EQ(DBReadInteger(rows.Get(), 4, &narrow), E_FAIL);
    INT64 signedWide = 7;
    EXPECT_EQ(DBReadInteger(rows.Get(), 2, &signedWide), S_OK);
    EXPECT_EQ(signedWide, -1);
}

TEST_F(CacheRowTest, ARowOfAPathThatDiffersInCaseIsAnotherFileNeitherUsedNorDeleted)
{
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(L"/p/Photo.JPG")}), S_OK);
    tagDB_FILE_INFO row;
    EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/photo.jpg", &row), DBFILE_E_OTHER_FILE);
    EXPECT_EQ(row.pThumbnail.Get(), nullptr);
    // Writing the other file's row is refused by the key; the first file's row stays.
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(L"/p/photo.jpg")}), S_OK);
    EXPECT_EQ(Sql("SELECT group_concat(FilePath) FROM tblFile;"), "/p/Photo.JPG");
    EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/Photo.JPG", &row), S_OK);
    EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, L"/p/none.jpg", &row), E_FAIL);
}

TEST_F(CacheRowTest, DeletingOneRowLeavesTheOthersByteForByte)
{
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(L"/p/a.jpg"), Row(L"/p/b.jpg"), Row(L"/p/c.jpg")}),
              S_OK);
    const std::string dump = "SELECT FilePath, ModifyTime, hex(ThumbData) FROM tblFile WHERE FilePath != "
                             "'/p/b.jpg' ORDER BY rowid;";
    std::string before = Sql(dump);
    // The photo b was touched: its row goes and the new one comes in.
    EXPECT_EQ(CDBFileOP::DeleteFileInfo(m_conn, L"/p/b.jpg"), S_OK);
    tagDB_FILE_INFO touched = Row(L"/p/b.jpg");
    touched.ftModifyTime = dbtest::Time(0x01DA000000000001ull);
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {touched}), S_OK);
    EXPECT_EQ(Sql(dump), before);
    EXPECT_EQ(Sql("SELECT ModifyTime FROM tblFile WHERE FilePath = '/p/b.jpg';"),
              std::to_string(0x01DA000000000001ull));
    EXPECT_EQ(CDBFileOP::DeleteFileInfo(nullptr, L"/p/a.jpg"), E_FAIL);
    EXPECT_EQ(CDBFileOP::DeleteFileInfo(m_conn, nullptr), E_FAIL);
}

// Linux paths run to 4096 bytes: the row of a photo whose path is far beyond 260 characters
// is read back as the photo's own.
TEST_F(CacheRowTest, ARowOfALongPathIsReadBack)
{
    std::wstring path = L"/photos/" + std::wstring(300, L'd') + L"/" + std::wstring(250, L'n') + L".jpg";
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(path), Row(path + L"x")}), S_OK);
    tagDB_FILE_INFO row;
    ASSERT_EQ(CDBFileOP::GetFileInfo(m_conn, path.c_str(), &row), S_OK);
    EXPECT_EQ(std::wstring(row.strFilePath.GetString()), path);
    EXPECT_EQ(row.nFrameWidth, 4000);
    ASSERT_NE(row.pThumbnail.Get(), nullptr);
    EXPECT_EQ(row.pThumbnail->GetDIB24Size(), 8u + path.size());
}

TEST_F(CacheRowTest, PathsAreBoundNeverPartOfTheStatement)
{
    const wchar_t* path = L"/p/it's \"x\"; DROP TABLE tblFile; --.jpg";
    ASSERT_EQ(CDBFileOP::BatchInsertFileInfo(m_conn, {Row(path)}), S_OK);
    tagDB_FILE_INFO row;
    EXPECT_EQ(CDBFileOP::GetFileInfo(m_conn, path, &row), S_OK);
    EXPECT_EQ(CDBFileOP::DeleteFileInfo(m_conn, path), S_OK);
    EXPECT_EQ(Sql("SELECT count(*) FROM tblFile;"), "0");
}

} // namespace
