// The crop panel's text rules. Sides parsed from the table are hundredths, so that "2.35X1"
// keeps its decimal side and is shown as it is written.
#include "photoedit/crop_panel_rules.h"

#include "photoedit/crop_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <numeric>

namespace {

// A row's position is the index that ParseProportion takes and MatchProportion returns. Ratio
// texts need a capital X, which the parser searches for, and at most two decimals a side.
const CROP_PROPORTION_ROW kRows[CROP_PROPORTION_ROWS] = {
    {L"Original", "IDS_CROPRATIO_ORIGINAL"},
    {L"1X1", ""},
    {L"2X3", ""},
    {L"3X4", ""},
    {L"4X5", ""},
    {L"2.35X1", ""},
    {L"16X9", ""},
    {L"16X10", ""},
};

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    // Both texts have to end together, otherwise a mere beginning would count as equal.
    return *a == *b;
}

// A side in hundredths written the way the ratio text writes it: "%d" when whole, else "%.2f".
std::wstring FormatSide(double value)
{
    wchar_t buffer[64];
    if (value == std::floor(value))
        std::swprintf(buffer, 64, L"%d", static_cast<int>(value));
    else
        std::swprintf(buffer, 64, L"%.2f", value);
    return buffer;
}

} // namespace

const CROP_PROPORTION_ROW* GetCropProportionRows()
{
    return kRows;
}

// Reads digits up to length, so the text need not end there: "2.35" gives 2*100 + 3*10 + 5 = 235.
// No digits give 0.
int ParseProportionSide(const wchar_t* text, size_t length)
{
    long long value = 0;
    size_t i = 0;
    for (; i < length && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // The cap keeps value * 100 + 99 well within int.
        if (value > 1000000)
            return 0;
    }
    int hundredths = 0;
    if (i < length && text[i] == L'.') {
        ++i;
        int scale = 10;
        // scale runs 10, 1, 0, so a third decimal is ignored.
        for (; i < length && text[i] >= L'0' && text[i] <= L'9' && scale > 0; ++i, scale /= 10)
            hundredths += (text[i] - L'0') * scale;
    }
    return static_cast<int>(value * 100 + hundredths);
}

void ParseProportion(int index, SIZE fullPicture, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (index < 0 || index >= CROP_PROPORTION_ROWS)
        return;
    const wchar_t* text = kRows[index].text;
    // This row yields the picture's pixels instead of hundredths; the callers use just the
    // quotient, so the unit does not matter.
    if (EqualsIgnoringCase(text, L"Original")) {
        *width = fullPicture.cx;
        *height = fullPicture.cy;
        return;
    }
    const wchar_t* x = std::wcschr(text, L'X');
    // Both sides remain 0, which MatchProportion skips.
    if (!x)
        return;
    *width = ParseProportionSide(text, static_cast<size_t>(x - text));
    *height = ParseProportionSide(x + 1, std::wcslen(x + 1));
}

int MatchProportion(int width, int height, SIZE fullPicture)
{
    if (width == 0 || height == 0)
        return -1;
    const double given = static_cast<double>(width) / height;
    // The first match wins, so a crop with the picture's own proportions is reported as that row
    // even if a later one fits too.
    for (int i = 0; i < CROP_PROPORTION_ROWS; ++i) {
        int w = 0, h = 0;
        ParseProportion(i, fullPicture, &w, &h);
        if (w == 0 || h == 0)
            continue;
        // Also compares the row turned on its side: 900x600 gives 1.5 and matches 2X3 through 3/2.
        if (std::fabs(static_cast<double>(w) / h - given) < 0.01 ||
            std::fabs(static_cast<double>(h) / w - given) < 0.01)
            return i;
    }
    return -1;
}

