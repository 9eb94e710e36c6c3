// The photo viewer: shows the picture of a program-side provider (IVIProvider, whose layer
// lends its rows through LockRect) at a scale and offset, fits it to the view, and converts
// rectangles between image pixels and the window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lumora/controls.h"

namespace PubLumora {

// Filled by the layer's LockRect: `bits` is the lowest row of the asked rectangle (row
// bottom - 1), the rows above it follow one stride apart (a bottom-up buffer).
struct LumLockRecord {
    DWORD reserved;
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    BYTE* bits;
    LONG stride;
    WORD bitCount;
};

// Implemented by the program.
struct IVILayer : IUnknown {
    virtual int GetScaleTag() = 0;
    virtual SIZE* GetSize(SIZE* out) = 0;
    // 0 on success, -1 on failure; every successful lock is undone by UnlockRect. A viewer keeps
    // the lock of a large picture while it shows it, reading the rows on its worker threads:
    // they stay as lent until unlocked (another picture comes as another layer).
    virtual int LockRect(LumLockRecord* record) = 0;
    virtual int UnlockRect(LumLockRecord* record) = 0;
    virtual WORD GetKind() = 0;
    virtual int Reserved8() = 0;
    virtual int Reserved9() = 0;
};

struct IVIProvider : IUnknown {
    virtual SIZE* GetSize(SIZE* out) = 0;
    // The layer with a reference for the caller; null when `want` is 0 or there is none.
    virtual IVILayer* GetLayer(int want) = 0;
};

// The viewer side the program holds (PhotoViewer::GetViewer).
struct IVIViewer : IUnknown {
    // Not referenced.
    virtual IVIProvider* GetProvider() = 0;
    // Reads the provider's picture again, unless its layer lends the same rows as at the last
    // read (the same layer, rows, size and scale tag, sampled rows unchanged).
    virtual void Invalidate() = 0;
    // Holds the provider (null lets it go) and reads its picture.
    virtual void SetProvider(IVIProvider* provider) = 0;
};

// Routed ids of LUM_EVT_ROUTED raised by a viewer when its view changes.
#define LUM_ROUTED_VIEWER_SCALE 0x22065u
#define LUM_ROUTED_VIEWER_OFFSET 0x22066u
#define LUM_ROUTED_VIEWER_PICTURE 0x22067u
// A press-drag pans the picture: one per move, one at the release.
#define LUM_ROUTED_VIEWER_PANNING 0xA2001u
#define LUM_ROUTED_VIEWER_PAN_END 0xA2002u

// Coordinates of ImageToWindowRect / WindowToImageRect.
#define LUM_VIEW_LAYOUT 1 // layout units of the window's content
#define LUM_VIEW_WINDOW 2 // pixels of the native window's client area

struct CViewerWork;
struct CLentRows;

class LUMORA_API PhotoViewer : public Element {
public:
    static PhotoViewer* Create();
    void Destroy() override;

