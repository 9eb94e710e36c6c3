// The merged picture's geometry: tile sizes by rule, the edge value of a list, and the canvas
// the tiles are stacked on, probed pixel by pixel.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "sharing/merge_compose.h"
#include "sharing/merge_images.h"
#include "sharing/share_picture_funcs.h"

namespace {

// A solid packed DIB of 24 or 32 bits (bottom-up), BGR(A).
std::vector<BYTE> SolidDib(LONG w, LONG h, int bits, BYTE b, BYTE g, BYTE r, BYTE a = 255)
{
    // Rows are padded to whole 4-byte units. A row of 10 pixels at 24 bits has 240 bits, which
    // rounds up to 8 units, or 32 bytes.
    LONG stride = ((w * bits + 31) / 32) * 4;
    std::vector<BYTE> dib(40 + size_t(stride) * h, 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biSizeImage = DWORD(stride * h);
    memcpy(dib.data(), &header, 40);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = dib.data() + 40 + y * stride + x * (bits / 8);
            p[0] = b;
            p[1] = g;
            p[2] = r;
            if (bits == 32)
                p[3] = a;
        }
    return dib;
}

// The tile points into the vector's own buffer, so the vector must stay alive and unresized while
// the tile is used. Width and height are copied from the header here, and the size counts the 40
// header bytes too.
MergeTile TileOf(const std::vector<BYTE>& dib)
{
    BITMAPINFOHEADER h;
    memcpy(&h, dib.data(), 40);
    return MergeTile{h.biWidth, h.biHeight, dib.data(), DWORD(dib.size())};
}

// A composed 24-bit DIB together with the size read from its header. It stays 0 x 0 when the merge
// gave no header.
struct Canvas {
    LONG width = 0, height = 0;
    std::vector<BYTE> bytes;
    // (x, y) with y counted from the top of the picture; {b, g, r}.
    std::vector<int> At(LONG x, LONG y) const
    {
        // Rows are stored bottom-up, so y = 0 reads the last stored row: in a picture 40 high that
        // is row 39. Nothing checks the bounds here, so a test should assert the canvas size
        // before it probes.
        LONG stride = ((width * 24 + 31) / 32) * 4;
        const BYTE* p = bytes.data() + 40 + (height - 1 - y) * stride + x * 3;
        return {p[0], p[1], p[2]};
    }
};

// Merges the given DIBs and checks the header fields that hold for every canvas, so the tests are
// left with geometry and colours. The tiles borrow the buffers of dibs, which outlive the call.
// The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
Canvas Compose(const std::vector<std::vector<BYTE>>& dibs, LONG edge, MergeMode mode)
{
    std::vector<MergeTile> tiles;
    for (const auto& dib : dibs)
        tiles.push_back(TileOf(dib));
    Canvas canvas;
    EXPECT_TRUE(ComposeMergeTiles(tiles, edge, mode, nullptr, &canvas.bytes));
    // Without a whole header the memcpy below would read past the end of the buffer.
    if (canvas.bytes.size() < 40)
        return canvas;
    BITMAPINFOHEADER h;
    memcpy(&h, canvas.bytes.data(), 40);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    // The image size covers the padded rows but not the header: a canvas of 10 x 25 has 32 x 25 =
    // 800 bytes here.
    EXPECT_EQ(h.biSizeImage, canvas.bytes.size() - 40);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    canvas.width = h.biWidth;
    canvas.height = h.biHeight;
    return canvas;
}

// These are in the {b, g, r} order that Canvas::At returns, so red has its 255 last.
const std::vector<int> kWhite = {255, 255, 255};
const std::vector<int> kRed = {0, 0, 255};
const std::vector<int> kBlue = {255, 0, 0};

} // namespace

