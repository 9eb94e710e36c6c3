// The preview and the share image of a merge, from JPEG, BMP and PNG fixtures made with
// ImageMagick; the written share image is checked with identify and pixel probes.
#include <gtest/gtest.h>

#include <string.h>

#include <sstream>
#include <vector>

#include "photoedit/dib_funcs.h"
#include "share_fixtures.h"
#include "sharing/merge_compose.h"
#include "sharing/merge_images.h"
#include "testing/temp_dir.h"

using namespace sharetest;

namespace {

// Connects the real DIB routines to the merge. The cancel flag is passed on as a pointer, so it
// must outlive the merge, and null leaves the run without one.
MergeImageServices TestServices(const std::atomic<int32_t>* cancel = nullptr)
{
    MergeImageServices services;
    services.resizeDib = [](const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) {
        return ResizeDibImage(dib, target, out, length, mode != 0);
    };
    services.createPicture = [](const BYTE* dib, ZELPICTURE** picture) {
        // A picture made is reported as 1 and a failure as 0, which is the opposite sense of an
        // HRESULT, where S_OK is 0.
        return CreatePictureFromDib(dib, picture) ? 1 : 0;
    };
    services.cancel = cancel;
    services.appTitle = L"NocterraNR";
    return services;
}

// Only the path is set, so the tile has to come from the file. A temporary string passed in lives
// until the end of the full expression, which covers the merge call that the entry is built for.
MergeEntryView Entry(const std::wstring& path)
{
    MergeEntryView entry;
    entry.path = path.c_str();
    return entry;
}

// A view on a merged preview. It keeps a pointer to the vector and reads the size once, so the
// vector must outlive it and a new Dib is needed after the vector is filled again.
struct Dib {
    LONG width = 0, height = 0;
    const std::vector<BYTE>* bytes = nullptr;
    explicit Dib(const std::vector<BYTE>& b) : bytes(&b)
    {
        // A buffer too short for a header leaves the size at 0 x 0, so a size check fails instead
        // of the copy reading past the end.
        if (b.size() >= 40) {
            BITMAPINFOHEADER h;
            memcpy(&h, b.data(), 40);
            width = h.biWidth;
            height = h.biHeight;
        }
    }
    // {r, g, b} at (x, y) from the top.
    std::vector<int> At(LONG x, LONG y) const
    {
        // The offsets assume 24-bit rows stored bottom-up. The return value turns the stored b, g,
        // r round to match the order of Colour.
        LONG stride = ((width * 24 + 31) / 32) * 4;
        const BYTE* p = bytes->data() + 40 + (height - 1 - y) * stride + x * 3;
        return {p[2], p[1], p[0]};
    }
};

// "red", "blue", "green", "white" or "other" for an "r,g,b" probe or a pixel, with JPEG's tolerance.
std::string Colour(int r, int g, int b)
{
    // The bands leave gaps between the colours, so a blurred edge pixel gives "other" and not a
    // wrong match. Green starts at 100 because ImageMagick's "green" is 0,128,0 and would miss the
    // limit of 190 used for red and blue.
    if (r > 225 && g > 225 && b > 225)
        return "white";
    if (r > 190 && g < 70 && b < 70)
        return "red";
    if (b > 190 && r < 70 && g < 70)
        return "blue";
    if (g > 100 && r < 70 && b < 70)
        return "green";
    return "other";
}
std::string Colour(const std::vector<int>& p)
{
    return Colour(p[0], p[1], p[2]);
}
std::string Colour(const std::string& probe)
{
    // A probe that does not begin with a number leaves -1 or 0 in all three values, which matches
    // no colour and gives "other".
    int r = -1, g = -1, b = -1;
    char comma;
    std::istringstream in(probe);
    in >> r >> comma >> g >> comma >> b;
    return Colour(r, g, b);
}

class MergeImagesTest : public ::testing::Test {
protected:
    nrtest::CTempDir dir;
    // The path lies in the test's own directory. Googletest makes a new fixture for each test, so
    // a share image left by one test cannot satisfy another.
    std::wstring SharePath() const { return NrUtf8ToWide((dir / "UploadShareTmp.jpg").string()); }
};

} // namespace

