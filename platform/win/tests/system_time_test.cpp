// GetSystemTime answers UTC whatever the local zone says, from the override while one is set
// and from the system clock otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "testing/env_guard.h"
#include "win/system_time.h"

namespace {

// Milliseconds since 1970 on the clock GetSystemTime reads. time() answers from the coarse clock,
// a few milliseconds behind, so bracketing with it fails across a second's edge.
long long RealtimeMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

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
    long long before = RealtimeMs();
    GetSystemTime(&t);
    long long after = RealtimeMs();
    tm parts{};
    parts.tm_year = t.wYear - 1900;
    parts.tm_mon = t.wMonth - 1;
    parts.tm_mday = t.wDay;
    parts.tm_hour = t.wHour;
    parts.tm_min = t.wMinute;
    parts.tm_sec = t.wSecond;
    long long read = static_cast<long long>(timegm(&parts)) * 1000 + t.wMilliseconds;
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}
