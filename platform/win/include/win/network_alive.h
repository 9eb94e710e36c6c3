// IsNetworkAlive: whether the machine has a network connection, from the kernel's interface
// list. The update check warns with it that no check can succeed; the sharing sign-in refuses
// to open a page without one.
#pragma once

#include "win/types.h"

#define NETWORK_ALIVE_LAN 0x01
#define NETWORK_ALIVE_WAN 0x02
#define NETWORK_ALIVE_AOL 0x04

// TRUE (with NETWORK_ALIVE_LAN in *flags) when an interface other than the loopback is up,
// running and has an address; FALSE with *flags 0 otherwise.
BOOL IsNetworkAlive(DWORD* flags);

// Tests: 1 answers a LAN, 0 no network, whatever the machine has; -1 asks the machine again.
// Process-wide, any thread.
void NrSetNetworkAliveOverride(int state);
