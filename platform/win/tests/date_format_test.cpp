// Dates and times in the user's locale: FILETIME broken into calendar fields, the locale's short
// date and time pictures, pictures expanded, and a locale other than "C" named only by the
// environment while the process locale stays as it was.
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdlib>
#include <string>

#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "win/date_format.h"
#include "win/error.h"

namespace {

// Checks the calendar and formatting calls by comparing their text with fixed strings. The helpers
// Date, Time and Picture turn a failed call into the text <failed>, so one EXPECT_EQ covers both a
// right answer and a refusal. Tests whose expected text depends on the locale first set the
// environment through guards and only then format, since the locale is taken from the environment.
FILETIME FileTimeOf(unsigned long long ticks)
{
    // FILETIME lists the low half first: the narrowing cast keeps the lower 32 bits and the shift
    // brings down the upper ones. kUnixEpoch, 0x019DB1DED53E8000, becomes low 0xD53E8000 and high
    // 0x019DB1DE.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr unsigned long long kUnixEpoch = 116444736000000000ull;

SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0)
{
    // Zeroing leaves wDayOfWeek at 0, which means Sunday. The 7 December 2026 case still expects
    // Monday, so the weekday name has to come from the date and not from this field.
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    return st;
}

std::wstring Date(const SYSTEMTIME& st, const wchar_t* picture)
{
    wchar_t out[128] = {};
    // The call returns 0 on failure and otherwise a count that includes the terminator, so even an
    // empty result would count as success.
    return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, picture, out, 128) ? out : L"<failed>";
}

std::wstring Time(const SYSTEMTIME& st, const wchar_t* picture)
{
    wchar_t out[128] = {};
    return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, picture, out, 128) ? out : L"<failed>";
}

std::wstring Picture(LCTYPE type)
{
    wchar_t out[128] = {};
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, type, out, 128) ? out : L"<failed>";
}

} // namespace

TEST(DateFormat, FileTimesBreakIntoCalendarFieldsWithoutAZoneShift)
{
    // Ticks are 100 ns units, so Unix milliseconds are multiplied by 10000 and Unix seconds by
    // 10000000. Weekdays count from Sunday as 0: tick 0 is a Monday, 1, and the Unix epoch a
    // Thursday, 4.
    struct Case {
        unsigned long long ticks;
        WORD year, month, day, weekday, hour, minute, second, ms;
    } cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},
        {kUnixEpoch, 1970, 1, 1, 4, 0, 0, 0, 0},
        // 2024-02-29 23:59:59.999, a leap day, a Thursday
        {kUnixEpoch + (1709251199999ull) * 10000, 2024, 2, 29, 4, 23, 59, 59, 999},
        // 2026-12-17 10:20:30, a Thursday
        {kUnixEpoch + 1797502830ull * 10000000, 2026, 12, 17, 4, 10, 20, 30, 0},
        // 2000-03-01, after the leap day of a year divisible by 400
        {kUnixEpoch + 951868800ull * 10000000, 2000, 3, 1, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FILETIME ft = FileTimeOf(c.ticks);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.ticks;
        EXPECT_EQ(st.wYear, c.year) << c.ticks;
        EXPECT_EQ(st.wMonth, c.month) << c.ticks;
        EXPECT_EQ(st.wDay, c.day) << c.ticks;
        EXPECT_EQ(st.wDayOfWeek, c.weekday) << c.ticks;
        EXPECT_EQ(st.wHour, c.hour) << c.ticks;
        EXPECT_EQ(st.wMinute, c.minute) << c.ticks;
        EXPECT_EQ(st.wSecond, c.second) << c.ticks;
        EXPECT_EQ(st.wMilliseconds, c.ms) << c.ticks;
    }
    // The high half alone sets bit 63, the first value that is negative when read as a signed
    // 64-bit number; Windows refuses such times.
    FILETIME beyond{0, 0x80000000u};
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &st));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
}

