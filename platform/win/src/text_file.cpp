// The one rule for reading a file the program did not write this run whole, text-file reading
// with encoding detection, and atomic replacement of a file.
#include "text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "win/error.h"
#include "win/file_read.h"
#include "win/text_convert.h"

namespace {

// Sets errno as the last step, so that a close() made before it cannot overwrite the reported
// cause.
NrFileRead Refuse(NrFileRead outcome, int err)
{
    errno = err;
    return outcome;
}

} // namespace

NrFileRead NrReadFileBounded(const std::string& path, size_t bound, std::string& bytes, int flags)
{
    bytes.clear();
    NrFileRead outcome;
    int fd = NrOpenRegularFile(path, flags, &outcome);
    if (fd < 0)
        return outcome;
    struct stat st;
    // An early exit that spares reading a file already known to be too large. If fstat fails or
    // reports too small a size, the loop below still enforces the bound.
    if (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > bound) {
        close(fd);
        return Refuse(NrFileRead::TooLarge, EFBIG);
    }
    // The size may grow while it is read: never more than the bound and one byte is kept.
    char buf[65536];
    for (;;) {
        // Asks for at most one byte beyond the bound. With bound 10 and 10 bytes held, want is 1:
        // the read returns either 0, the end of a file that just fits, or an eleventh byte that
        // proves it too large.
        size_t want = bound + 1 - bytes.size();
        ssize_t n = read(fd, buf, want < sizeof buf ? want : sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close() can change it, and the partial content is dropped so
            // that a failed read leaves bytes empty.
            int err = errno;
            close(fd);
            bytes.clear();
            return Refuse(NrFileRead::Failed, err);
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > bound) {
            close(fd);
            bytes.clear();
            return Refuse(NrFileRead::TooLarge, EFBIG);
        }
    }
    close(fd);
    return NrFileRead::Read;
}

namespace nrfile {

bool ReadAll(const std::string& path, size_t bound, std::string& bytes)
{
    return NrReadFileBounded(path, bound, bytes) == NrFileRead::Read;
}

// The byte-order mark alone selects the encoding, which is reported so that Encode can write the
// same form back. Without a mark the bytes are taken as UTF-8. The mark itself is not part of the
// returned text.
std::wstring Decode(const std::string& bytes, Encoding& encoding)
{
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        bool le = b(0) == 0xFF;
        encoding = le ? Encoding::Utf16Le : Encoding::Utf16Be;
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // Starts behind the mark and joins two bytes per unit: 41 00 in little-endian order and 00
        // 41 in big-endian order both give 0x0041. An odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(le ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1)));
        return NrUtf16ToWide(units);
    }
    if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        encoding = Encoding::Utf8Bom;
        return NrUtf8ToWide(std::string_view(bytes).substr(3));
    }
    encoding = Encoding::Utf8;
    return NrUtf8ToWide(bytes);
}

// The counterpart of Decode: it puts back the mark that Decode removed, and writes each UTF-16
// unit in the byte order that mark announces.
std::string Encode(const std::wstring& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return NrWideToUtf8(text);
    case Encoding::Utf8Bom:
        return "\xEF\xBB\xBF" + NrWideToUtf8(text);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        bool le = encoding == Encoding::Utf16Le;
        std::u16string units = NrWideToUtf16(text);
        std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t u : units) {
            char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        return out;
    }
    }
    return std::string();
}

int WriteAtomically(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::string temp = path + ".XXXXXX";
    // mkostemp overwrites the X characters with the name it chose, so it needs a writable,
    // zero-terminated copy. The temporary file shares the target's folder because rename cannot
    // cross file systems.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    // mkostemp creates the file with owner-only access, so the requested mode is set explicitly;
    // unlike a mode given at creation, fchmod is not reduced by the umask.
    if (fchmod(fd, mode) != 0)
        err = errno;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (!err && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            // An interrupted write leaves err at 0, so the loop retries the same bytes. Another
            // error ends the loop. A short write simply advances p and continues.
            if (errno != EINTR)
                err = errno;
            continue;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that after a crash path does not name a file whose
    // content never reached the disk.
    if (!err && fsync(fd) != 0)
        err = errno;
    // close can report a late write error, which must also prevent the rename. An earlier error is
    // kept, since it is the real cause.
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(name.data(), path.c_str()) != 0)
        err = errno;
    if (err)
        unlink(name.data());
    return err;
}

// Call this only after a failure: 0 has no case of its own and would come back as
// ERROR_WRITE_FAULT, like other unlisted values.
DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR:
        return ERROR_DIRECTORY;
    case ENODEV:
    case ENXIO:
    case ELOOP:
        return ERROR_BAD_FILE_TYPE;
    default:
        return ERROR_WRITE_FAULT;
    }
}

} // namespace nrfile
