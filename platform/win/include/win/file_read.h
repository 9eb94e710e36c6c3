// The one way to read a file the program did not write this run (settings, registry hives,
// profile and INI files, the folders list, update files): a FIFO, socket or device in the
// file's place (or a link to one, such as /dev/zero) is never opened, so no reader can block
// in open() or read without end, and a file is read only up to a bound fitting its kind.
#pragma once

#include <stddef.h>

#include <string>

// What a read found. Only Read hands back bytes.
enum class NrFileRead {
    Read,     // a regular file within the bound, read whole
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

// Opens a regular file for reading, without blocking and without a controlling terminal;
// `flags` may add O_NOFOLLOW. Anything but a regular file is refused before it is opened and
// checked again on the open descriptor. Answers the descriptor (close-on-exec), or -1 with
// `*outcome` (when given) and errno saying why.
int NrOpenRegularFile(const std::string& path, int flags = 0, NrFileRead* outcome = nullptr);

// Reads a regular file whole into `bytes` when it holds at most `bound` bytes; `bytes` is
// empty on every other outcome, and errno says why.
NrFileRead NrReadFileBounded(const std::string& path, size_t bound, std::string& bytes, int flags = 0);
