// The rectangle a moving or sizing drag gives: the edges the border names follow the pointer,
// the opposite ones stay where they were.
#include "frame_drag.h"

#include <algorithm>

bool CFrameDrag::Begin(LRESULT hit, POINT start, const RECT& rect, POINT minTrack, POINT maxTrack)
{
    if (hit != HTCAPTION && !(hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) {
        // A refused hit also ends a drag that was under way, as Active() then answers false.
        m_hit = HTNOWHERE;
        return false;
    }
    m_hit = hit;
    m_start = start;
    m_rect = rect;
    m_min = {std::max<LONG>(1, minTrack.x), std::max<LONG>(1, minTrack.y)};
    // The maximum is raised to the minimum where it is smaller, because std::clamp needs ordered
    // limits: 300 and 200 become 300 and 300.
    m_max = {std::max(m_min.x, maxTrack.x), std::max(m_min.y, maxTrack.y)};
    return true;
}

// Works from the rectangle and point kept by Begin, never from its last answer, so a pointer that
// returns to the start gives the first rectangle back.
RECT CFrameDrag::Track(POINT now) const
{
    const LONG dx = now.x - m_start.x, dy = now.y - m_start.y;
    RECT r = m_rect;
    if (m_hit == HTCAPTION) {
        return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    // A corner sets two of these four flags, one for each axis.
    const bool left = m_hit == HTLEFT || m_hit == HTTOPLEFT || m_hit == HTBOTTOMLEFT;
    const bool right = m_hit == HTRIGHT || m_hit == HTTOPRIGHT || m_hit == HTBOTTOMRIGHT;
    const bool top = m_hit == HTTOP || m_hit == HTTOPLEFT || m_hit == HTTOPRIGHT;
    const bool bottom = m_hit == HTBOTTOM || m_hit == HTBOTTOMLEFT || m_hit == HTBOTTOMRIGHT;
    auto clamp = [](LONG size, LONG lo, LONG hi) { return std::clamp(size, lo, hi); };
    // With edges 100 and 500, a minimum of 200 and dx 350, the width asked for is 50; it becomes
    // 200 and left stops at 300.
    if (left)
        r.left = r.right - clamp(m_rect.right - (m_rect.left + dx), m_min.x, m_max.x);
    if (right)
        r.right = r.left + clamp(m_rect.right + dx - m_rect.left, m_min.x, m_max.x);
    if (top)
        r.top = r.bottom - clamp(m_rect.bottom - (m_rect.top + dy), m_min.y, m_max.y);
    if (bottom)
        r.bottom = r.top + clamp(m_rect.bottom + dy - m_rect.top, m_min.y, m_max.y);
    return r;
}
