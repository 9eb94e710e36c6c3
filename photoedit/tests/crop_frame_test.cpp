// The crop frame: handle drags with and without a locked proportion, frame moves, the centre
// turn and the straighten angle, driven through a host that maps the picture into the view at
// half size with an offset, as a zoomed-out after half does.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crop_test_helpers.h"
#include "photoedit/crop_frame.h"

namespace {

// Checks that a crop frame keeps its rules while it is dragged, moved, turned, given a proportion
// or straightened, and that handle names and cursors match. The frame tests build a Frame, which
// joins a picture geometry, a fake view and the crop frame under test; Setup places the first
// rectangle, and DragHandle takes picture points and passes them on in view coordinates. In the
// table-driven drags and moves each case gets a fresh Frame, so none inherits the state of the one
// before. Rectangles are compared as text, which makes a failure print both.
#define EXPECT_EQ_RECT(a, b) EXPECT_EQ(Str(a), Str(b))

// view = picture x scale + offset, truncated both ways as the view manager does.
class FakeView : public ICropFrameHost {
public:
    FakeView(int boxW, int boxH, double scale, double offX, double offY)
        : m_boxW(boxW), m_boxH(boxH), m_scale(scale), m_offX(offX), m_offY(offY)
    {
    }
    bool GetImageRectInView(RECT* out) override { return ImageRectToView(RECT{0, 0, m_boxW, m_boxH}, out); }
    bool ImageRectToView(const RECT& image, RECT* view) override
    {
        // The cast drops the fraction, so with a scale of 0.5 and an offset of 10 both 100 and 101
        // land on 60.
        view->left = static_cast<LONG>(image.left * m_scale + m_offX);
        view->top = static_cast<LONG>(image.top * m_scale + m_offY);
        view->right = static_cast<LONG>(image.right * m_scale + m_offX);
        view->bottom = static_cast<LONG>(image.bottom * m_scale + m_offY);
        return true;
    }
    bool ViewRectToImage(const RECT& view, RECT* image) override
    {
        // The way back undoes the offset before the scale: 60 gives (60 - 10) / 0.5 = 100. At half
        // size an odd coordinate loses one unit on the round trip.
        image->left = static_cast<LONG>((view.left - m_offX) / m_scale);
        image->top = static_cast<LONG>((view.top - m_offY) / m_scale);
        image->right = static_cast<LONG>((view.right - m_offX) / m_scale);
        image->bottom = static_cast<LONG>((view.bottom - m_offY) / m_scale);
        return true;
    }
    bool IsProportionFree() override { return free; }
    void PlaceCropFrame(const RECT& view) override { placed.push_back(view); }

    // A picture point in view coordinates.
    double VX(double x) const { return x * m_scale + m_offX; }
    double VY(double y) const { return y * m_scale + m_offY; }

    bool free = false;
    std::vector<RECT> placed;

private:
    int m_boxW, m_boxH;
    double m_scale, m_offX, m_offY;
};

// |w / h - rw / rh| as a share of the ratio.
double RatioError(const RECT& r, int rw, int rh)
{
    // Needs a frame of some height. A 241 x 160 frame against 3 : 2 gives 1.50625 over 1.5, an
    // error of about 0.004.
    const double have = static_cast<double>(r.right - r.left) / (r.bottom - r.top);
    const double want = static_cast<double>(rw) / rh;
    return std::fabs(have - want) / want;
}

// GetInnerImageRect supplies the box of the picture and its inner rectangle; the box sizes the
// fake view, and inner is kept for tests that start from its middle. With a default scale other
// than 1 and two different offsets, a mix-up of view and picture coordinates shows in the results.
struct Frame {
    Frame(int w, int h, float angle, double scale = 0.5, double offX = 10, double offY = 20)
        : geo(Geo(w, h, angle))
    {
        SIZE box{};
        RECT inner{};
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(GetInnerImageRect(&geo, &box, &inner), 1);
        this->inner = inner;
        view = std::make_unique<FakeView>(box.cx, box.cy, scale, offX, offY);
        frame.SetHost(view.get());
    }
    void Setup(const RECT& crop, const int* proportion) { frame.Setup(crop, geo, 0, geo.angle, proportion); }
    // A drag of handle h from its own place in the picture to (x, y) of the picture, in steps.
    void DragHandle(int h, double fromX, double fromY, double toX, double toY, int steps = 4)
    {
        // The drag starts on the given point and its last step, i == steps, lands on the target,
        // so the pointer has no way left to go at EndHandleDrag.
        frame.BeginHandleDrag(h, view->VX(fromX), view->VY(fromY));
        for (int i = 1; i <= steps; ++i)
            frame.DragHandleTo(view->VX(fromX + (toX - fromX) * i / steps),
                               view->VY(fromY + (toY - fromY) * i / steps));
        frame.EndHandleDrag(view->VX(toX), view->VY(toY), true);
    }

