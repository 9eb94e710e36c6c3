// Picture fixtures of the photo helper and EXIF picker tests: the imaging layer's fixture
// script run once per process into the private test home, plus a few pictures made here with
// the same tools (orientations, wide PNGs, GPS tags in both byte orders, an animated GIF).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win/types.h"
#include "zel/zel_io.h"

namespace gvphototest {

// The fixture folder, made on first use; empty when a tool failed.
const std::filesystem::path& Fixtures();
// A fixture's path as the wide text the photo helper takes.
std::wstring Fixture(const std::string& name);
std::wstring Wide(const std::filesystem::path& path);

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);
// A command's standard output with the trailing newline removed.
std::string Output(const std::string& command);
// A value as `exiftool -n` prints it for "Group:Tag" of a fixture (groups as -G1 names them);
// empty when the file has no such tag.
std::string ExifToolValue(const std::string& file, const std::string& tag);

// Export options for JPEG at quality 90 through `jpeg`, which must outlive them.
ZELEXPORTOPTIONS JpegExportOptions(ZELJPEGOPTIONS& jpeg);

// The real ImageMagick convert.
std::string Convert();

std::vector<BYTE> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes);

} // namespace gvphototest