TEST(DateFormat, TheCLocaleGivesItsPicturesAndPicturesExpand)
{
    nrtest::CEnvGuard all("LC_ALL", "C");
    EXPECT_EQ(Picture(LOCALE_SSHORTDATE), L"MM/dd/yy");
    EXPECT_EQ(Picture(LOCALE_STIMEFORMAT), L"HH:mm:ss");
    // Single digits and hour 0 make padding visible: d gives 7 but dd gives 07, H gives 0 but h
    // gives 12.
    const SYSTEMTIME st = At(2026, 12, 7, 0, 5, 9);
    EXPECT_EQ(Date(st, nullptr), L"12/07/26") << "a null picture is the short date";
    EXPECT_EQ(Time(st, nullptr), L"00:05:09");
    // Each picture goes through both calls, and letters that belong to the other call are copied
    // unchanged. Quotes are removed by both, and a doubled quote inside them stands for one
    // apostrophe.
    struct Case {
        const wchar_t* picture;
        const wchar_t* date;
        const wchar_t* time;
    } cases[] = {
        {L"d/M/y", L"7/12/26", L"d/M/y"},
        {L"dddd, d MMMM yyyy", L"Monday, 7 December 2026", L"dddd, d MMMM yyyy"},
        {L"ddd dd MMM", L"Mon 07 Dec", L"ddd dd MMM"},
        {L"'day' d 'o''clock'", L"day 7 o'clock", L"day d o'clock"},
        {L"h:mm tt", L"h:mm tt", L"12:05 AM"},
        {L"H.m.s t", L"H.m.s t", L"0.5.9 A"},
        {L"HH:mm:ss", L"HH:mm:ss", L"00:05:09"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Date(st, c.picture), c.date) << c.picture;
        EXPECT_EQ(Time(st, c.picture), c.time) << c.picture;
    }
    EXPECT_EQ(Time(At(2026, 12, 7, 13, 0, 0), L"h tt"), L"1 PM");
    EXPECT_EQ(Time(At(2026, 12, 7, 12, 0, 0), L"hh tt"), L"12 PM");
}

TEST(DateFormat, BufferRulesAndInvalidValues)
{
    nrtest::CEnvGuard all("LC_ALL", "C");
    const SYSTEMTIME st = At(2026, 12, 17, 10, 20, 30);
    // Four digits of the year and the terminator make 5.
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, L"yyyy", nullptr, 0), 5) << "size 0 asks";
    // Room for the four digits but not the terminator, so the call must fail and not cut the text.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, L"yyyy", small, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, small, 4), 0) << "an unknown value";
    // In turn a month past 12, 29 February outside a leap year, the 31st of a 30-day month, and
    // day 0.
    for (SYSTEMTIME bad : {At(2026, 13, 1), At(2026, 2, 29), At(2026, 4, 31), At(2026, 1, 0)})
        EXPECT_EQ(Date(bad, L"d"), L"<failed>") << bad.wMonth << "/" << bad.wDay;
    EXPECT_EQ(Date(At(2024, 2, 29), L"d"), L"29");
    EXPECT_EQ(Time(At(2026, 1, 1, 24, 0, 0), L"H"), L"<failed>");
}

// A locale of our own built into a private folder (LOCPATH): the pictures follow it through
// the environment alone, and the process locale is left as it was.
TEST(DateFormat, AnotherLocaleNamedByTheEnvironmentIsFollowed)
{
    nrtest::CTempDir dir;
    std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' 2>/dev/null";
    // A non-zero exit alone does not skip the test: it still runs if the LC_TIME file was written.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_TIME"))
        GTEST_SKIP() << "localedef could not build de_DE (package locales missing)";
    nrtest::CEnvGuard path("LOCPATH", dir.Path().string());
    // LC_ALL outranks LC_TIME, so it must be unset for the German setting to count.
    nrtest::CEnvGuard all("LC_ALL", nullptr);
    nrtest::CEnvGuard time("LC_TIME", "de_DE.UTF-8");
    // A null locale only asks for the name. The text is copied because a later setlocale call may
    // overwrite the returned buffer.
    const std::string before = setlocale(LC_TIME, nullptr);

    EXPECT_EQ(Picture(LOCALE_SSHORTDATE), L"dd.MM.yyyy");
    EXPECT_EQ(Picture(LOCALE_STIMEFORMAT), L"HH:mm:ss");
    const SYSTEMTIME st = At(2026, 12, 17, 9, 5, 0);
    EXPECT_EQ(Date(st, nullptr), L"17.12.2026");
    EXPECT_EQ(Time(st, nullptr), L"09:05:00");
    EXPECT_EQ(Date(st, L"dddd, d. MMMM"), L"Donnerstag, 17. Dezember") << "names in the locale";
    EXPECT_EQ(setlocale(LC_TIME, nullptr), before);
}
