// The view's zoom paths: step zoom with its collect and add timers, key zoom with its wait
// timer, the key-hold continuation and its collector.
#include "photoedit/view_zoom.h"

#include <cmath>

#include "shell/assist_wnd.h"
#include "win/timers.h"

namespace {

// Zooms the view in animated steps and keeps the host told whether it is idle. Two paths share one
// animation record, m_anim, and so shut each other out: single steps are gathered for a moment by
// a timer and then animated, while a held key runs one step, a wait, and a continuation that a
// collector can lengthen. Timers come from the assist window and frames from the application; the
// zoom frames read their progress from the record and set the scale. A target must be applied
// before its animation is stopped, because stopping resets the record.
const double kSame = 1e-6;
// Timer ids only need to differ within one callback: collect and add both arrive at OnStepTimer
// and take 0 and 1, while the wait timer has OnWaitTimer to itself and can use 0 again.
const UINT kCollectTimer = 0;
const UINT kAddTimer = 1;
const UINT kWaitTimer = 0;
const UINT kCollectMs = 80;
const UINT kAddMs = 50;
const UINT kWaitMs = 80;
// Key repeats gathered by the collector before it extends the continuation.
const double kCollectorDelaySeconds = 0.01;

void ReadCounter(LONGLONG* counter, LONGLONG* frequency)
{
    LARGE_INTEGER c = {}, f = {};
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    *counter = c.QuadPart;
    *frequency = f.QuadPart;
}

} // namespace

CViewZoom::CViewZoom(IUnknown* outer, IViewZoomHost* host) : m_outer(outer), m_host(host)
{
    InitZoomAnimation(&m_anim);
}

CViewZoom::~CViewZoom() = default;

HRESULT CViewZoom::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return m_outer ? m_outer->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

ULONG CViewZoom::AddRef()
{
    return m_outer ? m_outer->AddRef() : 1;
}

ULONG CViewZoom::Release()
{
    return m_outer ? m_outer->Release() : 1;
}

int CViewZoom::IsViewIdle() const
{
    // The add timer is left out because it is armed only while the step animation runs, which
    // already makes the view busy.
    return !(m_collectTimerArmed || m_stepAnimationRunning || m_keyZoomRunning || m_waitTimerArmed ||
             m_continuationRunning || m_collectorRunning);
}

void CViewZoom::StoreIdle()
{
    m_host->SetViewIdle(IsViewIdle());
}

// Timers. Without assist window nothing is armed or removed and the flags stay as they are.

bool CViewZoom::ArmTimer(void (CViewZoom::*callback)(UINT, int*), UINT id, UINT intervalMs)
{
    CAppAssistWnd* assist = m_host->GetZoomAssistWnd();
    if (!assist)
        return false;
    AppTimerInfo key = MakeAppTimerInfo(this, callback, id);
    return SUCCEEDED(assist->AddTimer(&key, intervalMs));
}

bool CViewZoom::KillTimer(void (CViewZoom::*callback)(UINT, int*), UINT id)
{
    CAppAssistWnd* assist = m_host->GetZoomAssistWnd();
    if (!assist)
        return false;
    AppTimerInfo key = MakeAppTimerInfo(this, callback, id);
    assist->RemoveTimer(&key);
    return true;
}

void CViewZoom::ArmCollectTimer(int zoomAtCursor)
{
    // The flag is set only once the timer is really there. Left unset after a failure, it makes
    // the next RequestZoomStep try to arm again instead of counting steps no timer will collect.
    if (!ArmTimer(&CViewZoom::OnStepTimer, kCollectTimer, kCollectMs))
        return;
    m_collectTimerArmed = 1;
    m_zoomAtCursor = zoomAtCursor;
}

void CViewZoom::RemoveCollectTimer()
{
    if (!KillTimer(&CViewZoom::OnStepTimer, kCollectTimer))
        return;
    // Taking the timer away also drops the gathered steps, the direction and the cursor choice, so
    // callers read these first and set new ones afterwards.
    m_collectTimerArmed = 0;
    m_collectedSteps = 0;
    m_direction = 0;
    m_zoomAtCursor = 1;
}

