// Windows text functions: comparison, length, copy, character stepping, case mapping, number
// parsing and the shell's logical order. Case mapping is Unicode simple case mapping
// independent of the process locale.
#pragma once

#include "win/types.h"

// Locale-style comparison: case-insensitive order first, then lower case before upper case,
// then code point; 0 only for identical texts. Null sorts before any text. Answers -1, 0 or 1.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
// Case-insensitive comparison; 0 for texts equal ignoring case. Answers -1, 0 or 1.
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrcmpA(LPCSTR a, LPCSTR b);  // UTF-8 text, same order as lstrcmpW
int lstrcmpiA(LPCSTR a, LPCSTR b); // UTF-8 text, same order as lstrcmpiW
int lstrlenW(LPCWSTR s);           // 0 for null
int lstrlenA(LPCSTR s);
// Copies at most max-1 characters and a terminator; answers dst (null for a null argument).
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);

// CRT-style case-insensitive comparisons (difference of the lower-cased code points).
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);

// The next code unit; stays on the terminator. Null gives null.
LPWSTR CharNextW(LPCWSTR p);
// The previous code unit, never before start.
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR p);
// In place on a string (answers it); a pointer value <= 0xFFFF is one character, mapped and
// answered in the pointer value, as on Windows.
LPWSTR CharLowerW(LPWSTR s);
LPWSTR CharUpperW(LPWSTR s);
DWORD CharLowerBuffW(LPWSTR s, DWORD count);
DWORD CharUpperBuffW(LPWSTR s, DWORD count);
BOOL IsCharAlphaW(WCHAR c);
BOOL IsCharAlphaNumericW(WCHAR c);

// Single-character simple case mapping used by all of the above.
wchar_t NrCharLower(wchar_t c);
wchar_t NrCharUpper(wchar_t c);

// Leading white space, an optional sign, decimal digits up to the first non-digit; no digits
// gives 0; a value out of range is clamped (INT_MIN / INT_MAX), as the CRT does. Null gives 0.
int _wtoi(const wchar_t* s);
LONG _wtol(const wchar_t* s);
INT64 _wtoi64(const wchar_t* s);

// The shell's logical order: case-insensitive, runs of digits compared by numeric value
// (never converted to an integer, so runs of any length work), with the longer run (more
// leading zeros) first when the values are equal, so "img01" < "img1". A strict weak order
// that answers 0 exactly for texts equal ignoring case; -1, 0 or 1. Null sorts first.
int StrCmpLogicalW(LPCWSTR a, LPCWSTR b);
