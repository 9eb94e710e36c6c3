// File streams of the imaging layer (the reader is public as Zel0FSRCreateWithPath).
#pragma once

#include <string>

#include "zel/zel_io.h"

namespace zel {

// A wide path as the file system takes it: '\\' becomes '/', text becomes the name's bytes
// (UTF-8, and the bytes a lone surrogate of a listed non-UTF-8 name stands for).
std::string NativePath(const wchar_t* path);
ZELSTREAM* CreateFileWriteStream(const std::string& path);
// A file written beside its target and put in its place only when whole. It has no name at all
// (O_TMPFILE) where the file system allows, and is linked in at the end: a writer killed on the
// way leaves nothing, and a target of the longest legal name needs no longer temporary one.
// Elsewhere it has a short hidden name of ours (SiblingLeftoverPrefix, six random characters,
// ".part"), locked while written: such files left unlocked by a killed writer are removed by
// the next write into the folder.
struct CSiblingFile {
    int fd = -1;        // ours; the stream writes through a duplicate
    std::string target; // the path the file takes when committed
    std::string named;  // the temporary name; empty for an unnamed file
    bool committed = false;
};
extern const char SiblingLeftoverPrefix[];
// Opens `file` beside `path` (keeping the permissions of a file it will replace) and answers a
// stream over it; null on failure. `allowUnnamed` false always takes a named file (tests).
ZELSTREAM* CreateSiblingWriteStream(const std::string& path, CSiblingFile& file, bool allowUnnamed = true);
// A path other code (the EXIF writer) can open the file by while it is pending.
std::string SiblingFilePath(const CSiblingFile& file);
// Flushes the file to the disk and puts it in its target's place (replacing a file there);
// false on failure, the target untouched.
bool CommitSiblingFile(CSiblingFile& file);
// Closes the file and removes what a failed or abandoned write left.
void DiscardSiblingFile(CSiblingFile& file);
// Closes a stream made by this file; false when the final flush failed.
bool CloseFileStream(ZELSTREAM* stream);

} // namespace zel
