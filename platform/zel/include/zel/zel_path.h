// Path, find-file and folder operations of the imaging platform library. Paths are native
// POSIX paths; '\\' is accepted as a separator wherever '/' is, and what these functions
// write uses '/'. The functions that change a path work in place on a buffer of
// ZEL_MAX_PATH characters and refuse (leaving it unchanged) a result that would not fit.
#pragma once

#include "win/files.h"
#include "win/types.h"

#define ZEL_MAX_PATH 260

// The last element of the path ("b" of "/a/b"; "b/" of "/a/b/"); the path itself when it has
// no separator. Null for null.
LPWSTR ZelPathFindFileName(LPCWSTR path);
// The last element's extension with its dot, or the terminator when it has none. Null for
// null.
LPWSTR ZelPathFindExtension(LPCWSTR path);
// Joins `more` to the path with one '/' (separators at the front of `more` are dropped).
// FALSE, and the path unchanged, when the result would not fit in ZEL_MAX_PATH characters.
BOOL ZelPathAppend(LPWSTR path, LPCWSTR more);
// Ends the path with '/' unless it is empty or ends with a separator already. Answers the
// terminator's address, or null when there is no room.
LPWSTR ZelPathAddSlash(LPWSTR path);
// Removes one trailing separator, never the one of the root "/". Answers the terminator's
// address (null for null).
LPWSTR ZelPathRemoveSlash(LPWSTR path);
// Cuts the last element and the separator before it ("/a/b" -> "/a", "/a/b/" -> "/a/b",
// "/a" -> "/", "name" -> ""). FALSE when nothing was cut (empty path, the root).
BOOL ZelPathRemoveFileSpec(LPWSTR path);
// Whether an entry of that name exists (a link counts, whether or not its target does).
BOOL ZelPathFileExists(LPCWSTR path);
// Whether the path names a folder (or a link to one).
BOOL ZelPathIsDirectory(LPCWSTR path);

// Find-file: the pattern's last element may hold '*' and '?' ("*.*" lists every entry,
// "." and ".." included). ZelFindFirstFile answers ZEL_INVALID_FIND when nothing matches or
// the folder cannot be read; ZelFindNextFile answers FALSE at the end.
typedef WIN32_FIND_DATAW ZEL_FIND_DATA;
#define ZEL_INVALID_FIND INVALID_HANDLE_VALUE
HANDLE ZelFindFirstFile(LPCWSTR pattern, ZEL_FIND_DATA* data);
BOOL ZelFindNextFile(HANDLE find, ZEL_FIND_DATA* data);
void ZelFindClose(HANDLE find);
