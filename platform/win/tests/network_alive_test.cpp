// IsNetworkAlive: the tests' override answers as set whatever the machine has, flags follow the
// answer, and going back to the machine gives its own, consistent answer.
#include <gtest/gtest.h>

#include "win/network_alive.h"

TEST(NetworkAliveTest, OverrideAnswersAsSetAndFlagsFollowTheAnswer)
{
    struct Case {
        int state;
        BOOL alive;
        DWORD flags;
    };
    for (Case c : {Case{0, FALSE, 0}, Case{1, TRUE, NETWORK_ALIVE_LAN}, Case{7, TRUE, NETWORK_ALIVE_LAN}}) {
        NrSetNetworkAliveOverride(c.state);
        DWORD flags = 0xFFFF;
        EXPECT_EQ(IsNetworkAlive(&flags), c.alive) << c.state;
        EXPECT_EQ(flags, c.flags) << c.state;
        EXPECT_EQ(IsNetworkAlive(nullptr), c.alive) << c.state;
    }
    NrSetNetworkAliveOverride(-1);
    DWORD flags = 0xFFFF;
    BOOL machine = IsNetworkAlive(&flags);
    EXPECT_EQ(flags, machine ? DWORD(NETWORK_ALIVE_LAN) : 0u);
    EXPECT_EQ(IsNetworkAlive(nullptr), machine);
}
