// Where things live on this machine and what it offers: the user's special folders with
// their fallbacks, the product's data folders named after the maker, product and version,
// the first-run marker, a write probe of the machine-wide registry, disk, drive, sound and
// system facts, and path-splitting and path-building texts. Plain functions over caller
// buffers of at least GV_SYSFOLDER_MAX_PATH characters (unless a length is passed); they
// answer 1 for success and 0 for failure unless said otherwise. A result that does not fit its
// buffer is refused, never cut.
//
// Paths are native POSIX paths ('/' separators; '\\' accepted on input). There are no drive
// letters in paths: the drive part of a split path is always empty. Drive facts use the drive
// model of win/system_info.h (C is "/"). This machine has no printer dialog and no CD drive.
#pragma once

#include <string>

#include "core/zel_string.h"
#include "win/types.h"

#define GV_SYSFOLDER_MAX_PATH 260

// ---- version and identity ----

// How many dot-separated parts of the product version name the data folders and the
// first-run key: 1 to 4, initially 2; other values are ignored.
void SetVersionPartCount(int count);
int GetVersionPartCount();
// "Vantrel".
BOOL GetMakerName(wchar_t* buffer);
// The product name and version the program registered as its version identity
// (NrSetProgramVersionInfo); empty when none was.
BOOL GetProductName(wchar_t* buffer);
// The version cut at the count-th separator ("," when the text holds one, else "."); a count
// of 4 keeps it whole.
BOOL GetProductVersion(wchar_t* buffer);
// In place: every character that is not a space, digit or letter becomes '.', and the text
// ends at the count-th such character.
void CutVersionParts(wchar_t* text);

// ---- folders ----

// Codes of GetSpecialFolder.
#define GV_SPECIAL_FOLDER_FOUND 0       // the system's folder, or a fixed fallback path
#define GV_SPECIAL_FOLDER_CREATED 1     // a fallback built (and created)
#define GV_SPECIAL_FOLDER_PROGRAM 2     // the program folder stands in
#define GV_SPECIAL_FOLDER_NOT_CREATED 3 // a fallback not created (the buffer may be empty)
#define GV_SPECIAL_FOLDER_NONE (-1)     // no fallback for the kind, or a null buffer

// A folder kind (CSIDL number: 5 documents, 26 and 28 application data, 35 common application
// data, 38 program files, 39 pictures, 13 music, 14 videos); see the codes above.
// A folder longer than the buffer is refused (code GV_SPECIAL_FOLDER_NONE, buffer empty),
// never cut nor swapped for a fallback.
int GetSpecialFolder(wchar_t* buffer, int kind, BOOL create);
// The same at the folder's whole length (a Linux folder may run far past the buffers).
int GetSpecialFolderPath(CZelStringW* folder, int kind, BOOL create);
BOOL GetMyDocumentsFolder(wchar_t* buffer, BOOL create);
// The shell's pictures folder (asked with creation), else the registry's "Shell Folders"
// value, else GetSpecialFolder's; 0 (buffer empty) when there is none or it does not fit.
BOOL GetMyPicturesFolder(wchar_t* buffer, BOOL create);
// The same at the folder's whole length: where a photo is saved must never depend on how
// long its folder's name is.
BOOL GetMyPicturesFolderPath(CZelStringW* folder, BOOL create);
// Never fail with a buffer: the last fallback is a folder made below the documents folder.
BOOL GetMyMusicFolder(wchar_t* buffer);
BOOL GetMyVideosFolder(wchar_t* buffer);
// The application data folder + "/Vantrel/<product>/<version>", created; a fallback base
// folder is used as it is, without the product levels. The user's levels it creates are
// private to the user (0700): the user profile and cache live there.
BOOL GetUserProductDataFolder(wchar_t* buffer);
// The same at the folder's whole length (a long $XDG_DATA_HOME still holds the settings);
// 0 when there is no base folder.
BOOL GetUserProductDataFolderPath(CZelStringW* folder);
BOOL GetCommonProductDataFolder(wchar_t* buffer);
// The application's user data folder (GetUserProductDataFolder); 0 only for a null buffer.
BOOL GetProductDataFolder(wchar_t* buffer);
// The running executable's folder without a trailing separator.
BOOL GetProgramFolder(wchar_t* buffer);
// In place: the file name and extension of the path in the buffer, put in the program
// folder (or the user data folder).
BOOL GetPathInProgramFolder(wchar_t* buffer);
BOOL GetPathInProductDataFolder(wchar_t* buffer);
// Creates every missing level of the path, outermost first: 0, -1 for a null or too short
// path, -2 at the first level that cannot be created. With ownerOnly the levels it creates are
// private to the user (mode 0700); existing levels are left as they are.
int CreateFolderPath(const wchar_t* path, BOOL ownerOnly = FALSE);

// ---- machine facts ----

