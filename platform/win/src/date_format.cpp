// The user's date and time formats through a locale object of our own: the process locale
// (setlocale) is shared by every thread and never touched here.
#include "win/date_format.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstring>
#include <ctime>
#include <string>

#include "win/error.h"
#include "win/text_convert.h"

#ifndef ERROR_INVALID_FLAGS
// Turns FILETIME values into calendar fields and prints dates and times by Windows pictures such
// as "dd.MM.yyyy", with names, markers and default pictures from the environment's LC_TIME locale.
// GetDateFormatW and GetTimeFormatW take the caller's time or the current local one, check its
// range and fetch a missing picture through GetLocaleInfoW, which translates the locale's strftime
// format. Expand then hands the letter runs of the picture to a lambda, and CopyOut applies the
// buffer rules to the result. Each call builds its own CTimeLocale, so no locale state is kept
// between calls.
#define ERROR_INVALID_FLAGS 1004L
#endif

namespace {

// The LC_TIME part of the locale the environment names; "C" when that locale is not there.
class CTimeLocale {
public:
    CTimeLocale()
    {
        // The empty name makes newlocale read the environment variables for LC_TIME. It answers a
        // null locale on failure, hence the second try with "C"; the other methods still allow for
        // null.
        m_locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        if (!m_locale)
            m_locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }
    ~CTimeLocale()
    {
        if (m_locale)
            freelocale(m_locale);
    }
    // The object owns the locale handle; a copy would free it a second time.
    CTimeLocale(const CTimeLocale&) = delete;
    CTimeLocale& operator=(const CTimeLocale&) = delete;
    locale_t Get() const { return m_locale; }
    // Copied into a string because the text nl_langinfo_l answers belongs to the locale and must
    // not outlive it.
    std::string Info(nl_item item) const { return m_locale ? nl_langinfo_l(item, m_locale) : ""; }
    // One strftime conversion ("%a", "%p", ...) of `tm` in this locale, as wide text.
    std::wstring Format(const char* conversion, const struct tm& tm) const
    {
        char out[256] = {};
        // strftime_l answers 0 both when the text does not fit and when it is empty, as "%p" is in
        // locales without AM and PM. The string is built from that length, so either case gives
        // empty text.
        size_t n = m_locale ? strftime_l(out, sizeof out, conversion, &tm, m_locale) : 0;
        return NrUtf8ToWide(std::string(out, n));
    }

private:
    locale_t m_locale = static_cast<locale_t>(0);
};

// The letters the lambdas of GetDateFormatW (d, M, y, g) and GetTimeFormatW (h, H, m, s, t)
// expand; a letter added there belongs here as well.
bool IsPictureLetter(wchar_t c)
{
    return c == L'd' || c == L'M' || c == L'y' || c == L'g' || c == L'h' || c == L'H' || c == L'm' ||
           c == L's' || c == L't';
}

// Literal text of a picture: letters a picture would read are quoted, a quote doubled.
void AppendLiteral(std::wstring& picture, const std::wstring& text)
{
    for (wchar_t c : text) {
        if (c == L'\'')
            picture += L"''";
        else if (IsPictureLetter(c))
            picture += std::wstring(L"'") + c + L"'";
        else
            picture += c;
    }
}

// A strftime format as a Windows picture. Conversions without a picture letter ("%j", "%Z")
// are dropped; the E and O modifiers are read past.
std::wstring PictureFromStrftime(const std::string& format, const CTimeLocale& locale, int depth = 0)
{
    // Built from left to right: "%d.%m.%Y" becomes "dd.MM.yyyy" and "%I:%M:%S %p" becomes
    // "hh:mm:ss tt".
    std::wstring picture;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            size_t end = format.find('%', i);
            if (end == std::string::npos)
                end = format.size();
            AppendLiteral(picture, NrUtf8ToWide(format.substr(i, end - i)));
            // Stops one short of the '%', because the loop's own ++i then steps onto it.
            i = end - 1;
            continue;
        }
        if (++i >= format.size())
            break;
        if (format[i] == 'E' || format[i] == 'O') {
            if (++i >= format.size())
                break;
        }
        switch (format[i]) {
        case 'd':
            picture += L"dd";
            break;
        case 'e':
            // strftime pads this day with a space; the picture has no such form, so the 5th prints
            // as "5".
            picture += L"d";
            break;
        case 'm':
            picture += L"MM";
            break;
        case 'y':
            picture += L"yy";
            break;
        case 'Y':
            picture += L"yyyy";
            break;
        case 'b':
        case 'h':
            picture += L"MMM";
            break;
        case 'B':
            picture += L"MMMM";
            break;
        case 'a':
            picture += L"ddd";
            break;
        case 'A':
            picture += L"dddd";
            break;
        case 'D':
            picture += L"MM/dd/yy";
            break;
        case 'F':
            picture += L"yyyy-MM-dd";
            break;
        case 'H':
            picture += L"HH";
            break;
        case 'k':
            picture += L"H";
            break;
        case 'I':
            picture += L"hh";
            break;
        case 'l':
            picture += L"h";
            break;
        case 'M':
            picture += L"mm";
            break;
        case 'S':
            picture += L"ss";
            break;
        case 'p':
        case 'P':
            picture += L"tt";
            break;
        case 'R':
            picture += L"HH:mm";
            break;
        case 'T':
            picture += L"HH:mm:ss";
            break;
        case 'r':
            // The locale's 12-hour format could itself contain "%r"; the depth lets it be expanded
            // once and ends the recursion there.
            if (depth == 0)
                picture += PictureFromStrftime(locale.Info(T_FMT_AMPM), locale, 1);
            break;
        case 'n':
        case 't':
            picture += L' ';
            break;
        case '%':
            picture += L'%';
            break;
        // Only the conversion goes; the literal text around it stays, so "%T %Z" leaves "HH:mm:ss"
        // with a space at its end.
        default:
            break;
        }
    }
    return picture;
}

