// Slider mapping, the edit-box check, the presets and the group rules of the edit panels.
#include "photoedit/edit_panel_rules.h"

#include <errno.h>
#include <math.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>

// Converts between edit-panel controls, parameter blocks and picture positions. Slider positions
// run from -100 to 100 around a centre value, edit-box text goes through a strict integer check,
// and white balance presets are looked up in one small table. The group functions treat a
// parameter block as a run of LONG fields, so a group is copied or compared by its index range.
// The point functions share one routine, which takes a view point back through scaling, crop and
// rotation to a picture pixel. The code keeps no state between calls.
int SliderToValue(int position, int maximum, int centre, int minimum)
{
    // Each half of the slider has its own scale, so 0 lands on the centre even when the range is
    // lopsided. With 2000, 5000 and 10000 as minimum, centre and maximum, position 50 gives 7500
    // and position -50 gives 3500.
    if (position > 0)
        return centre + position * (maximum - centre) / 100;
    return centre + position * (centre - minimum) / 100;
}

// Inverse of SliderToValue, but both divisions truncate, so a round trip can lose a step: with
// centre 0 and maximum 150, value 100 gives position 66, which maps back to 99. A half of zero
// width answers 0 instead of dividing by zero.
int ValueToSlider(int value, int maximum, int centre, int minimum)
{
    if (value > centre)
        return maximum == centre ? 0 : (value - centre) * 100 / (maximum - centre);
    return centre == minimum ? 0 : (value - centre) * 100 / (centre - minimum);
}

// On failure *value stays untouched. A null value pointer is allowed when only the check is
// wanted.
bool ParseIntEditText(const wchar_t* text, int minimum, int maximum, int* value)
{
    if (!text || !text[0])
        return false;
    wchar_t buffer[EDIT_BOX_TEXT_BUFFER];
    wcsncpy(buffer, text, EDIT_BOX_TEXT_BUFFER - 1);
    // wcsncpy writes no terminator when the text fills the buffer, so it is set by hand. Longer
    // text is judged by the part that fits.
    buffer[EDIT_BOX_TEXT_BUFFER - 1] = L'\0';
    wchar_t* end = nullptr;
    // wcstol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long parsed = wcstol(buffer, &end, 10);
    if (end == buffer || errno == ERANGE)
        return false;
    // wcstol takes leading blanks and a sign, and stops at the first character it cannot use.
    const wchar_t* digits = buffer;
    while (iswspace(*digits))
        ++digits;
    if (*digits == L'+' || *digits == L'-')
        ++digits;
    // The whole text must be used up: " +12" passes, while "12 " and "12a" fail.
    if (!iswdigit(*digits) || *end != L'\0')
        return false;
    // The range is tested on the long, before the cast to int could change the number.
    if (parsed < minimum || parsed > maximum)
        return false;
    if (value)
        *value = static_cast<int>(parsed);
    return true;
}

const tagWB_PRESET g_wbPresets[WB_PRESET_COUNT] = {
    {0, WB_MODE_AS_SHOT, "IDS_ASSHOT"},
    {1, WB_MODE_AUTO, "IDS_AUTO"},
    {2, WB_MODE_CUSTOM, "IDS_CUSTOM"},
};

// A mode without a row answers 2, the custom row, so converting that index back gives
// WB_MODE_CUSTOM and not the mode passed in.
int WBPresetIndexForMode(int mode)
{
    for (const tagWB_PRESET& row : g_wbPresets)
        if (row.nMode == mode)
            return row.nIndex;
    return 2;
}

int WBPresetModeForIndex(int index)
{
    for (const tagWB_PRESET& row : g_wbPresets)
        if (row.nIndex == index)
            return row.nMode;
    return -1;
}

RawEditParamBlock MakeEditResetBlock()
{
    RawEditParamBlock block;
    // Clears every byte, so fields not set below are zero and the memcmp comparisons of groups see
    // no leftover memory.
    memset(&block, 0, sizeof block);
    block.nBasicOn = 1;
    block.nWBMode = WB_MODE_AS_SHOT;
    block.nTemperature = EDIT_TEMPERATURE_CENTRE;
    block.nTint = EDIT_TINT_CENTRE;
    block.nToneOn = 1;
    block.nGeometryOn = 1;
    return block;
}

