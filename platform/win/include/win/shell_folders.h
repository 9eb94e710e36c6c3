// The shell's folder lookups, the temporary folder and the shell file operation, over the XDG
// base and user folders. Windows kinds map to Linux folders:
//   CSIDL_PERSONAL, MYPICTURES, MYMUSIC, MYVIDEO, DESKTOP, DESKTOPDIRECTORY: the XDG user folders
//     (XDG_DOCUMENTS_DIR, ... in $XDG_CONFIG_HOME/user-dirs.dirs; else $HOME/Documents, ...);
//   CSIDL_PROFILE: $HOME;
//   CSIDL_APPDATA, CSIDL_LOCAL_APPDATA: $XDG_DATA_HOME (else $HOME/.local/share);
//   CSIDL_PROGRAM_FILES: /opt;
//   CSIDL_COMMON_APPDATA: none (no machine-wide folder a user may write), the lookup fails.
// A lookup fails when $HOME is needed and unset. Paths come back with '/' and no trailing one.
#pragma once

#include <string>

#include "win/types.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000

// The folder of a kind at its whole length (a Linux folder may run far past MAX_PATH). With
// `create` a missing folder is created with its parents. FALSE, with `folder` empty, for an
// unknown kind, a failed lookup or a failed creation.
BOOL NrGetShellFolderPath(int csidl, BOOL create, std::wstring* folder);
// Writes the folder into `path` (MAX_PATH characters). With `create` a missing folder is
// created with its parents. FALSE, with `path` empty, for an unknown kind, a failed lookup, a
// folder longer than MAX_PATH - 1 characters (ERROR_FILENAME_EXCED_RANGE: never cut) or a
// failed creation.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// The same; CSIDL_FLAG_CREATE in `csidl` asks for creation. S_OK, E_FAIL or E_INVALIDARG.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// The user's private temporary folder with a trailing '/': "nocterra-<uid>" below $TMPDIR
// (else /tmp), created 0700 and used only when it is a real folder owned by the user with no
// access for others. Windows semantics: answers the length; a buffer too small answers the size
// needed with the terminator (never a cut folder; an answer above `size` is no folder); 0 on
// failure.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// The same folder at its whole length; FALSE, `folder` empty, on failure.
BOOL NrGetTempFolder(std::wstring* folder);

// The shell file operation: copies or deletes the entries of a list of paths, each ended by a
// terminator and the list by a second one. Copying into an existing folder puts the entry into
// it, otherwise to the destination path; folders are copied whole, links as links. Deleting
// removes files and folder trees without following links (there is no recycle bin).
// Answers 0 on success, 0x402 when a source path does not exist, another non-zero code on
// failure. No confirmation or progress is ever shown.
#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_NOERRORUI 0x0400
#define DE_INVALIDFILES 0x402

typedef WORD FILEOP_FLAGS;
struct SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom;
    LPCWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
};
typedef SHFILEOPSTRUCTW* LPSHFILEOPSTRUCTW;
int SHFileOperationW(LPSHFILEOPSTRUCTW op);
