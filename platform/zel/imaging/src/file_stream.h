// File streams of the imaging layer (the reader is public as Zel0FSRCreateWithPath).
#pragma once

#include <string>

#include "zel/zel_io.h"

namespace zel {

// A wide path as the file system takes it: '\\' becomes '/', text becomes UTF-8.
std::string NativePath(const wchar_t* path);
ZELSTREAM* CreateFileWriteStream(const std::string& path);
// A new file beside `path` (same folder, hidden name, created exclusively) for a write that
// replaces `path` only once it is complete; its name goes to `tempPath`. Null on failure.
ZELSTREAM* CreateSiblingWriteStream(const std::string& path, std::string& tempPath);
// Flushes the file's data to the disk (before it is renamed over another); false on failure.
bool SyncFile(const std::string& path);
// Closes a stream made by this file; false when the final flush failed.
bool CloseFileStream(ZELSTREAM* stream);

} // namespace zel
