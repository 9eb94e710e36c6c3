// The rules the edit panels share apart from any element: mapping between a slider position and
// a parameter, the integer check of a panel's edit box, the white-balance presets, the group
// copies and comparisons of the edit manager, and its reset block. Kept apart so that the
// panels' binding to the layout stays a thin layer over tested rules.
#pragma once

#include "photoedit/raw_edit_param.h"
#include "win/types.h"

// Every panel slider runs -100 .. 100 with a small change of 1; the edit boxes hold positions.
#define EDIT_SLIDER_MIN (-100)
#define EDIT_SLIDER_MAX 100
// The edit boxes are read through a 10-character buffer (terminator included).
#define EDIT_BOX_TEXT_BUFFER 10

// A slider position -100 .. 100 to a parameter: above 0 toward maximum, at or below 0 toward
// minimum, with centre at 0; the division truncates toward zero.
int SliderToValue(int position, int maximum, int centre, int minimum);
// The inverse, truncated toward zero; not clamped.
int ValueToSlider(int value, int maximum, int centre, int minimum);

// The check of an integer edit box: a base-10 integer after optional white space and sign, with
// nothing after it, within [minimum, maximum]. Only the first EDIT_BOX_TEXT_BUFFER - 1
// characters are read, as the box is read through its buffer. False for null or empty text.
bool ParseIntEditText(const wchar_t* text, int minimum, int maximum, int* value);

// White-balance modes of the block.
enum : LONG {
    WB_MODE_AS_SHOT = 0,
    WB_MODE_AUTO = 1,
    WB_MODE_CUSTOM = 8,
};

// One row of the preset combo.
struct tagWB_PRESET {
    int nIndex;
    int nMode;
    char szStringId[32];
};
static_assert(sizeof(tagWB_PRESET) == 40, "a preset row is 40 bytes");

#define WB_PRESET_COUNT 3
extern const tagWB_PRESET g_wbPresets[WB_PRESET_COUNT];
// The combo entry shown for a mode: the row with that mode, else the custom entry (2).
int WBPresetIndexForMode(int mode);
// The mode of a combo entry; -1 for an index outside the table.
int WBPresetModeForIndex(int index);

// The temperature and tint sliders map onto these ranges.
#define EDIT_TEMPERATURE_MAX 12000
#define EDIT_TEMPERATURE_CENTRE 5000
#define EDIT_TEMPERATURE_MIN 2000
#define EDIT_TINT_MAX 150
#define EDIT_TINT_CENTRE 10
#define EDIT_TINT_MIN (-150)

// The block the edit manager starts a session with: everything 0, then the three groups on,
// white balance as shot with temperature 5000 and tint 10.
RawEditParamBlock MakeEditResetBlock();

// The basic group is fields 0 to 9, the tone group fields 10 to 14, geometry 15 to 30.
void CopyBasicGroup(RawEditParamBlock* to, const RawEditParamBlock& from);
void CopyToneGroup(RawEditParamBlock* to, const RawEditParamBlock& from);
// All ten basic fields equal as raw memory.
bool BasicGroupEqual(const RawEditParamBlock& a, const RawEditParamBlock& b);
// The five tone fields equal as raw memory (the tone rule of EditParamsEqual).
bool ToneGroupEqual(const RawEditParamBlock& a, const RawEditParamBlock& b);

// Whether two blocks show the same adjustments: a group switched off counts as its neutral
// values, and the white-balance mode and picked point are not compared (a render writes the
// effective temperature and tint back with mode 8, which is no edit of the user's).
bool SameAdjustments(const RawEditParamBlock& a, const RawEditParamBlock& b);

// Where a point of the after half lies in the full picture, for the grey-point picker. The point
// is in the viewer's own layout units (from its top-left corner); the shown picture's corner
// lies at `offset` and one of its pixels spans `unitsPerPixel` layout units; the shown picture
// is `shown` pixels large and is the full picture reduced by `tag` (1 for the full picture).
// False for a point outside the shown picture; else the full picture's pixel, kept inside
// `full`.
bool MapViewPointToPicture(double x, double y, const double offset[2], double unitsPerPixel, SIZE shown,
                           int tag, SIZE full, POINT* out);
// The same for an after half that shows a picture turned by `angle` degrees (positive clockwise
// on screen, as the development library turns) in its whole box, as crop mode does: the point
// is found in the shown `box`, turned back by `angle` about the box's centre onto the `picture`
// that was turned (the full picture reduced by `tag`), and scaled to the full picture's pixel.
// False for a point outside the box or in a corner of the box that the picture does not cover.
bool MapTurnedViewPointToPicture(double x, double y, const double offset[2], double unitsPerPixel, SIZE box,
                                 float angle, SIZE picture, int tag, SIZE full, POINT* out);

// How the after half shows a render: the render's `drawn` pixels, stretched over the view's
// `shown` picture (a reduced copy's render is shown at the full picture's size), are the
// rectangle `crop` (left, top, right, bottom, as the render processor hands it to the
// development library) of the `box` of `picture` turned by `angle`; `picture` is the full
// picture reduced by `tag`.
struct VIEW_RENDER_GEOMETRY {
    SIZE shown;
    SIZE drawn;
    RECT crop;
    SIZE box;
    float angle;
    SIZE picture;
    int tag;
};
// The general map of the two above, for an applied straighten and crop: the point's pixel of the
// render is found in the box through the rectangle, turned back and scaled as above. The
// library's rules for the rectangle hold: the whole unturned picture with a turn keeps the whole
// box, and the rectangle is clamped to the box. False also when the rectangle is not the drawn
// size (the view still shows a render of other geometry).
bool MapRenderedViewPointToPicture(double x, double y, const double offset[2], double unitsPerPixel,
                                   const VIEW_RENDER_GEOMETRY& view, SIZE full, POINT* out);
