// CWindAnimationHelp: shows a window with an animation: a storyboard of the window's
// resources runs on a named element, and optionally the whole native window glides from a
// start point to an end point, following the performance counter. The window asks it whether
// both parts are over before it lets a dialog end or a window close.
#pragma once

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/storyboard.h"
#include "win/window.h"

class CMyLumWindow;

#define WND_ANIMATION_TIMER_ID 120
#define WND_ANIMATION_DEFAULT_MS 500

// State flags.
#define ANIM_STOPPED 1
#define ANIM_MOVE_FINISHED 2
#define ANIM_STORYBOARD_FINISHED 4
#define ANIM_MOVE_WANTED 8

class CWindAnimationHelp : public IUnknown, public Galvane3::CGVUnknown {
public:
    explicit CWindAnimationHelp(CMyLumWindow* window);
    ~CWindAnimationHelp() override;

    GV_IMPLEMENT_IUNKNOWN()

    // 1 when the storyboard can be made; with an end point the window jumps so that its
    // centre is on the start point (or stays where it is without one).
    int Prepare(const POINT* start, const POINT* end, const char* storyboardKey, const char* targetName);
    void Start();
    int Stop();
    // One step of the move; the window calls it on every WM_TIMER.
    void OnTimer();
    bool IsFinished() const
    {
        return (m_flags & (ANIM_MOVE_FINISHED | ANIM_STORYBOARD_FINISHED)) ==
               (ANIM_MOVE_FINISHED | ANIM_STORYBOARD_FINISHED);
    }

    int GetFlags() const { return m_flags; }
    DWORD GetDuration() const { return m_duration; }
    PubLumora::Storyboard* GetStoryboard() const { return m_storyboard; }

    int OnStoryboardBegin(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnStoryboardCompleted(PubLumora::Element* sender, PubLumora::EventArgs* args);

private:
    // Looks up the target and the storyboard template; both referenced, or false.
    bool FindTemplate(PubLumora::Object** target, PubLumora::StoryboardTemplate** storyboard) const;
    int RunStoryboard(bool begin);
    void DropStoryboard();
    void FinishCheck();
    bool LiveHandle() const { return m_hwnd && IsWindow(m_hwnd); }

    CGVAutoPtr<CMyLumWindow> m_window;
    HWND m_hwnd = nullptr;
    RECT m_rect{};
    LONGLONG m_startCounter = 0;
    DWORD m_duration = WND_ANIMATION_DEFAULT_MS;
    CZelStringA m_storyboardKey;
    CZelStringA m_targetName;
    POINT m_end{};
    POINT m_start{};
    int m_flags = ANIM_STOPPED | ANIM_MOVE_FINISHED | ANIM_STORYBOARD_FINISHED | ANIM_MOVE_WANTED;
    PubLumora::Storyboard* m_storyboard = nullptr; // held
};
