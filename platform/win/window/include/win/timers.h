// Window timers and the clock the model runs on: the performance counter, the tick count and
// every timer deadline read one clock, the real monotonic one or a virtual one that tests
// install and advance by hand.
#pragma once

#include "win/messages.h"

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// A timer of the window (or, with a null window, of the calling thread) that fires every
// `elapse` ms, clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM. WM_TIMER is made when the
// owning thread's loop looks for a message and the deadline has passed; a loop that comes late
// gets one WM_TIMER, not one per missed interval, and the timer keeps its cadence. Setting an
// existing id again restarts it. Only the window's own thread may set or kill its timers.
// Answers the timer id (a new one for a thread timer), 0 on failure.
NR_WINMODEL_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
NR_WINMODEL_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// 10 MHz, as Windows reports.
NR_WINMODEL_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
NR_WINMODEL_API BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
NR_WINMODEL_API DWORD GetTickCount();
NR_WINMODEL_API ULONGLONG GetTickCount64();

// The clock interface: nanoseconds since an arbitrary fixed start, never going back.
struct INrClock {
    virtual ULONGLONG NowNanoseconds() = 0;
};

// Installs a clock for the whole process (null puts the real monotonic clock back). The
// clock must stay alive while installed. Waiting loops re-read the new clock at once.
NR_WINMODEL_API void NrInstallClock(INrClock* clock);
// The virtual clock of tests: starts at `startMs` and moves only through
// NrAdvanceVirtualClock, which wakes every waiting loop so that due timers fire.
NR_WINMODEL_API void NrSetVirtualClock(ULONGLONG startMs);
NR_WINMODEL_API void NrAdvanceVirtualClock(ULONGLONG ms);
// Back to the real monotonic clock.
NR_WINMODEL_API void NrUseRealClock();
NR_WINMODEL_API BOOL NrIsVirtualClock();
