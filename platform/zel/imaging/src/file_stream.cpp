// Streams over files: the read-only file-stream reader the program probes files with, and a
// write stream the exporter writes through.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <new>
#include <string>

#include "file_stream.h"
#include "text_convert.h"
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
    // Non-blocking while opening: a FIFO would otherwise wait for ever for its other end.
    // Only regular files are streams (a folder opens for reading too).
    int flags = (write ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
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
    return WideToUtf8(w);
}

ZELSTREAM* CreateFileWriteStream(const std::string& path)
{
    return Open(path, true);
}

ZELSTREAM* CreateSiblingWriteStream(const std::string& path, std::string& tempPath)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return nullptr;
    std::random_device seed;
    std::mt19937 random(seed());
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = folder + "." + name + ".";
        for (int i = 0; i < 6; ++i)
            candidate.push_back(kChars[random() % (sizeof kChars - 1)]);
        // 0666 so that the finished file gets the permissions the umask gives a new file.
        int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // Replacing a file keeps its permissions.
        struct stat old;
        if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            fchmod(fd, old.st_mode & 07777);
        FILE* f = fdopen(fd, "w+b");
        if (!f) {
            close(fd);
            unlink(candidate.c_str());
            return nullptr;
        }
        ZELSTREAM* stream = Wrap(f);
        if (!stream) {
            unlink(candidate.c_str());
            return nullptr;
        }
        tempPath = candidate;
        return stream;
    }
    return nullptr;
}

bool SyncFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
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
