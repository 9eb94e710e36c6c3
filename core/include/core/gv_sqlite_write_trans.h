// A scoped write transaction on the calling thread's SQLite connection: Begin opens it with
// "BEGIN IMMEDIATE;", the destructor commits when the watched result is not a failure and
// rolls back otherwise.
#pragma once

#include "core/gv_object.h"
#include "core/gv_sqlite.h"

namespace Galvane3 {

class CGVDBWriteTrans {
public:
    // `watched` is the caller's running result; the commit's result is stored into it.
    CGVDBWriteTrans(IGVSQConnection* connection, HRESULT* watched);
    ~CGVDBWriteTrans();
    CGVDBWriteTrans(const CGVDBWriteTrans&) = delete;
    CGVDBWriteTrans& operator=(const CGVDBWriteTrans&) = delete;

    // Takes the thread's connection, makes a command on it and begins the transaction; the
    // command goes to the caller with a reference. E_FAIL without connection, watched result
    // or out pointer, when a step fails, or when this transaction was begun already.
    HRESULT Begin(IGVSQCommand** command);

private:
    CGVAutoPtr<IGVSQConnection> m_connection;
    HRESULT* m_watched;
    CGVAutoPtr<IGVSQTransConnection> m_trans; // set once the transaction was begun
};

} // namespace Galvane3
