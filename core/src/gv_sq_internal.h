// Private to the SQLite access layer: the guard its interface calls and callbacks run in, and
// the bounded wait for another connection's lock.
#pragma once

#include <chrono>

#include "win/guarded_call.h"

namespace Galvane3 {

// Waits 1 ms per busy or locked answer until the busy time-out has passed since the call began.
class CGVSQBusyWait {
public:
    CGVSQBusyWait();
    // False once the time-out has passed: the caller gives up with its failure code.
    bool Wait();

private:
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace Galvane3
