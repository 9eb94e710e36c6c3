// The UTC calendar time of the system clock (or of the tests' override).
#include "win/system_time.h"

#include <time.h>

#include <atomic>

namespace {
// Holds whole Unix seconds. -1 means that the real clock is used, so 0, the epoch itself, is still
// a valid override.
std::atomic<long long> g_timeOverride{-1};
}

void NrSetSystemTimeOverride(long long unixSeconds)
{
    g_timeOverride.store(unixSeconds < 0 ? -1 : unixSeconds);
}

void GetSystemTime(SYSTEMTIME* out)
{
    if (!out)
        return;
    timespec now{};
    long long forced = g_timeOverride.load();
    if (forced >= 0)
        now.tv_sec = static_cast<time_t>(forced);
    else
        clock_gettime(CLOCK_REALTIME, &now);
    // gmtime_r fills this local tm, so concurrent callers share no static buffer. It counts years
    // from 1900 and months from 0, hence the offsets below: 124 and 0 become 2024 and 1.
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    out->wYear = static_cast<WORD>(utc.tm_year + 1900);
    out->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    out->wDay = static_cast<WORD>(utc.tm_mday);
    out->wHour = static_cast<WORD>(utc.tm_hour);
    out->wMinute = static_cast<WORD>(utc.tm_min);
    out->wSecond = static_cast<WORD>(utc.tm_sec);
    out->wMilliseconds = forced >= 0 ? 0 : static_cast<WORD>(now.tv_nsec / 1000000);
}
