// Windows profile ("INI") files: Log.ini, App.set and the like. Section and key names ignore
// case, names and values are trimmed, a line whose first visible character is ';' is a
// comment, one pair of matching quotes around a value is removed. Files may be UTF-8 (with or
// without a byte-order mark) or UTF-16 with a byte-order mark. The first occurrence of a
// section or key counts. Nothing is cached: every call reads the file.
#pragma once

#include "win/types.h"

// Copies the value (or the default, trailing blanks removed; null default = "") into buffer,
// at most size-1 characters and a terminator, and answers the number copied. A null section
// lists the section names, a null key the key names of the section: each name terminated and
// the list ended by a second terminator; a list that does not fit is cut and answers size-2.
// When the value is missing the last error is ERROR_FILE_NOT_FOUND.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR file);
// The value read as an integer (optional sign, decimal, or hexadecimal after "0x"); the
// default when the key is missing or empty; 0 when the value has no leading digits.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file);
// Sets a value (null value: deletes the key; null key: deletes the section), keeping every
// other line and the file's encoding. The new file is written beside the old one and renamed
// over it, so a failure leaves the old file whole. FALSE with the last error on failure.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