// Sizes are cut to whole pixels, never rounded up. In the share image 3000 x 2000 becomes 440 wide
// and 2000 x 440 / 3000 = 293 high. In the preview a narrow photo shrinks by 160 / edge: 300 x 200
// with edge 440 gives 109 x 72, with edge 300 it gives 160 x 106.
TEST(MergeTileSize, FollowsTheRuleOfTheEdge)
{
    struct Case {
        LONG w, h, edge;
        MergeSizeRule rule;
        MergeMode mode;
        LONG tw, th;
    };
    const MergeSizeRule S = MERGE_RULE_STANDARD, P = MERGE_RULE_PROPORTIONAL;
    const MergeMode V = MERGE_MODE_PREVIEW, M = MERGE_MODE_SHARE;
    const Case cases[] = {
        {3000, 2000, 440, S, M, 440, 293},
        {1000, 1500, 440, S, M, 440, 660},
        {3000, 2000, 440, S, V, 160, 106},
        {1000, 1500, 440, S, V, 160, 240},
        {300, 200, 440, S, V, 109, 72},
        {300, 200, 440, S, M, 300, 200},
        {440, 100, 440, S, M, 440, 100},
        {300, 200, 300, P, V, 160, 106},
        {200, 300, 300, P, V, 106, 160},
        {300, 200, 300, P, M, 300, 200},
        {160, 120, 160, P, V, 160, 120},
        {161, 120, 161, P, V, 160, 119},
        {0, 0, 440, S, M, 0, 0},
        {100, 100, 0, P, V, 0, 0},
        // A photo far wider than high gives a zero-high tile; the merge skips it.
        {3000, 2, 440, S, V, 160, 0},
    };
    // The size and edge are streamed into the message because a failure in a table loop would
    // otherwise not tell which row it came from.
    for (const Case& c : cases) {
        SIZE size = GetMergeTileSize(c.w, c.h, c.edge, c.rule, c.mode);
        EXPECT_EQ(size.cx, c.tw) << c.w << "x" << c.h << " edge " << c.edge;
        EXPECT_EQ(size.cy, c.th) << c.w << "x" << c.h << " edge " << c.edge;
    }
}

// A list in which every width is above 0 and below 440 yields its widest width and the
// proportional rule. One width of 440 or more, a zero width or an empty list yields 440 and the
// standard rule.
TEST(MergeEdge, TheWidestNarrowPhotoScalesProportionally)
{
    struct Case {
        std::vector<LONG> widths;
        LONG edge;
        MergeSizeRule rule;
    };
    const Case cases[] = {
        {{3000, 1000}, 440, MERGE_RULE_STANDARD},
        {{300, 200}, 300, MERGE_RULE_PROPORTIONAL},
        {{439}, 439, MERGE_RULE_PROPORTIONAL},
        {{440, 100}, 440, MERGE_RULE_STANDARD},
        // One entry is no readable photo: not every entry is a narrow photo.
        {{300, 0}, 440, MERGE_RULE_STANDARD},
        {{}, 440, MERGE_RULE_STANDARD},
        // 160 is the widest: proportional, so a 160-px photo keeps its width in the preview.
        {{160, 100}, 160, MERGE_RULE_PROPORTIONAL},
    };
    for (const Case& c : cases) {
        MergeEdge edge = GetMergeEdge(c.widths);
        EXPECT_EQ(edge.edge, c.edge);
        EXPECT_EQ(edge.rule, c.rule);
    }
    // Edge and tile size are used together here: with edge 160 the preview factor is 160 / 160, so
    // both widths stay. With the standard edge the first would shrink to 160 x 160 / 440 = 58.
    MergeEdge edge = GetMergeEdge({160, 100});
    EXPECT_EQ(GetMergeTileSize(160, 120, edge.edge, edge.rule, MERGE_MODE_PREVIEW).cx, 160);
    EXPECT_EQ(GetMergeTileSize(100, 80, edge.edge, edge.rule, MERGE_MODE_PREVIEW).cx, 100);
}

