// A prepared SQLite statement: preparing with a bounded wait for other connections' locks,
// binding by 0-based index, and running for its effect or as a query.
#include <sqlite3.h>

#include <atomic>

#include "core/gv_sqlite_command.h"
#include "gv_sq_internal.h"
#include "win/text_convert.h"
#include "zel/zel_sync.h"

namespace Galvane3 {

namespace {
// In milliseconds and shared by the whole process: statement preparing and record set stepping
// both take their limit from here. A new value reaches only waits begun afterwards, since each
// wait fixes its deadline when it is constructed.
std::atomic<DWORD> g_busyTimeoutMs{10000};
}

CGVSQBusyWait::CGVSQBusyWait()
    : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(CGVSQCommand::BusyTimeout()))
{
}

// The deadline is tested before the sleep, so a time-out of 0 gives up at the first busy answer
// without a retry. The steady clock keeps changes of the system time out of the limit.
bool CGVSQBusyWait::Wait()
{
    if (std::chrono::steady_clock::now() >= m_deadline)
        return false;
    ZelSleep(1);
    return true;
}

void CGVSQCommand::SetBusyTimeout(DWORD milliseconds)
{
    // Relaxed order is enough because no other data is published along with the number.
    g_busyTimeoutMs.store(milliseconds, std::memory_order_relaxed);
}

DWORD CGVSQCommand::BusyTimeout()
{
    return g_busyTimeoutMs.load(std::memory_order_relaxed);
}

CGVSQCommand::CGVSQCommand(CGVSQTransConnection* connection) : m_connection(connection) {}

CGVSQCommand::~CGVSQCommand()
{
    sqlite3_finalize(m_statement);
}

HRESULT CGVSQCommand::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IGVSQCommand || riid == IID_IUnknown)
        return GVAnswerInterface(static_cast<IGVSQCommand*>(this), ppv);
    return E_FAIL;
}

HRESULT CGVSQCommand::Prepare(const wchar_t* sql)
{
    sqlite3* db = m_connection ? m_connection->Database() : nullptr;
    if (!sql || !db)
        return E_FAIL;
    return NrGuardedCall([&] {
        std::u16string text = NrWideToUtf16(sql);
        CGVSQBusyWait wait;
        for (;;) {
            // The earlier statement and its bindings go before the new text is tried, so a failed
            // Prepare leaves the command with no statement, not with the old one. On later passes
            // the pointer is already null, which SQLite ignores.
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            // Only the first statement of the text is prepared; the rest is ignored.
            int rc = sqlite3_prepare16_v2(db, text.c_str(), -1, &m_statement, nullptr);
            if (rc == SQLITE_OK)
                return S_OK;
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            // Only another connection's lock is worth waiting for; an error such as bad syntax
            // would come back the same, so it fails at once.
            if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || !wait.Wait())
                return E_FAIL;
        }
    });
}

HRESULT CGVSQCommand::CheckParameter(int index) const
{
    // Callers count from 0 and SQLite from 1. With two parameters, 0 and 1 pass, while 2 becomes 3
    // > 2 and is refused.
    if (!m_statement || index < 0 || index + 1 > sqlite3_bind_parameter_count(m_statement))
        return E_FAIL;
    return S_OK;
}

HRESULT CGVSQCommand::BindBlob(int index, const void* bytes, int size)
{
    return BindBlobEx(index, bytes, size, FALSE);
}

