// A forward cursor over a command's statement with typed getters by column index and name.
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "core/gv_sqlite_command.h"
#include "gv_sq_internal.h"
#include "win/text.h"
#include "win/text_convert.h"

namespace Galvane3 {

namespace {

// Once per kind of failure (the library's primary result code) and process, on standard
// error: a full disk fails every row's write the same way, and a line each would bury
// whatever else is said. The line names the database and the library's words for it.
std::atomic<uint64_t> g_saidFailures{0};

void ReportStepFailure(sqlite3_stmt* statement, int code)
{
    const int kind = code & 0xFF;
    const uint64_t bit = uint64_t{1} << (kind < 63 ? kind : 63);
    if (g_saidFailures.fetch_or(bit) & bit)
        return;
    sqlite3* db = statement ? sqlite3_db_handle(statement) : nullptr;
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    const char* detail = db ? sqlite3_errmsg(db) : nullptr;
    const char* words = sqlite3_errstr(code);
    char line[1024];
    snprintf(line, sizeof line,
             "NocterraNR: the database %s failed: %s%s%s; later failures of this kind are not said.\n",
             file && *file ? file : "in memory", words, detail && strcmp(detail, words) != 0 ? ": " : "",
             detail && strcmp(detail, words) != 0 ? detail : "");
    // Straight to the descriptor: the stream may be wide-oriented by other output of the process.
    fflush(stderr);
    ssize_t written = write(STDERR_FILENO, line, strlen(line));
    (void)written;
}

} // namespace

void CGVSQRecordSet::ForgetSaidFailures()
{
    g_saidFailures.store(0);
}

CGVSQRecordSet::CGVSQRecordSet(CGVSQCommand* command) : m_command(command) {}

CGVSQRecordSet::~CGVSQRecordSet()
{
    // Ends the statement's read of the database.
    if (sqlite3_stmt* statement = Statement())
        sqlite3_reset(statement);
}

HRESULT CGVSQRecordSet::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IGVSQRecordSet || riid == IID_IUnknown)
        return GVAnswerInterface(static_cast<IGVSQRecordSet*>(this), ppv);
    return E_FAIL;
}

sqlite3_stmt* CGVSQRecordSet::Statement() const
{
    return m_command ? m_command->Statement() : nullptr;
}

int CGVSQRecordSet::GetColumnCount()
{
    sqlite3_stmt* statement = Statement();
    return statement ? sqlite3_column_count(statement) : 0;
}

HRESULT CGVSQRecordSet::Requery()
{
    sqlite3_stmt* statement = Statement();
    if (!statement)
        return E_FAIL;
    m_atEnd = true;
    m_delivered = false;
    if (sqlite3_reset(statement) != SQLITE_OK)
        return E_FAIL;
    return MoveNext();
}

HRESULT CGVSQRecordSet::MoveNext()
{
    sqlite3_stmt* statement = Statement();
    if (!statement)
        return E_FAIL;
    CGVSQBusyWait wait;
    for (;;) {
        m_atEnd = true;
        switch (sqlite3_step(statement)) {
        case SQLITE_ROW:
            m_atEnd = false;
            m_delivered = true;
            return 0;
        case SQLITE_DONE:
            m_delivered = false;
            return 1;
        case SQLITE_ERROR:
            ReportStepFailure(statement, SQLITE_ERROR);
            return GV_E_ALREADY_STARTED;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: {
            // A restart would hand the caller rows it has seen again; and the wait is bounded
            // so that a lock nobody releases fails the call instead of hanging the thread.
            const int code = sqlite3_extended_errcode(sqlite3_db_handle(statement));
            if (m_delivered || !wait.Wait()) {
                ReportStepFailure(statement, code);
                return E_FAIL;
            }
            sqlite3_reset(statement);
            break;
        }
        case SQLITE_CONSTRAINT:
            // An answer the caller asked for (a key that is there already), not a failure.
            return E_FAIL;
        case SQLITE_MISUSE:
            // A statement whose connection was closed: the end of a run, nothing to tell.
            return E_FAIL;
        default: {
            // A full disk, an I/O error, a read-only or damaged file, no memory: waiting would
            // not change them.
            ReportStepFailure(statement, sqlite3_extended_errcode(sqlite3_db_handle(statement)));
            return E_FAIL;
        }
        }
    }
}

HRESULT CGVSQRecordSet::CheckColumn(int index, const void* out)
{
    sqlite3_stmt* statement = Statement();
    if (!statement || !out || index < 0 || index >= sqlite3_column_count(statement))
        return E_FAIL;
    return S_OK;
}

int CGVSQRecordSet::GetColumnIndex(const wchar_t* name)
{
    sqlite3_stmt* statement = Statement();
    if (!name || !*name || !statement)
        return -1;
    int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        auto* column = static_cast<const char16_t*>(sqlite3_column_name16(statement, i));
        if (column && _wcsicmp(NrUtf16ToWide(column).c_str(), name) == 0)
            return i;
    }
    return -1;
}

