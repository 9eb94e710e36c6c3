// Replacing a file's whole content so that a crash, a kill or a full disk leaves either the
// old or the new file, never a cut one: the bytes go to a temporary file in the same folder,
// are flushed to the disk and then renamed over the file.
#pragma once

#include <stddef.h>

#include "win/types.h"

// A write that found no room on the disk (or hit the file-size limit).
#define STG_E_MEDIUMFULL NR_HRESULT(0x80030070u)
#define STG_E_PATHNOTFOUND NR_HRESULT(0x80030003u)

// Who may read the file once written.
enum NrFileAccess {
    // A new file gets 0666 less the umask; an existing file keeps its permission bits.
    NR_FILE_ACCESS_KEEP = 0,
    // Only the owner: a new file gets 0600, an existing one loses its group and other bits.
    // The bytes never sit in a file others could open, not even the temporary one.
    NR_FILE_ACCESS_OWNER_ONLY = 1,
};

// Writes `size` bytes as the new content of `path` (a native path), with the permission bits
// `access` gives, and a symbolic link keeps pointing at the file it names. On failure the old
// file is untouched, the temporary file removed, and the result says why: STG_E_MEDIUMFULL
// (no room, file-size limit), E_ACCESSDENIED, STG_E_PATHNOTFOUND, E_INVALIDARG or E_FAIL.
HRESULT NrReplaceFileContents(const char* path, const void* bytes, size_t size,
                              NrFileAccess access = NR_FILE_ACCESS_KEEP);

// Whether a replacement of `path` holding `size` bytes can be written now: a temporary file of
// that size is written beside it (with `access`) and flushed to the disk as the replacement
// would be, then removed; `path` itself is never touched. S_OK, or why not, as above.
HRESULT NrProbeFileReplace(const char* path, size_t size, NrFileAccess access = NR_FILE_ACCESS_KEEP);
