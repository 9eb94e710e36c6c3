// Process handles and DuplicateHandle: enough for handing a named mapping to the running
// instance, which here needs no move at all because the mapping lives in the shared runtime
// folder.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "objects.h"

namespace nrwin {
namespace {

struct CProcess final : CKernelObject {
    pid_t pid = 0;
};

// The process a handle names: the pseudo handle or a handle from OpenProcess.
bool ProcessOf(HANDLE handle, pid_t* pid)
{
    if (handle == NR_CURRENT_PROCESS) {
        *pid = getpid();
        return true;
    }
    auto p = std::dynamic_pointer_cast<CProcess>(FindHandle(handle));
    if (p)
        *pid = p->pid;
    return p != nullptr;
}

} // namespace
} // namespace nrwin

using namespace nrwin;

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    auto pid = static_cast<pid_t>(processId);
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // kill(pid, 0) succeeds only for processes this user may signal.
    if (kill(pid, 0) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto p = std::make_shared<CProcess>();
    p->pid = pid;
    return AddHandle(p);
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD, BOOL, DWORD options)
{
    pid_t source = 0, target = 0;
    auto object = FindHandle(sourceHandle);
    if (!ProcessOf(sourceProcess, &source) || !ProcessOf(targetProcess, &target) || source != getpid() ||
        !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (target == getpid()) {
        HANDLE copy = AddHandle(object);
        if (targetHandle)
            *targetHandle = copy;
    } else if (IsNamedMapping(object)) {
        if (targetHandle)
            *targetHandle = nullptr;
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(sourceHandle);
    return TRUE;
}
