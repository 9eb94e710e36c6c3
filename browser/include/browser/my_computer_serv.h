// CSGVMyComputerServ: the folder source's enumeration service. It runs a request at once when
// the caller must have the answer, and otherwise hands requests to one worker thread, made on
// first use, that keeps only the newest request. Results go back to its owner, the folder
// source, as events on the application's event service. (There is no shell module to load on
// this machine: the routines need only the platform's own calls.)
#pragma once

#include "browser/folder_enum_request.h"
#include "browser/folder_enum_result.h"
#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "core/zel_string.h"
#include "win/types.h"

class CSGVMyComputerEnumThread;

// What the service needs of its owner. Called on the enumeration thread.
class ISGVMyComputerServOwner {
public:
    // The application's event service with a reference; E_FAIL when there is none.
    virtual HRESULT GetEventServ(Galvane3::IGVEventServ** eventServ) = 0;
    // Keeps a result that can no longer be shown as the pending result (one reference),
    // under the owner's own lock.
    virtual void SetPendingResult(ISGVMyComputerFolder* result) = 0;
    // A text of the program's string table by its id ("IDS_SGV_FS_DESKTOP").
    virtual CZelStringW GetResourceString(const wchar_t* id) = 0;

protected:
    ~ISGVMyComputerServOwner() = default;
};

class CSGVMyComputerServ {
public:
    // The owner is not referenced; it outlives the service.
    explicit CSGVMyComputerServ(ISGVMyComputerServOwner* owner);
    // Stops the thread (waiting for a running request).
    ~CSGVMyComputerServ();
    CSGVMyComputerServ(const CSGVMyComputerServ&) = delete;
    CSGVMyComputerServ& operator=(const CSGVMyComputerServ&) = delete;

    ISGVMyComputerServOwner* GetOwner() const { return m_pOwner; }

    // Runs the request on the calling thread, not cancellable. E_FAIL for a null argument or
    // type 0; else the result with a reference.
    HRESULT EnumerateNow(const SGVFS_ENUM_REQUEST* request, ISGVMyComputerFolder** result);
    // Hands a copy of the request to the thread, which cancels the one it runs. E_FAIL for a
    // null request or type 0, or the failure of starting the thread.
    HRESULT PostRequest(const SGVFS_ENUM_REQUEST* request);
    // Makes and starts the thread when there is none.
    HRESULT EnsureThread();
    // Stops and drops the thread; waits without limit for a running request, which is not
    // cancelled. Never from the enumeration thread itself.
    void StopThread();
    // The thread's shut-down.
    void ShutDown() { StopThread(); }

private:
    ISGVMyComputerServOwner* m_pOwner;
    CGVAutoPtr<CSGVMyComputerEnumThread> m_pThread; // guarded by m_lock
    CGVLock m_lock;
};
