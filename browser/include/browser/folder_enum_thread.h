// CSGVMyComputerEnumThread: the worker that runs the folder source's enumeration requests one
// at a time, keeping only the newest: a new request cancels the one in progress. The result
// is reported to the service's owner as a ready node sub-tree (EVT_FS_DATA_NOTIFY) or, when the
// place can no longer be shown, as a bare notice (EVT_FS_ENUM_RESULT) with the result kept as
// the owner's pending result.
#pragma once

#include "browser/folder_enum_request.h"
#include "browser/folder_enum_result.h"
#include "core/gv_object.h"
#include "core/gv_thread.h"
#include "win/types.h"

// On the thread's own queue: run the current task.
#define EVT_FS_ENUM_WORK 0xFFF00002u
// On the application's event service: a node sub-tree (SGVFSDATA_NOTIFY) to merge.
#define EVT_FS_DATA_NOTIFY 0x1000006Eu
// On the application's event service: the requested place can no longer be shown; the result
// waits as the owner's pending result.
#define EVT_FS_ENUM_RESULT 0x1000006Fu

class CSGVMyComputerServ;
class ISGVMyComputerServOwner;

class CSGVMyComputerEnumThread : public Galvane3::CGVThread {
public:
    // The service is not referenced; it outlives the thread.
    explicit CSGVMyComputerEnumThread(CSGVMyComputerServ* service);

    // Starts the worker and registers the task handler; E_FAIL (nothing left running) when it
    // cannot start.
    HRESULT StartWorker();
    // Unregisters the task handler from the thread's own queue.
    void UnregisterTaskHandler();
    // Cancels the current task; a new task becomes current and its work is queued. A null
    // task only empties the holder. Work still queued for an older task is dropped, so the
    // newest runs once.
    HRESULT PostTask(CSGVMyComputerEnumTask* task);
    // The task handler, on the worker.
    LONG OnEnumWork(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

private:
    CSGVMyComputerServ* m_pService;
    CGVAutoPtr<CSGVMyComputerEnumTask> m_pCurrentTask; // guarded by m_taskLock
    CGVLock m_taskLock;
};

// The report step: an available result becomes a node sub-tree posted with
// EVT_FS_DATA_NOTIFY; any other is stored as the owner's pending result and EVT_FS_ENUM_RESULT
// posted. E_FAIL without owner, result or event service.
HRESULT SGVFSReportResult(ISGVMyComputerServOwner* owner, ISGVMyComputerFolder* result);