    IspGeometryParam geo;
    RECT inner{};
    // Declared before frame, which is given a plain pointer to it and is therefore destroyed
    // first.
    std::unique_ptr<FakeView> view;
    CCropFrame frame;
};

const int k32[2] = {3, 2};

TEST(CropFrame, SetupPlacesTheFrameThroughTheView)
{
    Frame f(600, 400, 0.0f);
    // Through scale 0.5 and offsets 10 and 20, left 100 becomes 60, top 100 becomes 70, right 250
    // becomes 135 and bottom 200 becomes 120.
    f.Setup(RECT{100, 100, 250, 200}, k32);
    EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{100, 100, 250, 200}));
    EXPECT_EQ_RECT(f.frame.GetDisplayRect(), (RECT{60, 70, 135, 120}));
    ASSERT_FALSE(f.view->placed.empty());
    EXPECT_EQ_RECT(f.view->placed.back(), (RECT{60, 70, 135, 120}));
    EXPECT_EQ(f.frame.GetProportion()[0], 3) << "a locked proportion is the frame's own";
    EXPECT_EQ(f.frame.GetProportion()[1], 2);
}

TEST(CropFrame, LockedSideDragsGrowTheFrameAwayFromTheFixedCorner)
{
    struct Case {
        int handle;
        double fromX, fromY, toX, toY;
        RECT want;
        const char* what;
    };
    // Start 150 x 100 at (200, 150) on a 600 x 400 picture, 3 : 2 locked.
    const Case cases[] = {
        {CROP_HANDLE_BOTTOM,
         275,
         250,
         275,
         310,
         {200, 150, 440, 310},
         "bottom side: wider to the right, top-left kept"},
        {CROP_HANDLE_TOP,
         275,
         150,
         275,
         90,
         {110, 90, 350, 250},
         "top side: wider to the left, bottom-right kept"},
        {CROP_HANDLE_RIGHT,
         350,
         200,
         440,
         200,
         {200, 90, 440, 250},
         "right side: taller upward, bottom-left kept"},
        {CROP_HANDLE_LEFT,
         200,
         200,
         110,
         200,
         {110, 150, 350, 310},
         "left side: taller downward, top-right kept"},
    };
    // Each case ends at 240 x 160. The bottom side goes down 60, which makes the height 160; 3 : 2
    // then asks for a width of 240, and with the left side kept at 200 the right one lands on 440.
    for (const Case& c : cases) {
        Frame f(600, 400, 0.0f);
        f.Setup(RECT{200, 150, 350, 250}, k32);
        f.DragHandle(c.handle, c.fromX, c.fromY, c.toX, c.toY);
        EXPECT_EQ_RECT(f.frame.GetCropRect(), c.want) << c.what << ": " << Str(f.frame.GetCropRect());
        EXPECT_LT(RatioError(f.frame.GetCropRect(), 3, 2), 0.01) << c.what;
    }
}

