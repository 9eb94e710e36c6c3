// Moving and resizing a frameless window by hand: the window's hit test names the part under
// the pointer (caption or a border), and the rectangle follows the pointer from there, kept
// within the window's track sizes.
#pragma once

#include "win/window.h"

class CFrameDrag {
public:
    // Starts a drag of `hit` (HTCAPTION or a sizing border) from the screen point `start`.
    // Track sizes below 1 are taken as 1. Answers false (and stays idle) for other answers.
    bool Begin(LRESULT hit, POINT start, const RECT& rect, POINT minTrack, POINT maxTrack);
    // The window rectangle with the pointer at `now`.
    RECT Track(POINT now) const;
    void End() { m_hit = HTNOWHERE; }
    bool Active() const { return m_hit != HTNOWHERE; }
    LRESULT Hit() const { return m_hit; }

private:
    LRESULT m_hit = HTNOWHERE;
    POINT m_start = {};
    RECT m_rect = {};
    POINT m_min = {};
    POINT m_max = {};
};
