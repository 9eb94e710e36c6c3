// CCropRectMgr: the interactive crop frame over the after half while the crop panel is in crop
// mode: "Pan_Crop" over the crop rectangle, eight handles, the centre button "Btn_Center", the
// dimmed picture around the frame and the straighten ruler. The rectangle and its rules live
// in CCropFrame; this class binds them to the elements, the view manager's coordinates, the
// edit window's cursors and the crop panel, which records and renders every change.
#pragma once

#include <memory>

#include "core/gv_object.h"
#include "lumora/element.h"
#include "lumora/events.h"
#include "lumora/photo_viewer.h"
#include "photoedit/crop_frame.h"
#include "photoedit/crop_ruler.h"
#include "photoedit/ui_component_base.h"

class CUIMainFrame;
class CViewMgr;

// What the frame asks of the crop panel that owns it (CCropEditPanel).
class ICropRectOwner {
public:
    virtual int IsCropModeOn() = 0;
    // Straighten mode: the ruler draws instead of the frame moving.
    virtual bool IsRulersOn() const = 0;
    virtual bool IsProportionFree() const = 0;
    virtual int EndCropMode(int keepRectangle, int apply) = 0;
    // The user moved, resized or turned the rectangle.
    virtual void OnCropRectChanged() = 0;
    // The ruler's angle.
    virtual void SetStraightenAngle(float angle) = 0;

protected:
    ~ICropRectOwner() = default;
};

// The manager's elements under its root, in their order.
enum : int {
    CROP_EL_PANEL,  // "Pan_Crop"
    CROP_EL_CENTER, // "Btn_Center"
    CROP_EL_LT,
    CROP_EL_LB,
    CROP_EL_RT,
    CROP_EL_RB,
    CROP_EL_T,
    CROP_EL_B,
    CROP_EL_L,
    CROP_EL_R,
    CROP_EL_COUNT,
};

class CCropRectMgr : public CUIComponentBase, private ICropFrameHost {
public:
    // The owner outlives the manager: it owns it and calls UnInit before it goes.
    CCropRectMgr(PubLumora::Element* root, CUIMainFrame* frame, CViewMgr* viewMgr, ICropRectOwner* panel);
    ~CCropRectMgr() override;

    // Slots 3 to 10.
    void RegisterEventHandlers() override;
    int Init() override;
    void UnInit() override;
    void Show(int visible, void* data) override;

    // The start of crop mode. The two sizes and the turned rectangle are the panel's; the frame
    // works on the display copy's box alone.
    void SetupCropRect(const RECT& crop, const IspGeometryParam& geometry, SIZE displaySize, SIZE fullSize,
                       const RECT& rotatedCrop, int baseAngle, float straightenAngle, const int* proportion);
    void ApplyProportion(const int proportion[2], int keepProportion);
    int IsPointInImage(int x, int y) const { return m_frame.IsPointInImage(x, y); }
    void SetStraightenAngle(double angle);
    bool SetCropRect(const RECT& r, const int* proportion, int handle);
    void UpdateCropPos();
    // Back to no rectangle (the end of crop mode).
    void ResetCropRect();

    const RECT& GetCropRect() const { return m_frame.GetCropRect(); }
    const RECT& GetDisplayRect() const { return m_frame.GetDisplayRect(); }
    CCropFrame& GetFrameState() { return m_frame; }
    CropRuler* GetRuler() const { return m_pRuler.get(); }
    // Hides the ruler's line and ends its drag.
    void EndRuler();
    int IsRulerActive() const { return m_pRuler ? m_pRuler->IsActive() : 0; }
    PubLumora::Element* GetElement(int index) const
    {
        return index >= 0 && index < CROP_EL_COUNT ? m_elements[index].Get() : nullptr;
    }
    // The eight handles and "Btn_Center" shown or hidden (hidden while the rulers are on).
    void ShowHandles(bool show);
    // While the grey-point picker is armed, the pointer goes through the frame to the picture.
    void SetPointerThrough(bool through);

    // Handlers.
    int OnCropPanelHover(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCropDoubleClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnFrameMouseDown(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnFrameMouseMove(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnFrameMouseUp(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnWheelPreview(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnPointerRouted(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnHandleDown(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnHandleMove(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnHandleUp(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnMarkHandled(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCenterClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnViewerChanged(PubLumora::PhotoViewer* sender, PubLumora::EventArgs* args, int* handled);

    void UpdateCursor();

private:
    // ICropFrameHost
    bool GetImageRectInView(RECT* out) override;
    bool ImageRectToView(const RECT& image, RECT* view) override;
    bool ViewRectToImage(const RECT& view, RECT* image) override;
    bool IsProportionFree() override;
    void PlaceCropFrame(const RECT& view) override;

    bool InStraightenMode() const;
    // The pointer of an event in view coordinates; false without arguments.
    bool PointerOf(PubLumora::Element* sender, PubLumora::EventArgs* args, double* x, double* y) const;
    void ListenToViewer(bool listen);
    void SetCursorKind(int kind);
    int GetCursorKind() const;
    // The crop panel records the rectangle when a gesture changed it.
    void ReportChangeSince(const RECT& before);

    CGVAutoPtr<CViewMgr> m_pViewMgr;
    ICropRectOwner* m_pPanel = nullptr;
    CCropFrame m_frame;
    CGVAutoPtr<PubLumora::Element> m_elements[CROP_EL_COUNT];
    // The picture dimmed around the frame: above, below, left and right of it.
    CGVAutoPtr<PubLumora::Element> m_dim[4];
    std::unique_ptr<CropRuler> m_pRuler;
    bool m_listening = false;
    // The rectangle when the running gesture began.
    RECT m_gestureStart{0, 0, 0, 0};
};