TEST(CropFrame, FreeDragsMoveOnlyTheirSides)
{
    struct Case {
        int handle;
        double fromX, fromY, toX, toY;
        RECT want;
    };
    const Case cases[] = {
        {CROP_HANDLE_BOTTOM, 275, 250, 275, 300, {200, 150, 350, 300}},
        {CROP_HANDLE_RIGHT, 350, 200, 500, 200, {200, 150, 500, 250}},
        {CROP_HANDLE_TOP_LEFT, 200, 150, 100, 50, {100, 50, 350, 250}},
        {CROP_HANDLE_BOTTOM_LEFT, 200, 250, 150, 300, {150, 150, 350, 300}},
        {CROP_HANDLE_TOP_RIGHT, 350, 150, 400, 120, {200, 120, 400, 250}},
    };
    for (const Case& c : cases) {
        Frame f(600, 400, 0.0f);
        f.view->free = true;
        f.Setup(RECT{200, 150, 350, 250}, nullptr);
        f.DragHandle(c.handle, c.fromX, c.fromY, c.toX, c.toY);
        EXPECT_EQ_RECT(f.frame.GetCropRect(), c.want)
            << "handle " << c.handle << ": " << Str(f.frame.GetCropRect());
    }
}

// Dragged past the right or bottom edge of an upright picture, a handle stops on that edge: the
// frame reaches the picture's last column and row, never beyond.
TEST(CropFrame, HandlesDraggedPastTheRightOrBottomEdgeStopOnIt)
{
    struct Case {
        int handle;
        bool free;
        double fromX, fromY, toX, toY;
        RECT want;
    };
    // Start 150 x 100 at (200, 150) on a 600 x 400 picture.
    const Case cases[] = {
        {CROP_HANDLE_RIGHT, true, 350, 200, 720, 200, {200, 150, 600, 250}},
        {CROP_HANDLE_BOTTOM, true, 275, 250, 275, 470, {200, 150, 350, 400}},
        {CROP_HANDLE_BOTTOM_RIGHT, true, 350, 250, 690, 520, {200, 150, 600, 400}},
        {CROP_HANDLE_TOP_RIGHT, true, 350, 150, 650, 150, {200, 150, 600, 250}},
        {CROP_HANDLE_BOTTOM_LEFT, true, 200, 250, 200, 450, {200, 150, 350, 400}},
        // Locked 3 : 2: the bottom-right corner grows until the bottom edge holds it.
        {CROP_HANDLE_BOTTOM_RIGHT, false, 350, 250, 690, 520, {200, 150, 575, 400}},
    };
    // In the locked case the height can grow from 150 to the edge at 400, which is 250, and 250 x
    // 3 / 2 = 375 puts the right side at 575. The right edge at 600 would need a height of about
    // 267, so the bottom edge decides.
    for (const Case& c : cases) {
        Frame f(600, 400, 0.0f);
        f.view->free = c.free;
        f.Setup(RECT{200, 150, 350, 250}, c.free ? nullptr : k32);
        f.DragHandle(c.handle, c.fromX, c.fromY, c.toX, c.toY);
        EXPECT_EQ_RECT(f.frame.GetCropRect(), c.want)
            << "handle " << c.handle << (c.free ? " free" : " locked") << ": " << Str(f.frame.GetCropRect());
    }
}

