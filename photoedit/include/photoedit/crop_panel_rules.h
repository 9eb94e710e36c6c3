// The crop panel's text rules, apart from its elements: the proportion table and its parsing
// and matching, the ratio text of a crop size, and the check of a typed straighten angle.
// Proportions parsed from the table are held in hundredths ("2.35X1" is 235 : 100) so that a
// decimal side survives; a picture size is held as it is. Only the ratio matters to the users.
#pragma once

#include <string>

#include "photoedit/raw_edit_param.h"
#include "win/types.h"

// The rows of "Cmb_Proportion", in order: the text and the string id shown instead of it.
struct CROP_PROPORTION_ROW {
    wchar_t text[32];
    char stringId[36];
};
enum : int { CROP_PROPORTION_ROWS = 8, CROP_PROPORTION_ORIGINAL = 0 };
const CROP_PROPORTION_ROW* GetCropProportionRows();

// Row index -> width, height. "Original" gives the full picture's size; another row its two
// sides in hundredths; 0, 0 for an index outside the table or a text without 'X'.
void ParseProportion(int index, SIZE fullPicture, int* width, int* height);
// One side of a ratio text in hundredths: decimal digits with at most two decimals, up to the
// first other character ("2.35" 235, "16" 1600, "1.5" 150, "" 0).
int ParseProportionSide(const wchar_t* text, size_t length);

// The first row whose ratio, either way round, is within 0.01 of width / height; -1 when none
// or when either side is 0.
int MatchProportion(int width, int height, SIZE fullPicture);

// The ratio text of "Btn_Other" for a crop of width x height: a matched row other than
// "Original" in its own words ("2.35X1"), otherwise the two sides over their greatest common
// divisor, brought below 1000 by tens when large (1400 x 1000 "7X5", 4099 x 3001 "40.99X30.01").
std::wstring FormatCropRatioText(int width, int height, SIZE fullPicture);

// A straighten angle as the box shows it ("%.2f").
std::wstring FormatStraightenAngle(float angle);

// The typed straighten angle: the text read as a number (text that does not start with one
// counts as 0), as a float. Valid when the text is not empty, the number is finite and within
// [low, high]; a valid angle comes back moved 0.001 away from zero.
struct ANGLE_TEXT_CHECK {
    int valid;
    float angle;
};
ANGLE_TEXT_CHECK CheckAngleText(const wchar_t* text, float low, float high);

// The geometry group of a parameter block (fields 15 to 30), as the crop panel keeps its copy.
struct CROP_GEOMETRY {
    LONG nGeometryOn;
    LONG nAngleDegrees;
    float fAngleFraction;
    LONG nForceGeometry;
    RECT preview;    // in the box of the turned display copy
    SIZE previewRef; // the display copy's size
    RECT full;       // in the box of the turned full picture
    SIZE fullRef;    // the full picture's size
};
static_assert(sizeof(CROP_GEOMETRY) == 16 * 4, "the sixteen geometry fields");
CROP_GEOMETRY GetBlockGeometry(const RawEditParamBlock& block);
void SetBlockGeometry(RawEditParamBlock* block, const CROP_GEOMETRY& geometry);
// Geometry on, everything else 0.
CROP_GEOMETRY EmptyCropGeometry();

// A crop rectangle the panel can show: not empty and no larger than its picture. (A
// rectangle of the whole unturned picture is one: crop mode starts from it.)
bool IsCropRectValid(const RECT& r, SIZE reference);
bool CropRectsValid(const CROP_GEOMETRY& geometry);

// The full picture's rectangle of a display-copy rectangle: scaled between the two sizes and
// held to the display rectangle's own proportion.
RECT FullCropFromPreview(const RECT& preview, SIZE displaySize, SIZE fullSize);
