// Path and file helpers over the platform library's path functions and the Windows file calls.
#include "core/gv_path.h"

#include <wchar.h>

#include <string>
#include <vector>

#include "gv_path_text.h"
#include "win/files.h"
#include "win/module.h"
#include "win/shell_folders.h"
#include "zel/zel_path.h"

namespace {

using gvpath::IsSeparator;
using gvpath::Slashed;

void UseSlashes(wchar_t* text)
{
    for (; *text; ++text)
        if (*text == L'\\')
            *text = L'/';
}

// A path copied into a terminated buffer of GV_MAX_PATH characters with '/' separators;
// false when it does not fit.
bool CopyToPathBuffer(const wchar_t* path, wchar_t (&buffer)[GV_MAX_PATH])
{
    buffer[0] = 0;
    if (!path)
        return false;
    size_t length = wcsnlen(path, GV_MAX_PATH);
    if (length >= GV_MAX_PATH)
        return false;
    wmemcpy(buffer, path, length + 1);
    UseSlashes(buffer);
    return true;
}

// The folder joined with the name by one '/' (the name's leading separators dropped), whole.
std::wstring Joined(const wchar_t* folder, const wchar_t* name)
{
    std::wstring joined = Slashed(folder);
    if (!name)
        name = L"";
    while (IsSeparator(*name))
        ++name;
    if (!*name)
        return joined;
    if (!joined.empty() && joined.back() != L'/')
        joined += L'/';
    joined += Slashed(name);
    return joined;
}

bool IsDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// "/a/./b/../c" style paths: true when the path, taken element by element, comes back to
// the root (or above it).
bool ReachesRoot(const wchar_t* path)
{
    int depth = 0;
    bool reached = true;
    const wchar_t* p = path;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const wchar_t* start = p;
        while (*p && !IsSeparator(*p))
            ++p;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0 || (length == 1 && start[0] == L'.'))
            continue;
        if (length == 2 && start[0] == L'.' && start[1] == L'.')
            depth = depth > 0 ? depth - 1 : 0;
        else
            ++depth;
        reached = depth == 0;
    }
    return reached;
}

bool ShellOperation(UINT function, const wchar_t* from, const wchar_t* to, int* answer)
{
    // The shell operation reads lists of paths ended by a second terminator.
    std::wstring source(from);
    source.push_back(L'\0');
    std::wstring destination(to ? to : L"");
    destination.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = function;
    op.pFrom = source.c_str();
    op.pTo = to ? destination.c_str() : nullptr;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    *answer = SHFileOperationW(&op);
    return !op.fAnyOperationsAborted;
}

} // namespace

CZelStringW GVGetPathRoot(const wchar_t* path)
{
    if (!path || !IsSeparator(path[0]) || wcsnlen(path, GV_MAX_ROOT_PATH) >= GV_MAX_ROOT_PATH)
        return CZelStringW();
    return CZelStringW(L"/");
}

CZelStringW GVGetFileName(const wchar_t* path)
{
    if (!path)
        return CZelStringW();
    std::wstring copy(path);
    while (copy.size() > 1 && IsSeparator(copy.back()))
        copy.pop_back();
    if (copy.size() == 1 && IsSeparator(copy[0]))
        return CZelStringW();
    return CZelStringW(ZelPathFindFileName(copy.c_str()));
}

CZelStringW GVGetFileExtension(const wchar_t* path)
{
    if (!path)
        return CZelStringW();
    return CZelStringW(ZelPathFindExtension(path));
}

CZelStringW GVPathAppend(const wchar_t* folder, const wchar_t* name)
{
    if (!folder)
        return CZelStringW();
    return CZelStringW(Joined(folder, name).c_str());
}

bool GVPathAppend(const wchar_t* folder, wchar_t* out, const wchar_t* name)
{
    if (!out)
        return false;
    out[0] = 0;
    if (!folder)
        return false;
    const std::wstring joined = Joined(folder, name);
    if (joined.size() >= GV_MAX_PATH)
        return false;
    wmemcpy(out, joined.c_str(), joined.size() + 1);
    return true;
}

bool GVPathAddSlash(CZelStringW& path)
{
    std::wstring text = Slashed(path);
    if (!text.empty() && text.back() != L'/')
        text += L'/';
    path = text.c_str();
    return true;
}

bool GVPathRemoveSlash(CZelStringW& path)
{
    std::wstring text = Slashed(path);
    if (text.size() > 1 && text.back() == L'/')
        text.pop_back();
    path = text.c_str();
    return true;
}

bool GVPathRemoveFileSpec(CZelStringW& path)
{
    std::wstring text = Slashed(path);
    if (text.empty())
        return false;
    const size_t last = text.rfind(L'/');
    if (last == std::wstring::npos) {
        text.clear(); // a bare name: nothing stays
    } else if (last == 0) {
        // Below the root: keep the root itself; the root alone cannot be cut.
        if (text.size() == 1)
            return false;
        text = L"/";
    } else {
        text.resize(last);
    }
    path = text.c_str();
    return true;
}

