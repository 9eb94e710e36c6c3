// What a control kind's draw function draws with: the cairo context, the skin, and the shapes
// every control shares (boxes, text, pictures, the caret, a scroll bar).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "draw/skin.h"
#include "lumora/controls.h"
#include "lumora/render.h"

namespace PubLumora {

// Text colour of controls that give none of their own.
constexpr LumColor kControlForeground = 0xFF000000;

struct LumPainter {
    cairo_t* cr;
    LumSkin& skin;
    // When set, every text drawn wider or taller than its box is listed here (LumFindCutTexts).
    std::vector<LumCutText>* cutTexts = nullptr;

    void SetColor(LumColor c);
    void SetShade(const LumShade& s);
    // Text in the element's font size and foreground (`fallback` when it has none), grey when
    // the element is disabled; centred in the box or from its corner.
    void Text(Element* e, const std::wstring& text, double x, double y, double w, double h, bool center,
              LumColor fallback);
    // Fills the whole box; strokes on the half pixel inside it so that lines stay sharp. A colour
    // of 0 is not drawn.
    void Box(const LumRect& r, LumColor fill, LumColor stroke, double width = 1);
    // The picture scaled to fit the box, centred, aspect kept.
    void Picture(const LumBitmap& bmp, const LumRect& r);
    // The same through a copy scaled to the device pixels it covers, made when the picture or
    // its drawn size changes and kept in `cache`: a frame then copies pixels instead of
    // filtering the picture again. Falls back to Picture under a turn.
    void Picture(const std::shared_ptr<const LumBitmap>& bmp, const LumRect& r,
                 std::shared_ptr<LumScaledPicture>* cache);
    void Caret(Element* e, double x, double y);
    void ScrollBar(const LumRect& track, const LumRect& thumb);
};

struct LumScaledPicture {
    std::shared_ptr<const LumBitmap> from; // held: its address alone could be reused
    int width = 0;
    int height = 0;
    bool opaque = false;
    std::vector<uint32_t> pixels;
};

// What an element shows of a text in a box `width` wide: middle-trimmed when its trimming says
// so (and it does not wrap), else the text itself.
std::wstring LumShownTextIn(PangoContext* ctx, const std::string& family, Element* e,
                            const std::wstring& text, double width);

// The element's box inside its padding.
LumRect LumInnerRect(Element* e);

// A pango layout of the text in the skin's font family; wrapped at `wrapWidth` when it is
// above 0. The caller unrefs it.
PangoLayout* LumMakeTextLayout(PangoContext* ctx, const std::string& family, const std::wstring& text,
                               double fontSize, double wrapWidth);

} // namespace PubLumora
