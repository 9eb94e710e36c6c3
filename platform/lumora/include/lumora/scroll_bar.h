// The scroll bar the template grid and the tree control draw along their right edge (and the
// tree along its bottom edge) while their content overflows: a track and a thumb sized to the
// visible share; dragging the thumb scrolls, a press on the track pages.
#pragma once

#include "lumora/element.h"

namespace PubLumora {

class LumScrollBar {
public:
    static constexpr double kWidth = 12;
    static constexpr double kMinThumb = 16;

    explicit LumScrollBar(bool horizontal = false) : m_horizontal(horizontal) {}
    bool IsHorizontal() const { return m_horizontal; }

    // Places the bar at the right (horizontal: bottom) edge of `box` for content of `extent` seen through
    // `viewport` at `offset`; answers whether it is shown (the content overflows).
    bool Place(const LumRect& box, double extent, double viewport, double offset);
    // Keeps the placement and follows a new offset.
    void SetOffset(double offset) { m_offset = offset; }
    bool IsShown() const { return m_shown; }
    LumRect Track() const { return m_track; }
    LumRect Thumb() const;
    bool Contains(LumPoint p) const { return m_shown && m_track.Contains(p.x, p.y); }
    // A press on the bar (layout units): on the thumb it starts a drag and keeps the offset, on
    // the track above or below it the offset moves one viewport. False outside the bar.
    bool Press(LumPoint p, double* offset);
    // While a thumb drag runs: the offset for the pointer; false when no drag runs.
    bool Drag(LumPoint p, double* offset) const;
    bool IsDragging() const { return m_dragging; }
    void Release() { m_dragging = false; }

private:
    // Along the bar: y of a vertical bar, x of a horizontal one.
    double Along(LumPoint p) const { return m_horizontal ? p.x : p.y; }

    bool m_horizontal = false;
    bool m_shown = false;
    LumRect m_track;
    double m_extent = 0;
    double m_viewport = 0;
    double m_offset = 0;
    bool m_dragging = false;
    double m_grabY = 0;
    double m_grabOffset = 0;
};

} // namespace PubLumora
