// Draws a window's element tree into an image with cairo and pango, without a display, and
// saves it as PNG. Also the pango text measurer, so that layouts measured for drawing match
// what is drawn.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lumora/application.h"
#include "lumora/controls.h"

// Lays the window out if needed and draws it at its client size, into `out`'s own pixels when
// it already has that size (a caller that keeps one bitmap per window brings in no fresh memory
// per frame). False with a reason for a window without native window or content; a drawing
// that fails may leave `out` partly drawn.
LUMORA_API bool LumRenderWindow(PubLumora::Window* window, PubLumora::LumBitmap* out, std::string* error);
LUMORA_API bool LumRenderWindowToPng(PubLumora::Window* window, const char* path, std::string* error);
// A text the window draws wider or taller than the box it is drawn in, so that its box cuts
// it: sizes as pango lays the text out while it is drawn (a text trimmed to an ellipsis by its
// `TextTrimming` is not cut).
struct LumCutText {
    std::string element; // the name of the element that draws it ("" for none)
    std::wstring text;
    double width, height;       // what the text needs
    double boxWidth, boxHeight; // what it was given
};
// Draws the window as LumRenderWindow does and lists its cut texts; false with a reason when
// it cannot be drawn.
LUMORA_API bool LumFindCutTexts(PubLumora::Window* window, std::vector<LumCutText>* cut, std::string* error);
// The text cut in its middle to the most that fits `width` (as `measure` gives a text's width)
// with an ellipsis, a third of what is kept from the head and the rest from the end; the whole
// text when it fits.
LUMORA_API std::wstring LumTrimMiddle(const std::wstring& text, double width,
                                      const std::function<double(const std::wstring&)>& measure);
// The text a text element shows in its box as last laid out: its own text, or the part of it
// a middle trimming keeps around its ellipsis.
LUMORA_API std::wstring LumShownText(PubLumora::Element* e);
// A measurer over pango with the renderer's font; the caller deletes it (after taking it out
// of the application).
LUMORA_API PubLumora::ITextMeasurer* LumCreatePangoMeasurer();