namespace {

// Indexes the block as an array of LONG. The callers use 0 to 9 for the basic group, 10 to 14 for
// tone and 15 to 30 for geometry, so reordering, inserting or resizing fields means changing these
// ranges too.
LONG* Field(RawEditParamBlock* block, int index)
{
    return reinterpret_cast<LONG*>(block) + index;
}
const LONG* Field(const RawEditParamBlock& block, int index)
{
    return reinterpret_cast<const LONG*>(&block) + index;
}

// A block as SameAdjustments sees it: every group switched off stands for its neutral values.
RawEditParamBlock Normalised(const RawEditParamBlock& in)
{
    RawEditParamBlock block = in;
    if (block.nBasicOn == 0) {
        block.nBasicOn = 1;
        block.nTemperature = EDIT_TEMPERATURE_CENTRE;
        block.nTint = EDIT_TINT_CENTRE;
        block.nSaturation = 0;
        block.nContrast = 0;
        block.nBrightness = 0;
    }
    if (block.nGeometryOn == 0) {
        memset(Field(&block, 15), 0, 16 * sizeof(LONG));
        // Set after the memset, which would otherwise clear the switch if it lies in that range.
        block.nGeometryOn = 1;
    }
    if (block.nToneOn == 0) {
        memset(Field(&block, 10), 0, 5 * sizeof(LONG));
        block.nToneOn = 1;
    }
    return block;
}

} // namespace

void CopyBasicGroup(RawEditParamBlock* to, const RawEditParamBlock& from)
{
    memcpy(Field(to, 0), Field(from, 0), 10 * sizeof(LONG));
}

void CopyToneGroup(RawEditParamBlock* to, const RawEditParamBlock& from)
{
    memcpy(Field(to, 10), Field(from, 10), 5 * sizeof(LONG));
}

// Compares stored fields as they are: two blocks with the group off but different values left in
// it count as different, unlike in SameAdjustments.
bool BasicGroupEqual(const RawEditParamBlock& a, const RawEditParamBlock& b)
{
    return memcmp(Field(a, 0), Field(b, 0), 10 * sizeof(LONG)) == 0;
}

bool ToneGroupEqual(const RawEditParamBlock& a, const RawEditParamBlock& b)
{
    return memcmp(Field(a, 10), Field(b, 10), 5 * sizeof(LONG)) == 0;
}

// Saturation 40 with the basic group off equals saturation 0 with it on, if the rest matches. From
// the basic group just the five values below count, so a different white balance mode alone makes
// no difference.
bool SameAdjustments(const RawEditParamBlock& a, const RawEditParamBlock& b)
{
    const RawEditParamBlock na = Normalised(a), nb = Normalised(b);
    if (memcmp(Field(na, 15), Field(nb, 15), 16 * sizeof(LONG)) != 0)
        return false;
    if (!ToneGroupEqual(na, nb))
        return false;
    return na.nTemperature == nb.nTemperature && na.nTint == nb.nTint && na.nBrightness == nb.nBrightness &&
           na.nContrast == nb.nContrast && na.nSaturation == nb.nSaturation;
}

bool MapViewPointToPicture(double x, double y, const double offset[2], double unitsPerPixel, SIZE shown,
                           int tag, SIZE full, POINT* out)
{
    const VIEW_RENDER_GEOMETRY view{shown, shown, RECT{0, 0, shown.cx, shown.cy}, shown, 0.0f, shown, tag};
    return MapRenderedViewPointToPicture(x, y, offset, unitsPerPixel, view, full, out);
}

bool MapTurnedViewPointToPicture(double x, double y, const double offset[2], double unitsPerPixel, SIZE box,
                                 float angle, SIZE picture, int tag, SIZE full, POINT* out)
{
    const VIEW_RENDER_GEOMETRY view{box, box, RECT{0, 0, box.cx, box.cy}, box, angle, picture, tag};
    return MapRenderedViewPointToPicture(x, y, offset, unitsPerPixel, view, full, out);
}

