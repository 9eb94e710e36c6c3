// Dates and times in the user's locale: the short date and time pictures of the locale the
// environment names for LC_TIME (LC_ALL, LC_TIME, LANG, read at each call through newlocale;
// the process locale is never changed), the Windows picture syntax, and FILETIME to
// SYSTEMTIME without a time-zone shift.
#pragma once

#include "win/types.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_SSHORTDATE 0x0000001F  // 31
#define LOCALE_STIMEFORMAT 0x00001003 // 4099
#define LOCALE_NOUSEROVERRIDE 0x80000000

// Breaks 100 ns units since 1601-01-01 into calendar fields, weekday included. FALSE for a
// null argument or a time beyond year 30827 (the top bit set).
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// LOCALE_SSHORTDATE and LOCALE_STIMEFORMAT of the user's locale as Windows pictures
// ("MM/dd/yy", "HH:mm:ss"), made from the locale's date and time formats. The characters
// written with the terminator; with size 0 the characters needed. 0 for another value
// (ERROR_INVALID_FLAGS) or a buffer too small (ERROR_INSUFFICIENT_BUFFER).
int GetLocaleInfoW(LCID locale, LCTYPE type, wchar_t* buffer, int size);

// A date by a Windows picture (d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy, 'quoted'
// text); a null picture takes the locale's short date. Day and month names come from the
// user's locale. The characters written with the terminator, 0 on failure (an invalid date
// gives ERROR_INVALID_PARAMETER). Flags are accepted and ignored.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, const wchar_t* picture, wchar_t* buffer,
                   int size);
// A time by a Windows picture (h, hh, H, HH, m, mm, s, ss, t, tt, 'quoted' text); a null
// picture takes the locale's time format. The marker (tt) is the locale's AM/PM text.
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, const wchar_t* picture, wchar_t* buffer,
                   int size);
