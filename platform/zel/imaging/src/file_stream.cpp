// Streams over files: the read-only file-stream reader the program probes files with, and the
// write streams the exporter writes through (a file put in its target's place only when whole).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <new>
#include <string>

#include "file_stream.h"
#include "win/file_read.h"
#include "win/text_convert.h"
#include "zel/zel_io.h"

namespace {

struct CFileStream {
    ZELSTREAM head;
    FILE* file;
};

LONG FileRead(ZELSTREAM* s, void* buffer, LONG count)
{
    auto* fs = reinterpret_cast<CFileStream*>(s);
    if (!buffer || count <= 0)
        return 0;
    return LONG(fread(buffer, 1, size_t(count), fs->file));
}

LONG FileWrite(ZELSTREAM* s, const void* buffer, LONG count)
{
    auto* fs = reinterpret_cast<CFileStream*>(s);
    if (!buffer || count <= 0)
        return 0;
    return LONG(fwrite(buffer, 1, size_t(count), fs->file));
}

LONG FileSeek(ZELSTREAM* s, LONG offset, LONG origin)
{
    auto* fs = reinterpret_cast<CFileStream*>(s);
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0 || fseeko(fs->file, off_t(offset), whence) != 0)
        return -1;
    off_t pos = ftello(fs->file);
    // Positions are 32-bit: files past 2 GB are not pictures this layer reads.
    return pos < 0 || pos > 0x7FFFFFFF ? -1 : LONG(pos);
}

ZELSTREAM* Open(const std::string& path, bool write)
{
    // Only regular files are streams, opened by the platform's opener: a FIFO would otherwise
    // wait for ever for its other end, and a folder opens for reading too.
    int fd =
        NrOpenWithoutWaiting(path.c_str(), write ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY, 0666, NrKindFile);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, write ? "w+b" : "rb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    auto* fs = new (std::nothrow) CFileStream{{FileRead, write ? FileWrite : nullptr, FileSeek}, f};
    if (!fs)
        fclose(f);
    return fs ? &fs->head : nullptr;
}

ZELSTREAM* Wrap(FILE* f)
{
    auto* fs = new (std::nothrow) CFileStream{{FileRead, FileWrite, FileSeek}, f};
    if (!fs)
        fclose(f);
    return fs ? &fs->head : nullptr;
}

} // namespace

namespace zel {

std::string NativePath(const wchar_t* path)
{
    std::wstring w;
    for (const wchar_t* p = path; p && *p; ++p)
        w.push_back(*p == L'\\' ? L'/' : *p);
    return NrWideToFileName(w);
}

ZELSTREAM* CreateFileWriteStream(const std::string& path)
{
    return Open(path, true);
}

const char SiblingLeftoverPrefix[] = ".nocterra-";

namespace {

constexpr size_t kRandomChars = 6;
const char kPartSuffix[] = ".part";

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RandomPartName(const std::string& folder)
{
    static thread_local std::mt19937 random(std::random_device{}());
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + SiblingLeftoverPrefix;
    for (size_t i = 0; i < kRandomChars; ++i)
        name.push_back(kChars[random() % (sizeof kChars - 1)]);
    return name + kPartSuffix;
}

bool IsPartName(const char* name)
{
    const size_t n = strlen(name), prefix = strlen(SiblingLeftoverPrefix), suffix = strlen(kPartSuffix);
    return n == prefix + kRandomChars + suffix && strncmp(name, SiblingLeftoverPrefix, prefix) == 0 &&
           strcmp(name + n - suffix, kPartSuffix) == 0;
}

// Removes the named temporaries of writers that were killed: ours by name and owner, and no
// longer locked by a living writer.
void ClearLeftovers(const std::string& folder)
{
    int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    while (struct dirent* e = readdir(dir)) {
        if (!IsPartName(e->d_name))
            continue;
        int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirFd, e->d_name, 0);
        close(fd); // the lock goes with it
    }
    closedir(dir);
}

// A new named temporary in `folder`, locked; -1 on failure.
int OpenNamedPart(const std::string& folder, std::string& name)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = RandomPartName(folder);
        // 0666 so that the finished file gets the permissions the umask gives a new file.
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A clearing writer may have taken the file between its creation and the lock; it is
        // gone then (no links left), and another name is tried.
        struct stat st;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        close(fd);
    }
    return -1;
}

std::string FdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

ZELSTREAM* CreateSiblingWriteStream(const std::string& path, CSiblingFile& file, bool allowUnnamed)
{
    const std::string folder = FolderOf(path);
    if (path.size() == folder.size())
        return nullptr;
    file = CSiblingFile{};
    file.target = path;
    ClearLeftovers(folder);
#ifdef O_TMPFILE
    if (allowUnnamed) {
        file.fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // It is linked in through /proc; without it the file could never be named.
        if (file.fd >= 0 && access(FdPath(file.fd).c_str(), F_OK) != 0) {
            close(file.fd);
            file.fd = -1;
        }
    }
#else
    (void)allowUnnamed;
#endif
    if (file.fd < 0 && (file.fd = OpenNamedPart(folder, file.named)) < 0) {
        file.named.clear();
        return nullptr;
    }
    // Replacing a file keeps its permissions.
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(file.fd, old.st_mode & 07777);
    int streamFd = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    FILE* f = streamFd >= 0 ? fdopen(streamFd, "w+b") : nullptr;
    if (!f) {
        if (streamFd >= 0)
            close(streamFd);
        DiscardSiblingFile(file);
        return nullptr;
    }
    ZELSTREAM* stream = Wrap(f);
    if (!stream)
        DiscardSiblingFile(file);
    return stream;
}

std::string SiblingFilePath(const CSiblingFile& file)
{
    return file.named.empty() ? FdPath(file.fd) : file.named;
}

bool CommitSiblingFile(CSiblingFile& file)
{
    if (file.fd < 0 || file.committed || fsync(file.fd) != 0)
        return false;
    if (!file.named.empty()) {
        file.committed = rename(file.named.c_str(), file.target.c_str()) == 0;
        return file.committed;
    }
    // A new name is linked straight in; a file already there is replaced by a rename from a
    // short name linked first (a link never replaces).
    if (linkat(AT_FDCWD, FdPath(file.fd).c_str(), AT_FDCWD, file.target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return file.committed = true;
    if (errno != EEXIST)
        return false;
    const std::string folder = FolderOf(file.target);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = RandomPartName(folder);
        if (linkat(AT_FDCWD, FdPath(file.fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Linked, the file is a named one: locked (flock holds on the file, not the name) and
        // removed by the discard if the rename fails.
        file.named = name;
        file.committed = rename(name.c_str(), file.target.c_str()) == 0;
        return file.committed;
    }
    return false;
}

void DiscardSiblingFile(CSiblingFile& file)
{
    if (!file.named.empty() && !file.committed)
        unlink(file.named.c_str());
    if (file.fd >= 0)
        close(file.fd);
    file = CSiblingFile{};
}

bool CloseFileStream(ZELSTREAM* stream)
{
    if (!stream)
        return false;
    auto* fs = reinterpret_cast<CFileStream*>(stream);
    bool ok = fclose(fs->file) == 0;
    delete fs;
    return ok;
}

} // namespace zel

ZELSTREAM* Zel0FSRCreateWithPath(const wchar_t* path)
{
    if (!path || !*path)
        return nullptr;
    return Open(zel::NativePath(path), false);
}

void Zel0FSRRelease(ZELSTREAM* stream)
{
    zel::CloseFileStream(stream);
}
