// Moving and sizing drags: the named edges follow the pointer within the track sizes.
#include <gtest/gtest.h>

#include "frame_drag.h"

namespace {

const RECT kStart{100, 100, 500, 400}; // 400 x 300
const POINT kMin{200, 150};
const POINT kMax{1000, 800};

// RECT is a plain C struct without operator==, so the edges are compared one by one.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Movement across a border's own axis must be ignored: HTLEFT moved by (-50, 99) takes left from
// 100 to 50 and leaves top and bottom at 100 and 400.
TEST(FrameDrag, EachBorderMovesItsOwnEdges)
{
    const struct {
        LRESULT hit;
        POINT to; // pointer moved from (0, 0)
        RECT expected;
    } cases[] = {
        {HTCAPTION, {30, -20}, {130, 80, 530, 380}},     {HTLEFT, {-50, 99}, {50, 100, 500, 400}},
        {HTRIGHT, {50, 99}, {100, 100, 550, 400}},       {HTTOP, {99, -40}, {100, 60, 500, 400}},
        {HTBOTTOM, {99, 40}, {100, 100, 500, 440}},      {HTTOPLEFT, {10, 20}, {110, 120, 500, 400}},
        {HTTOPRIGHT, {10, 20}, {100, 120, 510, 400}},    {HTBOTTOMLEFT, {10, 20}, {110, 100, 500, 420}},
        {HTBOTTOMRIGHT, {10, 20}, {100, 100, 510, 420}},
    };
    for (const auto& c : cases) {
        CFrameDrag drag;
        ASSERT_TRUE(drag.Begin(c.hit, POINT{0, 0}, kStart, kMin, kMax)) << c.hit;
        RECT r = drag.Track(c.to);
        EXPECT_TRUE(Same(c.expected, r))
            << "hit " << c.hit << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(FrameDrag, SizesStayWithinTheTrackSizesAndTheOppositeEdgeStays)
{
    CFrameDrag drag;
    ASSERT_TRUE(drag.Begin(HTTOPLEFT, POINT{100, 100}, kStart, kMin, kMax));
    // The pointer moved by (800, 800), which would carry left and top to 900, past the opposite
    // edges. The minimum size stops them at 500 - 200 = 300 and 400 - 150 = 250.
    RECT small = drag.Track(POINT{900, 900});
    EXPECT_EQ(kMin.x, small.right - small.left);
    EXPECT_EQ(kMin.y, small.bottom - small.top);
    EXPECT_EQ(kStart.right, small.right);
    EXPECT_EQ(kStart.bottom, small.bottom);
    RECT large = drag.Track(POINT{-5000, -5000});
    EXPECT_EQ(kMax.x, large.right - large.left);
    EXPECT_EQ(kMax.y, large.bottom - large.top);
    EXPECT_EQ(kStart.right, large.right);

    // Begin comes again without an End, so the new hit and start point must replace those of the
    // first drag.
    ASSERT_TRUE(drag.Begin(HTBOTTOMRIGHT, POINT{500, 400}, kStart, kMin, kMax));
    RECT r = drag.Track(POINT{0, 0});
    EXPECT_EQ(kStart.left, r.left);
    EXPECT_EQ(kStart.top, r.top);
    EXPECT_EQ(kMin.x, r.right - r.left);
    EXPECT_EQ(kMin.y, r.bottom - r.top);
}

TEST(FrameDrag, OnlyTheCaptionAndTheBordersStartADrag)
{
    CFrameDrag drag;
    // HTBORDER belongs to a window without a sizing border, so it is refused like the buttons. A
    // refused Begin must leave the drag inactive.
    for (LRESULT hit : {HTCLIENT, HTNOWHERE, HTCLOSE, HTMAXBUTTON, HTMINBUTTON, HTERROR, HTBORDER}) {
        EXPECT_FALSE(drag.Begin(hit, POINT{0, 0}, kStart, kMin, kMax)) << hit;
        EXPECT_FALSE(drag.Active());
    }
    EXPECT_TRUE(drag.Begin(HTCAPTION, POINT{0, 0}, kStart, kMin, kMax));
    EXPECT_TRUE(drag.Active());
    drag.End();
    EXPECT_FALSE(drag.Active());
}

TEST(FrameDrag, ABadTrackRecordStillGivesAWindowOfAtLeastOnePixel)
{
    CFrameDrag drag;
    // Both limits are negative and the maximum is below the minimum. The pointer alone would put
    // right at 500 - 10000 = -9500, yet the width must end at 1, with right at 101.
    ASSERT_TRUE(drag.Begin(HTRIGHT, POINT{0, 0}, kStart, POINT{-10, 0}, POINT{-20, -20}));
    RECT r = drag.Track(POINT{-10000, 0});
    EXPECT_EQ(1, r.right - r.left);
    EXPECT_EQ(kStart.left, r.left);
}

} // namespace