void CViewZoom::RemoveAddTimer()
{
    if (!KillTimer(&CViewZoom::OnStepTimer, kAddTimer))
        return;
    m_addTimerArmed = 0;
    m_addedSteps = 0;
    m_zoomAtCursor = 1;
}

void CViewZoom::RemoveStepTimers()
{
    RemoveCollectTimer();
    RemoveAddTimer();
}

void CViewZoom::ArmWaitTimer()
{
    if (!ArmTimer(&CViewZoom::OnWaitTimer, kWaitTimer, kWaitMs))
        return;
    m_keyRepeats = 0;
    m_waitTimerArmed = 1;
}

void CViewZoom::RemoveWaitTimer()
{
    if (!KillTimer(&CViewZoom::OnWaitTimer, kWaitTimer))
        return;
    m_waitTimerArmed = 0;
    m_keyRepeats = 0;
}

bool CViewZoom::AddFrame(FrameProc proc)
{
    PubLumora::Application* app = m_host->GetZoomApplication();
    if (!app)
        return false;
    // Binding the same delegate twice answers 0 but leaves it bound once: still running.
    app->AddTimerHandler(this, proc);
    return true;
}

void CViewZoom::RemoveFrame(FrameProc proc)
{
    if (PubLumora::Application* app = m_host->GetZoomApplication())
        app->RemoveTimerHandler(this, proc);
}

// Step path.

void CViewZoom::RequestZoomStep(int zoomIn, int zoomAtCursor)
{
    if (m_keyZoomRunning || m_waitTimerArmed || m_continuationRunning || m_collectorRunning)
        return;
    int d = zoomIn ? 1 : -1;
    if (m_stepAnimationRunning) {
        if (d == (m_anim.zoomIn ? 1 : -1)) {
            // The first extra step opens a window of kAddMs and later ones only raise the count,
            // without restarting the timer. Three steps within 50 ms thus reach OnStepTimer as
            // m_addedSteps = 3.
            if (!m_addTimerArmed) {
                if (ArmTimer(&CViewZoom::OnStepTimer, kAddTimer, kAddMs)) {
                    m_addTimerArmed = 1;
                    m_addedSteps = 1;
                    m_zoomAtCursor = zoomAtCursor;
                }
            } else {
                ++m_addedSteps;
            }
        } else {
            // The wheel turned back: the running animation stops where it is.
            RemoveStepTimers();
            StopStepAnimation();
            // The count and direction are written after the stop and the arming, since
            // StopStepAnimation removes the collect timer and zeroes both.
            ArmCollectTimer(zoomAtCursor);
            m_collectedSteps = 1;
            m_direction = d;
        }
    } else if (d != m_direction || !m_collectTimerArmed) {
        RemoveStepTimers();
        ArmCollectTimer(zoomAtCursor);
        m_collectedSteps = 1;
        m_direction = d;
        m_host->UpdateZoomButtons();
    } else {
        ++m_collectedSteps;
        m_host->UpdateZoomButtons();
    }
    StoreIdle();
}

void CViewZoom::OnStepTimer(UINT timerId, int* handled)
{
    if (timerId == kCollectTimer) {
        // Five gathered steps become seven: from 1.00, level 27 in the table, zooming in aims at
        // level 34, which is 2.66. The gathered values must be read before RemoveCollectTimer
        // below clears them.
        int steps = AccelerateZoomSteps(m_collectedSteps);
        int zoomIn = m_direction == 1;
        double fit = m_host->GetFitScale(), current = m_host->GetActiveScale();
        ResetZoomAnimation(&m_anim);
        if (!AtZoomLimit(zoomIn) &&
            BeginZoomAnimation(&m_anim, steps, m_zoomAtCursor, 0, fit, current, 0, zoomIn))
            StartStepAnimation();
        RemoveCollectTimer();
        if (handled)
            *handled = 1;
    } else if (timerId == kAddTimer) {
        // Extra steps move the target of the running animation. The present slope is handed over
        // to shape the new curve; without a curve the old target stays.
        if (m_stepAnimationRunning && !AtZoomLimit(m_anim.zoomIn)) {
            LONGLONG counter = 0, frequency = 0;
            ReadCounter(&counter, &frequency);
            double slope = 0;
            if (CurrentSlope(counter, frequency, &slope))
                RetargetZoomAnimation(&m_anim, slope, m_host->GetFitScale(), m_host->GetActiveScale(),
                                      AccelerateZoomSteps(m_addedSteps));
        }
        RemoveAddTimer();
    }
    StoreIdle();
}

