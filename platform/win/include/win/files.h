// File and folder calls of Windows over POSIX: attributes, folder creation and removal, file
// deletion and folder listing. Paths may use '\\' or '/'; they are native POSIX paths in
// UTF-8 underneath. A symbolic link is reported as a reparse point and is never followed by
// the deleting calls, so code that walks a tree can keep out of linked folders.
#pragma once

#include <string>

#include "win/error.h"
#include "win/types.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
// Not a regular file or folder (a FIFO, socket or device, or a link to one or to nothing):
// opening it may block or never end, so file readers keep away.
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)))

struct SECURITY_ATTRIBUTES;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// The path as the native path: every '\\' becomes '/', and the name's escapes (a listed name's
// '\\' and bytes that are not UTF-8) their bytes.
std::string NrNativePath(LPCWSTR path);

// Attributes of the entry itself (a link is not followed): a link gets the reparse-point
// attribute, plus the directory attribute when it points at a folder, as Windows reports a
// folder link. An entry that is, or links to, neither a regular file nor a folder carries
// FILE_ATTRIBUTE_DEVICE. A dot-name is hidden; an entry the owner may not write is read-only.
// INVALID_FILE_ATTRIBUTES with the last error when it does not exist.
DWORD GetFileAttributesW(LPCWSTR path);

// Creates one folder (mode 0777 less the umask); FALSE with ERROR_ALREADY_EXISTS when an entry
// of that name exists, ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* security);
// Not a Windows call (there a user's folders are private by their access list): as
// CreateDirectoryW, for a folder only its owner may list or enter (mode 0700, never more).
BOOL NrCreateOwnerOnlyDirectoryW(LPCWSTR path);
// Deletes a file or a link (never its target); FALSE with ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFileW(LPCWSTR path);
// Removes an empty folder, or a link to a folder (the link only, as Windows does).
BOOL RemoveDirectoryW(LPCWSTR path);

// Lists a folder. The pattern's last element may hold '*' and '?' ("*.*" matches every name,
// also names without a dot); "." and ".." are listed as Windows does. INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the folder is
// missing. Names longer than the record's 259 characters are skipped. An entry's attributes
// are those of GetFileAttributesW; a link's size and times are those of what it points at (its
// own for a link to nothing), so a replaced target is seen as a changed file.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// Current folder without a trailing separator. Windows semantics: answers the length; a buffer
// too small answers the size needed with the terminator and leaves the buffer alone.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
