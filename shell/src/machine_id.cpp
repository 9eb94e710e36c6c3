// The machine identifier from the network interfaces.
#include "shell/machine_id.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

// Gives a machine identifier as text, either the first usable interface address, found by
// ReadMachineAddress and written by FormatMachineAddress as six hex pairs, or four random digits.
CZelStringA FormatMachineAddress(const BYTE* address, size_t length)
{
    if (!address || length < 6)
        return CZelStringA();
    char text[32];
    snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1], address[2],
             address[3], address[4], address[5]);
    return CZelStringA(text);
}

CZelStringA ReadMachineAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return CZelStringA();
    CZelStringA id;
    for (ifaddrs* entry = list; entry && id.IsEmpty(); entry = entry->ifa_next) {
        // An interface can come without an address, so the null test must precede the family test.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        bool allZero = true;
        // With no address bytes allZero stays true, and the entry is skipped.
        for (int i = 0; i < link->sll_halen && i < 8; ++i)
            allZero = allZero && link->sll_addr[i] == 0;
        if (!allZero)
            id = FormatMachineAddress(link->sll_addr, link->sll_halen);
    }
    // link points into this list, so it is freed only after the loop.
    freeifaddrs(list);
    return id;
}

CZelStringA MakeRandomMachineId()
{
    srand(static_cast<unsigned>(time(nullptr)));
    char text[8];
    // Padded to four digits: 42 gives "0042".
    snprintf(text, sizeof(text), "%04d", rand() % 10000);
    return CZelStringA(text);
}