// The height is 293 + 5 + 660 = 958. Red takes rows 0 to 292, the gap rows 293 to 297 and blue
// rows 298 to 957, and the probes sit on these borders.
TEST(MergeCompose, StacksTheFirstPhotoOnTopWithFiveWhiteRows)
{
    Canvas canvas = Compose({SolidDib(440, 293, 24, 0, 0, 255), SolidDib(440, 660, 24, 255, 0, 0)},
                            MERGE_SHARE_EDGE, MERGE_MODE_SHARE);
    ASSERT_EQ(canvas.width, 440);
    ASSERT_EQ(canvas.height, 958);
    EXPECT_EQ(canvas.At(0, 0), kRed);
    EXPECT_EQ(canvas.At(439, 292), kRed);
    for (LONG y = 293; y <= 297; ++y)
        EXPECT_EQ(canvas.At(220, y), kWhite) << y;
    EXPECT_EQ(canvas.At(0, 298), kBlue);
    EXPECT_EQ(canvas.At(439, 957), kBlue);
}

TEST(MergeCompose, CentresANarrowerTile)
{
    // 300 x 200 and 200 x 300: the canvas is as wide as the widest; the second starts at 50.
    Canvas canvas = Compose({SolidDib(300, 200, 24, 0, 0, 255), SolidDib(200, 300, 24, 255, 0, 0)},
                            MERGE_SHARE_EDGE, MERGE_MODE_SHARE);
    // The second tile is centred at (300 - 200) / 2 = 50 and covers columns 50 to 249. The height
    // is 200 + 5 + 300 = 505, so row 350 lies inside the second tile, which begins at row 205.
    ASSERT_EQ(canvas.width, 300);
    ASSERT_EQ(canvas.height, 505);
    EXPECT_EQ(canvas.At(49, 350), kWhite);
    EXPECT_EQ(canvas.At(50, 350), kBlue);
    EXPECT_EQ(canvas.At(249, 350), kBlue);
    EXPECT_EQ(canvas.At(250, 350), kWhite);

    // Preview: 160 x 106 and 106 x 160 on 160 x 271, the second 27 px from the left.
    Canvas preview = Compose({SolidDib(160, 106, 24, 0, 0, 255), SolidDib(106, 160, 24, 255, 0, 0)},
                             MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW);
    // The left margin is (160 - 106) / 2 = 27, so the tile covers columns 27 to 132. The height is
    // 106 + 5 + 160 = 271.
    ASSERT_EQ(preview.width, 160);
    ASSERT_EQ(preview.height, 271);
    EXPECT_EQ(preview.At(26, 200), kWhite);
    EXPECT_EQ(preview.At(27, 200), kBlue);
    EXPECT_EQ(preview.At(132, 200), kBlue);
    EXPECT_EQ(preview.At(133, 200), kWhite);

    // One tile: the canvas is the tile.
    Canvas single = Compose({SolidDib(120, 90, 24, 1, 2, 3)}, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW);
    // A lone tile gets no gap rows and no margin. Its three channels differ, so a swapped channel
    // order would show in the corner probe.
    EXPECT_EQ(single.width, 120);
    EXPECT_EQ(single.height, 90);
    EXPECT_EQ(single.At(119, 89), (std::vector<int>{1, 2, 3}));
}

TEST(MergeCompose, BlendsAlphaTilesOverWhite)
{
    // The expected values fit c * a / 256 + (255 - a) in whole numbers. For colour 200 and alpha
    // 255 that is 51000 / 256 = 199 plus 0, and for colour 0 and alpha 128 it is 0 + 127.
    EXPECT_EQ(BlendOverWhite(0, 0), 255);
    EXPECT_EQ(BlendOverWhite(200, 0), 255);
    EXPECT_EQ(BlendOverWhite(200, 255), 199); // about its colour: 200 x 255/256
    EXPECT_EQ(BlendOverWhite(255, 255), 254);
    EXPECT_EQ(BlendOverWhite(0, 128), 127);
    Canvas clear = Compose({SolidDib(8, 4, 32, 10, 20, 30, 0)}, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW);
    EXPECT_EQ(clear.At(3, 2), kWhite);
    // Even a fully opaque 32-bit tile comes out one lower in each of these channels: 10, 20 and
    // 200 become 9, 19 and 199. The 24-bit tiles in the other tests keep their exact values.
    Canvas opaque = Compose({SolidDib(8, 4, 32, 10, 20, 200, 255)}, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW);
    EXPECT_EQ(opaque.At(3, 2), (std::vector<int>{9, 19, 199}));
}