HRESULT CGVSQCommand::BindFileTime(int index, const FILETIME* time)
{
    if (!time)
        return E_FAIL;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301, which CGVSQRecordSet::GetFileTime splits again the same way.
    UINT64 value = (static_cast<UINT64>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    return BindInt64(index, static_cast<INT64>(value));
}

HRESULT CGVSQCommand::BindText(int index, const wchar_t* text)
{
    return BindTextEx(index, text, FALSE);
}

HRESULT CGVSQCommand::BindDouble(int index, double value)
{
    if (FAILED(CheckParameter(index)))
        return E_FAIL;
    return sqlite3_bind_double(m_statement, index + 1, value) == SQLITE_OK ? S_OK : E_FAIL;
}

HRESULT CGVSQCommand::BindInt64(int index, INT64 value)
{
    if (FAILED(CheckParameter(index)))
        return E_FAIL;
    return sqlite3_bind_int64(m_statement, index + 1, value) == SQLITE_OK ? S_OK : E_FAIL;
}

HRESULT CGVSQCommand::BindUInt(int index, UINT value)
{
    // Widening to 64 bits keeps large values positive: 0xFFFFFFFF is stored as 4294967295, not -1.
    return BindInt64(index, static_cast<INT64>(value));
}

HRESULT CGVSQCommand::BindInt(int index, int value)
{
    return BindInt64(index, static_cast<INT64>(value));
}

HRESULT CGVSQCommand::BindBlobEx(int index, const void* bytes, int size, BOOL copy)
{
    if (!bytes || size <= 0 || FAILED(CheckParameter(index)))
        return E_FAIL;
    // Without `copy` SQLite keeps only the pointer, so the caller's bytes must stay in place and
    // unchanged until the parameter is bound anew or the statement is finalized. BindBlob takes
    // this path.
    int rc = sqlite3_bind_blob(m_statement, index + 1, bytes, size, copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
    return rc == SQLITE_OK ? S_OK : E_FAIL;
}

HRESULT CGVSQCommand::BindTextEx(int index, const wchar_t* text, BOOL)
{
    if (!text || FAILED(CheckParameter(index)))
        return E_FAIL;
    return NrGuardedCall([&] {
        std::u16string utf16 = NrWideToUtf16(text);
        // The length is in bytes without the terminator, so "abc" passes 6. SQLite must copy the
        // text because `utf16` ends with this call, whatever the caller's flag says.
        int rc = sqlite3_bind_text16(m_statement, index + 1, utf16.c_str(),
                                     static_cast<int>(utf16.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        return rc == SQLITE_OK ? S_OK : E_FAIL;
    });
}

// Runs the statement up to its first row or its end. The record set's destructor resets the
// statement, so how long the caller keeps `rows` decides how long the run stays open.
HRESULT CGVSQCommand::FirstStep(CGVAutoPtr<CGVSQRecordSet>& rows)
{
    rows = new CGVSQRecordSet(this);
    HRESULT hr = rows->MoveNext();
    // 0 means a row is ready and 1 that there is none; both are success. Every other answer is
    // folded into E_FAIL.
    return hr == 0 || hr == 1 ? S_OK : E_FAIL;
}

HRESULT CGVSQCommand::Execute()
{
    return ExecuteEx(nullptr);
}

HRESULT CGVSQCommand::ExecuteQuery(IGVSQRecordSet** recordSet)
{
    if (!recordSet)
        return E_FAIL;
    return NrGuardedCall([&] {
        CGVAutoPtr<CGVSQRecordSet> rows;
        if (FAILED(FirstStep(rows)))
            return E_FAIL;
        // The record set already stands on the first row, so the caller reads before calling
        // MoveNext; for an empty result IsEOF is true from the start.
        return GVAnswerInterface(static_cast<IGVSQRecordSet*>(rows.Get()),
                                 reinterpret_cast<void**>(recordSet));
    });
}

INT64 CGVSQCommand::GetLastInsertRowId()
{
    return m_connection ? m_connection->GetLastInsertRowId() : 0;
}

// Takes a single step, so rows after the first of a statement that returns some are never fetched.
HRESULT CGVSQCommand::ExecuteEx(int* changes)
{
    if (!m_statement)
        return E_FAIL;
    return NrGuardedCall([&] {
        CGVAutoPtr<CGVSQRecordSet> rows;
        if (FAILED(FirstStep(rows)))
            return E_FAIL;
        // Ends the run here, before the count is read; the second reset when `rows` goes out of
        // scope does no harm.
        sqlite3_reset(m_statement);
        sqlite3* db = m_connection ? m_connection->Database() : nullptr;
        // SQLite's count belongs to the connection's latest INSERT, UPDATE or DELETE, so after
        // another kind of statement, such as CREATE TABLE, it still tells of the earlier one.
        if (changes && db)
            *changes = sqlite3_changes(db);
        return S_OK;
    });
}

} // namespace Galvane3
