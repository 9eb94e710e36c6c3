// Private helpers shared by the INI and registry stores: reading a text file in UTF-8 or
// UTF-16 (byte-order mark), writing one back in the same encoding, and replacing a file
// atomically (temporary file in the same folder, fsync, rename).
#pragma once

#include <sys/types.h>

#include <string>

#include "win/types.h"

namespace nrfile {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// Reads the whole file by the one rule of win/file_read.h; false with errno set when it is
// missing, no regular file, past `bound` or cannot be read.
bool ReadAll(const std::string& path, size_t bound, std::string& bytes);
std::wstring Decode(const std::string& bytes, Encoding& encoding);
std::string Encode(const std::wstring& text, Encoding encoding);

// Writes bytes to path through a temporary file and a rename; the file gets `mode`. Answers 0
// or the errno of the failure; on failure the old file is untouched.
int WriteAtomically(const std::string& path, const std::string& bytes, mode_t mode);

// A Windows error code for an errno value.
DWORD ErrorFromErrno(int err);

} // namespace nrfile
