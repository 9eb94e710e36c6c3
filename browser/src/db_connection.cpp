// The metadata cache's file: version rule and schema.
#include "browser/db_connection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/gv_path.h"
#include "core/gv_sqlite_connection.h"
#include "core/gv_sqlite_write_trans.h"
#include "core/gv_tracklog.h"
#include "win/file_read.h"
#include "win/files.h"
#include "win/system_info.h"
#include "win/timers.h"

using namespace Galvane3;

namespace {

const wchar_t kCreateVersion[] = L"CREATE TABLE tblVersion(\n"
                                 L"\t\t\t\tVersionNum\t\t\tINTEGER NOT NULL\n"
                                 L"\t\t\t\t)";

const wchar_t kCreateFile[] = L"CREATE TABLE tblFile(\n"
                              L"\t\t\t\tFilePath\t\t\tVARCHAR(260) NOT NULL COLLATE NOCASE PRIMARY KEY,\n"
                              L"\t\t\t\tFileSize\t\t\tINT64 NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tFrameWidth\t\t\tINTEGER DEFAULT 0,\n"
                              L"\t\t\t\tFrameHeight\t\t\tINTEGER DEFAULT 0,\n"
                              L"\t\t\t\tModifyTime\t\t\tFILETIME NOT NULL,\n"
                              L"\t\t\t\tExistShootingTime\t\tBOOLEAN NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tShootingTime\t\t\tFILETIME,\n"
                              L"\t\t\t\tExistExifInfo\t\t\tBOOLEAN NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tCameraMaker\t\t\tVARCHAR(64) COLLATE NOCASE,\n"
                              L"\t\t\t\tCameraModel\t\t\tVARCHAR(64) COLLATE NOCASE,\n"
                              L"\t\t\t\tSoftware\t\t\tVARCHAR(64) COLLATE NOCASE,\n"
                              L"\t\t\t\tExposureTimeMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tExposureTimeDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tISOSpeedRat\t\t\tINTEGER,\n"
                              L"\t\t\t\tFNumberMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tFNumberDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tMaxFNumberMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tMaxFNumberDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tExposureTimeBiasMul\t\tINTEGER,\n"
                              L"\t\t\t\tExposureTimeBiasDiv\t\tINTEGER,\n"
                              L"\t\t\t\tFocalLengthMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tFocalLengthDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tThumbImageWidth\t\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbImageHeight\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbDataSize\t\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbData\t\t\tBLOB,\n"
                              L"\t\t\t\tThumbMaskDataSize\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbMaskData\t\t\tBLOB\n"
                              L"\t\t\t\t)";

const wchar_t kCreateIndex[] = L"CREATE UNIQUE INDEX idxtblFileUnique ON tblFile(FilePath)";

// tblFile's columns and declared types in table order, as the statements read and write them.
const wchar_t kFileColumns[] =
    L"FilePath VARCHAR(260),FileSize INT64,FrameWidth INTEGER,FrameHeight INTEGER,ModifyTime FILETIME,"
    L"ExistShootingTime BOOLEAN,ShootingTime FILETIME,ExistExifInfo BOOLEAN,CameraMaker VARCHAR(64),"
    L"CameraModel VARCHAR(64),Software VARCHAR(64),ExposureTimeMul INTEGER,ExposureTimeDiv INTEGER,"
    L"ISOSpeedRat INTEGER,FNumberMul INTEGER,FNumberDiv INTEGER,MaxFNumberMul INTEGER,MaxFNumberDiv INTEGER,"
    L"ExposureTimeBiasMul INTEGER,ExposureTimeBiasDiv INTEGER,FocalLengthMul INTEGER,FocalLengthDiv INTEGER,"
    L"ThumbImageWidth INTEGER,ThumbImageHeight INTEGER,ThumbDataSize INTEGER,ThumbData BLOB,"
    L"ThumbMaskDataSize INTEGER,ThumbMaskData BLOB";

// What the file on disk is, told from its own bytes: SQLite's error codes do not reach us, and
// only a file that is plainly not a whole cache may be moved aside (a file that cannot be read,
// for one, is left as it is).
enum class CFileKind { Missing, Unreadable, Damaged, Database };

// The files SQLite keeps beside the cache under its name: the rollback journal, the write-ahead
// log and the log's index. Each is opened by the library on its own, unasked.
const char* const kCompanions[] = {"-journal", "-wal", "-shm"};

// What an entry is, told by lstat and stat alone: nothing is opened, so no FIFO, socket or
// device can hold the caller. A link is judged by what it leads to; one that leads nowhere is
// an odd entry too (the library would create its target wherever that is).
enum class CEntry { Missing, Unknown, File, Folder, Odd };

CEntry EntryAt(const std::string& native)
{
    struct stat st;
    if (lstat(native.c_str(), &st) != 0)
        return errno == ENOENT ? CEntry::Missing : CEntry::Unknown;
    if (S_ISLNK(st.st_mode) && stat(native.c_str(), &st) != 0)
        return CEntry::Odd;
    return S_ISREG(st.st_mode) ? CEntry::File : S_ISDIR(st.st_mode) ? CEntry::Folder : CEntry::Odd;
}

uint32_t BigEndian(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Reads the file's first bytes. Only a regular file is opened, and without waiting: a FIFO put
// there between the look and the open would otherwise hold the reader thread in open() for ever.
CFileKind KindOf(const std::string& native)
{
    switch (EntryAt(native)) {
    case CEntry::Missing:
        return CFileKind::Missing;
    case CEntry::Unknown:
    case CEntry::Folder:
        return CFileKind::Unreadable;
    case CEntry::Odd:
        // No database can live in a FIFO, socket or device: it is kept aside like any damaged
        // file (renaming opens nothing) and the cache is built afresh as a regular file.
        return CFileKind::Damaged;
    case CEntry::File:
        break;
    }
    // The name may have changed since the look: the platform's opener takes a regular file only,
    // without waiting, and judges the descriptor again.
    NrFileRead opened = NrFileRead::Failed;
    int fd = NrOpenRegularFile(native, 0, &opened);
    if (fd < 0) {
        if (opened == NrFileRead::Missing)
            return CFileKind::Missing;
        return opened == NrFileRead::NotAFile && errno != EISDIR ? CFileKind::Damaged : CFileKind::Unreadable;
    }
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    unsigned char header[100] = {};
    ssize_t got = 0;
    if (stated && st.st_size > 0) {
        while (got < static_cast<ssize_t>(sizeof header)) {
            ssize_t n = read(fd, header + got, sizeof header - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
    }
    close(fd);
    if (!stated)
        return CFileKind::Unreadable;
    if (st.st_size == 0)
        return CFileKind::Database; // SQLite makes an empty file a database
    if (got < static_cast<ssize_t>(sizeof header) ||
        std::string(reinterpret_cast<const char*>(header), 16) != std::string("SQLite format 3", 16))
        return CFileKind::Damaged;
    // A truncated file: the header's page count (valid while its change counter matches) asks
    // for more bytes than are there. A write-ahead log may still hold the missing pages.
    uint32_t pageSize = BigEndian(header + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    uint32_t pages = BigEndian(header + 28, 4);
    bool countValid = BigEndian(header + 24, 4) == BigEndian(header + 92, 4);
    if (countValid && pages && EntryAt(native + "-wal") == CEntry::Missing &&
        static_cast<uintmax_t>(pageSize) * pages > static_cast<uintmax_t>(st.st_size))
        return CFileKind::Damaged;
    return CFileKind::Database;
}

// A journal, log or index that is no regular file (a FIFO the library's open() would wait on
// for ever, a socket, a device, a folder, a link to nowhere) leaves the cache beside it unusable.
bool CompanionsAreFiles(const std::string& native)
{
    for (const char* suffix : kCompanions) {
        CEntry entry = EntryAt(native + suffix);
        if (entry == CEntry::Folder || entry == CEntry::Odd)
            return false;
    }
    return true;
}

// Keeps a damaged or foreign file with its journal, log and index under a name of their own
// beside them, so a fresh cache can take their place and nothing of them is lost. Entries are
// renamed as they are (a link stays a link, a FIFO is never opened); fails when one that is
// there cannot be moved.
bool MoveAside(const std::string& native)
{
    std::string aside;
    for (int n = 1; n < 1000; ++n) {
        aside = native + ".damaged" + (n > 1 ? "-" + std::to_string(n) : std::string());
        bool taken = EntryAt(aside) != CEntry::Missing;
        for (const char* suffix : kCompanions)
            taken = taken || EntryAt(aside + suffix) != CEntry::Missing;
        if (!taken)
            break;
        aside.clear();
    }
    if (aside.empty())
        return false;
    auto move = [&](const char* suffix) {
        return EntryAt(native + suffix) == CEntry::Missing ||
               rename((native + suffix).c_str(), (aside + suffix).c_str()) == 0;
    };
    bool moved = move("");
    for (const char* suffix : kCompanions)
        moved = move(suffix) && moved;
    if (!moved)
        return false;
    TrackLogPrint(1, L"---->CDBConnection::Init: the damaged cache was kept as %s\n",
                  CZelStringW(aside.c_str()).GetString());
    return true;
}

// 1 when tblFile has the cache's columns and types in their order, else 0; E_FAIL when the
// schema cannot be read.
HRESULT HasOwnSchema(IGVSQConnection* connection, int* own)
{
    CGVAutoPtr<IGVSQRecordSet> rows;
    if (FAILED(connection->ExecuteWithResult(
            L"select group_concat(name || ' ' || type, ',') from "
            L"(select name, type from pragma_table_info('tblFile') order by cid)",
            &rows)) ||
        !rows)
        return E_FAIL;
    wchar_t columns[sizeof kFileColumns / sizeof(wchar_t) + 1] = {};
    int size = static_cast<int>(sizeof columns / sizeof(wchar_t));
    HRESULT hr = rows->IsEOF() ? GV_E_NULL_VALUE : rows->GetText(0, columns, &size);
    if (hr == GV_E_NULL_VALUE || hr == E_OUTOFMEMORY) {
        *own = 0; // no tblFile, or a longer column list
        return S_OK;
    }
    if (FAILED(hr))
        return E_FAIL;
    *own = wcscmp(columns, kFileColumns) == 0 ? 1 : 0;
    return S_OK;
}

// The schema version of the open file, read whole: 0 without tblVersion; E_FAIL when it cannot
// be read.
HRESULT ReadVersion(IGVSQConnection* connection, INT64* version)
{
    CGVAutoPtr<IGVSQRecordSet> rows;
    INT64 count = 0;
    if (FAILED(connection->ExecuteWithResult(L"select count(*) from sqlite_master where name = 'tblVersion'",
                                             &rows)) ||
        !rows || rows->IsEOF() || FAILED(rows->GetInt64(0, &count)))
        return E_FAIL;
    if (count == 0) {
        *version = 0;
        return S_OK;
    }
    rows = nullptr;
    if (FAILED(connection->ExecuteWithResult(L"select VersionNum from tblVersion", &rows)) || !rows ||
        rows->IsEOF() || FAILED(rows->GetInt64(0, version)))
        return E_FAIL;
    return S_OK;
}

HRESULT CreateSchema(IGVSQConnection* connection)
{
    HRESULT hr = S_OK;
    CGVDBWriteTrans trans(connection, &hr);
    CGVAutoPtr<IGVSQCommand> command;
    hr = trans.Begin(&command);
    for (const wchar_t* sql : {kCreateVersion, kCreateFile, kCreateIndex}) {
        if (SUCCEEDED(hr))
            hr = command->Prepare(sql);
        if (SUCCEEDED(hr))
            hr = command->Execute();
    }
    if (SUCCEEDED(hr))
        hr = command->Prepare(L"delete from tblVersion");
    if (SUCCEEDED(hr))
        hr = command->Execute();
    if (SUCCEEDED(hr))
        hr = command->Prepare(L"insert into tblVersion(VersionNum) values(?)");
    if (SUCCEEDED(hr))
        hr = command->BindInt(0, DBCACHE_VERSION);
    if (SUCCEEDED(hr))
        hr = command->Execute();
    // The transaction ends here: committed when all went well (hr then holds the commit's
    // result), rolled back otherwise.
    return hr;
}

} // namespace

HRESULT CDBConnection::Init(const wchar_t* folder)
{
    DWORD start = GetTickCount();
    if (!folder || !*folder)
        return E_FAIL;
    GVCreateFolderChain(folder);
    wchar_t path[GV_MAX_PATH] = {};
    if (!GVPathAppend(folder, path, DBCACHE_FILE_NAME))
        return E_FAIL;

    // A file that cannot be read is left as it is (the program runs without cache); one that is
    // plainly no whole SQLite database is moved aside and rebuilt.
    const std::string native = NrNativePath(path);
    CFileKind kind = KindOf(native);
    if (kind == CFileKind::Unreadable)
        return E_FAIL;
    if (!CompanionsAreFiles(native))
        kind = CFileKind::Damaged;
    bool aside = false;
    if (kind == CFileKind::Damaged) {
        if (!MoveAside(native))
            return E_FAIL;
        aside = true;
    }

    CGVAutoPtr<CGVSQConnection> connection(new CGVSQConnection());
    connection->EnableLogicalNoCase();
    // The file holds a thumbnail of every photo browsed: only its user may read it.
    connection->EnableOwnerOnlyFile();
    HRESULT opened = connection->Open(path, L"", L"");
    // SQLite would open its files unguarded: nothing is judged by it nor moved, and the program
    // runs without cache (the SQLite layer said so).
    if (opened == GV_E_SQ_UNGUARDED)
        return opened;
    if (FAILED(opened)) {
        if (aside || KindOf(native) != CFileKind::Database || !MoveAside(native) ||
            FAILED(connection->Open(path, L"", L"")))
            return E_FAIL;
        aside = true;
    }

    INT64 version = 0;
    HRESULT hr = aside ? S_OK : ReadVersion(connection.Get(), &version);
    // A database whose version cannot be read from it, or is below 0, is damaged.
    bool rebuild = FAILED(hr) || version < 0;
    if (SUCCEEDED(hr) && version == DBCACHE_VERSION) {
        int own = 0;
        hr = HasOwnSchema(connection.Get(), &own);
        rebuild = FAILED(hr) || !own; // damaged, or another program's table under our name
    }
    if (SUCCEEDED(hr) && version > DBCACHE_VERSION)
        hr = E_FAIL; // left for the newer version that made it
    if (rebuild) {
        connection->Close();
        if (!MoveAside(native))
            return E_FAIL;
        aside = true;
        hr = S_OK;
        version = 0;
    }
    if (SUCCEEDED(hr) && version == 0) {
        connection->Close();
        // A file of ours has tblVersion: any other non-empty file is foreign and is kept.
        std::error_code error;
        if (!aside && std::filesystem::exists(native, error) &&
            std::filesystem::file_size(native, error) > 0 && !error && !MoveAside(native))
            return E_FAIL;
        GVShellDelete(path);
        hr = connection->Open(path, L"", L"");
        if (SUCCEEDED(hr)) {
            DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
            CZelStringW root = GVGetPathRoot(path);
            if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
                wchar_t pragma[64] = {};
                swprintf(pragma, 64, L"PRAGMA page_size = %d",
                         static_cast<int>(sectorsPerCluster * bytesPerSector));
                connection->Execute(pragma);
            }
            hr = CreateSchema(connection.Get());
        }
    }
    if (FAILED(hr)) {
        // A newer version's file stays exactly as it was; the program runs without cache.
        connection->Close();
        GV_TRACE_LOG(L"---->(TID:%d)CDBConnection::Init ,time = %d\n", static_cast<int>(GetCurrentThreadId()),
                     static_cast<int>(GetTickCount() - start));
        return hr;
    }
    m_pConnection = static_cast<IGVSQConnection*>(connection.Get());
    GV_TRACE_LOG(L"---->(TID:%d)CDBConnection::Init ,time = %d\n", static_cast<int>(GetCurrentThreadId()),
                 static_cast<int>(GetTickCount() - start));
    return S_OK;
}
