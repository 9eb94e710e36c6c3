// Replacing a file's whole content so that a crash, a kill or a full disk leaves either the
// old or the new file, never a cut one: the bytes go to a temporary file in the same folder,
// are flushed to the disk and then renamed over the file.
#pragma once

#include <stddef.h>

#include "win/types.h"

// A write that found no room on the disk (or hit the file-size limit).
#define STG_E_MEDIUMFULL NR_HRESULT(0x80030070u)
#define STG_E_PATHNOTFOUND NR_HRESULT(0x80030003u)

// Writes `size` bytes as the new content of `path` (a native path). An existing file keeps its
// permission bits, and a symbolic link keeps pointing at the file it names. On failure the old
// file is untouched, the temporary file removed, and the result says why: STG_E_MEDIUMFULL
// (no room, file-size limit), E_ACCESSDENIED, STG_E_PATHNOTFOUND, E_INVALIDARG or E_FAIL.
HRESULT NrReplaceFileContents(const char* path, const void* bytes, size_t size);
