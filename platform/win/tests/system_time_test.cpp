// GetSystemTime answers UTC whatever the local zone says, from the override while one is set
// and from the system clock otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "testing/env_guard.h"
#include "win/system_time.h"

TEST(SystemTimeTest, OverrideGivesTheUtcDateEvenWhereTheLocalDayIsAlreadyTheNext)
{
    nrtest::CEnvGuard zone("TZ", "Pacific/Kiritimati"); // UTC+14
    tzset();
    NrSetSystemTimeOverride(1330948800); // 2012-03-05 12:00:00 UTC, 6 March locally
    SYSTEMTIME t{};
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2012);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 5);
    EXPECT_EQ(t.wDayOfWeek, 1); // a Monday
    EXPECT_EQ(t.wHour, 12);
    EXPECT_EQ(t.wMinute, 0);
    EXPECT_EQ(t.wMilliseconds, 0);

    NrSetSystemTimeOverride(-1);
    time_t before = time(nullptr);
    GetSystemTime(&t);
    time_t after = time(nullptr);
    tm parts{};
    parts.tm_year = t.wYear - 1900;
    parts.tm_mon = t.wMonth - 1;
    parts.tm_mday = t.wDay;
    parts.tm_hour = t.wHour;
    parts.tm_min = t.wMinute;
    parts.tm_sec = t.wSecond;
    time_t read = timegm(&parts);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}
