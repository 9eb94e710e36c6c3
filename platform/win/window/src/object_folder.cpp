// The private per-user folder that holds the named objects (lock files, mappings, window
// sockets), and the file names made from object names.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>

#include "objects.h"

namespace nrwin {

// Turns the name of a shared object into a file path inside a folder private to the user.
// ObjectPath strips the namespace prefix, checks the name, has ObjectFolder create and check the
// folder, and appends the result of ObjectFileName. Processes meet on an object by computing the
// same path, so they must agree on the folder choice, the hash and the name layout.
bool ObjectFolder(std::string* folder)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && runtime[0] == '/' ? std::string(runtime) + "/nocterra-objects"
                                                   : "/tmp/nocterra-objects-" + std::to_string(geteuid());
    // The result is ignored because the folder may already exist; the check below decides either
    // way.
    mkdir(dir.c_str(), 0700);
    struct stat st;
    // lstat: a symbolic link planted in place of the folder is refused, not followed.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        // The message is printed once per process, but each failing call still sets the error.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            fprintf(stderr, "named objects disabled: %s is not a folder private to this user\n", dir.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    *folder = dir;
    return true;
}

std::string ObjectFileName(std::string_view kind, std::wstring_view name)
{
    // FNV-1a over the code points of the whole name.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t c : name) {
        auto v = static_cast<uint32_t>(c);
        // All four bytes of each character are hashed, lowest first.
        for (int i = 0; i < 4; ++i) {
            hash ^= (v >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    std::string readable;
    for (wchar_t c : name) {
        // The readable part is cut at 40 characters and may coincide: "a b" and "a_b" both give
        // "a_b", and the hash tells them apart.
        if (readable.size() >= 40)
            break;
        bool safe = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                    c == L'-' || c == L'_' || c == L'.';
        readable.push_back(safe ? static_cast<char>(c) : '_');
    }
    char tail[20];
    snprintf(tail, sizeof(tail), "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kind) + "-" + readable + "-" + tail;
}

bool ObjectPath(std::string_view kind, LPCWSTR name, std::string* path)
{
    std::wstring_view n = name ? std::wstring_view(name) : std::wstring_view();
    std::string ns = "l";
    // "Global\App" of kind "mutex" becomes "mutex-g-App-" plus the hash, while "Local\App" and
    // plain "App" share one "mutex-l-App-" file. The prefixes are case-sensitive.
    if (n.substr(0, 7) == L"Global\\") {
        ns = "g";
        n.remove_prefix(7);
    } else if (n.substr(0, 6) == L"Local\\") {
        n.remove_prefix(6);
    }
    // Catches a null name and a bare prefix too, so wcslen below gets a real string.
    if (n.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The limit counts the whole name, prefix included.
    if (wcslen(name) > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::string folder;
    if (!ObjectFolder(&folder))
        return false;
    *path = folder + "/" + ObjectFileName(std::string(kind) + "-" + ns, n);
    return true;
}

} // namespace nrwin

BOOL NrGetObjectFolder(char* path, SIZE_T cbPath)
{
    std::string folder;
    if (!path || cbPath == 0)
        return FALSE;
    // Cleared early, so later failures leave an empty string.
    path[0] = '\0';
    if (!nrwin::ObjectFolder(&folder))
        return FALSE;
    if (folder.size() + 1 > cbPath) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    folder.copy(path, folder.size());
    path[folder.size()] = '\0';
    return TRUE;
}
