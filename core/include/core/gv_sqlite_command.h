// SQLite commands and record sets: a command is one prepared statement on one thread's
// connection, run for its effect or as a query; a record set is a forward cursor over the
// rows of its command's statement with typed getters by column index and by name.
//
// Lock conflicts with other threads' connections (busy, locked) are retried every 1 ms for a
// bounded time (10 s by default), then the call fails; a query that has delivered rows is
// never restarted by a retry.
#pragma once

#include "core/gv_object.h"
#include "core/gv_sqlite.h"
#include "core/gv_sqlite_connection.h"

struct sqlite3_stmt;

namespace Galvane3 {

class CGVSQRecordSet;

class CGVSQCommand : public IGVSQCommand, public CGVUnknown {
public:
    explicit CGVSQCommand(CGVSQTransConnection* connection);
    ~CGVSQCommand() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Prepare(const wchar_t* sql) override;
    HRESULT BindBlob(int index, const void* bytes, int size) override;
    HRESULT BindFileTime(int index, const FILETIME* time) override;
    HRESULT BindText(int index, const wchar_t* text) override;
    HRESULT BindDouble(int index, double value) override;
    HRESULT BindInt64(int index, INT64 value) override;
    HRESULT BindUInt(int index, UINT value) override;
    HRESULT BindInt(int index, int value) override;
    HRESULT BindBlobEx(int index, const void* bytes, int size, BOOL copy) override;
    // Wide text is UTF-32 here and leaves as UTF-16, so it is always converted and the library
    // keeps its own copy, whatever the copy flag says.
    HRESULT BindTextEx(int index, const wchar_t* text, BOOL copy) override;
    HRESULT Execute() override;
    HRESULT ExecuteQuery(IGVSQRecordSet** recordSet) override;
    INT64 GetLastInsertRowId() override;
    HRESULT ExecuteEx(int* changes) override;

    sqlite3_stmt* Statement() const { return m_statement; }
    CGVSQTransConnection* Connection() const { return m_connection.Get(); }

    // How long Prepare and MoveNext wait in all for another connection's lock, process-wide.
    static void SetBusyTimeout(DWORD milliseconds);
    static DWORD BusyTimeout();

private:
    // E_FAIL without statement or for an index outside the statement's parameters.
    HRESULT CheckParameter(int index) const;
    // A record set on the statement, moved to its first row: S_OK on a row or at the end.
    HRESULT FirstStep(CGVAutoPtr<CGVSQRecordSet>& rows);

    CGVAutoPtr<CGVSQTransConnection> m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

class CGVSQRecordSet : public IGVSQRecordSet, public CGVUnknown {
public:
    explicit CGVSQRecordSet(CGVSQCommand* command);
    ~CGVSQRecordSet() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    int GetColumnCount() override;
    HRESULT Requery() override;
    HRESULT MoveNext() override;
    HRESULT GetBlob(int index, void* buffer, int* size) override;
    HRESULT GetBlob(const wchar_t* name, void* buffer, int* size) override;
    HRESULT GetFileTime(int index, FILETIME* time) override;
    HRESULT GetFileTime(const wchar_t* name, FILETIME* time) override;
    HRESULT GetText(int index, wchar_t* buffer, int* size) override;
    HRESULT GetText(const wchar_t* name, wchar_t* buffer, int* size) override;
    HRESULT GetDouble(int index, double* value) override;
    HRESULT GetDouble(const wchar_t* name, double* value) override;
    HRESULT GetInt64(int index, INT64* value) override;
    HRESULT GetInt64(const wchar_t* name, INT64* value) override;
    HRESULT GetUInt(int index, UINT* value) override;
    HRESULT GetUInt(const wchar_t* name, UINT* value) override;
    HRESULT GetInt(int index, int* value) override;
    HRESULT GetInt(const wchar_t* name, int* value) override;
    BOOL IsEOF() override;

    // The first result column named `name` ignoring case; -1 when there is none.
    int GetColumnIndex(const wchar_t* name);

    // A failed step is said on standard error once per kind (primary result code) and
    // process, naming the database and the library's words: a full disk, an I/O error, a
    // read-only or damaged file, an SQL error, a lock held past the busy bound. A constraint
    // (an answer the caller asked for) and a statement whose connection was closed say
    // nothing. Forgetting what was said starts the count again (a test's fresh child).
    static void ForgetSaidFailures();

private:
    sqlite3_stmt* Statement() const;
    // E_FAIL without statement, for a column outside the result or a null out pointer.
    HRESULT CheckColumn(int index, const void* out);
    // The column index for a getter by name: -1 (and so E_FAIL) off a row.
    int NamedColumn(const wchar_t* name);

    CGVAutoPtr<CGVSQCommand> m_command;
    bool m_atEnd = true;
    bool m_delivered = false; // a row was handed out since the statement last started
};

} // namespace Galvane3
