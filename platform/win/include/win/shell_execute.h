// ShellExecuteW for the one thing the system asks of it: opening a web page in the user's
// browser. Only the verb "open" (or none) and an absolute http:// or https:// address are
// accepted; the address goes to "xdg-open" as its one argument, started by fork and exec with
// an argument vector (never through a shell), in a grandchild nobody has to reap.
#pragma once

#include "win/types.h"

// Results below 33 are failures, as on Windows.
#define SE_ERR_FNF 2      // the opener could not be started
#define SE_ERR_OOM 8      // no process could be made
#define SE_ERR_NOASSOC 31 // not an address this layer opens, or another verb

// An absolute http:// or https:// address (scheme in either case) with a host part and no
// white space, control character or DEL anywhere.
bool NrIsOpenableWebAddress(const wchar_t* address);

// `parameters` must be null or empty and `folder` is ignored; `show` is left to the browser.
// Answers 42 once the opener runs, else one of the codes above.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                        int show);