// Bytes free for the caller on the file system holding the path; 0 for a null or empty path
// or on failure.
ULONGLONG GetDiskFreeBytes(const wchar_t* path);
// Lower-case letter of the fixed drive with the most free space ('c' unless another has
// strictly more).
wchar_t GetDriveWithMostFreeSpace();
// Bit 0 is drive A; only fixed drives.
DWORD GetFixedDrivesMask();
// A CD-ROM drive after C (letter 0) or the given drive holding readable media.
BOOL HasCdDriveWithMedia(wchar_t letter);
BOOL HasDefaultPrinter();
BOOL HasSoundDevice();
// The value "Version" of HKEY_LOCAL_MACHINE "Software\Microsoft\Internet Explorer" into a
// buffer of 100 bytes; 0 when absent.
BOOL GetBrowserVersion(wchar_t* buffer);
BOOL IsWindowsVersionAtLeast(DWORD major9x, DWORD minor9x, DWORD majorNT, DWORD minorNT, WORD servicePack);
// 1 on the first call for this product version (the marker "HasBeenRun" under
// HKEY_CURRENT_USER "Software\Vantrel\<product>\<version>" is then stored), 0 afterwards.
// A registry that cannot store the marker answers 1 every time (the registry says why, once).
BOOL IsFirstRun();
// Whether the process may create keys under HKEY_LOCAL_MACHINE (probe key "Software\Temp0",
// made and removed again; 0 when either fails).
BOOL CanWriteLocalMachine();

// ---- path texts: each copies into a destination of `length` characters, answering 0 for
// null arguments, a length below 1, or a result that does not fit ----

// Splits into drive (always empty here), directory (with its trailing '/'), name and extension
// (with its dot); each part buffer holds GV_SYSFOLDER_MAX_PATH characters, null parts are
// skipped.
BOOL SplitPath(const wchar_t* path, wchar_t* drive, wchar_t* directory, wchar_t* name, wchar_t* extension);
// Drive (with ':' unless it starts with a separator or ends with ':'), '/' and the directory
// without a leading separator, ending with '/', the name, '.' and the extension without its
// dot. With a drive but no directory the result is the drive alone. The destination holds
// GV_SYSFOLDER_MAX_PATH characters.
BOOL MakePath(wchar_t* destination, const wchar_t* drive, const wchar_t* directory, const wchar_t* name,
              const wchar_t* extension);
BOOL GetPathExtension(const wchar_t* path, wchar_t* destination, int length);    // without the dot
BOOL RemovePathExtension(const wchar_t* path, wchar_t* destination, int length); // folder and name
BOOL ReplacePathExtension(const wchar_t* path, const wchar_t* extension, wchar_t* destination, int length);
BOOL GetPathFileName(const wchar_t* path, wchar_t* destination, int length); // name and extension
BOOL GetPathFolder(const wchar_t* path, wchar_t* destination, int length);   // with its '/'
BOOL JoinText(wchar_t* destination, const wchar_t* first, const wchar_t* second, int length);
BOOL GetCurrentFolder(wchar_t* destination, int length); // with its '/'
BOOL GetPathInCurrentFolder(wchar_t* destination, const wchar_t* name, int length);
BOOL GetPathInTempFolder(wchar_t* destination, const wchar_t* name, int length);
// Where the path's own file name (name and extension) begins; null for a null path.
const wchar_t* FindFileNameInPath(const wchar_t* path);

// The five parts of a path, GV_SYSFOLDER_MAX_PATH characters each.
class CPathParts {
public:
    CPathParts();
    // Copies and splits the path; false (parts emptied) when it does not fit.
    bool SetPath(const wchar_t* path);
    // Setters ignore null and texts of GV_SYSFOLDER_MAX_PATH characters or more.
    void SetDrive(const wchar_t* drive);
    void SetDirectory(const wchar_t* directory);
    void SetName(const wchar_t* name);
    void SetExtension(const wchar_t* extension);
    const wchar_t* GetDrive() const { return m_szDrive; }
    const wchar_t* GetDirectory() const { return m_szDirectory; }
    const wchar_t* GetName() const { return m_szName; }
    const wchar_t* GetExtension() const { return m_szExtension; }
    // Fills the full path from the parts (MakePath) and answers it; empty when it does not fit.
    const wchar_t* Compose();
    const wchar_t* GetPath() const { return m_szPath; }

private:
    wchar_t m_szPath[GV_SYSFOLDER_MAX_PATH];
    wchar_t m_szDrive[GV_SYSFOLDER_MAX_PATH];
    wchar_t m_szDirectory[GV_SYSFOLDER_MAX_PATH];
    wchar_t m_szName[GV_SYSFOLDER_MAX_PATH];
    wchar_t m_szExtension[GV_SYSFOLDER_MAX_PATH];
};

// Which shell folder lookups this machine offers (all three, normally). Tests take them away
// to walk the fallback chains; null entries mean "missing". The whole-length lookup, when
// present, answers in place of the two buffer ones (which refuse a folder longer than
// MAX_PATH - 1 characters).
struct GVSHELL_FOLDER_FUNCTIONS {
    BOOL (*pfnSHGetSpecialFolderPathW)(HWND, LPWSTR, int, BOOL);
    HRESULT (*pfnSHGetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
    BOOL (*pfnGetShellFolderPath)(int, BOOL, std::wstring*);
};
GVSHELL_FOLDER_FUNCTIONS GVGetShellFolderFunctions();
void GVSetShellFolderFunctions(const GVSHELL_FOLDER_FUNCTIONS& functions);
