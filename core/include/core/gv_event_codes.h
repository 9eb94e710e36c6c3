// The framework's result codes: HRESULT-style 32-bit values, negative for failure. Every
// service, worker and the SQLite layer answer these.
#pragma once

#include "win/types.h"

#ifndef GV_S_EVENT_HANDLED
// Answered by a handler: the event is consumed and later handlers are not called.
#define GV_S_EVENT_HANDLED NR_HRESULT(0x01000001u)
#endif
#ifndef GV_E_ALREADY_STARTED
// A running worker was started again; the SQLite layer reuses it for a failed step.
#define GV_E_ALREADY_STARTED NR_HRESULT(0x81000001u)
#endif
#ifndef GV_E_THREAD_NOT_STARTED
// An event was posted or sent to a worker that does not run.
#define GV_E_THREAD_NOT_STARTED NR_HRESULT(0x82000001u)
#endif
#ifndef GV_E_NO_OBSERVER
// No handler is registered for the event's type.
#define GV_E_NO_OBSERVER NR_HRESULT(0x82000002u)
#endif
