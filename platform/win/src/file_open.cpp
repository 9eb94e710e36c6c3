// The one opener of files the program did not write this run: never waits on a FIFO or
// device, judges the open descriptor, answers it in blocking mode.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win/file_read.h"

namespace {

int Refuse(NrFileRead outcome, int err, NrFileRead* out)
{
    if (out)
        *out = outcome;
    errno = err;
    return -1;
}

NrFileRead FromOpenError(int err)
{
    if (err == ENOENT || err == ENOTDIR)
        return NrFileRead::Missing;
    // A socket answers ENXIO to open(), and so does a FIFO opened for writing with no reader;
    // a device without its driver ENODEV.
    if (err == ENXIO || err == ENODEV)
        return NrFileRead::NotAFile;
    return NrFileRead::Failed;
}

bool Taken(const struct stat& st, unsigned kinds)
{
    return (S_ISREG(st.st_mode) && (kinds & NrKindFile)) || (S_ISDIR(st.st_mode) && (kinds & NrKindFolder)) ||
           (S_ISCHR(st.st_mode) && (kinds & NrKindCharDevice));
}

int KindError(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : ENODEV;
}

} // namespace

int NrOpenWithoutWaiting(const char* path, int flags, mode_t mode, unsigned kinds, NrFileRead* outcome)
{
    if (!path || !*path)
        return Refuse(NrFileRead::Missing, ENOENT, outcome);
    struct stat st;
    const bool follow = !(flags & O_NOFOLLOW);
    if ((follow ? stat(path, &st) : lstat(path, &st)) == 0) {
        if (!Taken(st, kinds))
            return Refuse(NrFileRead::NotAFile, KindError(st), outcome);
    } else if (!(errno == ENOENT && (flags & O_CREAT))) {
        int err = errno;
        return Refuse(FromOpenError(err), err, outcome);
    }
    int fd;
    do
        fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        return Refuse(FromOpenError(err), err, outcome);
    }
    int err = 0;
    NrFileRead refused = NrFileRead::Failed;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (!Taken(st, kinds)) {
        refused = NrFileRead::NotAFile;
        err = KindError(st);
    } else if (!(flags & O_NONBLOCK)) {
        int now = fcntl(fd, F_GETFL);
        if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0)
            err = errno;
    }
    if (err) {
        close(fd);
        return Refuse(refused, err, outcome);
    }
    if (outcome)
        *outcome = NrFileRead::Read;
    return fd;
}

int NrOpenRegularFile(const std::string& path, int flags, NrFileRead* outcome)
{
    return NrOpenWithoutWaiting(path.c_str(), O_RDONLY | flags, 0, NrKindFile, outcome);
}