TEST(CropFrame, ACornerDraggedPastTheOppositeSideStopsThere)
{
    for (bool free : {true, false}) {
        Frame f(600, 400, 0.0f, 1.0, 0, 0);
        f.view->free = free;
        f.Setup(RECT{200, 150, 350, 250}, free ? nullptr : k32);
        // Thirty steps of 10 by about 7.7 units carry the pointer past the fixed corner at (350,
        // 250), so the frame shrinks gradually instead of the pointer jumping over the corner in
        // one move.
        f.DragHandle(CROP_HANDLE_TOP_LEFT, 200, 150, 500, 380, 30);
        const RECT r = f.frame.GetCropRect();
        EXPECT_LT(r.left, r.right) << Str(r);
        EXPECT_LT(r.top, r.bottom) << Str(r);
        EXPECT_EQ(r.right, 350) << "the opposite corner stays: " << Str(r);
        EXPECT_EQ(r.bottom, 250) << Str(r);
        EXPECT_GE(r.left, 320) << "the frame shrank to the opposite side: " << Str(r);
        EXPECT_GE(r.top, 230) << Str(r);
    }
}

TEST(CropFrame, DragsOutOfATurnedPictureStopAtItsBorder)
{
    struct Case {
        int handle;
        bool free;
    };
    const Case cases[] = {
        {CROP_HANDLE_BOTTOM_RIGHT, false}, {CROP_HANDLE_TOP_LEFT, false},    {CROP_HANDLE_BOTTOM, false},
        {CROP_HANDLE_RIGHT, false},        {CROP_HANDLE_BOTTOM_RIGHT, true}, {CROP_HANDLE_TOP_LEFT, true},
        {CROP_HANDLE_LEFT, true},          {CROP_HANDLE_TOP_RIGHT, true},
    };
    for (const Case& c : cases) {
        Frame f(600, 400, 10.0f);
        f.view->free = c.free;
        // 3 : 2 about the middle of the inner rectangle.
        const LONG cx = (f.inner.left + f.inner.right) / 2, cy = (f.inner.top + f.inner.bottom) / 2;
        const RECT start{cx - 90, cy - 60, cx + 90, cy + 60};
        f.Setup(start, c.free ? nullptr : k32);
        ASSERT_EQ(Str(f.frame.GetCropRect()), Str(start));
        // Indexed by handle number, from 0 for left clockwise to 7 for bottom-left, as offsets
        // from the centre of the 180 x 120 start.
        const double hx[8] = {-90, -90, 0, 90, 90, 90, 0, -90};
        const double hy[8] = {0, -60, -60, -60, 0, 60, 60, 60};
        // Far outside a 600 x 400 picture, in the direction of the handle. An offset of zero stays
        // zero, so a side handle is pulled straight out.
        const double far = 2000;
        const double fromX = cx + hx[c.handle], fromY = cy + hy[c.handle];
        f.DragHandle(c.handle, fromX, fromY,
                     fromX + (hx[c.handle] > 0   ? far
                              : hx[c.handle] < 0 ? -far
                                                 : 0),
                     fromY + (hy[c.handle] > 0   ? far
                              : hy[c.handle] < 0 ? -far
                                                 : 0),
                     12);
        const RECT r = f.frame.GetCropRect();
        EXPECT_TRUE(CornersNearlyInside(f.geo, r))
            << "handle " << c.handle << (c.free ? " free " : " locked ") << Str(r);
        // Without this a frame that never moved would pass, as it starts inside.
        EXPECT_FALSE(r == start) << "the frame grew toward the border: handle " << c.handle;
        if (!c.free) {
            EXPECT_LT(RatioError(r, 3, 2), 0.02) << "handle " << c.handle << " " << Str(r);
        }
    }
}

TEST(CropFrame, AMoveBelowOneUnitChangesNothing)
{
    for (bool free : {true, false}) {
        Frame f(600, 400, 0.0f, 1.0, 0, 0);
        f.view->free = free;
        f.Setup(RECT{200, 150, 350, 250}, free ? nullptr : k32);
        const size_t placed = f.view->placed.size();
        // The pointer starts off the whole unit. 350.9 and 350.5 lie 0.7 and 0.3 from the start
        // and must do nothing; 352.3 lies 2.1 away and must move the frame.
        f.frame.BeginHandleDrag(CROP_HANDLE_BOTTOM_RIGHT, 350.2, 250.1);
        f.frame.HandleDragMove(350.9, 250.8);
        f.frame.HandleDragMove(350.5, 250.4);
        EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{200, 150, 350, 250}));
        EXPECT_EQ(f.view->placed.size(), placed) << "the frame was not placed again";
        f.frame.HandleDragMove(352.3, 252.4);
        EXPECT_NE(f.frame.GetCropRect().right, 350) << "a whole unit moves it";
    }
}

