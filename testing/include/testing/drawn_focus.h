// Whether a control shows the keyboard focus, as the eye sees it: its box drawn otherwise than
// with the keys elsewhere. Header only, for the tests that link the UI layer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lumora/render.h"

namespace nrtest {

// The window laid out and drawn as it stands.
inline PubLumora::LumBitmap Drawn(PubLumora::Window* window)
{
    window->UpdateLayout(true);
    PubLumora::LumBitmap shot;
    std::string error;
    EXPECT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
    return shot;
}

// The pixels of `e`'s box that differ between two drawings of its window.
inline int DifferInBox(PubLumora::Element* e, const PubLumora::LumBitmap& one,
                       const PubLumora::LumBitmap& other)
{
    const PubLumora::LumRect r = e->GetActualRect();
    const PubLumora::LumPoint a = e->PointToWindow({r.x, r.y});
    const PubLumora::LumPoint b = e->PointToWindow({r.x + r.width, r.y + r.height});
    const int width = std::min(one.width, other.width), height = std::min(one.height, other.height);
    int differ = 0;
    for (int y = std::max(0, int(a.y)); y < std::min(int(b.y), height); ++y)
        for (int x = std::max(0, int(a.x)); x < std::min(int(b.x), width); ++x)
            differ += one.pixels[size_t(y) * one.width + x] != other.pixels[size_t(y) * other.width + x];
    return differ;
}

} // namespace nrtest