TEST_F(MergeImagesTest, TwoLargePhotosStackFirstOnTop)
{
    std::wstring first = MakePicture(dir.Path(), "a.jpg", "-size 3000x2000 xc:red");
    std::wstring second = MakePicture(dir.Path(), "b.jpg", "-size 1000x1500 xc:blue");
    ASSERT_FALSE(first.empty() || second.empty());
    std::vector<MergeEntryView> entries = {Entry(first), Entry(second)};

    std::vector<BYTE> preview;
    // The tiles are 160 x 106 and 160 x 240, so the preview is 106 + 5 + 240 = 351 high. It never
    // passes through a JPEG file, so its borders can be probed to the exact row.
    ASSERT_TRUE(MakeMergePreview(entries, TestServices(), &preview));
    Dib p(preview);
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 351);
    EXPECT_EQ(Colour(p.At(80, 50)), "red");
    for (LONG y = 106; y <= 110; ++y)
        EXPECT_EQ(Colour(p.At(80, y)), "white") << y;
    EXPECT_EQ(Colour(p.At(80, 111)), "blue");
    EXPECT_EQ(Colour(p.At(80, 350)), "blue");

    CZelStringW shared;
    ASSERT_TRUE(MakeMergeShare(entries, TestServices(), SharePath().c_str(), &shared));
    EXPECT_STREQ(shared, SharePath().c_str());
    // The share tiles are 440 x 293 and 440 x 660, and with the gap of 5 rows the height is 958.
    EXPECT_EQ(Identify(SharePath()), "440x958 JPEG");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 220, 150)), "red");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 220, 290)), "red");
    // JPEG blends colours within its blocks, so the rows at the rim of the gap only have to be not
    // blue. Just the middle row, 295, has to be white, and blue is probed at 301 although its tile
    // starts at 298.
    for (int y = 293; y <= 297; ++y)
        EXPECT_NE(Colour(PixelAt(SharePath(), 220, y)), "blue") << y;
    EXPECT_EQ(Colour(PixelAt(SharePath(), 220, 295)), "white");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 220, 301)), "blue");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 220, 957)), "blue");
}

TEST_F(MergeImagesTest, NarrowPhotosKeepTheirSizeAndAreCentred)
{
    std::wstring first = MakePicture(dir.Path(), "a.jpg", "-size 300x200 xc:red");
    std::wstring second = MakePicture(dir.Path(), "b.png", "-size 200x300 xc:blue");
    ASSERT_FALSE(first.empty() || second.empty());
    std::vector<MergeEntryView> entries = {Entry(first), Entry(second)};
    CZelStringW shared;
    ASSERT_TRUE(MakeMergeShare(entries, TestServices(), SharePath().c_str(), &shared));
    EXPECT_EQ(Identify(SharePath()), "300x505 JPEG");
    // The blue tile covers columns 50 to 249. The probes stay 6 pixels away from both borders to
    // keep clear of the JPEG blur.
    EXPECT_EQ(Colour(PixelAt(SharePath(), 44, 350)), "white");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 56, 350)), "blue");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 244, 350)), "blue");
    EXPECT_EQ(Colour(PixelAt(SharePath(), 256, 350)), "white");

    std::vector<BYTE> preview;
    ASSERT_TRUE(MakeMergePreview(entries, TestServices(), &preview));
    Dib p(preview);
    // Both photos are narrower than 440, so the widest one, 300, sets the scale of 160 / 300. That
    // gives 160 x 106 and 106 x 160, and 106 + 5 + 160 = 271 rows.
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 271);
    EXPECT_EQ(Colour(p.At(26, 200)), "white");
    EXPECT_EQ(Colour(p.At(28, 200)), "blue");
}

