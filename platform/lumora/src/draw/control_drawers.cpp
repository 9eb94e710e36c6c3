// The table of control kinds and their draw functions.
#include "draw/control_drawers.h"

#include <unordered_map>

namespace PubLumora {

// Looks up a kind's draw functions in a table built on the first call and unchanged afterwards, so
// the returned pointer stays valid while the program runs.
const LumControlDrawer* LumFindControlDrawer(int kind)
{
    // Each row lists content, feedback and overlay in that order, and a short row leaves the rest
    // null. Callers must test a function before calling it: the template grid, for one, has only
    // an overlay.
    static const std::unordered_map<int, LumControlDrawer> drawers = {
        {LUM_KIND_TEXT, {LumDrawText}},
        {LUM_KIND_BUTTON, {LumDrawButton, LumDrawHoverAndFocus}},
        {LUM_KIND_CHECKBOX, {LumDrawCheckBox, LumDrawHoverAndFocus}},
        {LUM_KIND_MENU, {LumDrawMenu}},
        {LUM_KIND_MENU_ITEM, {LumDrawMenuItem}},
        {LUM_KIND_EDIT, {LumDrawEdit, LumDrawFocusRing}},
        {LUM_KIND_COMBO, {LumDrawComboBox, LumDrawHoverAndFocus}},
        {LUM_KIND_SLIDER, {LumDrawSlider, LumDrawFocusRing}},
        {LUM_KIND_IMAGE, {LumDrawImage}},
        {LUM_KIND_PHOTO_VIEWER, {LumDrawPhotoViewer}},
        {LUM_KIND_GRID_ITEM, {LumDrawGridItem, nullptr, LumDrawGridItemFrames}},
        {LUM_KIND_TEMPLATE_GRID, {nullptr, nullptr, LumDrawTemplateGridBar}},
        {LUM_KIND_TREE, {LumDrawTreeArrows, nullptr, LumDrawTreeBar}},
        {LUM_KIND_SCROLL_PANEL, {LumDrawScrollMark, nullptr, LumDrawScrollPanelBar}},
    };
    auto it = drawers.find(kind);
    return it != drawers.end() ? &it->second : nullptr;
}

} // namespace PubLumora
