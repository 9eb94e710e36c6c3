// How each control kind draws itself, found by kind. The renderer paints every element alike:
// its background, its kind's content, its border, its kind's feedback, its children, its kind's
// overlay. A kind without an entry (panels, borders) draws only background and border.
//
// To draw a new kind: write its functions in a file of its own here (colours and sizes through
// `p.skin` with today's look as the built-in value), declare them below and add the kind to the
// table in control_drawers.cpp.
#pragma once

#include "draw/painter.h"

namespace PubLumora {

using LumDrawFn = void (*)(LumPainter& p, Element* e);

struct LumControlDrawer {
    LumDrawFn content = nullptr;  // over the background, under the border
    LumDrawFn feedback = nullptr; // over the border: pointer-over and focus
    LumDrawFn overlay = nullptr;  // over the children
};

// The kind's entry, or null for a kind that draws nothing of its own.
const LumControlDrawer* LumFindControlDrawer(int kind);

// feedback_draw.cpp: a faint light while the pointer is over the control, and the focus ring;
// the ring alone for controls the pointer-over light would hide (sliders, edit boxes).
void LumDrawHoverAndFocus(LumPainter& p, Element* e);
void LumDrawFocusRing(LumPainter& p, Element* e);
// The ring only while the focus came by Tab (a tree, a grid).
void LumDrawKeyFocusRing(LumPainter& p, Element* e);
// text_draw.cpp
void LumDrawText(LumPainter& p, Element* e);
// button_draw.cpp: buttons, check boxes (a box with a mark, or a toggle button). The layout
// measures a check box with the box's size and the room before its text as they are drawn.
// Shades a disabled element's face with the skin's "Control.DisabledShade" (none built in).
void LumShadeDisabled(LumPainter& p, Element* e);
void LumDrawButton(LumPainter& p, Element* e);
void LumDrawCheckBox(LumPainter& p, Element* e);
double LumCheckBoxBoxSize(LumSkin& skin);
double LumCheckBoxTextIndent(LumSkin& skin);
// menu_draw.cpp
void LumDrawMenu(LumPainter& p, Element* e);
void LumDrawMenuItem(LumPainter& p, Element* e);
// edit_draw.cpp
void LumDrawEdit(LumPainter& p, Element* e);
// combo_box_draw.cpp
void LumDrawComboBox(LumPainter& p, Element* e);
// slider_draw.cpp; the slider places its thumb content where the thumb is drawn.
void LumDrawSlider(LumPainter& p, Element* e);
double LumSliderThumbRadius(LumSkin& skin);
// image_draw.cpp
void LumDrawImage(LumPainter& p, Element* e);
// photo_viewer_draw.cpp; the viewer's worker filters its settled copies with the third, a
// band of rows at a time on several threads: rows [top, bottom) of `copy` (the picture at the
// copy's size, rounded once in window pixels) and their mirror about its middle, [h - bottom,
// h - top), or the one band [top, h - top) once 2 * bottom reaches its height h, from a picture
// of `width` x `height` 0xAARRGGBB pixels, rows `stride` bytes apart; false when cairo failed.
// Such pairs join into exactly what one paint of the whole copy gives, and a pair reads only the
// picture's rows under it, a few rows around included. A copy too large to keep is never made
// (LumSettledCopyFits).
void LumDrawPhotoViewer(LumPainter& p, Element* e);
bool LumSettledCopyFits(SIZE imageSize, double scale);
bool LumFilterSettledRows(const uint32_t* pixels, int width, int height, size_t stride, LumBitmap* copy,
                          int top, int bottom);
// template_grid_draw.cpp: an item container's tint and frames, the grid's scroll bar.
void LumDrawGridItem(LumPainter& p, Element* e);
void LumDrawGridItemFrames(LumPainter& p, Element* e);
void LumDrawTemplateGridBar(LumPainter& p, Element* e);
// tree_control_draw.cpp
void LumDrawTreeArrows(LumPainter& p, Element* e);
void LumDrawTreeBar(LumPainter& p, Element* e);
// scroll_panel_draw.cpp: the thin position mark, and the scroll bar while it shows.
void LumDrawScrollMark(LumPainter& p, Element* e);
void LumDrawScrollPanelBar(LumPainter& p, Element* e);

} // namespace PubLumora