TEST(CropFrame, NoDragWithoutAHandleOrWithAnEmptyLockedProportion)
{
    Frame f(600, 400, 0.0f, 1.0, 0, 0);
    f.Setup(RECT{200, 150, 350, 250}, nullptr); // locked, but no proportion yet
    f.DragHandle(CROP_HANDLE_BOTTOM_RIGHT, 350, 250, 450, 300);
    EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{200, 150, 350, 250}));
    f.frame.DragHandleTo(500, 300); // no drag running
    EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{200, 150, 350, 250}));
    EXPECT_FALSE(f.frame.EndHandleDrag(500, 300, true));
}

TEST(CropFrame, AFrameMovedPastAnEdgeIsPlacedBackInside)
{
    struct Case {
        float angle;
        double dx, dy;
    };
    const Case cases[] = {
        {0.0f, -1000, 0}, {0.0f, 300, 800}, {10.0f, -1000, -50}, {10.0f, 900, 900}, {-7.5f, 0, -900}};
    for (const Case& c : cases) {
        Frame f(600, 400, c.angle);
        f.view->free = true;
        const LONG cx = (f.inner.left + f.inner.right) / 2, cy = (f.inner.top + f.inner.bottom) / 2;
        const RECT start{cx - 80, cy - 50, cx + 80, cy + 50};
        f.Setup(start, nullptr);
        const double px = f.view->VX(cx), py = f.view->VY(cy);
        f.frame.BeginMove(px, py);
        EXPECT_TRUE(f.frame.IsMoving());
        f.frame.MoveTo(px + c.dx / 2, py + c.dy / 2);
        EXPECT_TRUE(f.frame.EndMove(px + c.dx, py + c.dy, true));
        EXPECT_FALSE(f.frame.IsMoving());
        const RECT r = f.frame.GetCropRect();
        EXPECT_TRUE(CornersNearlyInside(f.geo, r)) << c.angle << " " << Str(r);
        EXPECT_EQ(r.right - r.left, 160) << "a move keeps the size: " << Str(r);
        EXPECT_EQ(r.bottom - r.top, 100) << Str(r);
        EXPECT_FALSE(r == start) << "the frame moved toward the pointer";
    }
    // Upright, the frame ends against the edge it was pushed over.
    Frame f(600, 400, 0.0f);
    f.view->free = true;
    f.Setup(RECT{200, 150, 360, 250}, nullptr);
    f.frame.BeginMove(f.view->VX(250), f.view->VY(200));
    // Pushed 1000 to the left and 20 down, the frame stops with left at 0 while the top still
    // moves from 150 to 170: one blocked axis does not hold up the other.
    f.frame.EndMove(f.view->VX(250 - 1000), f.view->VY(200 + 20), true);
    EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{0, 170, 160, 270}));
}