void CViewZoom::StartStepAnimation()
{
    // The running flag is set only once frames are bound. Without an application no frame would
    // ever come to clear it and the view would stay busy.
    if (!AddFrame(&CViewZoom::OnStepFrame)) {
        ResetZoomAnimation(&m_anim);
        return;
    }
    m_stepAnimationRunning = 1;
    StoreIdle();
    m_host->SetViewSettled(0);
}

void CViewZoom::StopStepAnimation()
{
    RemoveFrame(&CViewZoom::OnStepFrame);
    RemoveStepTimers();
    ResetZoomAnimation(&m_anim);
    m_stepAnimationRunning = 0;
    StoreIdle();
    m_host->SetViewSettled(1);
    m_host->UpdateZoomButtons();
}

int CViewZoom::OnStepFrame(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (!m_stepAnimationRunning)
        return 0;
    double y = 1, slope = 0;
    int finished = 1;
    if (!ZoomAnimationFrameFraction(&m_anim, LumGetTimerCounter(args), LumGetTimerFrequency(args), &y, &slope,
                                    &finished)) {
        // Without curve there is no pace to follow: the animation ends on its target.
        y = 1;
        finished = 1;
    }
    double before = m_host->GetActiveScale();
    if (m_anim.animateScale) {
        if (std::fabs(m_anim.targetScale - before) <= kSame)
            finished = 1;
        ApplyFrameScale(finished ? m_anim.targetScale : ZoomAnimationScaleValue(&m_anim, y));
        m_host->UpdateZoomButtons();
    } else if (m_anim.animateOffset) {
        double offset[2];
        m_host->GetActiveOffset(offset);
        if (std::fabs(offset[0] - m_anim.targetOffset[0]) <= kSame &&
            std::fabs(offset[1] - m_anim.targetOffset[1]) <= kSame)
            finished = 1;
    }
    if (m_anim.animateOffset) {
        double offset[2];
        for (int i = 0; i < 2; ++i) {
            double from = m_anim.startOffset[i], to = m_anim.targetOffset[i];
            double v = finished ? to : from + (to - from) * y;
            offset[i] = (to >= from ? v >= to : v <= to) ? to : v;
        }
        m_host->SetOffset(offset);
    }
    if (finished) {
        if (m_anim.animateScale)
            FinishScale();
        else
            m_host->UpdateZoomButtons();
        // Comes after FinishScale: the reset in here sets targetIsFit to 1 and targetScale to 0,
        // and FinishScale would then fit the picture whatever the target was.
        StopStepAnimation();
    }
    m_host->UpdateZoomButtons();
    return 0;
}

// Fit / actual-size toggle.

void CViewZoom::ZoomToActualSize()
{
    StopAllZoom();
    double current = m_host->GetActiveScale();
    ResetZoomAnimation(&m_anim);
    // With actualSize set the target is 1.0 and the step count plays no part. At 1.00 already,
    // nothing is launched and only the toggle and buttons change.
    if (BeginZoomAnimation(&m_anim, m_collectedSteps, 0, 1, 1.0, current, 0, current < 1))
        StartStepAnimation();
    m_host->UpdateZoomButtons();
    m_host->SetZoomToggle(1);
    StoreIdle();
}

void CViewZoom::ZoomToFit()
{
    StopAllZoom();
    double fit = m_host->GetFitScale(), current = m_host->GetActiveScale();
    ResetZoomAnimation(&m_anim);
    // The exact target also sets targetIsFit, so the last frame ends in FitToView rather than on a
    // plain scale that happens to equal the fit.
    if (BeginZoomAnimation(&m_anim, m_collectedSteps, 0, 0, fit, current, 1, fit > current))
        StartStepAnimation();
    m_host->SetZoomToggle(0);
    m_host->UpdateZoomButtons();
    StoreIdle();
}