bool GVIsDriveRoot(const wchar_t* path)
{
    if (!path || !path[0])
        return false;
    CZelStringW withSlash(path);
    if (!GVPathAddSlash(withSlash))
        return false;
    CZelStringW root = GVGetPathRoot(withSlash);
    return !root.IsEmpty() && withSlash.CompareNoCase(root) == 0;
}

wchar_t* GVGetModuleFolderBuf(wchar_t* buffer)
{
    return GVGetModuleFolderBuf(buffer, nullptr);
}

CZelStringW GVGetModuleFolder()
{
    return GVGetModuleFolder(nullptr);
}

wchar_t* GVGetModuleFolderBuf(wchar_t* buffer, HMODULE module)
{
    if (!buffer)
        return nullptr;
    buffer[0] = 0;
    CZelStringW folder = GVGetModuleFolder(module);
    if (folder.IsEmpty() || !GVPathAddSlash(folder) || folder.GetLength() >= GV_MAX_PATH)
        return nullptr; // a folder longer than the buffer is refused, never cut
    wmemcpy(buffer, folder.GetString(), static_cast<size_t>(folder.GetLength()) + 1);
    return buffer;
}

CZelStringW GVGetModuleFolder(HMODULE module)
{
    // Whole: a program folder past 260 characters came back empty, and every file beside the
    // program was looked for in the working folder.
    CZelStringW file(NrModuleFileName(module).c_str());
    if (file.IsEmpty() || !GVPathRemoveFileSpec(file))
        return CZelStringW();
    return file;
}

HRESULT GVCreateFolderChain(const wchar_t* path, bool ownerOnly)
{
    if (!path || !path[0] || wcsnlen(path, GV_MAX_PATH) >= GV_MAX_PATH)
        return E_FAIL;
    CZelStringW current(path);
    GVPathRemoveSlash(current);
    std::vector<CZelStringW> missing;
    while (!ZelPathFileExists(current)) {
        if (current.IsEmpty() || GVIsDriveRoot(current))
            return E_FAIL;
        missing.push_back(current);
        if (!GVPathRemoveFileSpec(current))
            return E_FAIL;
        GVPathRemoveSlash(current);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!(ownerOnly ? NrCreateOwnerOnlyDirectoryW(*it) : CreateDirectoryW(*it, nullptr)))
            return E_FAIL;
    return S_OK;
}

HRESULT GVDeleteFolderTree(const wchar_t* folder)
{
    wchar_t base[GV_MAX_PATH];
    if (!folder || !folder[0] || !CopyToPathBuffer(folder, base))
        return E_FAIL;
    // Roots and rootless or network-style ("//host/share") paths are never deleted.
    if (base[0] != L'/' || base[1] == L'/' || ReachesRoot(base))
        return E_FAIL;
    DWORD attributes = GetFileAttributesW(base);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return E_FAIL;
    // A linked folder is not ours to empty: deleting through it would leave the tree.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return E_FAIL;
    if (!ZelPathAddSlash(base))
        return E_FAIL;

    wchar_t pattern[GV_MAX_PATH];
    if (!GVPathAppend(base, pattern, L"*.*"))
        return E_FAIL;
    ZEL_FIND_DATA data;
    HANDLE find = ZelFindFirstFile(pattern, &data);
    if (find != ZEL_INVALID_FIND) {
        do {
            // A '\\' inside a name comes listed as an escape, never as a separator: "..\\..\\x"
            // is an entry of this tree.
            if (IsDotEntry(data.cFileName))
                continue;
            wchar_t entry[GV_MAX_PATH];
            if (!GVPathAppend(base, entry, data.cFileName))
                continue; // too long to name: left in place
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // The link itself goes; what it points at stays.
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(entry);
                else
                    DeleteFileW(entry);
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                GVDeleteFolderTree(entry);
            } else {
                DeleteFileW(entry);
            }
        } while (ZelFindNextFile(find, &data));
        ZelFindClose(find);
    }
    RemoveDirectoryW(base);
    return S_OK;
}

bool GVShellCopyFile(const wchar_t* source, const wchar_t* destination)
{
    if (!source || !source[0] || !destination || !destination[0])
        return false;
    int answer = -1;
    bool notAborted = ShellOperation(FO_COPY, source, destination, &answer);
    return notAborted && answer == 0;
}

bool GVShellDelete(const wchar_t* path)
{
    if (!path || !path[0])
        return false;
    CZelStringW target(path);
    GVPathRemoveSlash(target);
    int answer = -1;
    bool notAborted = ShellOperation(FO_DELETE, target, nullptr, &answer);
    return notAborted && (answer == 0 || answer == DE_INVALIDFILES);
}