// Sizes and answers count wide characters with the terminator: ten characters of text need 11.
// Size 0 only asks for that number, and a buffer too small is left untouched.
int CopyOut(const std::wstring& text, wchar_t* buffer, int size)
{
    const int needed = static_cast<int>(text.size()) + 1;
    if (size < 0 || (size > 0 && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0)
        return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), sizeof(wchar_t) * static_cast<size_t>(needed));
    return needed;
}

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so it must already be known to lie in 1 to 12.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March here, which puts the leap day at the end of the year; January
    // and February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years as well, so that the year within the 400-year era stays in 0
    // to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The term (153 * n + 2) / 5 gives the days before the n-th month counted from March: 0 for
    // March, 31 for April, 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01 the era is 4 and the day in it 135080: 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Needs a date that was already checked. struct tm counts years from 1900 and months from 0,
// unlike SYSTEMTIME.
struct tm TmOf(const SYSTEMTIME& st)
{
    struct tm tm {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // The weekday from the date itself, whatever the caller put in wDayOfWeek.
    long long days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    // The remainder is negative before 1970, so 11 (4 for Thursday plus a week) keeps the sum
    // positive: day -1 gives 10 % 7 = 3, a Wednesday.
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(st.wYear, 1, 1));
    return tm;
}

// The current time in the local zone, to the second; wMilliseconds stays 0.
SYSTEMTIME Now()
{
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    return st;
}

std::wstring Number(int value, int width)
{
    std::wstring digits = std::to_wstring(value);
    // Pads but never cuts: 7 at width 2 gives "07", and a value longer than the width is printed
    // whole.
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), L'0');
    return digits;
}

// Walks a picture: quoted text is copied, runs of one letter go to `run` (letter, length),
// which answers false when the letter is not one of its own (then the run is copied as is).
template <class F> std::wstring Expand(const wchar_t* picture, F&& run)
{
    std::wstring out;
    for (const wchar_t* p = picture; *p;) {
        if (*p == L'\'') {
            ++p;
            while (*p) {
                // The doubled quote must be tested before the closing one, or 'o''clock' would end
                // after the o instead of giving o'clock. An unclosed quote runs to the end of the
                // picture.
                if (*p == L'\'' && p[1] == L'\'') {
                    out += L'\'';
                    p += 2;
                } else if (*p == L'\'') {
                    ++p;
                    break;
                } else {
                    out += *p++;
                }
            }
            continue;
        }
        const wchar_t letter = *p;
        int count = 0;
        while (*p == letter) {
            ++p;
            ++count;
        }
        // Separators come through here too: a '.' is a run that the lambda refuses and that is
        // copied unchanged.
        if (!run(out, letter, count))
            out.append(static_cast<size_t>(count), letter);
    }
    return out;
}

} // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    // The top bit would make the value negative as a signed 64-bit count. Without it the year
    // stays below 30829, which fits a WORD.
    if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned long long ticks =
        (static_cast<unsigned long long>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // A tick is 100 nanoseconds, so 10000 make a millisecond; the rest is dropped, not rounded.
    const unsigned long long ms = ticks / 10000;
    const long long days1601 = static_cast<long long>(ms / 86400000ull);
    unsigned long long inDay = ms % 86400000ull;
    // 1601-01-01 lies 134774 days before 1970-01-01.
    long long z = days1601 - 134774 + 719468;
    // The reverse of DaysFromCivil, again with years from March. For a zero FILETIME z is 584694,
    // which gives era 4 and day 306 in it, then January 1 and the year 0 + 1600 + 1 = 1601.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing, so that the last day of a leap year does not slip
    // into the next one: day 1460 gives 1459 / 365 = 3, not 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wDayOfWeek = static_cast<WORD>((days1601 + 1) % 7); // 1601-01-01 was a Monday
    systemTime->wHour = static_cast<WORD>(inDay / 3600000);
    inDay %= 3600000;
    systemTime->wMinute = static_cast<WORD>(inDay / 60000);
    inDay %= 60000;
    systemTime->wSecond = static_cast<WORD>(inDay / 1000);
    systemTime->wMilliseconds = static_cast<WORD>(inDay % 1000);
    return TRUE;
}

