// Private to the SQLite access layer: the guard that keeps exceptions inside an interface
// call, the bounded wait for another connection's lock, and the error line of a failed step.
#pragma once

#include <chrono>
#include <new>

#include "win/types.h"

namespace Galvane3 {

// Runs an interface body; nothing may leave a COM-style call or an SQLite callback as an
// exception.
template <class F> HRESULT GVSQGuard(F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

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
