// The diagnostic log: lines for the debugger output channel, never a file. A line prints
// only when its switch from "Log.ini" (program folder, section "Section") is on and the
// machine-wide level "LogLevel" under HKEY_LOCAL_MACHINE "SOFTWARE\Vantrel\TrackLog" is at
// least the line's level. The switches are read once per module at start-up; the level on
// every print, so it may change while the program runs. The framework's programming errors do
// not come here: they go to standard output.
#pragma once

#include <atomic>

#include "win/types.h"

// Longest line, terminator included; longer lines are cut and always terminated.
#define TRACKLOG_BUFFER_CHARS 4092

// The three switches of this module ("LOG", "DETAILLOG", "PERFORMANCELOG"); 0 until read.
// "DETAILLOG" is kept but gates nothing.
struct GVTRACKLOG_SWITCHES {
    std::atomic<int> nLog{0};
    std::atomic<int> nDetailLog{0};
    std::atomic<int> nPerformanceLog{0};
};
GVTRACKLOG_SWITCHES& GVTrackLogSwitches();

// Reads the switches from "Log.ini" in the program folder (the running executable's, also for
// a plug-in). A missing file leaves them 0.
void GVReadTrackLogSwitches();
// The same from a given file; a missing file leaves them 0.
void GVReadTrackLogSwitchesFrom(const wchar_t* iniPath);

// Now on the monotonic clock, in microseconds: the moment a timing line prints, so that what a
// user waits for can be timed from outside (bench/) against it.
long long GVMonotonicMicroseconds();

// The registry level: -1 when the key or value is missing, else the value capped at 2. The
// key is only opened for reading: reading never creates or writes it.
LONG ReadTrackLogLevel();
// Formats (wide printf rules) into TRACKLOG_BUFFER_CHARS characters and sends the line to the
// debugger output when the level is at least `level`; nothing for a null format.
void TrackLogPrint(int level, const wchar_t* format, ...);

// Trace lines ("---->Class::Operation begin") and timing lines: the switch is tested first, so
// a line whose switch is off costs no registry read and its arguments are not evaluated.
#define GV_TRACE_LOG(...)                                                                                    \
    do {                                                                                                     \
        if (GVTrackLogSwitches().nLog.load(std::memory_order_relaxed))                                       \
            TrackLogPrint(1, __VA_ARGS__);                                                                   \
    } while (0)
#define GV_PERFORMANCE_LOG(...)                                                                              \
    do {                                                                                                     \
        if (GVTrackLogSwitches().nPerformanceLog.load(std::memory_order_relaxed))                            \
            TrackLogPrint(1, __VA_ARGS__);                                                                   \
    } while (0)