std::wstring FormatCropRatioText(int width, int height, SIZE fullPicture)
{
    if (width <= 0 || height <= 0)
        return std::wstring();
    const int row = MatchProportion(width, height, fullPicture);
    // Shows the table's side order, so 900x600 reads "2X3" when the picture itself has other
    // proportions.
    if (row > CROP_PROPORTION_ORIGINAL) {
        int w = 0, h = 0;
        ParseProportion(row, fullPicture, &w, &h);
        return FormatSide(w / 100.0) + L"X" + FormatSide(h / 100.0);
    }
    const int divisor = std::gcd(width, height);
    double w = width / divisor;
    double h = height / divisor;
    const double smaller = std::min(w, h);
    // Shortens long sides by a common power of ten: 3001x2500 has no common divisor and, if no row
    // matches, reads "30.01X25".
    const double scale = smaller >= 10000 ? 1000 : smaller >= 1000 ? 100 : smaller >= 100 ? 10 : 1;
    w /= scale;
    h /= scale;
    return FormatSide(w) + L"X" + FormatSide(h);
}

std::wstring FormatStraightenAngle(float angle)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%.2f", static_cast<double>(angle));
    return buffer;
}

ANGLE_TEXT_CHECK CheckAngleText(const wchar_t* text, float low, float high)
{
    ANGLE_TEXT_CHECK check{0, 0.0f};
    if (!text || !*text)
        return check;
    // The box is read through a buffer of ten characters, terminator included.
    wchar_t buffer[10] = {};
    std::wcsncpy(buffer, text, 9);
    const float v = static_cast<float>(std::wcstod(buffer, nullptr));
    // "nan" and "inf" read as numbers, and a NaN passes both bound tests.
    if (!std::isfinite(v) || v < low || v > high)
        return check;
    check.valid = 1;
    // Moves the angle 0.001 away from zero, so cutting it to two decimals does not lose a
    // hundredth; 12.34 becomes 12.341 and still prints as 12.34. The bounds are tested before this
    // step.
    check.angle = v >= 0 ? v + 0.001f : v - 0.001f;
    return check;
}

// Copies the fields as one piece starting at nGeometryOn, so their order and layout in the block
// must stay the same as in CROP_GEOMETRY.
CROP_GEOMETRY GetBlockGeometry(const RawEditParamBlock& block)
{
    CROP_GEOMETRY g;
    std::memcpy(&g, &block.nGeometryOn, sizeof(g));
    return g;
}

void SetBlockGeometry(RawEditParamBlock* block, const CROP_GEOMETRY& geometry)
{
    std::memcpy(&block->nGeometryOn, &geometry, sizeof(geometry));
}

// The geometry is switched on, but its rectangles are all zero and so fail CropRectsValid until
// they are set.
CROP_GEOMETRY EmptyCropGeometry()
{
    CROP_GEOMETRY g;
    std::memset(&g, 0, sizeof(g));
    g.nGeometryOn = 1;
    return g;
}

bool IsCropRectValid(const RECT& r, SIZE reference)
{
    // Compares the size with the reference, not the position.
    return r.left < r.right && r.top < r.bottom && r.right - r.left <= reference.cx &&
           r.bottom - r.top <= reference.cy;
}

bool CropRectsValid(const CROP_GEOMETRY& g)
{
    return IsCropRectValid(g.preview, g.previewRef) && IsCropRectValid(g.full, g.fullRef);
}

RECT FullCropFromPreview(const RECT& preview, SIZE displaySize, SIZE fullSize)
{
    // Preset because ScaleRectToSize leaves its output untouched for an empty picture.
    RECT full = preview;
    ScaleRectToSize(&preview, &full, displaySize.cx, displaySize.cy, fullSize.cx, fullSize.cy);
    const int ratio[2] = {static_cast<int>(preview.right - preview.left),
                          static_cast<int>(preview.bottom - preview.top)};
    RECT held = full;
    // Scaling rounds the edges separately and can shift the proportion slightly; this trims the
    // result back to the preview's proportion around its middle. An empty preview gives a zero
    // ratio and leaves it as scaled.
    ConstrainRectToRatio(&full, ratio, &held, -1);
    return held;
}