TEST_F(MergeImagesTest, APhotoExactly160WideKeepsItsWidthInThePreview)
{
    std::wstring first = MakePicture(dir.Path(), "a.jpg", "-size 160x120 xc:red");
    std::wstring second = MakePicture(dir.Path(), "b.jpg", "-size 100x80 xc:blue");
    std::vector<BYTE> preview;
    ASSERT_TRUE(MakeMergePreview({Entry(first), Entry(second)}, TestServices(), &preview));
    Dib p(preview);
    EXPECT_EQ(p.width, 160); // not 58: the edge came from the widest photo
    // Both tiles keep their size, so the height is 120 + 5 + 80 = 205.
    EXPECT_EQ(p.height, 205);
    // Red near both the left and the right end shows that the first tile fills the whole width.
    EXPECT_EQ(Colour(p.At(2, 60)), "red");
    EXPECT_EQ(Colour(p.At(157, 60)), "red");
}

// A single photo takes another way than a merge of several: a small JPEG is handed on by its own
// path, and other photos are written anew with a limit of 880 pixels in width instead of 440.
TEST_F(MergeImagesTest, OnePhotoIsSharedFromItsFileOrConverted)
{
    std::wstring small = MakePicture(dir.Path(), "small.JPG", "-size 800x600 xc:red");
    CZelStringW shared;
    // The extension is in capitals and still counts as JPEG. The returned path is the photo's own,
    // and no file appears at the share path.
    ASSERT_TRUE(MakeMergeShare({Entry(small)}, TestServices(), SharePath().c_str(), &shared));
    EXPECT_STREQ(shared, small.c_str());
    EXPECT_FALSE(ShareFileExists(SharePath().c_str()));

    std::wstring large = MakePicture(dir.Path(), "large.jpg", "-size 1200x800 xc:blue");
    ASSERT_TRUE(MakeMergeShare({Entry(large)}, TestServices(), SharePath().c_str(), &shared));
    EXPECT_STREQ(shared, SharePath().c_str());
    // The height is 800 x 880 / 1200 = 586, cut to a whole pixel.
    EXPECT_EQ(Identify(SharePath()), "880x586 JPEG");

    // A BMP narrower than 880 would have to be enlarged: no share image.
    std::wstring bmp = MakePicture(dir.Path(), "photo.bmp", "-size 600x400 xc:green");
    // The string still holds the path of the previous share, so the check after this one shows
    // that a failure clears it.
    EXPECT_FALSE(MakeMergeShare({Entry(bmp)}, TestServices(), SharePath().c_str(), &shared));
    EXPECT_TRUE(shared.IsEmpty());

    // Without an extension the photo is written at its own size.
    ASSERT_FALSE(MakePicture(dir.Path(), "bare.png", "-size 300x200 xc:blue").empty());
    // The file is made with its extension first, because ImageMagick picks the format from it.
    // After the rename the content is still PNG.
    std::filesystem::rename(dir / "bare.png", dir / "bare");
    std::wstring bare = NrUtf8ToWide((dir / "bare").string());
    ASSERT_TRUE(MakeMergeShare({Entry(bare)}, TestServices(), SharePath().c_str(), &shared));
    EXPECT_EQ(Identify(SharePath()), "300x200 JPEG");

    std::vector<BYTE> preview;
    std::wstring tiny = MakePicture(dir.Path(), "tiny.jpg", "-size 120x90 xc:red");
    // The preview of one photo is reduced to 160 wide but never enlarged: 120 x 90 stays, while
    // 1200 x 800 becomes 160 x 106.
    ASSERT_TRUE(MakeMergePreview({Entry(tiny)}, TestServices(), &preview));
    EXPECT_EQ(Dib(preview).width, 120);
    EXPECT_EQ(Dib(preview).height, 90);
    ASSERT_TRUE(MakeMergePreview({Entry(large)}, TestServices(), &preview));
    EXPECT_EQ(Dib(preview).width, 160);
    EXPECT_EQ(Dib(preview).height, 106);

    // The vector still holds the last preview here, and the failed call must empty it.
    EXPECT_FALSE(
        MakeMergePreview({Entry(NrUtf8ToWide((dir / "missing.jpg").string()))}, TestServices(), &preview));
    EXPECT_TRUE(preview.empty());
}

