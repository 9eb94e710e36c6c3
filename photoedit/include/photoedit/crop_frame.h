// CCropFrame: the crop rectangle of crop mode and the rules that change it, apart from the
// elements that show it. It keeps the rectangle in picture coordinates (the box of the turned
// display copy), turns handle drags, frame moves and the centre turn into rectangles that keep
// the proportion when it is locked and stay inside the turned picture, and asks its host to map
// between picture and view coordinates and to place the frame. CCropRectMgr binds it to the
// edit window's elements; tests drive it through a host of their own.
#pragma once

#include "negatron/negatron.h"
#include "photoedit/crop_geometry.h"
#include "win/types.h"

// What the frame needs of the window around it. View coordinates are those of the after half.
class ICropFrameHost {
public:
    virtual ~ICropFrameHost() = default;
    // The displayed picture's rectangle in view coordinates; false when there is no picture.
    virtual bool GetImageRectInView(RECT* out) = 0;
    virtual bool ImageRectToView(const RECT& image, RECT* view) = 0;
    virtual bool ViewRectToImage(const RECT& view, RECT* image) = 0;
    // The crop panel's lock: true while the proportion is free.
    virtual bool IsProportionFree() = 0;
    // The frame's new place in view coordinates.
    virtual void PlaceCropFrame(const RECT& view) = 0;
};

// Resize cursor kinds of the edit window for the frame's parts.
enum : int {
    CROP_CURSOR_ARROW = 1,
    CROP_CURSOR_SIZE_NESW = 3,
    CROP_CURSOR_SIZE_NWSE = 4,
    CROP_CURSOR_SIZE_WE = 5,
    CROP_CURSOR_SIZE_NS = 6,
    CROP_CURSOR_MOVE = 7,
    CROP_CURSOR_OPEN_HAND = 8,
    CROP_CURSOR_CROSS = 10,
    CROP_CURSOR_RULER = 11,
};
// The cursor of a handle (0-7); the arrow for anything else.
int CropHandleCursor(int handle);
// The handle element of a handle number ("Btn_L" ... "Btn_LB"); null outside 0-7.
const char* CropHandleElementName(int handle);
// The handle number of a handle element's name; -1 for any other name.
int CropHandleOfElementName(const char* name);

class CCropFrame {
public:
    explicit CCropFrame(ICropFrameHost* host = nullptr) : m_host(host) { Reset(); }

    void SetHost(ICropFrameHost* host) { m_host = host; }
    // Everything back to nothing: no rectangle, no drag, no proportion.
    void Reset();

    // The start of crop mode: geometry, rectangle and angles; then the proportion (kept as the
    // frame's own while it is locked) and the frame placed.
    void Setup(const RECT& crop, const IspGeometryParam& geometry, int baseAngle, float straightenAngle,
               const int* proportion);
    // The single way the rectangle changes; true when it did. With a locked proportion (or for
    // a whole-frame change, handle -1) r is first held to the proportion.
    bool SetCropRect(RECT r, const int* proportion, int handle);
    // The frame placed for the current rectangle.
    void UpdateCropPos();
    // Both sides positive: the rectangle takes the proportion about its centre; stored as the
    // frame's proportion when store.
    void ApplyProportion(const int proportion[2], int store);
    // A new straighten angle: the geometry turns and the rectangle is brought into it.
    void SetStraightenAngle(double angle);
    // 1 when picture pixel (x, y) lies in the turned picture.
    int IsPointInImage(int x, int y) const;

    // A handle drag in view coordinates; End answers whether a drag was running.
    void BeginHandleDrag(int handle, double x, double y);
    // A pointer move of the drag: the frame follows, and the position becomes the last one.
    void HandleDragMove(double x, double y);
    // The frame follows the pointer; a move of less than a unit from the last position, or a
    // locked drag without a proportion, changes nothing.
    void DragHandleTo(double x, double y);
    bool EndHandleDrag(double x, double y, bool havePosition);
    int GetDragHandle() const { return m_dragHandle; }

    // A move of the whole frame; End answers whether a move was running.
    void BeginMove(double x, double y);
    void MoveTo(double x, double y);
    bool EndMove(double x, double y, bool havePosition);
    bool IsMoving() const { return m_moveStartX != 0.0 || m_moveStartY != 0.0; }

    // "Btn_Center": the frame turned a quarter about its centre, a locked proportion turned
    // with it.
    void TurnAboutCentre();

    const RECT& GetCropRect() const { return m_crop; }
    const RECT& GetDisplayRect() const { return m_display; }
    const IspGeometryParam& GetGeometry() const { return m_geometry; }
    const int* GetProportion() const { return m_proportion; }
    int GetBaseAngle() const { return m_baseAngle; }
    float GetStraightenAngle() const { return m_straightenAngle; }
    bool IsProportionLocked() const { return !m_host || !m_host->IsProportionFree(); }

private:
    void MoveFrameTo(const RECT& view);

    ICropFrameHost* m_host;
    IspGeometryParam m_geometry;
    RECT m_crop;
    RECT m_display;
    int m_dragHandle;
    int m_baseAngle;
    float m_straightenAngle;
    int m_proportion[2];
    RECT m_moveStartRect;
    double m_moveStartX;
    double m_moveStartY;
    double m_lastX;
    double m_lastY;
    RECT m_imageView;
    tagCROP_DRAG_LIMITS m_limits;
};
