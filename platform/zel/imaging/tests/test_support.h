// Helpers of the imaging tests: fixture files, a memory stream, importing a file into a
// picture and flattening its layer over white the way the reference tool does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zel/zel_exif.h"
#include "zel/zel_io.h"
#include "zel/zel_picture.h"

namespace zeltest {

std::filesystem::path Fixture(const std::string& name);
std::vector<BYTE> ReadBytes(const std::filesystem::path& path);
std::wstring WidePath(const std::filesystem::path& path);

// A growable read-write stream over bytes, with the three hooks first.
struct CMemStream {
    ZELSTREAM head;
    std::vector<BYTE> bytes;
    size_t pos = 0;
    size_t limit = SIZE_MAX; // writes past this fail, to test a full medium

    CMemStream();
    explicit CMemStream(std::vector<BYTE> data);
    ZELSTREAM* Stream() { return &head; }
};

ZELIMPORTOPTIONS Request(LONG mode, LONG width = 0, LONG height = 0);

// A picture with the file imported (mode as asked); null on failure, *rc gets the code.
ZELPICTURE* Import(const std::filesystem::path& path, const ZELIMPORTOPTIONS& request, LONG* rc = nullptr);

// The picture's layers flattened over white into R, G, B bytes, top-down, rounding
// c x a / 255 + 255 x (255 - a) / 255 to nearest.
std::vector<BYTE> FlattenRgb(const ZELPICTURE* picture);

struct CDiff {
    int maxAbs = 0;
    double meanAbs = 0;
};
CDiff Compare(const std::vector<BYTE>& a, const std::vector<BYTE>& b);

// A P6 PPM file as R, G, B bytes.
bool ReadPpm(const std::filesystem::path& path, LONG* width, LONG* height, std::vector<BYTE>* rgb);

// Layer pixels (top-down, layer depth) and mask bytes.
std::vector<BYTE> LayerBytes(const ZELLAYER* layer);

} // namespace zeltest
