// CViewMgr: the picture side of the edit window. It owns the compare viewer (before and after
// halves), the view toolbar (compare toggle, fit / actual-size toggle, zoom buttons), the crop
// buttons that take the toolbar's place in crop mode, the "Before" and "After" labels, the
// view's keys and wheel, and the display of each new render result. It also converts between
// picture pixels and view coordinates for the crop frame. The animated zoom lives in
// view_mgr_zoom.cpp.
#pragma once

#include <memory>

#include "core/gv_object.h"
#include "lumora/application.h"
#include "photoedit/compare_photo_viewer.h"
#include "photoedit/media_info.h"
#include "photoedit/photo_edit_task.h"
#include "photoedit/ui_component_base.h"

// Usage code of the view's shortcut keys: 0 minus, 1 plus, 2 C, 3 Z.
#define USAGE_VIEW_SHORTCUT_KEY 3002

// Elements the view manager finds under its root, in this order.
enum ViewMgrElement {
    VIEW_EL_GRID = 0,    // "Grd_Viewer"
    VIEW_EL_CROP_CANVAS, // "Can_Crop"
    VIEW_EL_LEFT,        // "pv_Ctrl_left"
    VIEW_EL_RIGHT,       // "pv_Ctrl_right"
    VIEW_EL_COMPARE,     // "Chk_Compare"
    VIEW_EL_ZOOM,        // "Chk_Zoom"
    VIEW_EL_ZOOM_IN,     // "Btn_ZoomIn"
    VIEW_EL_ZOOM_OUT,    // "Btn_ZoomOut"
    VIEW_EL_LINE_TOOLS,  // "Pan_LineTools"
    VIEW_EL_CROP_APPLY,  // "Btn_CropApply"
    VIEW_EL_CROP_CANCEL, // "Btn_CropCancel"
    VIEW_EL_WAIT,        // "Chk_Wait"
    VIEW_EL_COUNT
};

// How long the "Before" and "After" labels stay after compare mode is switched on.
#define VIEW_LABEL_MS 2000

// The zoom animation's state (view_mgr_zoom.cpp).
class CViewZoom;
struct CViewZoomDeleter {
    void operator()(CViewZoom* zoom) const;
};

class CViewMgr : public CUIComponentBase {
public:
    CViewMgr(PubLumora::Element* root, CUIMainFrame* frame);
    ~CViewMgr() override;

    // Slots 3 and 6.
    void RegisterEventHandlers() override;
    void UnInit() override;
    // Slot 11: finds the elements, makes the compare viewer, listens to the engine and the
    // viewer. 1 on success.
    virtual int InitView(PubLumora::Window* window);
    // Slot 12.
    virtual void ShowView(int visible);

    // Crop mode of the crop panel, mirrored in the toolbar.
    void SetCropMode(int on);
    // Keys of the edit window (before the edit manager sees them): C, Z, plus and minus.
    // Answers whether it used the key (a plus or minus key-up ends a held zoom and answers no).
    [[nodiscard]] bool OnViewKey(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The wheel over the edit window: a zoom step where the wheel zooms.
    void OnViewWheel(PubLumora::EventArgs* args);

    // Whether the wheel zooms the picture now: not while a popup menu of the window is open, in
    // crop mode, or with the pointer over a hover element (the edit column scrolls then).
    int WheelZoomAllowed() const;
    // A rendered result of an edit channel: the task, record, channel kind
    // (1 preview, 2 full size), whether the task asks for error reports, and the render's
    // result. 0 when shown (or nothing to show), E_FAIL otherwise; an out-of-memory result of a
    // reporting task shows "IDS_MEMORY_ERROR" once, however often the task is handed over.
    HRESULT OnRenderDone(UINT eventId, IUnknown* task, CMediaInfo* record, int channelKind, int reportErrors,
                         HRESULT result);
    // Listener of the edit engine's EVT_EDIT_DONE.
    HRESULT OnEditDone(UINT eventId, CGVAutoPtr<CPhotoEditTask> task, HRESULT result);
    // Puts the record's render result (preview or full size) into the after half; refits when
    // its geometry changed.
    void ShowRenderResult(CMediaInfo* record, int preview);
    // The record's full-size result into the after half, a picture reduced for the screen too.
    void ShowFullSizeResult(CMediaInfo* record);

    // Coordinates for the crop frame, on the after half; every value truncated toward zero.
    // The output is left as it is without after half.
    void GetImageRectInView(RECT* out);
    void ImageRectToView(const RECT* image, RECT* out);
    void ViewRectToImage(const RECT* view, RECT* out);

    // Zoom requests (view_mgr_zoom.cpp).
    void RequestZoomStep(int zoomIn, int atCursor);
    void OnZoomKeyDown(int zoomIn);
    void OnZoomKeyUp();
    void ZoomToActualSize();
    void ZoomToFit();
    void StopAllZoom();
    // "Btn_ZoomIn" enabled below factor 10, "Btn_ZoomOut" unless the active half is fitted.
    void UpdateZoomButtons();
    // No zoom request or animation is running (the edit window's view-idle flag follows it).
    int IsViewIdle() const;

    // Handlers.
    int OnCompareClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnZoomToggleClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnZoomInClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnZoomOutClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCropApplyClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCropCancelClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnViewerChanged(PubLumora::PhotoViewer* sender, PubLumora::EventArgs* args, int* handled);
    int OnViewerLoaded(PubLumora::PhotoViewer* sender, PubLumora::EventArgs* args, int* handled);
    void OnLabelTimer(UINT timerId, int* handled);

    // "Pan_Before" and "Pan_After" shown or hidden; shown ones are hidden 2 s later.
    void ShowLabels(int show);
    // The tip of "Chk_Zoom" after its state.
    void RefreshZoomTip();

    CComparePhotoViewer* GetCompareViewer() const { return m_pViewer; }
    PubLumora::Window* GetWindow() const { return m_pWindow; }
    // Not referenced for the caller; null when missing.
    PubLumora::Element* GetViewElement(int index) const
    {
        return index >= 0 && index < VIEW_EL_COUNT ? m_elements[index] : nullptr;
    }
    // Whether the crop panel is in crop mode.
    int IsCropModeOn() const;

private:
    // Makes the zoom state (view_mgr_zoom.cpp).
    void InitZoom();
    void ShowBeforeImage(CMediaInfo* record);
    // The visible halves fitted, then the zoom buttons.
    void FitVisibleHalves();
    void ReportShortcut(BYTE value);
    void ReleaseElements();
    bool ToggleCheck(int index);
    void SetElementVisible(int index, bool visible);
    // The engine listener (after the engine lands).
    void ListenToEngine(bool listen);

    PubLumora::Element* m_elements[VIEW_EL_COUNT] = {}; // each held
    CGVAutoPtr<PubLumora::Window> m_pWindow;
    CGVAutoPtr<CComparePhotoViewer> m_pViewer;
    bool m_labelTimerArmed = false;
    int m_nCropMode = 0;
    CGVAutoPtr<IUnknown> m_pMemoryReported; // the task whose out-of-memory result was shown
    std::unique_ptr<CViewZoom, CViewZoomDeleter> m_zoom;
};
