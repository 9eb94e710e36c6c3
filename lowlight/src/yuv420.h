// Pictures between the program's packed 24-bit DIBs and the engine's planar 4:2:0 frames
// (BT.601 full range, the JPEG colour space the photos were decoded from).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <utility>
#include <vector>

// Asks the system to back [data, data + size) with large pages where it can. A fresh 12 MP
// picture is some 9,000 small pages, and taking a fault for each costs more than converting
// it; on a system without large pages the advice does nothing.
void PreferLargePages(void* data, size_t size);

// Frame bytes: left unset when the frame grows (its planes are written whole by whoever fills
// them) and, for a whole picture, aligned and advised to large pages.
template <class T> struct CFrameAllocator {
    using value_type = T;
    static constexpr size_t kLargeBytes = size_t(4) << 20;
    static constexpr std::align_val_t kLargeAlign{size_t(2) << 20};

    CFrameAllocator() = default;
    template <class U> CFrameAllocator(const CFrameAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBytes)
            return static_cast<T*>(::operator new(bytes));
        void* p = ::operator new(bytes, kLargeAlign);
        PreferLargePages(p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < kLargeBytes)
            ::operator delete(p);
        else
            ::operator delete(p, kLargeAlign);
    }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const CFrameAllocator<U>&) const noexcept { return true; }
};

// One planar 4:2:0 frame: luma w x h, then Cb and Cr of w/2 x h/2, tightly packed. Width and
// height are even (the engine takes no other); a picture of odd size is held with its last
// column or row repeated once, and its own size kept to give it back whole.
struct CYuv420Frame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pictureWidth = 0; // width or width - 1; 0 for width
    int32_t pictureHeight = 0;

    int32_t PictureWidth() const { return pictureWidth ? pictureWidth : width; }
    int32_t PictureHeight() const { return pictureHeight ? pictureHeight : height; }
    std::vector<uint8_t, CFrameAllocator<uint8_t>> bytes;

    uint8_t* Y() { return bytes.data(); }
    uint8_t* Cb() { return bytes.data() + static_cast<size_t>(width) * height; }
    uint8_t* Cr() { return Cb() + static_cast<size_t>(width / 2) * (height / 2); }
    const uint8_t* Y() const { return bytes.data(); }
    const uint8_t* Cb() const { return bytes.data() + static_cast<size_t>(width) * height; }
    const uint8_t* Cr() const { return Cb() + static_cast<size_t>(width / 2) * (height / 2); }
};

// Converts a packed DIB (40-byte header, bottom-up 24-bit rows padded to 4 bytes) of `dibSize`
// bytes, an odd last column or row repeated. Chroma is the mean of each 2 x 2 block. False for
// a DIB that is not 24-bit, whose header does not fit its size, or smaller than 2 x 2. A large
// picture's rows are split across up to `maxThreads` threads (0: one per usable core).
bool DibToYuv420(const uint8_t* dib, size_t dibSize, CYuv420Frame& out, int maxThreads = 0);

// One pair of top-down packed B, G, R rows of even width `w` into two luma rows (`y0`, then
// `y0 + w`) and one row each of Cb and Cr: the step DibToYuv420 takes per pair. `scratch`
// holds 2 w entries.
void BgrRowPairToYuv420(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* cb, uint8_t* cr,
                        int32_t* scratch, int32_t w);

// Bytes of the packed 24-bit DIB of a frame's picture size; 0 for an empty or inconsistent frame.
size_t Yuv420DibSize(const CYuv420Frame& frame);
// Writes that DIB into `dib` (Yuv420DibSize bytes), chroma interpolated between the centres
// of the 2 x 2 blocks; a large frame's rows are split across the usable cores. False, the DIB
// unfinished, only for an inconsistent frame or when a row's scratch cannot be had.
bool Yuv420ToDib(const CYuv420Frame& frame, uint8_t* dib);
