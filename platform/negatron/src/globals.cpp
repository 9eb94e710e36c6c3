// Global settings: start/finish counter, resampling and thread switches, fill light and the
// background colour, each an atomic word.
#include "globals.h"

#include "buffer_pool.h"

#include <atomic>

namespace negatron {
namespace {

constexpr uint32_t kBilinear = 1;
constexpr uint32_t kThreads = 2;
constexpr uint32_t kFillLight = 4;
constexpr uint32_t kDefaultFlags = kBilinear | kThreads | kFillLight;
constexpr uint32_t kDefaultBackground = (228u << 16) | (228u << 8) | 228u; // 0x00RRGGBB

std::atomic<int> g_started{0};
std::atomic<uint32_t> g_flags{kDefaultFlags};
std::atomic<uint32_t> g_background{kDefaultBackground};

// Clamping comes before the cast because a negative int turned into uint32_t would set the high
// bits, and SetBackground would then spill one channel into others.
uint32_t Clamp255(int v)
{
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Changes one bit with a single atomic read-modify-write, so threads switching different flags at
// once don't undo each other.
void SetFlag(uint32_t flag, bool on)
{
    if (on)
        g_flags.fetch_or(flag);
    else
        g_flags.fetch_and(~flag);
}

} // namespace

GlobalSnapshot ReadGlobals()
{
    const uint32_t flags = g_flags.load();
    // One load supplies all three channels, so a snapshot never mixes colours from two
    // SetBackground calls.
    const uint32_t bg = g_background.load();
    GlobalSnapshot s{};
    s.bilinear = (flags & kBilinear) != 0;
    s.threads = (flags & kThreads) != 0;
    s.fillLight = (flags & kFillLight) != 0;
    s.background[0] = static_cast<uint8_t>(bg);
    s.background[1] = static_cast<uint8_t>(bg >> 8);
    s.background[2] = static_cast<uint8_t>(bg >> 16);
    return s;
}

void StartLibrary()
{
    g_started.fetch_add(1);
}

bool LibraryStarted()
{
    return g_started.load() > 0;
}

void FinishLibrary()
{
    // A failed exchange reloads n, and the loop ends at 0, so surplus calls change nothing.
    // Afterwards n is the count before this call: starting from 2, the first call sees 2 and only
    // decrements, the second sees 1 and restores the defaults.
    int n = g_started.load();
    while (n > 0 && !g_started.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) {
        g_flags.store(kDefaultFlags);
        g_background.store(kDefaultBackground);
        DrainPool();
    }
}

void SetGlobalSettings(const unsigned char settings[3])
{
    SetFlag(kBilinear, settings[0] != 0);
    SetFlag(kThreads, settings[1] != 0);
}

void SetFillLight(bool on)
{
    SetFlag(kFillLight, on);
}

void SetBackground(int red, int green, int blue)
{
    g_background.store((Clamp255(red) << 16) | (Clamp255(green) << 8) | Clamp255(blue));
}

} // namespace negatron
