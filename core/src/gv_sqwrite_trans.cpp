// The scoped write transaction of the SQLite access layer.
#include "core/gv_sqlite_write_trans.h"

namespace Galvane3 {

// The HRESULT behind `watched` must outlive this object, since the destructor reads it.
CGVDBWriteTrans::CGVDBWriteTrans(IGVSQConnection* connection, HRESULT* watched)
    : m_connection(connection), m_watched(watched)
{
}

CGVDBWriteTrans::~CGVDBWriteTrans()
{
    // m_trans is set only after BEGIN has succeeded, so a failed Begin leaves nothing to end.
    if (!m_trans)
        return;
    // A refused commit reaches the caller through the watched HRESULT; an earlier failure stays
    // there unchanged.
    if (SUCCEEDED(*m_watched))
        *m_watched = m_trans->CommitTrans();
    else
        m_trans->RollbackTrans();
}

HRESULT CGVDBWriteTrans::Begin(IGVSQCommand** command)
{
    if (!m_connection || !m_watched || !command || m_trans)
        return E_FAIL;
    CGVAutoPtr<IGVSQTransConnection> trans;
    CGVAutoPtr<IGVSQCommand> made;
    // BEGIN comes last, so no failure here leaves a transaction open.
    if (FAILED(m_connection->GetTransConnection(&trans)) || FAILED(trans->CreateCommand(&made)) ||
        FAILED(trans->BeginTrans()))
        return E_FAIL;
    m_trans = trans;
    *command = made.Detach();
    return S_OK;
}

} // namespace Galvane3
