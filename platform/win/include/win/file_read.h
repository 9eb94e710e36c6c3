// The one way to open and read a file the program did not write this run (settings, registry
// hives, profile and INI files, the folders list, update files, pictures, photos to upload,
// the cache's database files): a FIFO, socket or device in the file's place (or a link to one,
// such as /dev/zero) is refused without waiting, so no reader can block in open() or read
// without end, and a file read whole is read only up to a bound fitting its kind.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

// What an open or a read found. Only Read hands back a descriptor or bytes.
enum class NrFileRead {
    Read,     // opened; for a whole read, a regular file within the bound, read whole
    Missing,  // nothing there (errno ENOENT or ENOTDIR)
    NotAFile, // a folder (errno EISDIR), FIFO, socket or device (errno ENODEV): never read
    TooLarge, // a regular file past the bound (errno EFBIG): damaged
    Failed,   // present but could not be opened or read (errno of the failure)
};

// Bounds per kind of file. A settings file is never megabytes; past its bound it is damaged.
inline constexpr size_t kNrRegistryHiveBound = 1u << 20; // HKCU.reg, HKLM.reg
inline constexpr size_t kNrXmlProfileBound = 1u << 20;   // UserConfig.xml, AppConfig.xml
inline constexpr size_t kNrIniFileBound = 256u << 10;    // Log.ini, App.set
inline constexpr size_t kNrFolderListBound = 64u << 10;  // user-dirs.dirs
inline constexpr size_t kNrUpdateRecordBound = 1024;     // a package's digest record
inline constexpr size_t kNrUiResourceBound = 16u << 20;  // layouts, skins, string tables

// What the opener may hand back. Readers take a regular file only; the SQLite layer's own
// open() also takes the folder it syncs and its random source.
enum NrFileKind : unsigned {
    NrKindFile = 1u,       // a regular file
    NrKindFolder = 2u,     // a folder
    NrKindCharDevice = 4u, // a character device
};

// The one opener. It never waits: the name is judged first (stat; lstat with O_NOFOLLOW), so a
// kind the caller does not take is refused before anything is opened (opening a device can
// block or act); the open itself is made with O_NONBLOCK | O_NOCTTY | O_CLOEXEC added, so a
// FIFO or device put in the name's place meanwhile cannot hold it either; and the open
// descriptor is judged again (fstat), which is the judgement that counts. The descriptor is
// answered in blocking mode unless `flags` asked for O_NONBLOCK. `mode` is for O_CREAT.
// Answers -1 with errno and `*outcome` (when given) on a refusal: NotAFile with EISDIR for a
// folder, ENODEV for a FIFO, socket or device, ELOOP for a link under O_NOFOLLOW; Missing
// with ENOENT or ENOTDIR; Failed with the open's errno (EACCES, ...).
int NrOpenWithoutWaiting(const char* path, int flags, mode_t mode, unsigned kinds,
                         NrFileRead* outcome = nullptr);

// Opens a regular file for reading: NrOpenWithoutWaiting(path, O_RDONLY | flags, 0, NrKindFile).
// `flags` may add O_NOFOLLOW.
int NrOpenRegularFile(const std::string& path, int flags = 0, NrFileRead* outcome = nullptr);

// Reads a regular file whole into `bytes` when it holds at most `bound` bytes; `bytes` is
// empty on every other outcome, and errno says why.
NrFileRead NrReadFileBounded(const std::string& path, size_t bound, std::string& bytes, int flags = 0);
