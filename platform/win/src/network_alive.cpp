// Network presence from the kernel's interface list, or the tests' override.
#include "win/network_alive.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>

namespace {
// Answers whether the network is there from a shared override of 0 or 1 or, while that is -1, from
// a getifaddrs search for an interface that is up, running and not loopback.
std::atomic<int> g_override{-1};
}

void NrSetNetworkAliveOverride(int state)
{
    // Any negative state returns to the real lookup; 5 is stored as 1.
    g_override.store(state < 0 ? -1 : state != 0);
}

BOOL IsNetworkAlive(DWORD* flags)
{
    if (flags)
        *flags = 0;
    BOOL alive = FALSE;
    int forced = g_override.load();
    if (forced >= 0) {
        alive = forced != 0;
    } else {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return FALSE;
        for (ifaddrs* entry = list; entry && !alive; entry = entry->ifa_next)
            alive = entry->ifa_addr && (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING) &&
                    !(entry->ifa_flags & IFF_LOOPBACK);
        freeifaddrs(list);
    }
    if (alive && flags)
        *flags = NETWORK_ALIVE_LAN;
    return alive;
}
