// The running program's file and folder, the mapping of Windows module names to files on
// disk, and the dlopen-backed library functions.
#include "win/module.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "win/error.h"
#include "win/text.h"
#include "win/text_convert.h"

namespace {

// Finds the running program and its modules through /proc/self/exe and the loader's link map, and
// builds the Windows library calls on dlopen, dlsym and dlclose. An HMODULE here is the dlopen
// handle itself; for the file-name functions, null means the running program. Names to load or
// look up first pass through NrMapModulePath, which yields either a full path or a bare name for
// the loader to search. In the other direction ModulePath turns a handle into a path, and CopyOut
// hands it to the caller's buffer. A failure answers null, zero, FALSE or an empty text.
std::string ExecutablePath()
{
    std::string buf(PATH_MAX, '\0');
    for (int tries = 0; tries < 4; ++tries) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        // readlink writes no terminator and cuts a long target silently, so a result that fills
        // the buffer may be incomplete. Only a shorter one is accepted; otherwise the buffer
        // doubles, up to eight times PATH_MAX on the fourth and last try.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
    return std::string();
}

std::string ModulePath(HMODULE module)
{
    if (!module)
        return ExecutablePath();
    struct link_map* map = nullptr;
    // The handle must be one that dlopen gave, since dlinfo reads the loader's entry behind it.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return std::string();
    // The main program's entry has an empty name.
    if (!map->l_name || !*map->l_name)
        return ExecutablePath();
    return map->l_name;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts, while a folder of that name does
    // not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// size counts characters, the terminator included. "abc" with size 4 fits and answers 3. With size
// 3 the buffer gets "ab" and a terminator, and the answer is 3, equal to size: that equality tells
// the caller the text was cut.
template <typename Char> DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        memcpy(buffer, text.data(), text.size() * sizeof(Char));
        buffer[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    std::string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyOut(NrUtf8ToWide(path), buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    std::string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyOut(path, buffer, size);
}

std::wstring NrModuleFileName(HMODULE module)
{
    std::string path = ModulePath(module);
    return path.empty() ? std::wstring() : NrUtf8ToWide(path);
}

std::wstring NrProgramFolder()
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::wstring();
    // A program directly under the root keeps the slash: "/app" gives "/", while "/opt/app" gives
    // "/opt".
    return NrUtf8ToWide(path.substr(0, slash == 0 ? 1 : slash));
}

std::string NrMapModulePath(std::wstring_view name)
{
    std::string path = NrWideToUtf8(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // The suffix is compared without case, and the rest of the name keeps its case:
    // "Plugins\Core.DLL" becomes "Plugins/Core.so".
    if (path.size() >= 4 && lstrcmpiA(path.c_str() + path.size() - 4, ".dll") == 0)
        path.replace(path.size() - 4, 4, ".so");
    // An absolute path goes to the loader as it is, with no look at whether the file exists.
    if (path.empty() || path[0] == '/')
        return path;
    std::string local = NrWideToUtf8(NrProgramFolder());
    // The root folder already ends in a slash; other folders need one before the name.
    if (local != "/")
        local += '/';
    local += path;
    if (FileExists(local))
        return local;
    // A bare file name may come from the system's library folders; a relative path with
    // folders is never looked up from the current folder.
    return path.find('/') == std::string::npos ? path : local;
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags)
{
    (void)reserved;
    (void)flags;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = NrMapModulePath(name);
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded after it. The handle
    // holds a reference that the caller gives back through FreeLibrary.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return handle;
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    return LoadLibraryExW(name, nullptr, 0);
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The converted text is a temporary that lives until the call returns, so its c_str() stays
    // valid throughout.
    return LoadLibraryExW(NrUtf8ToWide(name).c_str(), nullptr, 0);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    // Windows passes an ordinal as a pointer value up to 0xFFFF. dlsym knows names only, so such a
    // value is refused before it could be read as a string.
    if (!module || !name || reinterpret_cast<uintptr_t>(name) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* sym = dlsym(module, name);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name) {
        // Opened on the first call and kept, so repeated calls answer the same handle without
        // piling up references.
        static void* self = dlopen(nullptr, RTLD_NOW);
        return self;
    }
    std::string path = NrMapModulePath(name);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Windows adds no reference here: drop the one RTLD_NOLOAD took.
    dlclose(handle);
    // The caller owns no reference, so the handle stays usable only while something else keeps the
    // object loaded.
    return handle;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (!name) {
        *module = GetModuleHandleW(nullptr);
        return TRUE;
    }
    std::string path;
    // With this flag `name` is no text but an address inside a loaded object, such as that of one
    // of its functions. The object's path is looked up so that the dlopen below can turn it into a
    // handle.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info{};
        struct link_map* map = nullptr;
        if (!dladdr1(reinterpret_cast<const void*>(name), &info, reinterpret_cast<void**>(&map),
                     RTLD_DL_LINKMAP) ||
            !map) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        // The executable's entry has an empty name; it is never unloaded and counts no
        // references.
        if (!map->l_name || !*map->l_name) {
            *module = GetModuleHandleW(nullptr);
            return TRUE;
        }
        path = map->l_name;
    } else {
        path = NrMapModulePath(name);
    }
    // RTLD_NOLOAD with RTLD_NODELETE marks an object already loaded as never to be unloaded.
    int mode = RTLD_NOW | RTLD_NOLOAD;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
        mode |= RTLD_NODELETE;
    void* handle = dlopen(path.c_str(), mode);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // Without these flags the reference taken by dlopen passes to the caller, who owes a
    // FreeLibrary. A pinned object stays loaded through RTLD_NODELETE and needs no reference.
    if (flags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN))
        dlclose(handle);
    *module = handle;
    return TRUE;
}