TEST(CropFrame, CentreTurnSwapsALockedProportionAboutTheSameCentre)
{
    Frame f(600, 400, 0.0f);
    f.Setup(RECT{150, 100, 450, 300}, k32);
    f.frame.TurnAboutCentre();
    // The 300 x 200 frame has its centre at (300, 200). Turned to 200 x 300 it reaches 100 to each
    // side and 150 up and down, which gives 200 to 400 and 50 to 350.
    EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{200, 50, 400, 350}));
    EXPECT_EQ(f.frame.GetProportion()[0], 2);
    EXPECT_EQ(f.frame.GetProportion()[1], 3);

    // Near the top edge the turned frame is moved back into the picture, keeping its size.
    Frame g(600, 400, 0.0f);
    g.Setup(RECT{0, 0, 300, 200}, k32);
    // About the centre (150, 100) a height of 300 would run from -50 to 250, so the frame has to
    // shift down.
    g.frame.TurnAboutCentre();
    const RECT r = g.frame.GetCropRect();
    EXPECT_EQ(r.right - r.left, 200) << Str(r);
    EXPECT_EQ(r.bottom - r.top, 300) << Str(r);
    EXPECT_TRUE(CornersNearlyInside(g.geo, r)) << Str(r);

    // Free: the frame turns with its own size; twice gives the frame back.
    Frame h(600, 400, 0.0f);
    h.view->free = true;
    h.Setup(RECT{100, 100, 400, 300}, nullptr);
    h.frame.TurnAboutCentre();
    EXPECT_EQ_RECT(h.frame.GetCropRect(), (RECT{150, 50, 350, 350}));
    h.frame.TurnAboutCentre();
    EXPECT_EQ_RECT(h.frame.GetCropRect(), (RECT{100, 100, 400, 300}));
}

TEST(CropFrame, ProportionAndStraightenKeepTheFrameInsideThePicture)
{
    Frame f(600, 400, 0.0f, 1.0, 0, 0);
    f.view->free = true;
    f.Setup(RECT{0, 0, 600, 400}, nullptr);
    const int square[2] = {1, 1};
    // A picture of 600 x 400 holds a square of at most 400; about the centre at 300 that runs from
    // 100 to 500. With the second argument 0 the proportion is used once and GetProportion stays
    // at 0.
    f.frame.ApplyProportion(square, 0);
    EXPECT_EQ_RECT(f.frame.GetCropRect(), (RECT{100, 0, 500, 400})) << "the largest square about the centre";
    EXPECT_EQ(f.frame.GetProportion()[0], 0) << "not stored";

    f.frame.SetStraightenAngle(12.0);
    EXPECT_FLOAT_EQ(f.frame.GetGeometry().angle, 12.0f);
    const RECT r = f.frame.GetCropRect();
    EXPECT_TRUE(CornersNearlyInside(f.frame.GetGeometry(), r)) << Str(r);
    EXPECT_EQ(f.frame.IsPointInImage((r.left + r.right) / 2, (r.top + r.bottom) / 2), 1);
    EXPECT_EQ(f.frame.IsPointInImage(0, 0), 0) << "a corner of the box lies outside a turned picture";
}

TEST(CropFrame, CursorsAndHandleNames)
{
    struct Case {
        const char* name;
        int handle;
        int cursor;
    };
    const Case cases[] = {
        {"Btn_L", 0, 5}, {"Btn_LT", 1, 4}, {"Btn_T", 2, 6}, {"Btn_RT", 3, 3},
        {"Btn_R", 4, 5}, {"Btn_RB", 5, 4}, {"Btn_B", 6, 6}, {"Btn_LB", 7, 3},
    };
    // Each name must map to its number and back. Opposite handles share a cursor: 0 and 4 have 5,
    // 1 and 5 have 4, 2 and 6 have 6, and 3 and 7 have 3.
    for (const Case& c : cases) {
        EXPECT_EQ(CropHandleOfElementName(c.name), c.handle) << c.name;
        EXPECT_STREQ(CropHandleElementName(c.handle), c.name);
        EXPECT_EQ(CropHandleCursor(c.handle), c.cursor) << c.name;
    }
    // Beyond the eight handles, 0 to 7, each lookup has its own answer: -1 for an unknown name,
    // null for a number past the end, and the arrow cursor for a negative number.
    EXPECT_EQ(CropHandleOfElementName("Btn_Center"), -1);
    EXPECT_EQ(CropHandleElementName(8), nullptr);
    EXPECT_EQ(CropHandleCursor(-1), CROP_CURSOR_ARROW);
}

} // namespace
