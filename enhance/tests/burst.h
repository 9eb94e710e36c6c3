// Test pictures for the engine: frames of any of the eight formats with chosen pitches in
// planes allocated to their exact size (AddressSanitizer sees any access past a plane), and a
// synthetic burst generator: a clean textured scene, known integer shifts per frame, a moving
// patch, an optionally blurred frame and Gaussian noise from a fixed seed.
#pragma once

#include <memory>
#include <stdint.h>
#include <vector>

#include "umbrafix.h"

namespace ufxtest {

// One frame; owns its planes. Bytes between a row's end and the next pitch ("padding") are
// filled with kPadding so that a test can see whether the engine wrote there. A plane ends
// with the last row's visible bytes (pitch x (rows - 1) + row bytes), as a view into a larger
// picture may, so AddressSanitizer reports any access past them.
class CTestFrame {
public:
    static constexpr uint8_t kPadding = 0xA5;

    // padding: extra bytes per row beyond the visible bytes of every plane.
    CTestFrame(uint32_t format, int32_t width, int32_t height, int32_t padding = 0);
    CTestFrame(const CTestFrame&) = delete;
    CTestFrame& operator=(const CTestFrame&) = delete;
    CTestFrame(CTestFrame&&) = default;

    UfxImage* Image() { return &m_image; }
    const UfxImage* Image() const { return &m_image; }
    size_t PlaneBytes(int plane) const { return m_sizes[plane]; }
    uint8_t* Plane(int plane) { return m_planes[plane].get(); }

    uint8_t Luma(int32_t x, int32_t y) const;
    void SetLuma(int32_t x, int32_t y, uint8_t value);
    // Visible bytes of every plane, row after row (the padding left out).
    std::vector<uint8_t> Visible() const;
    bool PaddingIntact() const;
    // Every visible byte set to value (luma and chroma alike).
    void Fill(uint8_t value);

private:
    UfxImage m_image{};
    std::unique_ptr<uint8_t[]> m_planes[3];
    size_t m_sizes[3] = {0, 0, 0};
};

struct SBurstSpec {
    uint32_t format = UFX_FMT_PLANAR420;
    int32_t width = 256;
    int32_t height = 192;
    int32_t count = 4;
    int32_t padding = 0;
    // Per frame (dx, dy): frame k pairs reference pixel (x, y) with its own (x - dx, y - dy).
    std::vector<std::pair<int32_t, int32_t>> shifts;
    double noiseSigma = 0.0;
    uint32_t seed = 1234;
    bool movingPatch = false; // a bright square that moves 6 pixels right per frame
    int32_t blurredFrame = -1; // this frame gets a 5 x 5 box blur before the noise
};

std::vector<CTestFrame> MakeBurst(const SBurstSpec& spec);
UfxFrameList FrameList(std::vector<CTestFrame>& frames);
// The clean scene's luma at any integer position.
uint8_t SceneLuma(int32_t x, int32_t y);

} // namespace ufxtest
