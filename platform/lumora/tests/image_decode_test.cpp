// Picture decoding of image elements against hostile files: a header claiming a huge picture
// costs neither the memory it claims nor the process, a folder or a damaged file named as a
// picture fails with a reason.
#include <gtest/gtest.h>

#include <string>

#include "lumora/controls.h"
#include "test_pictures.h"
#include "testing/bounded_run.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

using namespace PubLumora;
using lumtest::MakeBmp;
using lumtest::MakeJpeg;

namespace {

// A small JPEG whose frame header claims w x h.
std::string JpegClaiming(unsigned w, unsigned h)
{
    std::string bytes = MakeJpeg(16, 16, 90, 90, 90);
    size_t sof = bytes.find("\xFF\xC0", 2);
    if (sof == std::string::npos)
        return std::string();
    bytes[sof + 5] = static_cast<char>(h >> 8);
    bytes[sof + 6] = static_cast<char>(h);
    bytes[sof + 7] = static_cast<char>(w >> 8);
    bytes[sof + 8] = static_cast<char>(w);
    return bytes;
}

// A 1 x 1 PNG header claiming w x h, without a valid check sum (cairo reads the size first).
std::string PngClaiming(unsigned w, unsigned h)
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (unsigned v : {w, h})
        for (int shift : {24, 16, 8, 0})
            bytes += static_cast<char>(v >> shift);
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return bytes;
}

TEST(ImageDecode, HugeClaimedPicturesFailWithinBoundedMemory)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"jpeg 32768 x 32768", JpegClaiming(32768, 32768)},
        {"jpeg 16384 x 16384", JpegClaiming(16384, 16384)},
        {"png 32767 x 32767", PngClaiming(32767, 32767)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_LT(c.bytes.size(), 1024u);
        nrtest::CBoundedRun run = nrtest::RunBounded([&] {
            LumBitmap bmp;
            std::string error;
            bool ok = LumDecodeImageBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                          c.bytes.size(), &bmp, &error);
            return ok ? 1 : error.find("too large") != std::string::npos ? 0 : 2;
        });
        EXPECT_TRUE(run.exited) << "the decode ended the process";
        EXPECT_EQ(run.answer, 0) << "1: decoded, 2: failed for another reason";
        EXPECT_LT(run.peakGrowthMiB, 256u);
    }
    // A picture within the limit still decodes.
    std::string fine = JpegClaiming(16, 16);
    LumBitmap bmp;
    std::string error;
    EXPECT_TRUE(
        LumDecodeImageBytes(reinterpret_cast<const unsigned char*>(fine.data()), fine.size(), &bmp, &error))
        << error;
    EXPECT_EQ(bmp.width, 16);
}

TEST(ImageDecode, FoldersAndDamagedFilesFailWithAReason)
{
    nrtest::CTempDir dir;
    std::filesystem::create_directory(dir / "folder.png");
    // A second frame header inside the scan data: the rows decode, then the error comes at
    // the end (the row buffer of that decode is freed all the same; the leak check of the
    // AddressSanitizer build sees that).
    std::string damaged = MakeJpeg(64, 64, 10, 200, 30);
    size_t sos = damaged.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    size_t data =
        sos + 2 +
        ((static_cast<unsigned char>(damaged[sos + 2]) << 8) | static_cast<unsigned char>(damaged[sos + 3]));
    ASSERT_LT(data + 2, damaged.size() - 2);
    damaged.insert(data + 2, std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13));
    dir.WriteFile("damaged.jpg", damaged);
    dir.WriteFile("short.bmp", MakeBmp(5, 4, 0, 0, 0).substr(0, 60));
    const std::pair<const char*, const char*> cases[] = {
        {"damaged.jpg", "cannot decode JPEG"},
        {"short.bmp", "cut short"},
        {"folder.png", "not a picture file"},
    };
    for (const auto& [name, reason] : cases) {
        LumBitmap bmp;
        std::string error;
        std::wstring path = NrUtf8ToWide((dir / name).string());
        nrtest::CBoundedRun run = nrtest::RunBounded([&] {
            return LumDecodeImageFile(path.c_str(), &bmp, &error) ? 1
                   : error.find(reason) != std::string::npos      ? 0
                                                                  : 2;
        });
        EXPECT_TRUE(run.exited) << name << ": the decode ended the process";
        EXPECT_EQ(run.answer, 0) << name;
        EXPECT_FALSE(LumDecodeImageFile(path.c_str(), &bmp, &error)) << name;
        EXPECT_NE(error.find(reason), std::string::npos) << name << ": " << error;
    }
}

} // namespace