bool MapRenderedViewPointToPicture(double x, double y, const double offset[2], double unitsPerPixel,
                                   const VIEW_RENDER_GEOMETRY& view, SIZE full, POINT* out)
{
    const SIZE shown = view.shown, drawn = view.drawn, box = view.box, picture = view.picture;
    // Written as !(unitsPerPixel > 0) so that NaN is refused along with zero and negative scales.
    if (!offset || !out || !(unitsPerPixel > 0) || shown.cx <= 0 || shown.cy <= 0 || drawn.cx <= 0 ||
        drawn.cy <= 0 || box.cx <= 0 || box.cy <= 0 || picture.cx <= 0 || picture.cy <= 0 ||
        !std::isfinite(view.angle))
        return false;
    // Brings the angle into -180 up to but not including 180, so 270 becomes -90 and 180 becomes
    // -180. The exact quarter-turn tests below rely on this.
    double turn = fmod(static_cast<double>(view.angle), 360.0);
    if (turn >= 180.0)
        turn -= 360.0;
    else if (turn < -180.0)
        turn += 360.0;
    // The library's rectangle: a turned picture asked for whole keeps its whole box.
    RECT crop = view.crop;
    if (turn != 0.0 && crop.left == 0 && crop.top == 0 && crop.right == picture.cx &&
        crop.bottom == picture.cy)
        crop = RECT{0, 0, box.cx, box.cy};
    crop.left = std::clamp(crop.left, LONG(0), box.cx);
    crop.right = std::clamp(crop.right, LONG(0), box.cx);
    crop.top = std::clamp(crop.top, LONG(0), box.cy);
    crop.bottom = std::clamp(crop.bottom, LONG(0), box.cy);
    // After clamping, the crop must have exactly the drawn size; otherwise the geometry does not
    // describe this render and no point can be mapped.
    if (crop.right - crop.left != drawn.cx || crop.bottom - crop.top != drawn.cy)
        return false;
    const double ux = (x - offset[0]) / unitsPerPixel, uy = (y - offset[1]) / unitsPerPixel;
    if (!(ux >= 0 && uy >= 0 && ux < shown.cx && uy < shown.cy))
        return false;
    // The render's pixels are stretched over the shown size; where they are shown one to one no
    // rounding moves a point across a pixel's edge.
    const double bx = crop.left + (shown.cx == drawn.cx ? ux : ux * drawn.cx / shown.cx);
    const double by = crop.top + (shown.cy == drawn.cy ? uy : uy * drawn.cy / shown.cy);
    // Quarter turns are exact, as in the library; an upright picture filling its box maps one to
    // one.
    double px = bx, py = by;
    if (turn != 0.0 || box.cx != picture.cx || box.cy != picture.cy) {
        double c = 0, s = 0;
        if (turn == 0.0)
            c = 1;
        else if (turn == 90.0 || turn == -90.0)
            s = turn > 0 ? 1 : -1;
        else if (turn == -180.0)
            c = -1;
        else
            c = cos(turn * M_PI / 180.0), s = sin(turn * M_PI / 180.0);
        // The library turns the picture clockwise on screen (rows run downward), so a box point
        // goes back by the same angle the other way: (dx, dy) -> (dx c + dy s, -dx s + dy c).
        const double dx = bx - box.cx / 2.0, dy = by - box.cy / 2.0;
        // For a 400 x 300 picture turned by 90 in a 300 x 400 box, the box corner (300, 0) has dx
        // 150 and dy -200, which gives (0, 0), the picture's top left.
        px = picture.cx / 2.0 + dx * c + dy * s;
        py = picture.cy / 2.0 - dx * s + dy * c;
    }
    // A turned picture leaves empty corners in its box; points there are refused.
    if (!(px >= 0 && py >= 0 && px < picture.cx && py < picture.cy))
        return false;
    const int tag = view.tag > 1 ? view.tag : 1;
    LONG fx = static_cast<LONG>(floor(px * tag)), fy = static_cast<LONG>(floor(py * tag));
    // A reduced size that was rounded up can overshoot: 500.9 at tag 2 gives 1001, which is moved
    // to 1000 when the full width is 1001. A full size of 0 skips this limit.
    if (full.cx > 0 && fx >= full.cx)
        fx = full.cx - 1;
    if (full.cy > 0 && fy >= full.cy)
        fy = full.cy - 1;
    *out = POINT{fx, fy};
    return true;
}