int CGVSQRecordSet::NamedColumn(const wchar_t* name)
{
    if (m_atEnd)
        return -1;
    int index = -1;
    NrGuardedCall([&] {
        index = GetColumnIndex(name);
        return S_OK;
    });
    return index;
}

// Off a row the library's values are not defined; the getters by index deliver SQL NULL there
// without asking it.
HRESULT CGVSQRecordSet::GetBlob(int index, void* buffer, int* size)
{
    if (FAILED(CheckColumn(index, size)))
        return E_FAIL;
    sqlite3_stmt* statement = Statement();
    const void* bytes = m_atEnd ? nullptr : sqlite3_column_blob(statement, index);
    int n = m_atEnd ? 0 : sqlite3_column_bytes(statement, index);
    if (!buffer) {
        *size = n;
        return S_OK;
    }
    if (*size < n)
        return E_FAIL;
    if (n > 0)
        memcpy(buffer, bytes, static_cast<size_t>(n));
    return S_OK;
}

HRESULT CGVSQRecordSet::GetFileTime(int index, FILETIME* time)
{
    INT64 value = 0;
    if (!time || FAILED(GetInt64(index, &value)))
        return E_FAIL;
    time->dwLowDateTime = static_cast<DWORD>(static_cast<UINT64>(value) & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(static_cast<UINT64>(value) >> 32);
    return S_OK;
}

HRESULT CGVSQRecordSet::GetText(int index, wchar_t* buffer, int* size)
{
    if (FAILED(CheckColumn(index, buffer)) || !size)
        return E_FAIL;
    if (m_atEnd)
        return GV_E_NULL_VALUE;
    sqlite3_stmt* statement = Statement();
    auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, index));
    if (!text)
        return GV_E_NULL_VALUE;
    size_t units = static_cast<size_t>(sqlite3_column_bytes16(statement, index)) / sizeof(char16_t);
    return NrGuardedCall([&] {
        // The length that counts is that of the wide text the caller receives.
        std::wstring wide = NrUtf16ToWide(std::u16string_view(text, units));
        if (*size < 0 || static_cast<size_t>(*size) < wide.size() + 1)
            return E_OUTOFMEMORY;
        memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        return S_OK;
    });
}

HRESULT CGVSQRecordSet::GetDouble(int index, double* value)
{
    if (FAILED(CheckColumn(index, value)))
        return E_FAIL;
    *value = m_atEnd ? 0.0 : sqlite3_column_double(Statement(), index);
    return S_OK;
}

HRESULT CGVSQRecordSet::GetInt64(int index, INT64* value)
{
    if (FAILED(CheckColumn(index, value)))
        return E_FAIL;
    *value = m_atEnd ? 0 : sqlite3_column_int64(Statement(), index);
    return S_OK;
}

HRESULT CGVSQRecordSet::GetUInt(int index, UINT* value)
{
    INT64 wide = 0;
    if (!value || FAILED(GetInt64(index, &wide)))
        return E_FAIL;
    *value = static_cast<UINT>(static_cast<UINT64>(wide) & 0xFFFFFFFFu);
    return S_OK;
}

HRESULT CGVSQRecordSet::GetInt(int index, int* value)
{
    if (FAILED(CheckColumn(index, value)))
        return E_FAIL;
    *value = m_atEnd ? 0 : sqlite3_column_int(Statement(), index);
    return S_OK;
}

HRESULT CGVSQRecordSet::GetBlob(const wchar_t* name, void* buffer, int* size)
{
    return GetBlob(NamedColumn(name), buffer, size);
}

HRESULT CGVSQRecordSet::GetFileTime(const wchar_t* name, FILETIME* time)
{
    return GetFileTime(NamedColumn(name), time);
}

HRESULT CGVSQRecordSet::GetText(const wchar_t* name, wchar_t* buffer, int* size)
{
    return GetText(NamedColumn(name), buffer, size);
}

HRESULT CGVSQRecordSet::GetDouble(const wchar_t* name, double* value)
{
    return GetDouble(NamedColumn(name), value);
}

HRESULT CGVSQRecordSet::GetInt64(const wchar_t* name, INT64* value)
{
    return GetInt64(NamedColumn(name), value);
}

HRESULT CGVSQRecordSet::GetUInt(const wchar_t* name, UINT* value)
{
    return GetUInt(NamedColumn(name), value);
}

HRESULT CGVSQRecordSet::GetInt(const wchar_t* name, int* value)
{
    return GetInt(NamedColumn(name), value);
}

BOOL CGVSQRecordSet::IsEOF()
{
    return m_atEnd ? TRUE : FALSE;
}

} // namespace Galvane3
