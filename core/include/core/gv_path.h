// Path and file helpers used wherever the system builds file names: the program folder,
// joining and splitting paths, trailing separators, creating a folder with its missing
// parents, deleting a folder tree, and copying or deleting through the shell file operation.
// Paths are native POSIX paths: '\\' and '/' are both accepted on input, results use '/'.
// The forms on strings take paths whole, at any length; those that fill a caller's buffer of
// GV_MAX_PATH characters refuse a longer path (empty or false result) rather than cut it.
#pragma once

#include "core/zel_string.h"
#include "win/types.h"

// Longest path, terminator included, of the helpers' fixed buffers.
#define GV_MAX_PATH 260
// Longest path, terminator included, whose root GVGetPathRoot extracts.
#define GV_MAX_ROOT_PATH 1024

// The root of an absolute path with its separator ("/"); empty for a relative, null, empty
// or too long path.
CZelStringW GVGetPathRoot(const wchar_t* path);
// The last element after a trailing separator is removed: a file name, or the last folder's
// name for a folder path. Empty for null.
CZelStringW GVGetFileName(const wchar_t* path);
// The extension with its dot ("." + letters after the last dot of the last element); empty
// when there is none.
CZelStringW GVGetFileExtension(const wchar_t* path);
// The folder joined with the name by one '/', whole; empty when the folder is null.
CZelStringW GVPathAppend(const wchar_t* folder, const wchar_t* name);
// The same into a caller buffer of GV_MAX_PATH characters; false (buffer emptied) when it
// does not fit or an argument is null.
bool GVPathAppend(const wchar_t* folder, wchar_t* out, const wchar_t* name);
// Appends a trailing separator in place; an empty string stays empty. Always true.
bool GVPathAddSlash(CZelStringW& path);
// Removes one trailing separator in place (never the root's). Always true.
bool GVPathRemoveSlash(CZelStringW& path);
// Cuts the last element in place ("/a/b" -> "/a", "/a" -> "/"); false, the string
// unchanged, when nothing was cut or the string is empty.
bool GVPathRemoveFileSpec(CZelStringW& path);
// True exactly for a root ("/", "\\"), with or without a trailing separator.
bool GVIsDriveRoot(const wchar_t* path);
// The program folder (that of the running executable) with a trailing '/' into a buffer of
// GV_MAX_PATH characters. Null for a null buffer or when the folder does not fit.
wchar_t* GVGetModuleFolderBuf(wchar_t* buffer);
// The program folder without a trailing separator, whole; empty when it cannot be found.
CZelStringW GVGetModuleFolder();
// The same for a loaded module: a plug-in passes its own handle to find the files it ships
// beside itself; a null module is the program.
wchar_t* GVGetModuleFolderBuf(wchar_t* buffer, HMODULE module);
CZelStringW GVGetModuleFolder(HMODULE module);
// Creates the folder and its missing parents, outermost first. S_OK when it exists already;
// E_FAIL for a null, empty or too long path, for a chain that reaches no existing folder
// (nothing is created then) and at the first folder that cannot be created.
// With ownerOnly, the folders it creates are private to the user (NrCreateOwnerOnlyDirectoryW).
HRESULT GVCreateFolderChain(const wchar_t* path, bool ownerOnly = false);
// Deletes everything below the folder and the folder itself, skipping what it cannot delete,
// and answers S_OK. A link inside the tree is removed as a link: its target is never entered.
// Refused (E_FAIL, nothing deleted): null, empty, relative or "//" paths, the root, a path
// that is not an existing folder, a folder that is itself a link, a path too long.
HRESULT GVDeleteFolderTree(const wchar_t* folder);
// Copies a file or folder with the shell file operation, silently; true when it succeeded
// and nothing was aborted.
bool GVShellCopyFile(const wchar_t* source, const wchar_t* destination);
// Deletes a file or folder with the shell file operation, silently, with no recycle bin;
// true when nothing was aborted and the operation succeeded or found nothing to delete
// (its answer 0x402).
bool GVShellDelete(const wchar_t* path);
