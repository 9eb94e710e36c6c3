// Network presence from the kernel's interface list.
#include "update/network_alive.h"

#include <ifaddrs.h>
#include <net/if.h>

// Walks the kernel's interface list until an entry has an address, is up and running and is not
// the loopback; a list that cannot be read counts as no connection.
BOOL IsNetworkAlive(DWORD* flags)
{
    if (flags)
        *flags = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return FALSE;
    BOOL alive = FALSE;
    for (ifaddrs* entry = list; entry && !alive; entry = entry->ifa_next)
        alive = entry->ifa_addr && (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING) &&
                !(entry->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    if (alive && flags)
        *flags = NETWORK_ALIVE_LAN;
    return alive;
}
