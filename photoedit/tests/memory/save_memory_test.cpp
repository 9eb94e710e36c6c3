// What a save holds besides the picture: every pixel buffer of the program's own code comes from
// operator new, which this program replaces to count the bytes live at once while a save runs.
// (The codec libraries' own working memory, from malloc, is not counted: it is a few rows.)
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "photoedit/dib_funcs.h"
#include "photoedit/photo_save_dlg.h"
#include "testing/temp_dir.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0}, g_peak{0};

void* Allocate(size_t size)
{
    void* p = malloc(size ? size : 1);
    if (p && g_counting.load(std::memory_order_relaxed)) {
        const long long live = g_live += static_cast<long long>(malloc_usable_size(p));
        long long peak = g_peak.load();
        while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

void Free(void* p)
{
    if (p && g_counting.load(std::memory_order_relaxed))
        g_live -= static_cast<long long>(malloc_usable_size(p));
    free(p);
}

// The most bytes the calls made in `run` held at once.
template <class F> long long PeakOf(F run)
{
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    run();
    g_counting = false;
    return g_peak.load();
}

} // namespace

void* operator new(size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}

namespace {

// A save writes from the edited picture itself: at the picture's size it takes no memory of the
// picture's size (it took a copy of the whole picture for the encoder); at a smaller size, the
// resized picture (as a layer and as the DIB made of it) and a band of the resampler's rows.
TEST(SaveMemory, TheSaveTakesNoCopyOfThePicture)
{
    nrtest::CTempDir dir;
    const LONG w = 1600, h = 1200;
    BITMAPINFOHEADER header;
    const DWORD bytes = WriteDibHeader(w, &header, 24, h);
    std::vector<BYTE> dib(sizeof header + bytes);
    memcpy(dib.data(), &header, sizeof header);
    for (size_t i = sizeof header; i < dib.size(); ++i)
        dib[i] = BYTE((i * 7) ^ (i / 4801 * 3));
    const SIZE small = {800, 600};
    const long long resized = 800LL * 600 * 3;
    const struct {
        const char* name;
        int format;
        const SIZE* target;
        long long bound;
    } cases[] = {
        {"whole.jpg", 0, nullptr, bytes / 16},
        {"whole.tif", 1, nullptr, bytes / 16},
        {"small.jpg", 0, &small, 2 * resized + bytes / 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = (dir / c.name).wstring();
        bool written = false;
        const long long peak = PeakOf([&] {
            written = WriteSavedPicture(dib.data(), nullptr, path.c_str(), L"Title", c.format, 100, c.target);
        });
        ASSERT_TRUE(written);
        EXPECT_LT(peak, c.bound) << "bytes held at once by the save of a picture of " << bytes << " bytes";
    }
}

} // namespace
