// Streams over files: the read-only file-stream reader the program probes files with, and a
// write stream the exporter writes through.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
