// The signals that end a program from outside: SIGTERM (the desktop session ending, kill),
// SIGHUP (its terminal gone) and SIGINT (Ctrl+C). Windows programs are asked to close by a
// message instead; here the three become a message posted to a window of the UI thread, so the
// program closes as it does on its own (its settings saved, its files closed).
//
// The signal handler does nothing but write the signal's number into a pipe; a thread of this
// layer reads it and posts the message, so no work is ever done inside the handler. The close
// is bounded: a second signal, or a close that has not ended the watch within the grace time,
// ends the process at once with the signal (one line on standard error says so).
#pragma once

#include "win/winmodel_api.h"

// From now on SIGTERM, SIGHUP and SIGINT post `message` (wParam: the signal's number, lParam
// 0) to `target`, once: the first one caught starts the grace time of `graceMs`. Answers
// FALSE, the signals left as they were, when the watch could not be set up or runs already.
NR_WINMODEL_API BOOL NrCatchEndSignals(HWND target, UINT message, DWORD graceMs);
// Ends the watch: the three signals take their default action again. Answers the signal that
// was caught (the program should end by it once it has closed), 0 when none was.
NR_WINMODEL_API int NrStopCatchingEndSignals();
// The first signal caught so far, 0 when none.
NR_WINMODEL_API int NrGetCaughtEndSignal();
// Ends the process by `signal` as if it had not been caught: its default action, and exit
// code 128 + signal should that not end it.
NR_WINMODEL_API void NrEndBySignal(int signal);
