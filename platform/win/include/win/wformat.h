// The wide formatter behind _vsnwprintf, FormatStringW and the log print. Format strings keep
// their Windows meaning: in a wide format `%s` is a wide string and `%S` / `%hs` a narrow
// (UTF-8) one, `%c` a wide character and `%C` / `%hc` a narrow one, `%I64d` / `%I64u` /
// `%I64x` and `%lld` take 64-bit values, `%Id` / `%Iu` pointer-sized ones, and `%ld` / `%lu` /
// `%lx` take a 32-bit LONG / DWORD (long is 32-bit on Windows). Numbers are printed by glibc's
// wide printf one conversion at a time; strings are copied by us so narrow text is decoded as
// UTF-8 whatever the process locale. `%n` is refused (the call fails) since it writes
// through an argument. A null string argument prints "(null)".
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include <string>

#include "win/types.h"

// Writes at most `count` wide characters into `buf`. Answers the number written (without
// the terminator) when the whole text and its terminator fit; otherwise answers -1 and the
// buffer holds the first count-1 characters and a terminator (this formatter always
// terminates when count > 0). Also -1 for a null format, a null buffer with count > 0, or a
// refused conversion.
int _vsnwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, va_list args);
int _snwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, ...);

// The whole formatted text, however long; empty for a null or refused format.
std::wstring NrVFormatW(const wchar_t* fmt, va_list args);
std::wstring NrFormatW(const wchar_t* fmt, ...);
