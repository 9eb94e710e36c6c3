// The shell's folder lookups over the XDG folders, the private temporary folder and the shell
// file operation over std::filesystem.
#include "win/shell_folders.h"

#include <errno.h>
#include <wchar.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/error.h"
#include "win/file_read.h"
#include "win/files.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as empty text, which the callers treat as not
// given.
std::string Env(const char* name)
{
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME + fallback.
std::string BaseFolder(const char* var, const char* homeRelative)
{
    // A relative value is ignored. With HOME unset as well the result is empty, which
    // NrGetShellFolderPath turns into an error.
    std::string v = Env(var);
    if (!v.empty() && v[0] == '/')
        return v;
    std::string home = Env("HOME");
    return home.empty() ? std::string() : home + "/" + homeRelative;
}

// The value of one XDG user folder from user-dirs.dirs ("$HOME/..." or an absolute path), or
// $HOME/<fallback> when the file does not name it, is missing or is no folders list (no
// regular file, or longer than one can be).
std::string UserFolder(const char* key, const char* fallbackName)
{
    std::string home = Env("HOME");
    std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    std::string list;
    if (!config.empty() &&
        NrReadFileBounded(config + "/user-dirs.dirs", kNrFolderListBound, list) == NrFileRead::Read) {
        std::string prefix = std::string(key) + "=";
        for (size_t start = 0, end; start < list.size(); start = end + 1) {
            end = list.find('\n', start);
            // A last line without a newline ends at the list's size, so the step to end + 1
            // finishes the loop.
            if (end == std::string::npos)
                end = list.size();
            std::string_view line(list.data() + start, end - start);
            if (line.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::string value(line.substr(prefix.size()));
            // The size test keeps a lone quote from being taken as both the opening and the
            // closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // With HOME=/home/u, "$HOME/Docs" loses its first five characters and becomes
            // "/home/u/Docs".
            if (value.compare(0, 5, "$HOME") == 0) {
                if (home.empty())
                    return std::string();
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/')
                return value;
            // The first line naming the key decides: if its value is not absolute, the fallback is
            // used and later lines are not tried.
            break;
        }
    }
    return home.empty() ? std::string() : home + "/" + fallbackName;
}

// An empty result means an unknown kind or a folder that cannot be worked out. Nothing is checked
// on disk or created here.
std::string FolderOfKind(int csidl)
{
    switch (csidl) {
    case CSIDL_PERSONAL:
        return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYPICTURES:
        return UserFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_MYMUSIC:
        return UserFolder("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYVIDEO:
        return UserFolder("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return UserFolder("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_PROFILE:
        return Env("HOME");
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        return BaseFolder("XDG_DATA_HOME", ".local/share");
    case CSIDL_PROGRAM_FILES:
        return "/opt";
    default:
        return std::string();
    }
}

// Shared by both SHGet functions. The caller's buffer must hold MAX_PATH characters, and on
// failure it is left as an empty text. To create, the folder is looked up twice: first without
// creating, to check its length, then again with creation.
BOOL LookUp(LPWSTR path, int csidl, bool create)
{
    path[0] = 0;
    std::wstring folder;
    if (!NrGetShellFolderPath(csidl, FALSE, &folder))
        return FALSE;
    // Refused before anything is created: a caller that cannot take the folder made none.
    if (folder.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    if (create && !NrGetShellFolderPath(csidl, TRUE, &folder))
        return FALSE;
    folder.copy(path, folder.size());
    // The copy writes no terminator; the length check above leaves room for this one.
    path[folder.size()] = 0;
    return TRUE;
}

// Every path of a list ended by two terminators.
std::vector<std::string> PathList(LPCWSTR list)
{
    std::vector<std::string> paths;
    // Each step passes one terminator, and an empty item ends the list: "a", 0, "b", 0, 0 gives
    // two paths. A null list gives none.
    for (LPCWSTR p = list; p && *p; p += wcslen(p) + 1)
        paths.push_back(NrNativePath(p));
    return paths;
}

// Returns 0 or an error code. The source is examined without following links, so a link whose
// target is gone still counts as present and is copied as a link.
int CopyOne(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::file_status st = fs::symlink_status(from, ec);
    if (ec || !fs::exists(st))
        return DE_INVALIDFILES;
    // An existing folder receives the source inside it, so "/a/x" copied to "/b" becomes "/b/x".
    // Otherwise the destination is the new name itself.
    fs::path target = fs::is_directory(fs::status(to, ec)) ? to / from.filename() : to;
    fs::copy(from, target,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::overwrite_existing,
             ec);
    return ec ? static_cast<int>(ERROR_ACCESS_DENIED) : 0;
}

// Looks at the path itself, not at a link's target, so a dangling link can still be deleted.
int DeleteOne(const fs::path& path)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return DE_INVALIDFILES;
    // remove_all removes a link itself and never descends through one.
    fs::remove_all(path, ec);
    return ec ? static_cast<int>(ERROR_ACCESS_DENIED) : 0;
}

} // namespace

// The text is cleared first, so it stays empty on failure. On success it has no trailing slash,
// except for "/" itself.
BOOL NrGetShellFolderPath(int csidl, BOOL create, std::wstring* out)
{
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    out->clear();
    std::string folder = FolderOfKind(csidl);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (create) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Also fails when something other than a folder already has this name.
        if (ec || !fs::is_directory(folder, ec)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    }
    *out = NrUtf8ToWide(folder);
    return TRUE;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The flag bit is dropped so that the kind matches in FolderOfKind; in this form only the
    // create argument asks for creation.
    return LookUp(path, csidl & ~CSIDL_FLAG_CREATE, create != 0);
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path)
{
    if (!path)
        return E_INVALIDARG;
    // This form has no create argument: the request travels as a bit in csidl, which must be
    // masked off before the kind is compared.
    bool create = (csidl & CSIDL_FLAG_CREATE) != 0;
    return LookUp(path, csidl & ~CSIDL_FLAG_CREATE, create) ? S_OK : E_FAIL;
}

// Gives a folder of the current user's own, its name ending in the user id and the text in "/".
// The folder is created when absent, and the checks run on every call.
BOOL NrGetTempFolder(std::wstring* out)
{
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    out->clear();
    std::string base = Env("TMPDIR");
    if (base.empty() || base[0] != '/')
        base = "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string folder = base + "/nocterra-" + std::to_string(getuid());
    // An existing name is the normal case after the first call, so it is not an error here; the
    // checks below decide whether it can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Another user may have made the name first: use it only when it is ours and private.
    struct stat st;
    // lstat judges a link itself and not its target, so a link under this name is refused. Any
    // group or other permission bit refuses too: 0750 & 077 leaves 050.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *out = NrUtf8ToWide(folder + "/");
    return TRUE;
}

// Success returns the length without the terminator; a missing or short buffer returns the size
// needed with it. For a 15-character path, size 15 returns 16 and writes nothing, while size 16
// writes the path and returns 15.
DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::wstring wide;
    if (!NrGetTempFolder(&wide))
        return 0;
    if (!buffer || size <= wide.size())
        return static_cast<DWORD>(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}

// Returns 0 or the code of the first item that failed. The remaining items are still processed
// after a failure, so a non-zero result does not mean that nothing was done.
int SHFileOperationW(LPSHFILEOPSTRUCTW op)
{
    if (!op)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    op->fAnyOperationsAborted = FALSE;
    std::vector<std::string> from = PathList(op->pFrom);
    if (from.empty())
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    int result = 0;
    if (op->wFunc == FO_COPY) {
        std::vector<std::string> to = PathList(op->pTo);
        // One destination serves all sources, so several of them keep their own names only when it
        // is an existing folder.
        if (to.size() != 1)
            return static_cast<int>(ERROR_INVALID_PARAMETER);
        for (const std::string& f : from)
            if (int r = CopyOne(f, to[0]); r && !result)
                result = r;
    } else if (op->wFunc == FO_DELETE) {
        for (const std::string& f : from)
            if (int r = DeleteOne(f); r && !result)
                result = r;
    } else {
        return static_cast<int>(ERROR_NOT_SUPPORTED);
    }
    return result;
}