    // Referenced for the caller.
    IVIViewer* GetViewer();
    SIZE GetImageSize() const { return m_imageSize; }
    // Window pixels per image pixel.
    double GetScale() const { return m_scale; }
    // Leaves fit mode; values of 0 or less are refused.
    BOOL SetScale(double scale);
    // Where the picture's top-left corner lies from the viewer's top-left, in layout units.
    void GetOffset(double offset[2]) const;
    void SetOffset(const double offset[2]);
    // The scale that shows the whole picture, centred. The fit is counted in the window's
    // pixels the view covers whole: the picture's size rounded once and its corner on a pixel,
    // so that the settled copy is copied onto the window one to one.
    double GetFitScale() const;
    void ZoomToFit();
    BOOL IsFitMode() const { return m_fit; }
    // Settled views are drawn with the better filter; a change redraws the view, so the last
    // frame of an animation does not stay drawn the quick way.
    void SetViewSettled(int settled)
    {
        if (m_settled == (settled != 0))
            return;
        m_settled = settled != 0;
        InvalidateLook();
    }
    BOOL IsViewSettled() const { return m_settled; }
    // The picture at this scale is larger than the view on some side, so a drag moves it.
    BOOL CanPan() const;
    BOOL IsPanning() const { return m_panning; }
    // The picture's pixels: level 0 is the picture itself, each next one half the size (rounded
    // up, a 2 x 2 box), down to a side of 1. A picture of up to 2 MP is read into level 0 at once.
    // A larger one is drawn from the rows its layer lends, which the viewer keeps locked while it
    // shows the picture (`HoldsLentRows`): its settled copies are filtered from them, and level 0
    // and the halved copies are made on the viewer's worker thread only once a frame needs them
    // (a zoom's moving frames, a settled view at actual size or above). Until then a level is
    // null and the count is 1.
    int GetLevelCount() const { return static_cast<int>(m_levels.size()); }
    std::shared_ptr<const LumBitmap> GetLevel(int level) const;
    // The level a frame at `scale` is drawn from: the one just larger than the shown size.
    static int LevelForScale(double scale);
    // The same for a picture of `shown` size whose layer lends `held` pixels (a copy the program
    // reduced for the screen): the scale is counted on the pixels held, never on the size shown.
    static int LevelForPixels(double scale, SIZE shown, SIZE held);
    // The level a settled copy at `scale` is filtered from: the finest one the better filter
    // reads whole (it averages at most 16 pixels a side into one), so that the settled frame is
    // the picture resampled once.
    static int LevelForSettled(double scale, SIZE shown, SIZE held);
    // The pixels the layer lent at the last read ((0, 0) without a picture).
    SIZE GetPixelSize() const { return m_mark.size; }
    // Whether the viewer keeps the layer's rows locked and draws from them (a picture over 2 MP).
    bool HoldsLentRows() const { return m_lent != nullptr; }
    // How many times the halved copies were taken from the worker (at most once per picture).
    int GetPyramidBuilds() const { return m_pyramidBuilds; }
    // How many times the provider's rows were read (SetProvider, an Invalidate that found them
    // changed).
    int GetPictureReads() const { return m_pictureReads; }
    // The settled picture at a scale below 1 (window pixels) filtered with the better filter,
    // kept so that frames that only move it or redraw around it need no filtering; null when
    // none fits `scale`. The worker makes it while frames show what is at hand bilinear.
    std::shared_ptr<const LumBitmap> GetSettledCopy(double scale) const
    {
        return m_settledScale == scale ? m_settledCopy : nullptr;
    }
    // Forgets that the kept copy and any finished one fit (the next settled frame asks for a
    // new one and draws the old one bilinear meanwhile).
    void DropSettledCopy();
    // What a frame at the current scale and state draws, asking the worker for what it lacks
    // (a settled copy, level 0, the halved copies); until that comes, the nearest of what is at
    // hand, bilinear. `oneToOne`: laid onto the window's pixels unscaled (a settled copy, or the
    // picture at actual size); `better`: drawn with the better filter (a settled view drawn from
    // a level). Null without a picture.
    struct FrameSource {
        std::shared_ptr<const LumBitmap> bitmap;
        bool oneToOne = false;
        bool better = false;
    };
    FrameSource SourceForFrame();
    // Takes what the worker finished for the current picture (and scale) and marks the view
    // for a redraw when it took something; results for an older picture or scale are dropped.
    void TakeFinishedWork();
    // Waits until the worker has done what was asked so far (tests, benchmarks)...
    void WaitForWorker();
    // ... and this until it has done all that taking its results asks for next, taking them.
    void FinishBackgroundWork();
    BOOL ImageToWindowRect(const RECT* image, RECT* out, int mode) const;
    BOOL WindowToImageRect(const RECT* view, RECT* out, int mode) const;
    // Level 0, the viewer's own copy of the picture (null until made, and without a picture).
    std::shared_ptr<const LumBitmap> GetBitmap() const { return m_bitmap; }
    // Every k-th pixel of every k-th row of a picture over 2 MP (k a power of two, about 1 MP),
    // read at once: what its first frames show until something better is at hand (then dropped).
    std::shared_ptr<const LumBitmap> GetPreview() const { return m_preview; }
    // The picture's pixels as 0xAARRGGBB rows, level 0 or else read afresh from the lent rows
    // (not kept; tests and tools that look at what the viewer shows).
    std::shared_ptr<const LumBitmap> CopyPixels() const;

