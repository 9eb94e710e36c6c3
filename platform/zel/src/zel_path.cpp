// In-place path operations on ZEL_MAX_PATH buffers, and the path tests over the file system.
#include <wchar.h>

#include "zel/zel_path.h"

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// Writes '/' for every '\\' of the buffer's first `length` characters.
void UseSlashes(wchar_t* path, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (path[i] == L'\\')
            path[i] = L'/';
}

} // namespace

LPWSTR ZelPathFindFileName(LPCWSTR path)
{
    if (!path)
        return nullptr;
    const wchar_t* name = path;
    // An element starts after a separator that is followed by something other than a
    // separator or the end, so a trailing separator stays with the last element.
    for (const wchar_t* p = path; *p; ++p)
        if (IsSeparator(p[0]) && p[1] && !IsSeparator(p[1]))
            name = p + 1;
    return const_cast<LPWSTR>(name);
}

LPWSTR ZelPathFindExtension(LPCWSTR path)
{
    if (!path)
        return nullptr;
    const wchar_t* dot = nullptr;
    const wchar_t* p = path;
    for (; *p; ++p) {
        if (IsSeparator(*p))
            dot = nullptr;
        else if (*p == L'.')
            dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL ZelPathAppend(LPWSTR path, LPCWSTR more)
{
    if (!path)
        return FALSE;
    if (!more)
        more = L"";
    while (IsSeparator(*more))
        ++more;
    size_t length = wcsnlen(path, ZEL_MAX_PATH);
    if (length >= ZEL_MAX_PATH)
        return FALSE; // not a terminated path of this buffer's size
    size_t moreLength = wcslen(more);
    if (moreLength == 0)
        return TRUE;
    bool needSlash = length > 0 && !IsSeparator(path[length - 1]);
    size_t total = length + (needSlash ? 1 : 0) + moreLength;
    if (total >= ZEL_MAX_PATH)
        return FALSE;
    if (needSlash)
        path[length++] = L'/';
    wmemcpy(path + length, more, moreLength + 1);
    UseSlashes(path, total);
    return TRUE;
}

LPWSTR ZelPathAddSlash(LPWSTR path)
{
    if (!path)
        return nullptr;
    size_t length = wcsnlen(path, ZEL_MAX_PATH);
    if (length >= ZEL_MAX_PATH)
        return nullptr;
    if (length == 0)
        return path;
    if (IsSeparator(path[length - 1])) {
        path[length - 1] = L'/';
        return path + length;
    }
    if (length + 1 >= ZEL_MAX_PATH)
        return nullptr;
    path[length] = L'/';
    path[length + 1] = 0;
    return path + length + 1;
}

LPWSTR ZelPathRemoveSlash(LPWSTR path)
{
    if (!path)
        return nullptr;
    size_t length = wcslen(path);
    if (length > 1 && IsSeparator(path[length - 1]))
        path[--length] = 0;
    return path + length;
}

BOOL ZelPathRemoveFileSpec(LPWSTR path)
{
    if (!path || !*path)
        return FALSE;
    wchar_t* last = nullptr;
    for (wchar_t* p = path; *p; ++p)
        if (IsSeparator(*p))
            last = p;
    if (!last) {
        path[0] = 0; // a bare name: nothing stays
        return TRUE;
    }
    if (last == path) {
        // Below the root: keep the root itself; the root alone cannot be cut.
        if (!path[1])
            return FALSE;
        path[0] = L'/';
        path[1] = 0;
        return TRUE;
    }
    *last = 0;
    return TRUE;
}

BOOL ZelPathFileExists(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL ZelPathIsDirectory(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

HANDLE ZelFindFirstFile(LPCWSTR pattern, ZEL_FIND_DATA* data)
{
    if (!pattern || !*pattern || !data)
        return ZEL_INVALID_FIND;
    return FindFirstFileW(pattern, data);
}

BOOL ZelFindNextFile(HANDLE find, ZEL_FIND_DATA* data)
{
    if (!find || find == ZEL_INVALID_FIND || !data)
        return FALSE;
    return FindNextFileW(find, data);
}

void ZelFindClose(HANDLE find)
{
    if (find && find != ZEL_INVALID_FIND)
        FindClose(find);
}
