// The clock of the model: the real monotonic clock, or one a test installs. The performance
// counter, the tick count and every timer deadline read it, so a test that advances a virtual
// clock sees timers fire and elapsed times grow exactly as far as it moved the clock.
#include <time.h>

#include <atomic>

#include "model.h"

namespace nrwin {
namespace {

class CRealClock final : public INrClock {
public:
    ULONGLONG NowNanoseconds() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(ts.tv_nsec);
    }
};

class CVirtualClock final : public INrClock {
public:
    ULONGLONG NowNanoseconds() override { return m_now.load(); }
    void Set(ULONGLONG ns) { m_now.store(ns); }
    void Advance(ULONGLONG ns) { m_now.fetch_add(ns); }

private:
    std::atomic<ULONGLONG> m_now{0};
};

CRealClock g_realClock;
CVirtualClock g_virtualClock;
std::atomic<INrClock*> g_clock{&g_realClock};

} // namespace

ULONGLONG NowNanoseconds()
{
    return g_clock.load()->NowNanoseconds();
}

bool ClockIsReal()
{
    return g_clock.load() == &g_realClock;
}

} // namespace nrwin

using namespace nrwin;

void NrInstallClock(INrClock* clock)
{
    g_clock.store(clock ? clock : &g_realClock);
    WakeAllQueues();
}

void NrSetVirtualClock(ULONGLONG startMs)
{
    g_virtualClock.Set(startMs * 1000000ull);
    NrInstallClock(&g_virtualClock);
}

void NrAdvanceVirtualClock(ULONGLONG ms)
{
    g_virtualClock.Advance(ms * 1000000ull);
    WakeAllQueues();
}

void NrUseRealClock()
{
    NrInstallClock(nullptr);
}

BOOL NrIsVirtualClock()
{
    return g_clock.load() == &g_virtualClock;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = 10000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!counter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    counter->QuadPart = static_cast<LONGLONG>(NowNanoseconds() / 100);
    return TRUE;
}

ULONGLONG GetTickCount64()
{
    return NowNanoseconds() / 1000000ull;
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}
