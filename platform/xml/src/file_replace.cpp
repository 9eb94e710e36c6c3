// Whole-file replacement through a temporary file in the same folder and a rename.
#include "xml/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

HRESULT FromErrno(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
        return STG_E_PATHNOTFOUND;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

// A name beside the target that no other writer (thread or process) picks at the same moment.
std::string TempName(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char suffix[64];
    snprintf(suffix, sizeof(suffix), ".%d.%u.%lx.tmp", static_cast<int>(getpid()), counter++,
             static_cast<unsigned long>(ts.tv_nsec));
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + base + suffix;
}

bool WriteAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

namespace {

// The target a replacement of `path` writes (the file a link names) and the temporary file
// beside it, written whole and flushed: S_OK with the temporary file's name, or why not with
// nothing left behind.
HRESULT WriteTemporary(const char* path, const void* bytes, size_t size, NrFileAccess access,
                       std::string* target, std::string* temp)
{
    *target = path;
    // A settings file kept elsewhere through a link stays a link: the file it names is
    // replaced.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path, nullptr)) {
            *target = real;
            free(real);
        }
    }
    bool exists = stat(target->c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return E_ACCESSDENIED;

    const bool ownerOnly = access == NR_FILE_ACCESS_OWNER_ONLY;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        *temp = TempName(*target);
        fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  ownerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return FromErrno(errno);
    }
    if (fd < 0)
        return E_FAIL;
    // Set before the first byte is written, so the content is never more open than asked.
    if (exists)
        fchmod(fd, st.st_mode & (ownerOnly ? 0700 : 07777));

    bool ok = WriteAll(fd, static_cast<const char*>(bytes), size) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp->c_str());
        return FromErrno(err);
    }
    return S_OK;
}

} // namespace

HRESULT NrReplaceFileContents(const char* path, const void* bytes, size_t size, NrFileAccess access)
{
    if (!path || !*path || (!bytes && size > 0))
        return E_INVALIDARG;
    try {
        std::string target, temp;
        HRESULT hr = WriteTemporary(path, bytes, size, access, &target, &temp);
        if (FAILED(hr))
            return hr;
        if (rename(temp.c_str(), target.c_str()) != 0) {
            int err = errno;
            unlink(temp.c_str());
            return FromErrno(err);
        }
        // Make the rename itself durable; the file is complete whatever this answers.
        size_t slash = target.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT NrProbeFileReplace(const char* path, size_t size, NrFileAccess access)
{
    if (!path || !*path)
        return E_INVALIDARG;
    try {
        std::string bytes(size, ' ');
        std::string target, temp;
        HRESULT hr = WriteTemporary(path, bytes.data(), bytes.size(), access, &target, &temp);
        if (SUCCEEDED(hr))
            unlink(temp.c_str());
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
