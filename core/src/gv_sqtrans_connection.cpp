// One thread's SQLite connection: open with attachments and the logical "NOCASE" collation,
// transactions and single statements.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <bit>
#include <mutex>

#include "core/gv_sqlite_command.h"
#include "gv_sq_internal.h"
#include "win/file_read.h"
#include "win/files.h"
#include "win/text.h"
#include "win/text_convert.h"

namespace Galvane3 {

namespace {

// An alias as a quoted SQL identifier: inner double quotes are doubled.
std::wstring QuotedIdentifier(const std::wstring& name)
{
    std::wstring quoted = L"\"";
    for (wchar_t c : name) {
        quoted += c;
        if (c == L'"')
            quoted += L'"';
    }
    return quoted + L"\"";
}

// Case-insensitive order of two UTF-16 texts that needs no memory: the collation's answer
// when the logical comparison cannot get its buffers. Never 0 for texts that differ other
// than in case.
int CompareUnitsNoCase(const char16_t* a, size_t na, const char16_t* b, size_t nb)
{
    for (size_t i = 0; i < na && i < nb; ++i) {
        wchar_t ca = NrCharLower(static_cast<wchar_t>(a[i])), cb = NrCharLower(static_cast<wchar_t>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return na == nb ? 0 : na < nb ? -1 : 1;
}

// The library's own open() of every file it touches: a database, its journal, write-ahead log
// and index, the folder it syncs, its random source. A FIFO met there (a journal a sync tool or
// a mistaken link left beside a database) would hold the calling thread in open() for ever and
// its reads after; a socket or block device is no file either. So every open goes through the
// platform's opener, which never waits: a file or a folder is handed back in the blocking mode
// the library asked for, a character device only where the library reads its randomness, and
// anything else fails as a file that cannot be opened.
int OpenWithoutWaiting(const char* path, int flags, int mode)
{
    unsigned kinds = NrKindFile | NrKindFolder;
    if (path && strcmp(path, "/dev/urandom") == 0)
        kinds |= NrKindCharDevice;
    return NrOpenWithoutWaiting(path, flags, static_cast<mode_t>(mode), kinds);
}

const auto kGuardedOpen = reinterpret_cast<sqlite3_syscall_ptr>(&OpenWithoutWaiting);

// Put in place once, before the first connection: the system-call table of the library's
// default (unix) file layer is shared by every connection of the process. Wrapping the layer's
// xOpen instead would come too late, since the library's own open() is what waits. The table
// is read back before every open: a library that did not take the override (another default
// layer, a build without the table) opens no database, and one line says so.
bool OpenWithoutWaitingInPlace()
{
    static std::once_flag once;
    static int answer = SQLITE_ERROR;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
            answer = vfs->xSetSystemCall(vfs, "open", kGuardedOpen);
    });
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    bool inPlace = answer == SQLITE_OK && vfs && vfs->iVersion >= 3 && vfs->xGetSystemCall &&
                   vfs->xGetSystemCall(vfs, "open") == kGuardedOpen;
    static std::atomic<bool> said{false};
    if (!inPlace && !said.exchange(true)) {
        char why[48] = "it answered the change with ";
        if (answer == SQLITE_OK)
            snprintf(why, sizeof why, "the change did not hold");
        else
            snprintf(why + strlen(why), sizeof why - strlen(why), "%d", answer);
        fprintf(stderr,
                "NocterraNR: SQLite's file layer does not open through the opener that never waits on a "
                "FIFO or device (%s); no database is opened and the program runs without its cache.\n",
                why);
    }
    return inPlace;
}

} // namespace

CGVSQTransConnection::CGVSQTransConnection(DWORD threadId, const std::wstring& mainPath, bool logicalNoCase,
                                           const std::wstring& secondPath, const std::wstring& thirdPath,
                                           const GVSQAttachList& attach)
    : m_logicalNoCase(logicalNoCase), m_threadId(threadId), m_mainPath(mainPath), m_secondPath(secondPath),
      m_thirdPath(thirdPath), m_attach(attach)
{
}

CGVSQTransConnection::~CGVSQTransConnection()
{
    CloseDatabase();
}

HRESULT CGVSQTransConnection::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IGVSQTransConnection || riid == IID_IUnknown)
        return GVAnswerInterface(static_cast<IGVSQTransConnection*>(this), ppv);
    return E_FAIL;
}

