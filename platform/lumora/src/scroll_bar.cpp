// The scroll bar's geometry and gestures; the owning control applies the offsets it answers.
#include "lumora/scroll_bar.h"

#include <algorithm>

namespace PubLumora {

// Decides whether the bar shows and where its track lies; the other methods rely on this result.
// The 1e-9 margin keeps rounding noise in the extent from bringing up a bar with nothing to
// scroll.
bool LumScrollBar::Place(const LumRect& box, double extent, double viewport, double offset)
{
    m_extent = extent;
    m_viewport = viewport;
    m_offset = offset;
    if (m_horizontal) {
        m_shown = extent > viewport + 1e-9 && box.width > 0 && box.height > kWidth;
        m_track = m_shown ? LumRect{box.x, box.y + box.height - kWidth, box.width, kWidth} : LumRect{};
    } else {
        m_shown = extent > viewport + 1e-9 && box.height > 0 && box.width > kWidth;
        m_track = m_shown ? LumRect{box.x + box.width - kWidth, box.y, kWidth, box.height} : LumRect{};
    }
    // A hidden bar has an empty track, so a drag cannot outlive it.
    if (!m_shown)
        m_dragging = false;
    return m_shown;
}

LumRect LumScrollBar::Thumb() const
{
    if (!m_shown)
        return {};
    double length = m_horizontal ? m_track.width : m_track.height;
    // The track length is the last limit: on a track shorter than kMinThumb the thumb fills the
    // track rather than sticking out.
    double h = std::min(length, std::max(kMinThumb, length * m_viewport / m_extent));
    double range = m_extent - m_viewport;
    double t = range > 0 ? std::clamp(m_offset / range, 0.0, 1.0) : 0;
    if (m_horizontal)
        return {m_track.x + (length - h) * t, m_track.y, h, m_track.height};
    return {m_track.x, m_track.y + (length - h) * t, m_track.width, h};
}

// Answers false only outside the bar. A press beside the thumb pages by one viewport, and that
// offset may lie outside the range, so the caller must clamp it.
bool LumScrollBar::Press(LumPoint p, double* offset)
{
    if (!Contains(p))
        return false;
    LumRect thumb = Thumb();
    double start = m_horizontal ? thumb.x : thumb.y, length = m_horizontal ? thumb.width : thumb.height;
    if (Along(p) >= start && Along(p) < start + length) {
        m_dragging = true;
        // Holds the position along the bar's axis, so x when the bar is horizontal.
        m_grabY = Along(p);
        m_grabOffset = m_offset;
        *offset = m_offset;
    } else {
        *offset = Along(p) < start ? m_offset - m_viewport : m_offset + m_viewport;
    }
    return true;
}

bool LumScrollBar::Drag(LumPoint p, double* offset) const
{
    if (!m_dragging)
        return false;
    // With track 200, thumb 50, extent 400 and viewport 100, a move of 10 scrolls 10 * 300 / 150 =
    // 20.
    double free = m_horizontal ? m_track.width - Thumb().width : m_track.height - Thumb().height;
    double range = m_extent - m_viewport;
    *offset = free > 0 ? m_grabOffset + (Along(p) - m_grabY) * range / free : m_grabOffset;
    return true;
}

} // namespace PubLumora
