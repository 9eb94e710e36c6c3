// The interfaces of the framework's SQLite access layer: a shared connection that hands every
// thread its own SQLite connection, transactions, prepared commands and forward record sets.
// Slot order is declaration order. Indexes of parameters and columns are 0-based.
#pragma once

#include "win/types.h"
#include "win/unknown.h"

#ifndef GV_E_ALREADY_STARTED
// A statement failed with an SQL error (the value is shared with a worker started twice).
#define GV_E_ALREADY_STARTED NR_HRESULT(0x81000001u)
#endif
#ifndef GV_E_NULL_VALUE
// A record set's text getter found SQL NULL (or no current row).
#define GV_E_NULL_VALUE NR_HRESULT(0x81000002u)
#endif
// No database is opened: SQLite's file layer did not take the opener that never waits on a
// FIFO or device (said once on standard error). The files are left as they are.
#define GV_E_SQ_UNGUARDED NR_HRESULT(0x81000003u)

namespace Galvane3 {

// {77432EE6-25D1-48A5-A313-B4B1734EC9F6}
inline constexpr IID IID_IGVSQConnection = {
    0x77432EE6, 0x25D1, 0x48A5, {0xA3, 0x13, 0xB4, 0xB1, 0x73, 0x4E, 0xC9, 0xF6}};
// {39B11A4F-4966-43F0-83B4-2CA68D5639BC}
inline constexpr IID IID_IGVSQTransConnection = {
    0x39B11A4F, 0x4966, 0x43F0, {0x83, 0xB4, 0x2C, 0xA6, 0x8D, 0x56, 0x39, 0xBC}};
// {9DACA092-498F-40D2-A7CA-8D0EEBAA4557}
inline constexpr IID IID_IGVSQCommand = {
    0x9DACA092, 0x498F, 0x40D2, {0xA7, 0xCA, 0x8D, 0x0E, 0xEB, 0xAA, 0x45, 0x57}};
// {B9275A5C-578B-402E-B3BC-CBF9ABFFF460}
inline constexpr IID IID_IGVSQRecordSet = {
    0xB9275A5C, 0x578B, 0x402E, {0xB3, 0xBC, 0xCB, 0xF9, 0xAB, 0xFF, 0xF4, 0x60}};

// One database to attach to every per-thread connection. Each field is read up to its first
// zero character and never beyond its 260 characters.
struct GVSQ_ATTACH_INFO {
    wchar_t path[MAX_PATH];
    wchar_t alias[MAX_PATH];
};

struct IGVSQRecordSet;
struct IGVSQCommand;
struct IGVSQTransConnection;

// The shared connection users keep. Slots 5 to 8 work on the connection of the thread that
// opened and may be called from any thread.
struct IGVSQConnection : IUnknown {
    virtual HRESULT Open(const wchar_t* mainPath, const wchar_t* secondPath, const wchar_t* thirdPath) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Execute(const wchar_t* sql) = 0;
    virtual HRESULT ExecuteWithResult(const wchar_t* sql, IGVSQRecordSet** recordSet) = 0;
    virtual HRESULT CreateCommand(IGVSQCommand** command) = 0;
    virtual INT64 GetLastInsertRowId() = 0;
    virtual HRESULT GetTransConnection(IGVSQTransConnection** connection) = 0;
    virtual HRESULT OpenWithAttach(const wchar_t* mainPath, const wchar_t* secondPath,
                                   const wchar_t* thirdPath, int attachCount,
                                   const GVSQ_ATTACH_INFO* attach) = 0;
    virtual HRESULT EnableLogicalNoCase() = 0;
};

// One thread's own SQLite connection.
struct IGVSQTransConnection : IUnknown {
    virtual HRESULT BeginTrans() = 0;
    virtual HRESULT CommitTrans() = 0;
    virtual HRESULT RollbackTrans() = 0;
    virtual HRESULT Execute(const wchar_t* sql) = 0;
    virtual HRESULT ExecuteWithResult(const wchar_t* sql, IGVSQRecordSet** recordSet) = 0;
    virtual HRESULT CreateCommand(IGVSQCommand** command) = 0;
    virtual INT64 GetLastInsertRowId() = 0;
};

// One prepared statement. Bound values stay until bound again; ExecuteEx keeps them.
struct IGVSQCommand : IUnknown {
    virtual HRESULT Prepare(const wchar_t* sql) = 0;
    virtual HRESULT BindBlob(int index, const void* bytes, int size) = 0;
    virtual HRESULT BindFileTime(int index, const FILETIME* time) = 0;
    virtual HRESULT BindText(int index, const wchar_t* text) = 0;
    virtual HRESULT BindDouble(int index, double value) = 0;
    virtual HRESULT BindInt64(int index, INT64 value) = 0;
    virtual HRESULT BindUInt(int index, UINT value) = 0;
    virtual HRESULT BindInt(int index, int value) = 0;
    // Without the copy flag the bytes are used in place: they stay valid and unchanged until
    // the statement has run and been reset, or the parameter is bound again.
    virtual HRESULT BindBlobEx(int index, const void* bytes, int size, BOOL copy) = 0;
    virtual HRESULT BindTextEx(int index, const wchar_t* text, BOOL copy) = 0;
    virtual HRESULT Execute() = 0;
    virtual HRESULT ExecuteQuery(IGVSQRecordSet** recordSet) = 0;
    virtual INT64 GetLastInsertRowId() = 0;
    virtual HRESULT ExecuteEx(int* changes) = 0;
};

// A forward cursor over a command's rows. Getters by name fail off a row; getters by index
// deliver SQL NULL there.
struct IGVSQRecordSet : IUnknown {
    virtual int GetColumnCount() = 0;
    virtual HRESULT Requery() = 0;
    // 0 on a row, 1 at the end, GV_E_ALREADY_STARTED for an SQL error, E_FAIL otherwise.
    virtual HRESULT MoveNext() = 0;
    // A null buffer asks for the size in bytes; a buffer smaller than the value fails.
    virtual HRESULT GetBlob(int index, void* buffer, int* size) = 0;
    virtual HRESULT GetBlob(const wchar_t* name, void* buffer, int* size) = 0;
    virtual HRESULT GetFileTime(int index, FILETIME* time) = 0;
    virtual HRESULT GetFileTime(const wchar_t* name, FILETIME* time) = 0;
    // `size` is the buffer's capacity in characters (read, never written); E_OUTOFMEMORY when
    // the text and its terminator do not fit, GV_E_NULL_VALUE for SQL NULL.
    virtual HRESULT GetText(int index, wchar_t* buffer, int* size) = 0;
    virtual HRESULT GetText(const wchar_t* name, wchar_t* buffer, int* size) = 0;
    virtual HRESULT GetDouble(int index, double* value) = 0;
    virtual HRESULT GetDouble(const wchar_t* name, double* value) = 0;
    virtual HRESULT GetInt64(int index, INT64* value) = 0;
    virtual HRESULT GetInt64(const wchar_t* name, INT64* value) = 0;
    virtual HRESULT GetUInt(int index, UINT* value) = 0;
    virtual HRESULT GetUInt(const wchar_t* name, UINT* value) = 0;
    virtual HRESULT GetInt(int index, int* value) = 0;
    virtual HRESULT GetInt(const wchar_t* name, int* value) = 0;
    virtual BOOL IsEOF() = 0;
};

} // namespace Galvane3