// Key path.

void CViewZoom::OnZoomKeyDown(int zoomIn)
{
    if (m_stepAnimationRunning || m_collectTimerArmed || m_addTimerArmed)
        return;
    int d = zoomIn ? 1 : -1;
    bool busy = m_keyZoomRunning || m_waitTimerArmed || m_continuationRunning || m_collectorRunning;
    // With m_stoppedAtActualSize set, repeats in the same direction match none of the branches
    // below once the zoom has ended, so a held key rests at 1.00 until OnZoomKeyUp or a change of
    // direction.
    if (!busy && !m_stoppedAtActualSize) {
        m_keyRepeats = 0;
        m_direction = d;
        StartKeyZoom();
    } else if (d != m_direction) {
        m_keyRepeats = 0;
        RemoveWaitTimer();
        StopCollector();
        StopContinuation();
        StopKeyZoom(false);
        m_direction = d;
        // The stop at actual size held the old direction only.
        m_stoppedAtActualSize = 0;
        StartKeyZoom();
    } else if (m_keyZoomRunning) {
        // Repeats during the first step are not counted, only remembered: releasing the key before
        // the step ends adds one level in OnZoomKeyUp, while a key still held goes on through the
        // wait timer.
        m_keyPending = 1;
    } else if (m_waitTimerArmed && !m_continuationRunning) {
        ++m_keyRepeats;
    } else if (m_continuationRunning) {
        if (!m_collectorRunning) {
            LONGLONG frequency = 0;
            ReadCounter(&m_collectorStartTime, &frequency);
            if (AddFrame(&CViewZoom::OnCollectorFrame))
                m_collectorRunning = 1;
        }
        ++m_keyRepeats;
    }
    StoreIdle();
}

void CViewZoom::OnZoomKeyUp()
{
    if (m_keyZoomRunning && m_keyPending) {
        m_keyPending = 0;
        if (!AtZoomLimit(m_anim.zoomIn)) {
            LONGLONG counter = 0, frequency = 0;
            ReadCounter(&counter, &frequency);
            double slope = 0;
            if (CurrentSlope(counter, frequency, &slope))
                RetargetZoomAnimation(&m_anim, slope, m_host->GetFitScale(), m_host->GetActiveScale(), 1);
        }
    }
    // Clearing the count lets a pending wait timer or collector find no repeats, so a released key
    // starts no continuation and adds nothing to a running one.
    m_keyRepeats = 0;
    m_stoppedAtActualSize = 0;
}

void CViewZoom::StartKeyZoom()
{
    if (!m_host->GetZoomApplication()) {
        StopKeyZoom(false);
        return;
    }
    double fit = m_host->GetFitScale(), current = m_host->GetActiveScale();
    ResetZoomAnimation(&m_anim);
    int zoomIn = m_direction == 1;
    // The tests run in this order so that the frame handler is bound last, only when a step is
    // possible and has a target. A key step is one level, such as 1.00 to 1.15.
    if (AtZoomLimit(zoomIn) || !BeginZoomAnimation(&m_anim, 1, 0, 0, fit, current, 0, zoomIn) ||
        !AddFrame(&CViewZoom::OnKeyZoomFrame)) {
        StopKeyZoom(false);
        return;
    }
    m_keyZoomRunning = 1;
    StoreIdle();
    m_host->SetViewSettled(0);
}

void CViewZoom::StopKeyZoom(bool withWait)
{
    RemoveFrame(&CViewZoom::OnKeyZoomFrame);
    RemoveWaitTimer();
    StopCollector();
    StopContinuation();
    ResetZoomAnimation(&m_anim);
    // Cleared after StopContinuation, whose own StoreIdle therefore still reports a busy view;
    // with the wait timer armed before the last StoreIdle, the host sees no idle moment between
    // step and wait.
    m_keyZoomRunning = 0;
    m_keyPending = 0;
    m_host->SetViewSettled(1);
    if (withWait)
        ArmWaitTimer();
    StoreIdle();
}