HRESULT CGVSQTransConnection::Open()
{
    if (Database())
        return S_OK;
    if (m_mainPath.empty())
        return E_FAIL;
    if (!OpenWithoutWaitingInPlace())
        return GV_E_SQ_UNGUARDED;
    return NrGuardedCall([&] {
        sqlite3* db = nullptr;
        std::u16string path = NrWideToUtf16(m_mainPath);
        if (m_ownerOnly) {
            // An empty file is a valid empty database; made first, it fixes the mode the
            // library keeps. An existing file is left as it is.
            int fd =
                open(NrNativePath(m_mainPath.c_str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                close(fd);
        }
        if (sqlite3_open16(path.c_str(), &db) != SQLITE_OK) {
            // The library may hand out a handle with the failure; it is closed, not kept.
            sqlite3_close_v2(db);
            return E_FAIL;
        }
        // Only a new, empty file takes the encoding; an existing database keeps its own.
        sqlite3_exec(db, "PRAGMA encoding = 'UTF-16le';", nullptr, nullptr, nullptr);
        for (const auto& [attachPath, alias] : m_attach) {
            if (FAILED(Attach(db, attachPath, alias))) {
                sqlite3_close_v2(db);
                return E_FAIL;
            }
        }
        // Keys reach the collation straight from the pages, at any byte offset: the aligned
        // registration has the library copy an odd-placed key before it calls us, so the
        // comparison can read it as UTF-16 units (in the machine's order, little-endian here).
        static_assert(std::endian::native == std::endian::little);
        if (m_logicalNoCase)
            sqlite3_create_collation(db, "NOCASE", SQLITE_UTF16_ALIGNED, this,
                                     &CGVSQTransConnection::CompareLogicalNoCase);
        m_db.store(db, std::memory_order_release);
        return S_OK;
    });
}

HRESULT CGVSQTransConnection::Attach(sqlite3* db, const std::wstring& path, const std::wstring& alias)
{
    // The path is a bound parameter: no file name can change what the statement does.
    std::u16string sql = NrWideToUtf16(L"ATTACH DATABASE ? AS " + QuotedIdentifier(alias) + L";");
    std::u16string file = NrWideToUtf16(path);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare16_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return E_FAIL;
    }
    int rc = sqlite3_bind_text16(statement, 1, file.c_str(), static_cast<int>(file.size() * sizeof(char16_t)),
                                 SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? S_OK : E_FAIL;
}

void CGVSQTransConnection::CloseDatabase()
{
    // close_v2: statements a caller still holds keep a zombie handle that goes with the last
    // of them, instead of a handle that is never freed.
    if (sqlite3* db = m_db.exchange(nullptr, std::memory_order_acq_rel))
        sqlite3_close_v2(db);
}

int CGVSQTransConnection::CompareLogicalNoCase(void* context, int firstBytes, const void* first,
                                               int secondBytes, const void* second)
{
    if (firstBytes <= 0 && secondBytes <= 0)
        return 0;
    if (!first)
        return second ? -1 : 0;
    if (!second)
        return 1;
    std::u16string_view a(static_cast<const char16_t*>(first),
                          static_cast<size_t>(firstBytes > 0 ? firstBytes : 0) / 2);
    std::u16string_view b(static_cast<const char16_t*>(second),
                          static_cast<size_t>(secondBytes > 0 ? secondBytes : 0) / 2);
    // SQLite calls this with the connection's mutex held, so no lock of our own is needed;
    // and no exception may leave into the library.
    try {
        std::wstring wa = NrUtf16ToWide(a), wb = NrUtf16ToWide(b);
        return StrCmpLogicalW(wa.c_str(), wb.c_str());
    } catch (...) {
        return CompareUnitsNoCase(a.data(), a.size(), b.data(), b.size());
    }
}

HRESULT CGVSQTransConnection::BeginTrans()
{
    return Execute(L"BEGIN IMMEDIATE;");
}

HRESULT CGVSQTransConnection::CommitTrans()
{
    if (SUCCEEDED(Execute(L"COMMIT;")))
        return S_OK;
    // A commit the disk refused (full, I/O) has rolled the transaction back already; a
    // ROLLBACK then only fails again and is said as a second, false failure.
    sqlite3* db = Database();
    if (db && !sqlite3_get_autocommit(db))
        RollbackTrans();
    return E_FAIL;
}

HRESULT CGVSQTransConnection::RollbackTrans()
{
    return Execute(L"ROLLBACK;");
}

HRESULT CGVSQTransConnection::Execute(const wchar_t* sql)
{
    if (!sql || !*sql)
        return E_FAIL;
    CGVAutoPtr<IGVSQCommand> command;
    if (FAILED(CreateCommand(&command)) || FAILED(command->Prepare(sql)) || FAILED(command->Execute()))
        return E_FAIL;
    return S_OK;
}

HRESULT CGVSQTransConnection::ExecuteWithResult(const wchar_t* sql, IGVSQRecordSet** recordSet)
{
    if (!sql || !*sql || !recordSet)
        return E_FAIL;
    CGVAutoPtr<IGVSQCommand> command;
    if (FAILED(CreateCommand(&command)) || FAILED(command->Prepare(sql)) ||
        FAILED(command->ExecuteQuery(recordSet)))
        return E_FAIL;
    return S_OK;
}

HRESULT CGVSQTransConnection::CreateCommand(IGVSQCommand** command)
{
    if (!command || !Database())
        return E_FAIL;
    return NrGuardedCall([&] {
        return GVAnswerInterface(static_cast<IGVSQCommand*>(new CGVSQCommand(this)),
                                 reinterpret_cast<void**>(command));
    });
}

INT64 CGVSQTransConnection::GetLastInsertRowId()
{
    sqlite3* db = Database();
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

} // namespace Galvane3
