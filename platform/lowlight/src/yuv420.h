// Pictures between the program's packed 24-bit DIBs and the engine's planar 4:2:0 frames
// (BT.601 full range, the JPEG colour space the photos were decoded from).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// One planar 4:2:0 frame: luma w x h, then Cb and Cr of w/2 x h/2, tightly packed. Width and
// height are even.
struct CYuv420Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;

    uint8_t* Y() { return bytes.data(); }
    uint8_t* Cb() { return bytes.data() + static_cast<size_t>(width) * height; }
    uint8_t* Cr() { return Cb() + static_cast<size_t>(width / 2) * (height / 2); }
    const uint8_t* Y() const { return bytes.data(); }
    const uint8_t* Cb() const { return bytes.data() + static_cast<size_t>(width) * height; }
    const uint8_t* Cr() const { return Cb() + static_cast<size_t>(width / 2) * (height / 2); }
};

// Converts the top-left even-sized part of a packed DIB (40-byte header, bottom-up 24-bit
// rows padded to 4 bytes) of `dibSize` bytes. Chroma is the mean of each 2 x 2 block. False for
// a DIB that is not 24-bit, whose header does not fit its size, or smaller than 2 x 2.
bool DibToYuv420(const uint8_t* dib, size_t dibSize, CYuv420Frame& out);

// Bytes of the packed 24-bit DIB of a frame; 0 for an empty or inconsistent frame.
size_t Yuv420DibSize(const CYuv420Frame& frame);
// Writes that DIB into `dib` (Yuv420DibSize bytes), chroma interpolated between the centres
// of the 2 x 2 blocks.
void Yuv420ToDib(const CYuv420Frame& frame, uint8_t* dib);
