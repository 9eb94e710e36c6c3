// Small picture files for the image tests, written by code: a BMP by hand, a JPEG through
// libjpeg, a PNG through the renderer's own writer.
#pragma once

#include <filesystem>
#include <string>

namespace lumtest {

// w x h, every pixel the given colour; bottom-up 24-bit rows.
std::string MakeBmp(int w, int h, unsigned char r, unsigned char g, unsigned char b);
// A JPEG of w x h in one colour; empty on failure.
std::string MakeJpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b);
// A PNG of w x h in one colour; false on failure.
bool WritePng(const std::filesystem::path& path, int w, int h, unsigned int argb);

}  // namespace lumtest