// An entry that brings a bitmap of exactly the tile size has that bitmap used in place of its
// file. The file is red and the bitmap green, so the probed colour tells which of the two was
// taken.
TEST_F(MergeImagesTest, AnEntrysOwnImageOfTheTileSizeIsTheTile)
{
    std::wstring photo = MakePicture(dir.Path(), "a.jpg", "-size 3000x2000 xc:red");
    std::wstring other = MakePicture(dir.Path(), "b.jpg", "-size 1000x1500 xc:blue");
    // The dialog's image of the first photo is green and exactly its preview tile.
    LONG w = 160, h = 106, stride = ((w * 24 + 31) / 32) * 4;
    std::vector<BYTE> own(40 + size_t(stride) * h, 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    memcpy(own.data(), &header, 40);
    // Only the middle byte of each b, g, r triple is set. The value 200 lies well inside the green
    // band of Colour.
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            own[40 + y * stride + x * 3 + 1] = 200;
    MergeEntryView first = Entry(photo);
    // The entry points into the vector, which therefore has to stay alive and unchanged until the
    // preview is made.
    first.bits = own.data();
    first.bitsSize = DWORD(own.size());
    first.width = w;
    first.height = h;
    std::vector<BYTE> preview;
    ASSERT_TRUE(MakeMergePreview({first, Entry(other)}, TestServices(), &preview));
    EXPECT_EQ(Colour(Dib(preview).At(80, 50)), "green");
    // Row 200 lies in the second tile, which covers rows 111 to 350. That entry has no bitmap of
    // its own, so its file is still read.
    EXPECT_EQ(Colour(Dib(preview).At(80, 200)), "blue");
}

TEST_F(MergeImagesTest, LoadingNeverEnlargesAndStopsWhenAsked)
{
    std::wstring photo = MakePicture(dir.Path(), "a.jpg", "-size 600x400 xc:red");
    std::vector<BYTE> dib;
    // One pixel too many in either direction is enough to refuse the load, even when the other
    // side fits.
    EXPECT_EQ(LoadScaledDib(photo.c_str(), TestServices(), 601, 400, &dib), E_FAIL);
    EXPECT_EQ(LoadScaledDib(photo.c_str(), TestServices(), 600, 401, &dib), E_FAIL);
    ASSERT_EQ(LoadScaledDib(photo.c_str(), TestServices(), 150, 100, &dib), S_OK);
    EXPECT_EQ(Dib(dib).width, 150);
    EXPECT_EQ(Dib(dib).height, 100);
    MergeImageServices stopping = TestServices();
    // The callback's own code has to come back to the caller, so a stop can be told apart from an
    // E_FAIL.
    stopping.abortCheck = [](LONG, void*) -> LONG { return E_ABORT; };
    EXPECT_EQ(LoadScaledDib(photo.c_str(), stopping, 150, 100, &dib), E_ABORT);

    std::atomic<int32_t> cancel{1};
    std::vector<BYTE> preview;
    // The flag is already raised when the merge starts. Preview and share both report failure, and
    // no share file is left on disk.
    EXPECT_FALSE(MakeMergePreview({Entry(photo), Entry(photo)}, TestServices(&cancel), &preview));
    CZelStringW shared;
    EXPECT_FALSE(
        MakeMergeShare({Entry(photo), Entry(photo)}, TestServices(&cancel), SharePath().c_str(), &shared));
    EXPECT_FALSE(ShareFileExists(SharePath().c_str()));
}
