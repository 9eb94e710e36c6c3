// The SQLite connections: CGVSQConnection, the object users keep, remembers the database file,
// its attached databases and collation and hands every calling thread an SQLite connection of
// its own, a CGVSQTransConnection. One connection per thread: waiting for another thread's
// lock is done by the commands' bounded retry loops, no busy handler is installed.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/gv_object.h"
#include "core/gv_sqlite.h"

struct sqlite3;

namespace Galvane3 {

// (path, alias) of each database to attach, in the order given.
using GVSQAttachList = std::vector<std::pair<std::wstring, std::wstring>>;

class CGVSQTransConnection : public IGVSQTransConnection, public CGVUnknown {
public:
    CGVSQTransConnection(DWORD threadId, const std::wstring& mainPath, bool logicalNoCase,
                         const std::wstring& secondPath, const std::wstring& thirdPath,
                         const GVSQAttachList& attach);
    ~CGVSQTransConnection() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    HRESULT BeginTrans() override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;
    HRESULT Execute(const wchar_t* sql) override;
    HRESULT ExecuteWithResult(const wchar_t* sql, IGVSQRecordSet** recordSet) override;
    HRESULT CreateCommand(IGVSQCommand** command) override;
    INT64 GetLastInsertRowId() override;

    // Opens the main database (new files are UTF-16le), attaches the listed ones and registers
    // the collation. S_OK when open already; GV_E_SQ_UNGUARDED, touching nothing, when the
    // library's file layer does not open through the opener that never waits.
    HRESULT Open();
    // Closes the handle; statements still alive keep it as a zombie until they are finalized.
    void CloseDatabase();
    // Before Open: a database file that does not exist yet is created private to the user
    // (mode 0600); its journals follow the file's mode.
    void SetOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }
    // Null when not open. Read from other threads by the shared connection's Close.
    sqlite3* Database() const { return m_db.load(std::memory_order_acquire); }
    DWORD ThreadId() const { return m_threadId; }

    // The "NOCASE" collation: the shell's logical order over UTF-16 texts (case-insensitive,
    // digit runs by value). 0 only for texts equal ignoring case. The texts are in the machine's
    // UTF-16 and 2-byte aligned (the collation is registered so).
    static int CompareLogicalNoCase(void* context, int firstBytes, const void* first, int secondBytes,
                                    const void* second);

private:
    HRESULT Attach(sqlite3* db, const std::wstring& path, const std::wstring& alias);

    bool m_logicalNoCase;
    bool m_ownerOnly = false;
    DWORD m_threadId;
    std::wstring m_mainPath, m_secondPath, m_thirdPath;
    GVSQAttachList m_attach;
    std::atomic<sqlite3*> m_db{nullptr};
};

class CGVSQConnection : public IGVSQConnection, public CGVUnknown {
public:
    CGVSQConnection() = default;
    ~CGVSQConnection() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Open(const wchar_t* mainPath, const wchar_t* secondPath, const wchar_t* thirdPath) override;
    HRESULT Close() override;
    HRESULT Execute(const wchar_t* sql) override;
    HRESULT ExecuteWithResult(const wchar_t* sql, IGVSQRecordSet** recordSet) override;
    HRESULT CreateCommand(IGVSQCommand** command) override;
    INT64 GetLastInsertRowId() override;
    HRESULT GetTransConnection(IGVSQTransConnection** connection) override;
    HRESULT OpenWithAttach(const wchar_t* mainPath, const wchar_t* secondPath, const wchar_t* thirdPath,
                           int attachCount, const GVSQ_ATTACH_INFO* attach) override;
    HRESULT EnableLogicalNoCase() override;
    // Not part of the interface (Windows keeps a user's profile private by its access list):
    // called before opening, every connection creates a missing database file with mode 0600.
    // E_FAIL once a connection exists.
    HRESULT EnableOwnerOnlyFile();

private:
    // The calling thread's connection, made and opened on first use; null when it cannot be,
    // with the open's failure in `*failure` (when given). Called with the lock held.
    CGVSQTransConnection* ThreadConnectionLocked(HRESULT* failure = nullptr);
    // A reference to the opener's connection, taken under the lock; the SQL then runs without it.
    CGVAutoPtr<CGVSQTransConnection> DefaultConnection();

    std::wstring m_mainPath, m_secondPath, m_thirdPath;
    GVSQAttachList m_attach;
    std::map<DWORD, CGVAutoPtr<CGVSQTransConnection>> m_connections;
    CGVAutoPtr<CGVSQTransConnection> m_default;
    CGVLock m_lock;
    bool m_logicalNoCase = false;
    bool m_ownerOnly = false;
};

} // namespace Galvane3
