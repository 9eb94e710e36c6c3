// CDBConnection: owner of the metadata cache's SQLite connection. Init opens the cache file
// "NocterraNR_1_2.db" in a folder, checks its schema version and tblFile's columns, and puts a
// fresh cache in place of a damaged or foreign file (or one beside a journal, log or index that
// is no regular file), which is kept aside with them under a name of its own; a newer version's
// file, or one that cannot be read, is left untouched.
#pragma once

#include "core/gv_object.h"
#include "core/gv_sqlite.h"
#include "win/unknown.h"

#define DBCACHE_FILE_NAME L"NocterraNR_1_2.db"
// The one schema version this cache writes and accepts.
#define DBCACHE_VERSION 1

class CDBConnection : public IUnknown, public Galvane3::CGVUnknown {
public:
    CDBConnection() = default;
    GV_IMPLEMENT_IUNKNOWN()

    // S_OK with the connection kept; E_FAIL (no connection) for a null or empty folder, a file
    // that cannot be read, made or moved aside, or a version above 1.
    HRESULT Init(const wchar_t* folder);
    // Referenced, or null before a successful Init.
    Galvane3::IGVSQConnection* GetConnection() const { return m_pConnection.Get(); }
    void ReleaseConnection() { m_pConnection = nullptr; }

private:
    CGVAutoPtr<Galvane3::IGVSQConnection> m_pConnection;
};