    void ArrangeContent(const LumRect& box) override;
    bool ClipsChildren() const override { return true; }
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;

private:
    friend struct CViewerPart;
    PhotoViewer();
    ~PhotoViewer() override;
    // Reads the provider's rows; `unlessSame` keeps the picture when the layer lends the rows
    // it lent last time, unchanged.
    void ReadProvider(bool unlessSame);
    // Asks the worker for a settled copy at `scale` (0: none) and for what `m_wantPyramid` and
    // `m_wantFull` say; a request the worker has already had for this picture is not repeated.
    void AskWorker(double scale);
    void StopWorker();
    // Unlocks the rows of pictures let go that the worker no longer reads.
    void ReleaseRetiredRows();
    // Drops the picture read, its levels, its better copy, its lent rows (at once, or once the
    // worker has stopped reading them) and the mark of what was lent.
    void ForgetPicture();
    // Converts the lent rows into `pixels`, which becomes the picture (level 0).
    void TakeRows(const LumLockRecord& rec, SIZE size, std::shared_ptr<LumBitmap> pixels);
    void RaiseView(UINT routedId);
    double Factor() const; // image pixels to layout units
    // The fitted scale and the offset of its centred picture (layout units).
    double FitPlacement(double offset[2]) const;
    // The offset moved by the drag, each side kept so that no edge comes into the view.
    void PanBy(double dx, double dy);

    LumPtr<IVIViewer> m_viewer; // refers back without a reference
    LumPtr<IVIProvider> m_provider;
    std::shared_ptr<const LumBitmap> m_bitmap;
    std::shared_ptr<const LumBitmap> m_preview;
    // A large picture's rows, kept locked while it shows, and those of pictures let go while the
    // worker read them (unlocked on this thread once it has let go of them).
    std::unique_ptr<CLentRows> m_lent;
    std::vector<std::unique_ptr<CLentRows>> m_retired;
    SIZE m_imageSize{0, 0};
    double m_scale = 1;
    double m_offset[2] = {0, 0};
    bool m_fit = true;
    bool m_settled = true;
    std::vector<std::shared_ptr<const LumBitmap>> m_levels;
    int m_pyramidBuilds = 0;
    int m_pictureReads = 0;
    double m_settledScale = 0;
    std::shared_ptr<const LumBitmap> m_settledCopy;
    // Each read picture gets a new number; the worker's results carry the one they were made for.
    uint64_t m_picture = 0;
    uint64_t m_askedPicture = 0;
    double m_askedScale = -1;
    bool m_askedPyramid = false;
    bool m_askedFull = false;
    // What frames of the current picture have needed so far.
    bool m_wantPyramid = false;
    bool m_wantFull = false;
    std::shared_ptr<CViewerWork> m_work;
    // What the last read found, to tell an unchanged picture on Invalidate.
    struct ReadMark {
        const void* layer = nullptr;
        const BYTE* bits = nullptr;
        LONG stride = 0;
        WORD bitCount = 0;
        SIZE size{0, 0};
        int tag = 0;
        uint64_t sample = 0;
    } m_mark;
    static bool SameMark(const ReadMark& a, const ReadMark& b);
    bool m_panning = false;
    LumPoint m_panStart{};
    double m_panFrom[2] = {0, 0};
};

} // namespace PubLumora
