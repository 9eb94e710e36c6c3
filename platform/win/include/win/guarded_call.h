// The guard around a COM-style method or a C callback: nothing may leave either as an exception.
#pragma once

#include <new>
#include <utility>

#include "win/types.h"

// Runs `body` and answers its HRESULT; running out of memory answers E_OUTOFMEMORY, any other
// exception E_FAIL.
template <class F> HRESULT NrGuardedCall(F&& body) noexcept
{
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
