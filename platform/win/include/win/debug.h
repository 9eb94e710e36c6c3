// The debugger output channel. NOCTERRA_DEBUG_OUTPUT names where lines go: "stderr", or a file
// path (created 0600, appended to); without it lines are dropped. Text is written as UTF-8,
// each call in one write, safe from any thread. The variable is looked at on every call.
#pragma once

#include "win/types.h"

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