int CViewZoom::OnKeyZoomFrame(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (!m_keyZoomRunning)
        return 0;
    double y = 1;
    int finished = 1;
    if (!ZoomAnimationFrameFraction(&m_anim, LumGetTimerCounter(args), LumGetTimerFrequency(args), &y,
                                    nullptr, &finished))
        finished = 1;
    if (std::fabs(m_anim.targetScale - m_host->GetActiveScale()) <= kSame)
        finished = 1;
    if (!finished) {
        ApplyFrameScale(ZoomAnimationScaleValue(&m_anim, y));
        m_host->UpdateZoomButtons();
        return 0;
    }
    FinishScale();
    StopKeyZoom(true);
    m_host->Invalidate();
    return 0;
}

void CViewZoom::OnWaitTimer(UINT timerId, int* handled)
{
    if (timerId != kWaitTimer)
        return;
    ResetZoomAnimation(&m_anim);
    bool started = false;
    if (m_keyRepeats > 0 && m_direction != 0) {
        int zoomIn = m_direction == 1;
        double fit = m_host->GetFitScale(), current = m_host->GetActiveScale();
        // A first step such as 0.87 to 1.00 ends here: the held key stops at actual size instead
        // of running through it.
        if (std::fabs(current - 1.0) <= kSame) {
            m_stoppedAtActualSize = 1;
        } else if (!AtZoomLimit(zoomIn)) {
            int n = m_keyRepeats;
            // Up to three repeats count in full, four to eleven lose one, and more are held at
            // eleven: 3 gives 3, 4 gives 3, 11 gives 10 and 12 gives 11.
            int steps = n <= 3 ? n : n <= 11 ? n - 1 : 11;
            if (BeginZoomAnimationToActual(&m_anim, steps, zoomIn, fit, current) &&
                AddFrame(&CViewZoom::OnContinuationFrame)) {
                m_continuationRunning = 1;
                StoreIdle();
                m_host->SetViewSettled(0);
                started = true;
            }
        }
    }
    if (!started)
        m_host->Invalidate();
    // Removed only now, because the removal zeroes m_keyRepeats, and because m_continuationRunning
    // is already set when the wait flag falls.
    RemoveWaitTimer();
    StopCollector();
    if (handled)
        *handled = 1;
    StoreIdle();
}

int CViewZoom::OnContinuationFrame(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (!m_continuationRunning)
        return 0;
    double y = 1;
    int finished = 1;
    if (!ZoomAnimationFrameFraction(&m_anim, LumGetTimerCounter(args), LumGetTimerFrequency(args), &y,
                                    nullptr, &finished))
        finished = 1;
    if (!finished) {
        ApplyFrameScale(ZoomAnimationScaleValue(&m_anim, y));
        m_host->UpdateZoomButtons();
        return 0;
    }
    FinishScale();
    StopContinuation();
    m_host->Invalidate();
    return 0;
}

void CViewZoom::StopContinuation()
{
    RemoveFrame(&CViewZoom::OnContinuationFrame);
    RemoveWaitTimer();
    StopCollector();
    ResetZoomAnimation(&m_anim);
    m_continuationRunning = 0;
    StoreIdle();
    m_host->SetViewSettled(1);
}

int CViewZoom::OnCollectorFrame(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (!m_collectorRunning)
        return 0;
    LONGLONG counter = LumGetTimerCounter(args), frequency = LumGetTimerFrequency(args);
    // Until the delay has passed the repeats keep gathering. At a frequency of 10000000, a
    // difference of 60000 ticks is 0.006 s and waits for a later frame, while 100000 is 0.01 s and
    // goes on.
    if (frequency <= 0 ||
        static_cast<double>(counter - m_collectorStartTime) / static_cast<double>(frequency) <
            kCollectorDelaySeconds)
        return 0;
    if (m_keyRepeats == 0 || m_direction == 0) {
        StopCollector();
    } else if (std::fabs(m_anim.targetScale - 1.0) <= kSame) {
        m_stoppedAtActualSize = 1;
        StopCollector();
    } else if (AtZoomLimit(m_anim.zoomIn)) {
        StopCollector();
    } else {
        double slope = 0;
        // Zooming out counts each repeat twice: three repeats move the target three levels further
        // in, or six further out, before the halt at actual size and the fit limit apply.
        if (CurrentSlope(counter, frequency, &slope))
            RetargetZoomAnimationToActual(&m_anim, slope, m_host->GetFitScale(), m_host->GetActiveScale(),
                                          m_anim.zoomIn ? m_keyRepeats : 2 * m_keyRepeats);
        m_keyRepeats = 0;
        StopCollector();
    }
    StoreIdle();
    return 0;
}

