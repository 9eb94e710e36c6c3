// The before/after picture view of the edit window. CDispLayer lends the rows of a session
// picture (CImageData) to a photo viewer of the UI layer; CImgDataProvider hands that layer
// out; CComparePhotoViewer drives the two photo viewers of "Grd_Viewer" ("pv_Ctrl_left" the
// unedited photo, "pv_Ctrl_right" the latest render): single after, single before or side by
// side, both halves at one factor and offset, and their notifications passed on to listeners.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "lumora/controls.h"
#include "lumora/photo_viewer.h"
#include "photoedit/image_data.h"
#include "photoedit/ui_component_base.h"

// Compare viewer modes.
#define COMPARE_MODE_NONE (-1)
#define COMPARE_MODE_AFTER 0
#define COMPARE_MODE_BEFORE 1
#define COMPARE_MODE_BOTH 2

// Halves and SetImage flags.
#define COMPARE_HALF_BEFORE 1
#define COMPARE_HALF_AFTER 2

// Keys the compare viewer dispatches under (the viewers' own event ids).
#define COMPARE_KEY_CHANGED 0x20011u
#define COMPARE_KEY_LOADED 0x20024u
#define COMPARE_KEY_PRESSED 0x20000u
#define COMPARE_KEY_HOVER 0x2002Du

class CDispLayer : public PubLumora::IVILayer, public Galvane3::CGVUnknown {
public:
    explicit CDispLayer(CImageData* image);
    ~CDispLayer() override;

    GV_IMPLEMENT_IUNKNOWN()

    int GetScaleTag() override;
    SIZE* GetSize(SIZE* out) override;
    // 0 with the rectangle's lowest row in `bits`; -1 for a layer nobody else holds, a missing
    // picture or a rectangle outside the picture (empty or inverted ones included). Only a
    // successful lock keeps the reference it takes; UnlockRect gives it back.
    int LockRect(PubLumora::LumLockRecord* record) override;
    int UnlockRect(PubLumora::LumLockRecord* record) override;
    WORD GetKind() override { return m_nKind; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }

    CImageData* GetImage() const { return m_pImage; }

private:
    CGVAutoPtr<CImageData> m_pImage;
    WORD m_nKind = 1;
};

class CImgDataProvider : public PubLumora::IVIProvider, public Galvane3::CGVUnknown {
public:
    CImgDataProvider() = default;
    ~CImgDataProvider() override = default;

    GV_IMPLEMENT_IUNKNOWN()

    // The fixed size while fixed size is 1, else the layer's (0, 0 without layer).
    SIZE* GetSize(SIZE* out) override;
    // Null for want 0 or without layer; else the layer, referenced for the caller.
    PubLumora::IVILayer* GetLayer(int want) override;

    // A new layer over the image (the old one let go); with `fixed` the size is required and
    // becomes the fixed size. 0 without image, or fixed without size.
    int SetLayerImage(const SIZE* size, int fixed, CImageData* image);

    CDispLayer* GetDispLayer() const { return m_pLayer; }
    int IsFixedSize() const { return m_nFixedSize; }

private:
    CGVAutoPtr<CDispLayer> m_pLayer;
    int m_nFixedSize = 1;
    int m_nFixedWidth = 0;
    int m_nFixedHeight = 0;
};

// A listener of the compare viewer: a member of a UI component, called with the half that
// raised the event, the event and a handled flag it may set to 1 to stop the walk.
typedef int (CUIComponentBase::*CompareViewerCallback)(PubLumora::PhotoViewer* sender,
                                                       PubLumora::EventArgs* args, int* handled);
struct CompareViewerListener {
    CUIComponentBase* owner; // referenced while listed
    CompareViewerCallback callback;
    UINT key;
};
inline bool operator==(const CompareViewerListener& a, const CompareViewerListener& b)
{
    return a.owner == b.owner && a.callback == b.callback && a.key == b.key;
}
template <class T>
CompareViewerListener
MakeCompareViewerListener(T* owner, int (T::*fn)(PubLumora::PhotoViewer*, PubLumora::EventArgs*, int*),
                          UINT key)
{
    return CompareViewerListener{static_cast<CUIComponentBase*>(owner),
                                 static_cast<CompareViewerCallback>(fn), key};
}

