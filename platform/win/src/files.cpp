// File and folder calls of Windows over POSIX (lstat, mkdir, unlink, rmdir, readdir).
#include "win/files.h"

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "text_file.h"
#include "win/text_convert.h"

namespace {

// The shared errno mapping, with the two cases only folder calls meet.
DWORD ErrorFromErrno(int err)
{
    if (err == EEXIST)
        return ERROR_ALREADY_EXISTS;
    if (err == ENOTEMPTY)
        return ERROR_DIR_NOT_EMPTY;
    return nrfile::ErrorFromErrno(err);
}

BOOL FailWith(int err)
{
    SetLastError(ErrorFromErrno(err));
    return FALSE;
}

// 100-nanosecond steps since 1601-01-01, as Windows counts file times.
FILETIME FileTimeFrom(const struct timespec& ts)
{
    const uint64_t kEpochDiff = 116444736000000000ull;
    uint64_t t =
        kEpochDiff + static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// What a link points at, read once for both its kind and its description; false for an entry
// that is no link, and for a link to nothing or a loop.
bool LinkTarget(const std::string& path, const struct stat& st, struct stat* target)
{
    return S_ISLNK(st.st_mode) && stat(path.c_str(), target) == 0;
}

// `target` is the link's target (null for a dangling link), unused for an entry that is no link.
DWORD AttributesOf(const struct stat& st, const struct stat* target, const std::string& name)
{
    DWORD attrs = 0;
    if (S_ISLNK(st.st_mode)) {
        attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (!target)
            attrs |= FILE_ATTRIBUTE_DEVICE; // dangling
        else if (S_ISDIR(target->st_mode))
            attrs |= FILE_ATTRIBUTE_DIRECTORY;
        else if (!S_ISREG(target->st_mode))
            attrs |= FILE_ATTRIBUTE_DEVICE;
    } else if (S_ISDIR(st.st_mode)) {
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!S_ISREG(st.st_mode)) {
        attrs |= FILE_ATTRIBUTE_DEVICE;
    }
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        attrs |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

std::string LastElement(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FindState {
    std::string folder;             // with a trailing '/', or empty for the current folder
    std::string pattern;            // empty matches every name
    std::vector<std::string> names; // the matching names in listing order
    size_t next = 0;
};

bool NameMatches(const FindState& f, const char* name)
{
    return f.pattern.empty() || fnmatch(f.pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// The order a Windows file system lists a folder in: by the names in capitals, character by
// character ("." and ".." first, "10" before "9", "_" after the letters); the directory's own
// order here is a hash order that changes from one file system to the next.
bool ListedBefore(const std::wstring& a, const std::wstring& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wint_t x = std::towupper(static_cast<wint_t>(a[i])),
                     y = std::towupper(static_cast<wint_t>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Reads the folder's matching names at once, in listing order; false when it cannot be read.
bool ReadNames(FindState& f, int* error)
{
    DIR* dir = opendir(f.folder.empty() ? "." : f.folder.c_str());
    if (!dir) {
        *error = errno;
        return false;
    }
    std::vector<std::pair<std::wstring, std::string>> found;
    while (struct dirent* e = readdir(dir))
        if (NameMatches(f, e->d_name))
            found.emplace_back(NrFileNameToWide(e->d_name), e->d_name);
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return ListedBefore(a.first, b.first); });
    for (auto& name : found)
        f.names.push_back(std::move(name.second));
    return true;
}

// Fills the record from the next matching entry; false at the end.
bool NextEntry(FindState& f, LPWIN32_FIND_DATAW data)
{
    while (f.next < f.names.size()) {
        const std::string& name = f.names[f.next++];
        std::wstring wide = NrFileNameToWide(name);
        if (wide.size() >= MAX_PATH)
            continue;
        std::string full = f.folder + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue; // gone since the folder was read
        *data = WIN32_FIND_DATAW{};
        struct stat target;
        const bool linked = LinkTarget(full, st, &target);
        data->dwFileAttributes = AttributesOf(st, linked ? &target : nullptr, name);
        // A link is described by what it points at (the reparse-point mark tells walks to keep
        // out): its own size and time stay the same when its target is replaced, and every
        // cache keyed on them would keep the old picture. A link to nothing keeps its own.
        if (linked)
            st = target;
        data->ftCreationTime = FileTimeFrom(st.st_ctim);
        data->ftLastAccessTime = FileTimeFrom(st.st_atim);
        data->ftLastWriteTime = FileTimeFrom(st.st_mtim);
        uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        wide.copy(data->cFileName, wide.size());
        data->cFileName[wide.size()] = 0;
        return true;
    }
    return false;
}

} // namespace

std::string NrNativePath(LPCWSTR path)
{
    if (!path)
        return std::string();
    // Separators are read before the name's bytes come back: an escaped '\\' of a listed name
    // stays part of its name.
    std::wstring wide(path);
    for (wchar_t& c : wide)
        if (c == L'\\')
            c = L'/';
    return NrWideToFileName(wide);
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    std::string native = NrNativePath(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0) {
        FailWith(native.empty() ? ENOENT : errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat target;
    const bool linked = LinkTarget(native, st, &target);
    return AttributesOf(st, linked ? &target : nullptr, LastElement(native));
}

namespace {

BOOL MakeDirectory(LPCWSTR path, mode_t mode)
{
    std::string native = NrNativePath(path);
    if (native.empty())
        return FailWith(ENOENT);
    if (mkdir(native.c_str(), mode) != 0)
        return errno == ENOENT ? (SetLastError(ERROR_PATH_NOT_FOUND), FALSE) : FailWith(errno);
    return TRUE;
}

} // namespace

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*)
{
    return MakeDirectory(path, 0777);
}

BOOL NrCreateOwnerOnlyDirectoryW(LPCWSTR path)
{
    return MakeDirectory(path, 0700);
}

BOOL DeleteFileW(LPCWSTR path)
{
    std::string native = NrNativePath(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return FailWith(native.empty() ? ENOENT : errno);
    if (S_ISDIR(st.st_mode))
        return FailWith(EACCES);
    return unlink(native.c_str()) == 0 ? TRUE : FailWith(errno);
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    std::string native = NrNativePath(path);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return FailWith(native.empty() ? ENOENT : errno);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (stat(native.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return FailWith(ENOTDIR);
        return unlink(native.c_str()) == 0 ? TRUE : FailWith(errno);
    }
    return rmdir(native.c_str()) == 0 ? TRUE : FailWith(errno);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    std::string native = NrNativePath(pattern);
    if (native.empty() || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    FindState* f = new (std::nothrow) FindState;
    if (!f) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    size_t slash = native.find_last_of('/');
    f->folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
    // Windows file names ignore case, and "*.*" also matches names without a dot.
    if (last != "*.*" && last != "*")
        f->pattern = last;
    int err = 0;
    if (!ReadNames(*f, &err)) {
        delete f;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    if (!NextEntry(*f, data)) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return static_cast<HANDLE>(f);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    if (!find || find == INVALID_HANDLE_VALUE || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!NextEntry(*static_cast<FindState*>(find), data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (!find || find == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<FindState*>(find);
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        FailWith(errno);
        return 0;
    }
    std::wstring wide = NrFileNameToWide(cwd);
    if (!buffer || size <= wide.size())
        return static_cast<DWORD>(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}