int GetLocaleInfoW(LCID, LCTYPE type, wchar_t* buffer, int size)
{
    CTimeLocale locale;
    // The LCID is ignored, as the environment chooses the locale; the override flag is masked off
    // so that it does not hide the type asked for.
    switch (type & ~static_cast<LCTYPE>(LOCALE_NOUSEROVERRIDE)) {
    case LOCALE_SSHORTDATE:
        return CopyOut(PictureFromStrftime(locale.Info(D_FMT), locale), buffer, size);
    case LOCALE_STIMEFORMAT:
        return CopyOut(PictureFromStrftime(locale.Info(T_FMT), locale), buffer, size);
    default:
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
}

int GetDateFormatW(LCID locale, DWORD, const SYSTEMTIME* date, const wchar_t* picture, wchar_t* buffer,
                   int size)
{
    SYSTEMTIME st = date ? *date : Now();
    // The order matters: DaysInMonth may only run once the month is known to be in range.
    // wDayOfWeek is not checked because TmOf works it out anew.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    wchar_t ownPicture[128];
    if (!picture) {
        // Holds 127 characters and a terminator; a longer locale picture fails the call with the
        // error CopyOut has set.
        if (!GetLocaleInfoW(locale, LOCALE_SSHORTDATE, ownPicture, 128))
            return 0;
        picture = ownPicture;
    }
    CTimeLocale names;
    const struct tm tm = TmOf(st);
    std::wstring text = Expand(picture, [&](std::wstring& out, wchar_t letter, int count) {
        switch (letter) {
        case L'd':
            out += count == 1   ? Number(st.wDay, 1)
                   : count == 2 ? Number(st.wDay, 2)
                   : count == 3 ? names.Format("%a", tm)
                                : names.Format("%A", tm);
            return true;
        case L'M':
            out += count == 1   ? Number(st.wMonth, 1)
                   : count == 2 ? Number(st.wMonth, 2)
                   : count == 3 ? names.Format("%b", tm)
                                : names.Format("%B", tm);
            return true;
        case L'y':
            // One or two letters give the year within the century, three or more the whole year:
            // 2005 prints as "5", "05" and "2005".
            out += count == 1   ? Number(st.wYear % 100, 1)
                   : count == 2 ? Number(st.wYear % 100, 2)
                                : Number(st.wYear, 4);
            return true;
        case L'g':
            // Answering true without adding text makes the run vanish; false would print the
            // letters themselves.
            return true; // no era in this calendar
        default:
            return false;
        }
    });
    return CopyOut(text, buffer, size);
}

int GetTimeFormatW(LCID locale, DWORD, const SYSTEMTIME* time, const wchar_t* picture, wchar_t* buffer,
                   int size)
{
    SYSTEMTIME st = time ? *time : Now();
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    wchar_t ownPicture[128];
    if (!picture) {
        if (!GetLocaleInfoW(locale, LOCALE_STIMEFORMAT, ownPicture, 128))
            return 0;
        picture = ownPicture;
    }
    CTimeLocale names;
    // The time fields are enough, since this tm only serves "%p", which depends on the hour.
    struct tm tm {};
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // Midnight and noon both show as 12: hour 0 gives 12, 12 gives 12 and 13 gives 1.
    const int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::wstring text = Expand(picture, [&](std::wstring& out, wchar_t letter, int count) {
        const int width = count >= 2 ? 2 : 1;
        switch (letter) {
        case L'h':
            out += Number(hour12, width);
            return true;
        case L'H':
            out += Number(st.wHour, width);
            return true;
        case L'm':
            out += Number(st.wMinute, width);
            return true;
        case L's':
            out += Number(st.wSecond, width);
            return true;
        case L't': {
            std::wstring marker = names.Format("%p", tm);
            // An empty marker is allowed here: substr at position 0 of an empty string gives an
            // empty string and does not throw.
            out += count == 1 ? marker.substr(0, 1) : marker;
            return true;
        }
        default:
            return false;
        }
    });
    return CopyOut(text, buffer, size);
}
