// Named mutexes as lock files. Every process that holds a handle keeps a shared flock on the
// mutex's file, so "the mutex exists" means "some process holds the file locked"; the kernel
// drops the lock of a process that dies. A second file serialises the open-or-create step, so
// two starts at the same moment cannot both see a new mutex.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

#include "model.h"
#include "objects.h"

namespace nrwin {
namespace {

struct CMutex final : CKernelObject {
    int fd = -1;
    std::mutex lock;
    DWORD owner = 0; // thread id of the owner, 0 when unowned
    int count = 0;
    ~CMutex() override
    {
        if (fd >= 0)
            close(fd);
    }
};

int OpenLockFile(const std::string& path)
{
    int fd;
    do
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool Lock(int fd, int op)
{
    int rc;
    do
        rc = flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Opens the mutex file and takes its shared lock; `create` false refuses a mutex nobody holds.
// Answers the file or -1 with the last error set; `existed` tells whether someone held it.
int OpenMutexFile(LPCWSTR name, bool create, bool* existed)
{
    std::string path;
    if (!ObjectPath("mutex", name, &path))
        return -1;
    int guard = OpenLockFile(path + ".guard");
    if (guard < 0 || !Lock(guard, LOCK_EX)) {
        if (guard >= 0)
            close(guard);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    int fd = OpenLockFile(path + ".lock");
    if (fd >= 0) {
        // Only holders of the guard ever take the exclusive lock, and only for this moment.
        *existed = !Lock(fd, LOCK_EX | LOCK_NB);
        if (!*existed && !create) {
            close(fd);
            fd = -1;
            SetLastError(ERROR_FILE_NOT_FOUND);
        } else if (!Lock(fd, LOCK_SH)) {
            close(fd);
            fd = -1;
            SetLastError(ERROR_ACCESS_DENIED);
        }
    } else {
        SetLastError(ERROR_ACCESS_DENIED);
    }
    close(guard);
    return fd;
}

} // namespace
} // namespace nrwin

using namespace nrwin;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    auto m = std::make_shared<CMutex>();
    bool existed = false;
    if (name) {
        m->fd = OpenMutexFile(name, true, &existed);
        if (m->fd < 0)
            return nullptr;
    }
    if (initialOwner && !existed) {
        m->owner = CurrentThreadId();
        m->count = 1;
    }
    HANDLE h = AddHandle(m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto m = std::make_shared<CMutex>();
    bool existed = false;
    m->fd = OpenMutexFile(name, false, &existed);
    if (m->fd < 0)
        return nullptr;
    return AddHandle(m);
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto m = std::dynamic_pointer_cast<CMutex>(FindHandle(mutex));
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(m->lock);
    if (m->count == 0 || m->owner != CurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->count == 0)
        m->owner = 0;
    return TRUE;
}
