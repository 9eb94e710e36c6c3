// Picture decoding of image elements against hostile files: a header claiming a huge picture
// costs neither the memory it claims nor the process, a folder or a damaged file named as a
// picture fails with a reason, and a FIFO, socket or device named as one (or put in its place
// while it is read) fails at once.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "lumora/controls.h"
#include "test_pictures.h"
#include "testing/bounded_run.h"
#include "testing/odd_file.h"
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

// A FIFO, a socket, a link to a device or a folder named as a picture: an error at once; a link
// to nowhere is a picture that is not there.
TEST(ImageDecode, OddFilesFailAtOnceWithAReason)
{
    for (nrtest::COddFile kind : nrtest::kOddFiles) {
        SCOPED_TRACE(nrtest::OddFileName(kind));
        nrtest::CTempDir dir;
        ASSERT_TRUE(nrtest::MakeOddFile(kind, dir / "photo.png"));
        const std::wstring path = NrUtf8ToWide((dir / "photo.png").string());
        const char* reason =
            kind == nrtest::COddFile::DanglingLink ? "cannot open image file" : "is not a picture file";
        nrtest::CBoundedRun run = nrtest::RunBounded(
            [&] {
                LumBitmap bmp;
                std::string error;
                return LumDecodeImageFile(path.c_str(), &bmp, &error) ? 1
                       : error.find(reason) != std::string::npos      ? 0
                                                                      : 2;
            },
            256, 5, 5);
        ASSERT_FALSE(run.timedOut) << "the decode waited";
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.answer, 0) << "1: decoded, 2: failed for another reason";
    }
}

// The name turns between a picture and a FIFO while it is decoded again and again (a sync tool
// replacing files): a decode either reads the picture or fails, and none waits on the FIFO it
// met after judging the name.
TEST(ImageDecode, APictureTurnedIntoAFifoWhileItIsOpenedNeverHoldsTheDecode)
{
    nrtest::CTempDir dir;
    const std::filesystem::path name = dir / "photo.bmp";
    dir.WriteFile("picture.bmp", MakeBmp(4, 4, 10, 20, 30));
    const std::wstring path = NrUtf8ToWide(name.string());
    nrtest::CBoundedRun run = nrtest::RunBounded(
        [&] {
            std::atomic<bool> stop{false};
            std::thread turner([&] {
                const std::string picture = (dir / "picture.bmp").string(),
                                  file = (dir / "file.tmp").string(), fifo = (dir / "fifo.tmp").string();
                while (!stop.load()) {
                    if (link(picture.c_str(), file.c_str()) == 0)
                        rename(file.c_str(), name.c_str());
                    if (mkfifo(fifo.c_str(), 0600) == 0)
                        rename(fifo.c_str(), name.c_str());
                }
            });
            int decoded = 0, refused = 0, other = 0;
            // Until the name has been seen both ways: the turner thread may start late.
            for (int i = 0; i < 3000 || ((decoded == 0 || refused == 0) && i < 1000000); ++i) {
                LumBitmap bmp;
                std::string error;
                if (LumDecodeImageFile(path.c_str(), &bmp, &error))
                    ++decoded;
                else if (error.find("is not a picture file") != std::string::npos ||
                         error.find("cannot open") != std::string::npos)
                    ++refused;
                else
                    ++other;
            }
            stop.store(true);
            turner.join();
            printf("decoded %d, refused %d, other %d\n", decoded, refused, other);
            fflush(stdout);
            return other == 0 && decoded > 0 && refused > 0 ? 0 : 1;
        },
        256, 20, 10);
    ASSERT_FALSE(run.timedOut) << "a decode waited on the FIFO put in the picture's place";
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.answer, 0) << "a decode failed for another reason, or the name never turned";
}

} // namespace