TEST(MergeCompose, AnUndrawableTileLeavesItsRowsWhiteAtTheTop)
{
    std::vector<BYTE> first = SolidDib(10, 10, 24, 0, 0, 255);
    std::vector<BYTE> bad = SolidDib(10, 10, 24, 0, 255, 0);
    // Only the bit depth in the header changes. TileOf still reports 10 x 10, so the tile counts
    // towards the canvas height although it cannot be drawn.
    reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biBitCount = 8;
    std::vector<BYTE> last = SolidDib(10, 10, 24, 255, 0, 0);
    Canvas canvas = Compose({first, bad, last}, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW);
    // Three tiles and two gaps make 10 + 5 + 10 + 5 + 10 = 40 rows. The drawn tiles close up
    // towards the bottom, so the 10 rows and the gap of the bad tile become 15 white rows at the
    // top.
    ASSERT_EQ(canvas.height, 40);
    for (LONG y = 0; y < 15; ++y)
        EXPECT_EQ(canvas.At(5, y), kWhite) << y;
    // Red covers rows 15 to 24, the gap rows 25 to 29 and blue rows 30 to 39.
    EXPECT_EQ(canvas.At(5, 15), kRed);
    EXPECT_EQ(canvas.At(5, 24), kRed);
    EXPECT_EQ(canvas.At(5, 29), kWhite);
    EXPECT_EQ(canvas.At(5, 30), kBlue);

    // A tile whose pixels claim more rows than it reported is not drawn past the canvas.
    std::vector<BYTE> tall = SolidDib(10, 50, 24, 0, 255, 0);
    // The second tile reports 10 rows while the header in its buffer says 50. The canvas must
    // follow the reported size: 10 + 5 + 10 = 25 rows of 32 bytes.
    std::vector<MergeTile> tiles = {TileOf(first), MergeTile{10, 10, tall.data(), DWORD(tall.size())}};
    std::vector<BYTE> bytes;
    ASSERT_TRUE(ComposeMergeTiles(tiles, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW, nullptr, &bytes));
    EXPECT_EQ(bytes.size(), 40u + 32u * 25u);
}

TEST(MergeCompose, NothingWithoutTilesOrWhenCancelled)
{
    // The vector starts with a byte in it to show that a failed merge empties the output and does
    // not leave old content behind.
    std::vector<BYTE> bytes = {1};
    EXPECT_FALSE(ComposeMergeTiles({}, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW, nullptr, &bytes));
    EXPECT_TRUE(bytes.empty());
    std::vector<BYTE> dib = SolidDib(10, 10, 24, 0, 0, 0);
    // The flag is raised before the call, so the merge has to notice it even with a single small
    // tile.
    std::atomic<int32_t> cancel{1};
    EXPECT_FALSE(ComposeMergeTiles({TileOf(dib)}, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW, &cancel, &bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(MergePictures, WithoutThePluginsPictureRoutinesNothingIsDecodedOrWritten)
{
    // The test needs a process in which no picture routines were set, so this precondition is
    // asserted first.
    ASSERT_EQ(SharingGetPictureFuncs(), nullptr);
    MergeImageServices services;
    // The stub reports success without making a picture, so the E_FAIL below cannot come from the
    // resize step.
    services.resizeDib = [](const BYTE*, SIZE, BYTE**, DWORD*, int) { return S_OK; };
    std::vector<BYTE> dib;
    EXPECT_EQ(LoadScaledDib(L"/no/photo.jpg", services, 10, 10, &dib), E_FAIL);
    // A table whose entries are all null is refused, and the getter goes on returning null. The
    // table is a local, so a pointer kept to it would dangle after the test.
    SharePictureFuncs partial = {};
    SharingSetPictureFuncs(&partial);
    EXPECT_EQ(SharingGetPictureFuncs(), nullptr);
}