void CViewZoom::StopCollector()
{
    RemoveFrame(&CViewZoom::OnCollectorFrame);
    m_collectorRunning = 0;
    m_keyRepeats = 0;
}

void CViewZoom::StopAllZoom()
{
    RemoveCollectTimer();
    RemoveAddTimer();
    StopStepAnimation();
    RemoveWaitTimer();
    StopCollector();
    StopContinuation();
    StopKeyZoom(false);
    m_stoppedAtActualSize = 0;
    m_keyPending = 0;
    StoreIdle();
}

// Shared steps.

bool CViewZoom::AtZoomLimit(int zoomIn)
{
    return zoomIn ? m_host->GetActiveScale() >= ZOOM_MAX_FACTOR : m_host->IsActiveFitMode() != 0;
}

bool CViewZoom::CurrentSlope(LONGLONG counter, LONGLONG frequency, double* slope)
{
    return ZoomAnimationFrameFraction(&m_anim, counter, frequency, nullptr, slope, nullptr) != 0;
}

bool CViewZoom::AnchorPoint(double local[2])
{
    POINT pointer;
    if (m_anim.zoomAtCursor && m_host->GetPointerPosition(&pointer)) {
        // The pointer may be over either half; the first half whose rectangle holds it, edges
        // included, and which can convert the point supplies the anchor.
        for (int half : {VIEW_HALF_AFTER, VIEW_HALF_BEFORE}) {
            RECT r;
            if (m_host->GetHalfImageRect(half, &r) && pointer.x >= r.left && pointer.x <= r.right &&
                pointer.y >= r.top && pointer.y <= r.bottom &&
                m_host->WindowPointToHalf(half, pointer, local))
                return true;
        }
    }
    // Buttons and keys, and the wheel off the picture, zoom about the middle of the view: the
    // corner the offset names would otherwise stay put and the picture grow away from it.
    double size[2];
    if (!m_host->GetActiveHalfSize(size))
        return false;
    local[0] = size[0] / 2;
    local[1] = size[1] / 2;
    return true;
}

void CViewZoom::ApplyFrameScale(double scale)
{
    double before = m_host->GetActiveScale();
    double local[2];
    bool anchored = before > 0 && AnchorPoint(local);
    m_host->SetScale(scale);
    if (!anchored)
        return;
    // The viewer's offset is the picture's corner in layout units: the picture point under the
    // anchor stays there when the corner moves with the ratio of the factors.
    double offset[2];
    m_host->GetActiveOffset(offset);
    // With the anchor at 400, the offset at 100 and a scale going from 1.0 to 1.5, the new offset
    // is 400 - 300 x 1.5 = -50; picture point 300 stays under the anchor.
    double ratio = scale / before;
    for (int i = 0; i < 2; ++i)
        offset[i] = local[i] - (local[i] - offset[i]) * ratio;
    m_host->SetOffset(offset);
}

void CViewZoom::FinishScale()
{
    double fit = m_host->GetFitScale();
    // A fit target goes through FitToView. Any other is applied only between the fit scale and
    // ZOOM_MAX_FACTOR, and only when the last frame has not already reached it.
    if (m_anim.targetIsFit)
        m_host->FitToView();
    else if (fit <= m_anim.targetScale && m_anim.targetScale <= ZOOM_MAX_FACTOR &&
             std::fabs(m_anim.targetScale - m_host->GetActiveScale()) > kSame)
        ApplyFrameScale(m_anim.targetScale);
    m_host->UpdateZoomButtons();
    if (m_host->IsPointerOver())
        m_host->SetViewCursor(m_host->CanPan() ? 1 : 0);
}
