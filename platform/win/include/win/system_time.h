// GetSystemTime: the calendar date and time in UTC from the system clock, or from the time the
// tests set, so that a date shown to the user can be pinned.
#pragma once

#include "win/types.h"

void GetSystemTime(SYSTEMTIME* out);

// Tests: the seconds since 1970-01-01 00:00 UTC GetSystemTime answers from now on; a negative
// value goes back to the system clock. Process-wide, any thread.
void NrSetSystemTimeOverride(long long unixSeconds);
