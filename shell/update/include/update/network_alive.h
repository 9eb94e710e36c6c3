// Whether the machine has a network connection, asked once after start to warn the user that
// no update check can succeed.
#pragma once

#include "win/types.h"

#define NETWORK_ALIVE_LAN 0x01

// TRUE (with NETWORK_ALIVE_LAN in *flags) when an interface other than the loopback is up and
// has an address.
BOOL IsNetworkAlive(DWORD* flags);
