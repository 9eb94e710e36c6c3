// The shared SQLite connection: remembers what to open and hands each thread its own
// connection; the opener's connection serves the statements run on the shared object itself.
#include <wchar.h>

#include "core/gv_sqlite_connection.h"
#include "gv_sq_internal.h"
#include "zel/zel_sync.h"

namespace Galvane3 {

CGVSQConnection::~CGVSQConnection()
{
    Close();
}

HRESULT CGVSQConnection::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IGVSQConnection || riid == IID_IUnknown)
        return GVAnswerInterface(static_cast<IGVSQConnection*>(this), ppv);
    return E_FAIL;
}

HRESULT CGVSQConnection::Open(const wchar_t* mainPath, const wchar_t* secondPath, const wchar_t* thirdPath)
{
    return OpenWithAttach(mainPath, secondPath, thirdPath, 0, nullptr);
}

HRESULT CGVSQConnection::OpenWithAttach(const wchar_t* mainPath, const wchar_t* secondPath,
                                        const wchar_t* thirdPath, int attachCount,
                                        const GVSQ_ATTACH_INFO* attach)
{
    // Null paths are refused but empty ones pass, so a caller without a second or third path hands
    // in an empty string.
    if (!mainPath || !secondPath || !thirdPath || attachCount < 0 || (attachCount > 0 && !attach))
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (!m_connections.empty()) {
        // Already open: only the same database counts as opened. Paths on this system are
        // case-sensitive, and the further two paths name no database, so they prove nothing.
        return m_mainPath == mainPath ? S_OK : E_FAIL;
    }
    return NrGuardedCall([&] {
        // The paths are stored before anything is opened because ThreadConnectionLocked reads
        // them, now for the opener and later for each further thread. If opening fails, the map
        // stays empty and the next call starts over with its own paths.
        m_mainPath = mainPath;
        m_secondPath = secondPath;
        m_thirdPath = thirdPath;
        // Drops what a failed earlier attempt may have left, which would otherwise be attached as
        // well.
        m_attach.clear();
        for (int i = 0; i < attachCount; ++i) {
            const GVSQ_ATTACH_INFO& record = attach[i];
            // At most MAX_PATH characters are read, so a name without a terminator ends there. The
            // strings are copies, as threads that connect later need them after the caller's
            // records are gone.
            m_attach.emplace_back(std::wstring(record.path, wcsnlen(record.path, MAX_PATH)),
                                  std::wstring(record.alias, wcsnlen(record.alias, MAX_PATH)));
        }
        // Preset because a thread id of 0 makes the lookup fail without writing a code.
        HRESULT hr = E_FAIL;
        CGVSQTransConnection* connection = ThreadConnectionLocked(&hr);
        if (!connection)
            return hr;
        m_default = connection;
        return S_OK;
    });
}

HRESULT CGVSQConnection::Close()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    // Each database is closed explicitly, since callers may still hold references that keep the
    // connection objects alive after the map lets go.
    for (auto& entry : m_connections)
        entry.second->CloseDatabase();
    m_attach.clear();
    m_connections.clear();
    m_default = nullptr;
    return S_OK;
}

// Returns a counted reference taken under the lock. The callers then run their SQL without the
// lock, so a slow statement does not hold up other threads, and the object outlives a Close in the
// meantime. Null before a successful Open and after Close.
CGVAutoPtr<CGVSQTransConnection> CGVSQConnection::DefaultConnection()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_default;
}

HRESULT CGVSQConnection::Execute(const wchar_t* sql)
{
    CGVAutoPtr<CGVSQTransConnection> connection = DefaultConnection();
    return connection ? connection->Execute(sql) : E_FAIL;
}

HRESULT CGVSQConnection::ExecuteWithResult(const wchar_t* sql, IGVSQRecordSet** recordSet)
{
    CGVAutoPtr<CGVSQTransConnection> connection = DefaultConnection();
    return connection ? connection->ExecuteWithResult(sql, recordSet) : E_FAIL;
}

HRESULT CGVSQConnection::CreateCommand(IGVSQCommand** command)
{
    CGVAutoPtr<CGVSQTransConnection> connection = DefaultConnection();
    return connection ? connection->CreateCommand(command) : E_FAIL;
}

INT64 CGVSQConnection::GetLastInsertRowId()
{
    CGVAutoPtr<CGVSQTransConnection> connection = DefaultConnection();
    // Without a connection the answer is E_FAIL widened to 64 bits, whereas
    // CGVSQCommand::GetLastInsertRowId answers 0.
    return connection ? connection->GetLastInsertRowId() : static_cast<INT64>(E_FAIL);
}

HRESULT CGVSQConnection::GetTransConnection(IGVSQTransConnection** connection)
{
    if (!connection)
        return E_FAIL;
    // Held until the interface is handed out: `own` is a bare pointer kept alive by the map, and a
    // Close on another thread could release it in between.
    CGVAutoLock_<CGVLock> guard(m_lock);
    CGVSQTransConnection* own = nullptr;
    if (FAILED(NrGuardedCall([&] { return (own = ThreadConnectionLocked()) ? S_OK : E_FAIL; })))
        return E_FAIL;
    return GVAnswerInterface(static_cast<IGVSQTransConnection*>(own), reinterpret_cast<void**>(connection));
}

// The caller must hold m_lock. Finds the calling thread's connection or opens one; the returned
// pointer is owned by the map, so it must not be used past the lock without a reference of its
// own.
CGVSQTransConnection* CGVSQConnection::ThreadConnectionLocked(HRESULT* failure)
{
    DWORD threadId = GetCurrentZelThreadID();
    if (threadId == 0)
        return nullptr;
    auto found = m_connections.find(threadId);
    if (found != m_connections.end())
        return found->second.Get();
    CGVAutoPtr<CGVSQTransConnection> connection(
        new CGVSQTransConnection(threadId, m_mainPath, m_logicalNoCase, m_secondPath, m_thirdPath, m_attach));
    // Set before Open so that it is in force when the database is opened.
    connection->SetOwnerOnly(m_ownerOnly);
    HRESULT hr = connection->Open();
    if (FAILED(hr)) {
        if (failure)
            *failure = hr;
        return nullptr;
    }
    // Only an opened connection is entered, so after a failure the thread's next call tries again.
    // The entry stays until Close, even when its thread has ended.
    m_connections.emplace(threadId, connection);
    return connection.Get();
}

HRESULT CGVSQConnection::EnableLogicalNoCase()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    // The flag is handed to each connection as it is created. A change once one exists would leave
    // threads with different settings, so it is refused until Close has emptied the map.
    if (!m_connections.empty())
        return E_FAIL;
    m_logicalNoCase = true;
    return S_OK;
}

HRESULT CGVSQConnection::EnableOwnerOnlyFile()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    // Same rule as for EnableLogicalNoCase: allowed before Open or after Close. Neither flag is
    // cleared by Close, so both carry over to the next Open.
    if (!m_connections.empty())
        return E_FAIL;
    m_ownerOnly = true;
    return S_OK;
}

} // namespace Galvane3