class CComparePhotoViewer : public IUnknown, public Galvane3::CGVUnknown {
public:
    // `root` is "Grd_Viewer".
    explicit CComparePhotoViewer(PubLumora::Element* root);
    ~CComparePhotoViewer() override;

    GV_IMPLEMENT_IUNKNOWN()

    // 1 with both halves found and their handlers attached; 0 otherwise.
    int Init();
    void UnInit();

    void SetMode(int mode);
    int GetMode() const { return m_nMode; }
    // flags: COMPARE_HALF_BEFORE and/or COMPARE_HALF_AFTER.
    void SetImage(int flags, CImageData* image);
    // A new render result for the after half, keeping zoom and offset.
    void UpdateAfterImage(CImageData* image, int preview, const SIZE* size);
    // A new provider of fixed size for the after half (a result of other geometry).
    void SetAfterProvider(CImageData* image, const SIZE* size);
    void SyncBeforeToAfter();
    // The half's picture in window pixels, cut to the half's box; the output is left as it is
    // for an unknown half.
    void GetHalfImageRect(int half, RECT* out);

    // On the visible halves.
    void SetScale(double scale);
    void SetOffset(const double offset[2]);
    void FitToView();
    void Invalidate();
    void SetViewSettled(int settled);
    // On the active half (the after half in modes 0 and 2, the before half in mode 1).
    double GetActiveScale();
    void GetActiveOffset(double offset[2]);
    int IsActiveFitMode();
    int IsPointerOver();
    int CanPan();
    double GetFitScale() const { return m_dFitScale; }
    // Not held for the caller; null when missing.
    PubLumora::PhotoViewer* GetActiveHalf() const;
    PubLumora::PhotoViewer* GetHalf(int half) const
    {
        return half == COMPARE_HALF_BEFORE  ? m_pBefore.Get()
               : half == COMPARE_HALF_AFTER ? m_pAfter.Get()
                                            : nullptr;
    }
    CImgDataProvider* GetProvider(int half) const
    {
        return half == COMPARE_HALF_BEFORE  ? m_pBeforeProvider.Get()
               : half == COMPARE_HALF_AFTER ? m_pAfterProvider.Get()
                                            : nullptr;
    }
    // Whether both providers show pictures of one size (always outside compare mode).
    bool IsSameSize();

    // Listeners: an equal record is kept once; its owner is referenced while listed.
    void AddListener(const CompareViewerListener& listener);
    void RemoveListener(const CompareViewerListener& listener);
    int GetListenerCount() const { return int(m_listeners.size()); }
    // Calls every listener of the key in order until one sets handled; answers 1 then.
    int Dispatch(UINT key, PubLumora::PhotoViewer* sender, PubLumora::EventArgs* args, int* handled);

    // Handlers of the two photo viewers.
    int OnHalfChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnHalfLoaded(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnHalfForward(PubLumora::Element* sender, PubLumora::EventArgs* args);

private:
    void AttachHandlers(PubLumora::PhotoViewer* half, bool after, bool attach);
    // Fits or gives the half the scale and offset of `state`.
    void RefreshFitScale(PubLumora::PhotoViewer* sender);
    void SyncFactorFromAfter();

    int m_nMode = COMPARE_MODE_NONE;
    double m_dFitScale = 0;
    CGVAutoPtr<PubLumora::Element> m_pRoot;
    CGVAutoPtr<PubLumora::Grid> m_pGrid;
    CGVAutoPtr<PubLumora::PhotoViewer> m_pBefore;
    CGVAutoPtr<PubLumora::IVIViewer> m_pBeforeViewer;
    CGVAutoPtr<PubLumora::PhotoViewer> m_pAfter;
    CGVAutoPtr<PubLumora::IVIViewer> m_pAfterViewer;
    CGVAutoPtr<CImgDataProvider> m_pBeforeProvider;
    CGVAutoPtr<CImgDataProvider> m_pAfterProvider;
    std::vector<CompareViewerListener> m_listeners;
};
