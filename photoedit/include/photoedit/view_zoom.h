// The zoom state of the edit window's view and its three request paths: step zoom (zoom
// buttons, wheel, the fit / actual-size toggle), key zoom (plus and minus keys) and the key-hold
// continuation with its collector. Short collection delays run on the plug-in's assist-window
// timers, animations on the UI layer's frame ticks. The view manager owns one and forwards its
// zoom operations; what the paths need of the picture view comes through IViewZoomHost.
#pragma once

#include "lumora/lumora.h"
#include "photoedit/zoom_animation.h"
#include "win/unknown.h"

class CAppAssistWnd;

// Half numbers of the compare view.
#define VIEW_HALF_BEFORE 1
#define VIEW_HALF_AFTER 2

// The picture view as the zoom paths see it: the compare viewer's active-half queries and
// visible-half setters, and the view manager's buttons, toggle, cursor and idle flag.
struct IViewZoomHost {
    virtual double GetActiveScale() = 0;
    virtual double GetFitScale() = 0;
    virtual int IsActiveFitMode() = 0;
    // The picture's corner in the active half, layout units.
    virtual void GetActiveOffset(double offset[2]) = 0;
    virtual void SetScale(double scale) = 0;
    virtual void SetOffset(const double offset[2]) = 0;
    virtual void FitToView() = 0;
    virtual void SetViewSettled(int settled) = 0;
    virtual void Invalidate() = 0;
    virtual int IsPointerOver() = 0;
    virtual int CanPan() = 0;
    // The shown picture of a half in client pixels of the edit window; 0 for none.
    virtual int GetHalfImageRect(int half, RECT* rect) = 0;
    // A client pixel of the edit window in a half's own layout units (from its top-left).
    virtual int WindowPointToHalf(int half, POINT point, double local[2]) = 0;
    // The active half's size in layout units.
    virtual int GetActiveHalfSize(double size[2]) = 0;
    // The pointer in client pixels of the edit window.
    virtual int GetPointerPosition(POINT* point) = 0;
    // The open hand (1) or the arrow (0) over the view.
    virtual void SetViewCursor(int hand) = 0;
    virtual void SetViewIdle(int idle) = 0;
    virtual void UpdateZoomButtons() = 0;
    // Checks or unchecks "Chk_Zoom" and refreshes its tip.
    virtual void SetZoomToggle(int checked) = 0;
    virtual CAppAssistWnd* GetZoomAssistWnd() = 0;
    virtual PubLumora::Application* GetZoomApplication() = 0;
};

class CViewZoom : public IUnknown {
public:
    // `outer` keeps this object alive while a timer calls it (its references are the outer's).
    CViewZoom(IUnknown* outer, IViewZoomHost* host);
    ~CViewZoom();
    CViewZoom(const CViewZoom&) = delete;
    CViewZoom& operator=(const CViewZoom&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    void RequestZoomStep(int zoomIn, int zoomAtCursor);
    void OnZoomKeyDown(int zoomIn);
    void OnZoomKeyUp();
    void ZoomToActualSize();
    void ZoomToFit();
    void StopAllZoom();

    // None of the collect timer, step animation, key zoom, wait timer, continuation and collector.
    int IsViewIdle() const;
    const tagZOOM_ANIMATION& Animation() const { return m_anim; }

    // Assist-window timers: the step timers (0 collect, 1 add) and the wait timer (0).
    void OnStepTimer(UINT timerId, int* handled);
    void OnWaitTimer(UINT timerId, int* handled);
    // Frame ticks.
    int OnStepFrame(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnKeyZoomFrame(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnContinuationFrame(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCollectorFrame(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // The zoom state (fields of the view manager's zoom).
    int m_direction = 0; // +1 in, -1 out
    int m_collectedSteps = 0;
    int m_addedSteps = 0;
    int m_collectTimerArmed = 0;
    int m_zoomAtCursor = 1;
    int m_stepAnimationRunning = 0;
    int m_addTimerArmed = 0;
    int m_keyZoomRunning = 0;
    int m_waitTimerArmed = 0;
    int m_continuationRunning = 0;
    int m_collectorRunning = 0;
    int m_keyRepeats = 0;
    LONGLONG m_collectorStartTime = 0;
    int m_keyPending = 0;
    int m_stoppedAtActualSize = 0;

private:
    typedef int (CViewZoom::*FrameProc)(PubLumora::Element*, PubLumora::EventArgs*);

    bool ArmTimer(void (CViewZoom::*callback)(UINT, int*), UINT id, UINT intervalMs);
    bool KillTimer(void (CViewZoom::*callback)(UINT, int*), UINT id);
    void ArmCollectTimer(int zoomAtCursor);
    void RemoveCollectTimer();
    void RemoveAddTimer();
    void RemoveStepTimers();
    void ArmWaitTimer();
    void RemoveWaitTimer();
    bool AddFrame(FrameProc proc);
    void RemoveFrame(FrameProc proc);

    void StartStepAnimation();
    void StopStepAnimation();
    void StartKeyZoom();
    void StopKeyZoom(bool withWait);
    void StopContinuation();
    void StopCollector();

    // Zooming in at 10 or out of a fitted view has nowhere to go.
    bool AtZoomLimit(int zoomIn);
    bool CurrentSlope(LONGLONG counter, LONGLONG frequency, double* slope);
    // Sets the frame's factor on the view, the picture point under the anchor held in place.
    void ApplyFrameScale(double scale);
    bool AnchorPoint(double local[2]);
    // The end of an animation: fitted or at its target, buttons and the cursor over the view.
    void FinishScale();
    void StoreIdle();

    IUnknown* m_outer;
    IViewZoomHost* m_host;
    tagZOOM_ANIMATION m_anim;
};
