// The before/after view: display layer, image provider and compare viewer.
#include "photoedit/compare_photo_viewer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/gv_tracklog.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using PubLumora::PhotoViewer;

namespace {

// The 40-byte header at the start of a packed DIB.
struct DibHeader {
    DWORD size;
    LONG width;
    LONG height;
    WORD planes;
    WORD bitCount;
    DWORD compression;
    DWORD sizeImage;
    LONG xPels;
    LONG yPels;
    DWORD clrUsed;
    DWORD clrImportant;
};
// LockRect uses sizeof(DibHeader) as the distance from the start of the DIB to the first row, so
// any padding here would shift every pixel.
static_assert(sizeof(DibHeader) == 40, "the DIB header is 40 bytes");

void SetHalfVisible(PhotoViewer* half, bool visible)
{
    if (half)
        half->SetVisibility(visible ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}

// The common part of two rectangles; empty (all 0) when they do not overlap.
RECT Intersect(const RECT& a, const RECT& b)
{
    // The inner edge wins on each side: {0, 0, 100, 100} and {50, 20, 200, 80} give {50, 20, 100,
    // 80}.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that merely touch count as apart. With one ending at 100 and the other starting
    // at 100, left equals right and the result is the zero rectangle.
    if (r.left >= r.right || r.top >= r.bottom)
        r = {0, 0, 0, 0};
    return r;
}

// Gives one half a saved pan offset and zoom factor. A missing half is skipped, so callers need no
// check of their own.
void ApplyState(PhotoViewer* half, double scale, const double offset[2])
{
    if (!half)
        return;
    half->SetOffset(offset);
    half->SetScale(scale);
}

} // namespace

// ---------------------------------------------------------------- display layer

CDispLayer::CDispLayer(CImageData* image) : m_pImage(image) {}

CDispLayer::~CDispLayer() = default;

int CDispLayer::GetScaleTag()
{
    return m_pImage ? m_pImage->GetTag() : 0;
}

// Returns the pointer it was given, so a caller can pass the result straight on. The size is
// zeroed first: a layer without an image, or an image that fails to report its dimensions, reads
// as 0 x 0.
SIZE* CDispLayer::GetSize(SIZE* out)
{
    if (!out)
        return out;
    *out = {0, 0};
    int size[2] = {0, 0};
    if (m_pImage && SUCCEEDED(m_pImage->GetDimensions(size))) {
        out->cx = size[0];
        out->cy = size[1];
    }
    return out;
}

// Lends the caller a pointer straight into the image's own DIB, without copying. The record comes
// in with the wanted rectangle and goes out with bit count, stride and address. 0 means success
// and obliges the caller to call UnlockRect once; -1 means nothing was lent and no unlock is due.
int CDispLayer::LockRect(PubLumora::LumLockRecord* record)
{
    if (!m_pImage || !record)
        return -1;
    // A layer nobody holds lends nothing. Its reference is not even taken: giving it back would
    // free the layer under the caller.
    if (RefCount() < 1) {
        GV_TRACE_LOG(L"---->LockRect nRef is wrong\n");
        return -1;
    }
    // The lock's reference: kept only when the lock succeeds, given back on every other path.
    AddRef();
    auto fail = [this](const wchar_t* line) {
        GV_TRACE_LOG(line);
        Release();
        return -1;
    };
    // The image hands out a packed DIB: the header first, then the rows. The length must cover the
    // header before any of its fields may be read.
    const BYTE* bits = m_pImage->GetBits();
    int length = m_pImage->GetBitsSize();
    if (!bits || length < int(sizeof(DibHeader)))
        return fail(L"---->LockRect GetImageData == NULL!\n");
    const auto* header = reinterpret_cast<const DibHeader*>(bits);
    int bitCount = header->bitCount;
    int64_t width = header->width, height = header->height;
    // A height above zero means the rows are stored bottom-up, which the address calculation below
    // relies on; a top-down DIB has a negative height and is refused. The two accepted depths need
    // no colour table.
    if ((bitCount != 24 && bitCount != 32) || width <= 0 || height <= 0)
        return fail(L"---->LockRect Error!\n");
    // DIB rows are padded to a multiple of 4 bytes. A 24-bit row 5 pixels wide holds 15 bytes:
    // (120 + 31) / 32 * 4 gives 16. The 64-bit type keeps a huge width or height from overflowing
    // here and in the size test below.
    int64_t stride = (int64_t(bitCount) * width + 31) / 32 * 4;
    // A DIB shorter than its header says lends no rows.
    if (int64_t(length) < int64_t(sizeof(DibHeader)) + stride * height)
        return fail(L"---->LockRect Error!\n");
    // An empty or inverted rectangle is refused like one outside the picture.
    if (record->left < 0 || record->top < 0 || record->right > width || record->bottom > height ||
        record->left >= record->right || record->top >= record->bottom)
        return fail(L"---->LockRect Error!\n");
    record->bitCount = WORD(bitCount);
    record->stride = LONG(stride);
    // Memory row 0 is the bottom row of the picture, so the address is that of the rectangle's
    // lowest row, at its left pixel. With height 100 and bottom 30 it skips 70 rows and lands on
    // picture row 29, the last one inside the rectangle. Rows further up the picture follow at
    // higher addresses, one stride apart.
    record->bits = const_cast<BYTE*>(bits) + sizeof(DibHeader) + (height - record->bottom) * stride +
                   (bitCount / 8) * int64_t(record->left);
    return 0;
}

int CDispLayer::UnlockRect(PubLumora::LumLockRecord*)
{
    // Gives back the reference that a successful LockRect kept. It may be the last one, so no
    // member may be touched after this call. Calling it after a failed lock would release a
    // reference that belongs to someone else.
    Release();
    return 0;
}

// ---------------------------------------------------------------- provider

SIZE* CImgDataProvider::GetSize(SIZE* out)
{
    if (!out)
        return out;
    // A fixed size replaces the layer's own, so the provider can report dimensions that differ
    // from those of the image it holds. It applies even while there is no layer.
    if (m_nFixedSize == 1) {
        *out = {m_nFixedWidth, m_nFixedHeight};
        return out;
    }
    *out = {0, 0};
    return m_pLayer ? m_pLayer->GetSize(out) : out;
}

// The returned layer carries an extra reference that the caller must release. A zero request or a
// provider without a layer gives null.
PubLumora::IVILayer* CImgDataProvider::GetLayer(int want)
{
    if (!want || !m_pLayer)
        return nullptr;
    m_pLayer->AddRef();
    return m_pLayer.Get();
}

// Puts a new layer over the given image and returns 1, or 0 on failure. A null image is refused
// before anything changes, so the old picture stays. Past that point the old layer is already
// gone, and a failure leaves the provider without one.
int CImgDataProvider::SetLayerImage(const SIZE* size, int fixed, CImageData* image)
{
    if (!image)
        return 0;
    m_pLayer = nullptr;
    m_nFixedSize = fixed;
    if (fixed) {
        if (!size)
            return 0;
        m_nFixedWidth = size->cx;
        m_nFixedHeight = size->cy;
    }
    CDispLayer* layer = new (std::nothrow) CDispLayer(image);
    if (!layer)
        return 0;
    m_pLayer = layer;
    return 1;
}

// ---------------------------------------------------------------- compare viewer

CComparePhotoViewer::CComparePhotoViewer(Element* root) : m_pRoot(root) {}

// UnInit can run twice: the first run empties the listener list and nulls the pointers, so a
// second finds nothing to release or detach.
CComparePhotoViewer::~CComparePhotoViewer()
{
    UnInit();
}

// Looks up the two halves by name and hooks their events. Handlers are attached after both halves
// have been found and have the right type, so a return of 0 leaves no handler behind.
int CComparePhotoViewer::Init()
{
    if (!m_pRoot)
        return 0;
    // The cast gives null when the root is not a grid. SetMode then leaves the columns alone and
    // still switches the visibility of the halves.
    m_pGrid = dynamic_cast<PubLumora::Grid*>(m_pRoot.Get());
    CGVAutoPtr<Element> left, right;
    if (!m_pRoot->FindName("pv_Ctrl_left", &left) || !m_pRoot->FindName("pv_Ctrl_right", &right))
        return 0;
    auto* before = dynamic_cast<PhotoViewer*>(left.Get());
    auto* after = dynamic_cast<PhotoViewer*>(right.Get());
    if (!before || !after)
        return 0;
    m_pBefore = before;
    m_pAfter = after;
    m_pBeforeViewer.Attach(before->GetViewer());
    m_pAfterViewer.Attach(after->GetViewer());
    AttachHandlers(before, false, true);
    AttachHandlers(after, true, true);
    return 1;
}

// Adds or removes the handlers of one half. The two branches must stay mirror images, and a half
// must be detached with the same "after" value it was attached with, or its hover handler stays
// registered on this object.
void CComparePhotoViewer::AttachHandlers(PhotoViewer* half, bool after, bool attach)
{
    if (!half)
        return;
    if (attach) {
        half->AddHandler(LUM_EVT_ROUTED, this, &CComparePhotoViewer::OnHalfChanged);
        half->AddHandler(LUM_EVT_LOADED, this, &CComparePhotoViewer::OnHalfLoaded);
        half->AddHandler(LUM_EVT_POINTER_PRESSED, this, &CComparePhotoViewer::OnHalfForward);
        // Hover moves are taken from the after half alone, so a listener for that event never
        // hears of the before half.
        if (after)
            half->AddHandler(LUM_EVT_HOVER_MOVE, this, &CComparePhotoViewer::OnHalfForward);
    } else {
        half->RemoveHandler(LUM_EVT_ROUTED, this, &CComparePhotoViewer::OnHalfChanged);
        half->RemoveHandler(LUM_EVT_LOADED, this, &CComparePhotoViewer::OnHalfLoaded);
        half->RemoveHandler(LUM_EVT_POINTER_PRESSED, this, &CComparePhotoViewer::OnHalfForward);
        if (after)
            half->RemoveHandler(LUM_EVT_HOVER_MOVE, this, &CComparePhotoViewer::OnHalfForward);
    }
}

// Undoes Init and gives back the listeners' references. The order matters: handlers and providers
// are taken off the halves and viewers while the pointers to them still exist.
void CComparePhotoViewer::UnInit()
{
    std::vector<CompareViewerListener> listeners;
    // The list is moved to a local before any owner is released. An owner whose release leads back
    // into RemoveListener then finds an empty list instead of changing the one being walked.
    listeners.swap(m_listeners);
    for (const CompareViewerListener& l : listeners)
        if (l.owner)
            l.owner->Release();
    AttachHandlers(m_pBefore, false, false);
    AttachHandlers(m_pAfter, true, false);
    if (m_pBeforeViewer)
        m_pBeforeViewer->SetProvider(nullptr);
    if (m_pAfterViewer)
        m_pAfterViewer->SetProvider(nullptr);
    m_pBeforeViewer = nullptr;
    m_pAfterViewer = nullptr;
    m_pBeforeProvider = nullptr;
    m_pAfterProvider = nullptr;
    m_pBefore = nullptr;
    m_pAfter = nullptr;
    m_pGrid = nullptr;
    m_pRoot = nullptr;
}

// The half whose zoom, offset and fit state stand for the whole view. The before half is chosen in
// before mode alone; the other modes, none included, use the after half. The result is null when
// that half is not set.
PhotoViewer* CComparePhotoViewer::GetActiveHalf() const
{
    return m_nMode == COMPARE_MODE_BEFORE ? m_pBefore.Get() : m_pAfter.Get();
}

// Tells whether both halves may be fitted independently. It also answers true when just one half
// is on view or a provider is missing, so false means two known sizes that differ, such as 4000 x
// 3000 against 2000 x 1500.
bool CComparePhotoViewer::IsSameSize()
{
    if (m_nMode != COMPARE_MODE_BOTH || !m_pBeforeProvider || !m_pAfterProvider)
        return true;
    SIZE a{0, 0}, b{0, 0};
    m_pBeforeProvider->GetSize(&a);
    m_pAfterProvider->GetSize(&b);
    return a.cx == b.cx && a.cy == b.cy;
}

// Switches which halves are on view and carries zoom, fit state and offset over. Asking for the
// current mode, or calling before both halves are known, does nothing.
void CComparePhotoViewer::SetMode(int mode)
{
    if (mode == m_nMode || !m_pBefore || !m_pAfter)
        return;
    // What the view showed, so that the new mode keeps it.
    PhotoViewer* from = m_nMode == COMPARE_MODE_NONE ? m_pBefore.Get() : GetActiveHalf();
    // The old state is read before columns, visibility and layout change, because those steps may
    // alter what the halves report.
    double scale = from->GetScale();
    bool fit = from->IsFitMode() != 0;
    double offset[2] = {0, 0};
    from->GetOffset(offset);

    if (m_pGrid) {
        // Columns go from the last to the first so that the remaining indices stay valid: with
        // three columns, 2 is removed, then 1. Column 0 stays, and the side-by-side mode puts its
        // second column back at index 1.
        for (int i = m_pGrid->GetColumnCount() - 1; i >= 1; --i)
            m_pGrid->RemoveDefinition(i);
        if (mode == COMPARE_MODE_BOTH)
            m_pGrid->InsertDefinition(1, PubLumora::LumGridDefinition{16, 2, 1.0});
    }
    CGVAutoPtr<Element> line;
    if (m_pRoot && m_pRoot->FindName("PL_Center_Line", &line))
        line->SetVisibility(mode == COMPARE_MODE_BOTH ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    SetHalfVisible(m_pBefore, mode == COMPARE_MODE_BOTH || mode == COMPARE_MODE_BEFORE);
    SetHalfVisible(m_pAfter, mode == COMPARE_MODE_BOTH || mode == COMPARE_MODE_AFTER);
    // The mode must be stored before the fitting below, since IsSameSize and GetActiveHalf read
    // it. With the old mode still set, IsSameSize would report equal sizes on the way into
    // side-by-side mode.
    m_nMode = mode;
    // The halves' new sizes decide the fit factors below.
    if (m_pRoot)
        m_pRoot->UpdateLayout(1);

    if (mode == COMPARE_MODE_BOTH) {
        // The after half leads. When the pictures differ in size, the before half takes the after
        // half's fit factor instead of computing its own, so FitToView and this switch give the
        // same result.
        if (fit) {
            m_pAfter->ZoomToFit();
            if (IsSameSize())
                m_pBefore->ZoomToFit();
            else
                m_pBefore->SetScale(m_pAfter->GetFitScale());
        } else {
            ApplyState(m_pAfter, scale, offset);
            ApplyState(m_pBefore, scale, offset);
        }
        if (m_pBeforeViewer)
            m_pBeforeViewer->Invalidate();
    } else if (mode == COMPARE_MODE_AFTER) {
        if (fit)
            m_pAfter->ZoomToFit();
        else
            ApplyState(m_pAfter, scale, offset);
        if (m_pAfterViewer)
            m_pAfterViewer->Invalidate();
    } else if (mode == COMPARE_MODE_BEFORE) {
        if (fit)
            m_pBefore->ZoomToFit();
        else
            ApplyState(m_pBefore, scale, offset);
    }
    // The stored fit factor belongs to the active half, which may just have changed. CanPan
    // compares against it.
    RefreshFitScale(GetActiveHalf());
}

// Gives each half named in the flags a new provider over the image; both bits may be set, and each
// half then has a provider of its own. A null image is a way to clear a half: its provider has no
// layer and reports 0 x 0.
void CComparePhotoViewer::SetImage(int flags, CImageData* image)
{
    const int halves[2] = {COMPARE_HALF_BEFORE, COMPARE_HALF_AFTER};
    for (int half : halves) {
        if (!(flags & half))
            continue;
        CGVAutoPtr<CImgDataProvider> provider(new (std::nothrow) CImgDataProvider());
        if (!provider)
            continue;
        CGVAutoPtr<CImgDataProvider>& slot =
            half == COMPARE_HALF_BEFORE ? m_pBeforeProvider : m_pAfterProvider;
        // A layer cannot be made without memory: the half keeps what it shows.
        if (!provider->SetLayerImage(nullptr, 0, image) && image)
            continue;
        slot = nullptr;
        slot = provider.Get();
        CGVAutoPtr<PubLumora::IVIViewer>& viewer =
            half == COMPARE_HALF_BEFORE ? m_pBeforeViewer : m_pAfterViewer;
        if (viewer)
            viewer->SetProvider(provider);
    }
}

// Swaps the picture inside the existing after provider and redraws, so the viewer keeps the
// provider it has. The first picture goes through SetAfterProvider instead. A null image fails in
// SetLayerImage and the shown picture stays.
void CComparePhotoViewer::UpdateAfterImage(CImageData* image, int preview, const SIZE* size)
{
    if (m_pAfterProvider) {
        if (m_pAfterProvider->SetLayerImage(size, preview, image) && m_pAfterViewer)
            m_pAfterViewer->Invalidate();
        return;
    }
    SetAfterProvider(image, size);
}

// Installs a first provider for the after half. Passing a size makes it the fixed size that the
// provider reports; without one the image's own dimensions count. The slot is replaced after the
// layer exists, so a failure changes nothing.
void CComparePhotoViewer::SetAfterProvider(CImageData* image, const SIZE* size)
{
    CGVAutoPtr<CImgDataProvider> provider(new (std::nothrow) CImgDataProvider());
    if (!provider || !provider->SetLayerImage(size, size ? 1 : 0, image))
        return;
    m_pAfterProvider = nullptr;
    m_pAfterProvider = provider.Get();
    if (m_pAfterViewer)
        m_pAfterViewer->SetProvider(provider);
}

// Copies zoom and offset one way, from the after half to the before half. In fit mode the before
// half fits itself, so its factor follows its own picture.
void CComparePhotoViewer::SyncBeforeToAfter()
{
    if (!m_pBefore || !m_pAfter || !m_pAfterProvider)
        return;
    if (m_pAfter->IsFitMode())
        m_pBefore->ZoomToFit();
    else
        m_pBefore->SetScale(m_pAfter->GetScale());
    double a[2] = {0, 0}, b[2] = {0, 0};
    m_pAfter->GetOffset(a);
    m_pBefore->GetOffset(b);
    if (a[0] != b[0] || a[1] != b[1])
        m_pBefore->SetOffset(a);
}

// Finds the part of a half that its picture covers, in window coordinates: the box of the control
// cut with the rectangle of the picture. A box {0, 0, 400, 600} and a picture at {-100, 50, 500,
// 550} give {0, 50, 400, 550}. The output is left untouched when the half does not exist.
void CComparePhotoViewer::GetHalfImageRect(int half, RECT* out)
{
    PhotoViewer* viewer = GetHalf(half);
    if (!viewer || !out)
        return;
    PubLumora::LumPoint corner = viewer->PointToWindow({viewer->GetCanvasLeft(), viewer->GetCanvasTop()});
    PubLumora::LumSize extent = viewer->SizeToWindow({viewer->GetActualWidth(), viewer->GetActualHeight()});
    RECT box{LONG(corner.x), LONG(corner.y), LONG(corner.x + extent.width), LONG(corner.y + extent.height)};
    SIZE size{0, 0};
    // The after picture's size is used for either half. Without an after provider it stays 0 x 0.
    if (m_pAfterProvider)
        m_pAfterProvider->GetSize(&size);
    RECT image{0, 0, size.cx, size.cy}, shown{0, 0, 0, 0};
    viewer->ImageToWindowRect(&image, &shown, LUM_VIEW_WINDOW);
    *out = Intersect(box, shown);
}

void CComparePhotoViewer::SetScale(double scale)
{
    if (m_nMode == COMPARE_MODE_BOTH || m_nMode == COMPARE_MODE_BEFORE)
        if (m_pBefore)
            m_pBefore->SetScale(scale);
    // Everything but before mode reaches the after half, the same choice GetActiveHalf makes.
    // SetOffset, Invalidate and SetViewSettled pick their halves by the same two tests, so a new
    // mode must be added to all of them.
    if (m_nMode != COMPARE_MODE_BEFORE && m_pAfter)
        m_pAfter->SetScale(scale);
}

void CComparePhotoViewer::SetOffset(const double offset[2])
{
    if (m_nMode == COMPARE_MODE_BOTH || m_nMode == COMPARE_MODE_BEFORE)
        if (m_pBefore)
            m_pBefore->SetOffset(offset);
    if (m_nMode != COMPARE_MODE_BEFORE && m_pAfter)
        m_pAfter->SetOffset(offset);
}

// Fits the halves on view by the rule SetMode uses, then stores the active half's new fit factor
// for CanPan.
void CComparePhotoViewer::FitToView()
{
    if (m_nMode == COMPARE_MODE_BEFORE) {
        if (m_pBefore)
            m_pBefore->ZoomToFit();
        RefreshFitScale(m_pBefore);
        return;
    }
    if (!m_pAfter)
        return;
    m_pAfter->ZoomToFit();
    if (m_nMode == COMPARE_MODE_BOTH && m_pBefore) {
        if (IsSameSize())
            m_pBefore->ZoomToFit();
        else
            m_pBefore->SetScale(m_pAfter->GetFitScale());
    }
    RefreshFitScale(m_pAfter);
}

void CComparePhotoViewer::Invalidate()
{
    if ((m_nMode == COMPARE_MODE_BOTH || m_nMode == COMPARE_MODE_BEFORE) && m_pBeforeViewer)
        m_pBeforeViewer->Invalidate();
    if (m_nMode != COMPARE_MODE_BEFORE && m_pAfterViewer)
        m_pAfterViewer->Invalidate();
}

void CComparePhotoViewer::SetViewSettled(int settled)
{
    if ((m_nMode == COMPARE_MODE_BOTH || m_nMode == COMPARE_MODE_BEFORE) && m_pBefore)
        m_pBefore->SetViewSettled(settled);
    if (m_nMode != COMPARE_MODE_BEFORE && m_pAfter)
        m_pAfter->SetViewSettled(settled);
}

double CComparePhotoViewer::GetActiveScale()
{
    PhotoViewer* half = GetActiveHalf();
    return half ? half->GetScale() : 0;
}

// Leaves the array as it was when there is no active half, so the caller should set it beforehand.
void CComparePhotoViewer::GetActiveOffset(double offset[2])
{
    PhotoViewer* half = GetActiveHalf();
    if (half && offset)
        half->GetOffset(offset);
}

int CComparePhotoViewer::IsActiveFitMode()
{
    PhotoViewer* half = GetActiveHalf();
    return half && half->IsFitMode() ? 1 : 0;
}

int CComparePhotoViewer::IsPointerOver()
{
    return (m_pBefore && m_pBefore->IsMouseOver()) || (m_pAfter && m_pAfter->IsMouseOver()) ? 1 : 0;
}

// Panning is refused at the fit factor and in fit mode. The tolerance absorbs rounding: with a fit
// factor of 0.25, a scale of 0.25 gives 0, and 0.5 outside fit mode gives 1.
int CComparePhotoViewer::CanPan()
{
    if (std::fabs(GetActiveScale() - m_dFitScale) <= 1e-6)
        return 0;
    PhotoViewer* half = GetActiveHalf();
    return half && half->IsFitMode() ? 0 : 1;
}

// Events arrive from both halves, but the stored factor describes the active one, so a call for
// the other half is ignored.
void CComparePhotoViewer::RefreshFitScale(PhotoViewer* sender)
{
    if (sender && sender == GetActiveHalf())
        m_dFitScale = sender->GetFitScale();
}

// Keeps two pictures of different size at the same factor when the after half zooms. Halves of
// equal size are left alone here.
void CComparePhotoViewer::SyncFactorFromAfter()
{
    if (m_nMode == COMPARE_MODE_BOTH && m_pBefore && m_pAfter && !IsSameSize())
        m_pBefore->SetScale(m_pAfter->GetScale());
}

// Follows zoom and pan events of either half. The fit factor, the common zoom and the common
// offset are settled before the listeners are called, so they see both halves in step. Their
// handled answer is not passed on to the event.
int CComparePhotoViewer::OnHalfChanged(Element* sender, EventArgs* args)
{
    auto* half = dynamic_cast<PhotoViewer*>(sender);
    if (!half || (half != m_pBefore.Get() && half != m_pAfter.Get()))
        return 0;
    UINT routed = LumGetRoutedEventId(args);
    switch (routed) {
    case 0x22065:
    case 0x22066:
    case 0x22067:
    case 0x22068:
    case LUM_ROUTED_VIEWER_PANNING:
    case LUM_ROUTED_VIEWER_PAN_END:
        RefreshFitScale(half);
        if (half == m_pAfter.Get())
            SyncFactorFromAfter();
        break;
    default:
        break;
    }
    // A pan of one half moves the other with it.
    if (routed == LUM_ROUTED_VIEWER_PANNING && m_nMode == COMPARE_MODE_BOTH && m_pBefore && m_pAfter) {
        PhotoViewer* other = half == m_pBefore.Get() ? m_pAfter.Get() : m_pBefore.Get();
        // This is the provider of the panned half: a half without a picture does not drag the
        // other along.
        CImgDataProvider* provider =
            half == m_pBefore.Get() ? m_pBeforeProvider.Get() : m_pAfterProvider.Get();
        double a[2] = {0, 0}, b[2] = {0, 0};
        half->GetOffset(a);
        other->GetOffset(b);
        // Equal offsets are not set again, so a pan event coming back from the other half with the
        // same offset goes no further.
        if (provider && (a[0] != b[0] || a[1] != b[1]))
            other->SetOffset(a);
    }
    int handled = 0;
    Dispatch(COMPARE_KEY_CHANGED, half, args, &handled);
    return 0;
}

int CComparePhotoViewer::OnHalfLoaded(Element* sender, EventArgs* args)
{
    auto* half = dynamic_cast<PhotoViewer*>(sender);
    if (!half)
        return 0;
    RefreshFitScale(half);
    if (half == m_pAfter.Get())
        SyncFactorFromAfter();
    int handled = 0;
    Dispatch(COMPARE_KEY_LOADED, half, args, &handled);
    return 0;
}

int CComparePhotoViewer::OnHalfForward(Element* sender, EventArgs* args)
{
    auto* half = dynamic_cast<PhotoViewer*>(sender);
    if (!half)
        return 0;
    int handled = 0;
    // The raw event id serves as the listener key. This is the one handler that passes a
    // listener's handled answer back to the event.
    Dispatch(LumGetEventId(args), half, args, &handled);
    if (handled)
        LumSetEventHandled(args, TRUE);
    return 0;
}

// Registers a listener and holds a reference to its owner until RemoveListener or UnInit. An equal
// entry is ignored without a second reference, so one removal is enough however often it was
// added.
void CComparePhotoViewer::AddListener(const CompareViewerListener& listener)
{
    for (const CompareViewerListener& l : m_listeners)
        if (l == listener)
            return;
    if (listener.owner)
        listener.owner->AddRef();
    m_listeners.push_back(listener);
}

void CComparePhotoViewer::RemoveListener(const CompareViewerListener& listener)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
        if (*it == listener) {
            // The owner is copied out because erase invalidates the iterator. The release comes
            // last: it may destroy the owner and lead back into this list, which is consistent by
            // then.
            CUIComponentBase* owner = it->owner;
            m_listeners.erase(it);
            if (owner)
                owner->Release();
            return;
        }
}

// Calls the listeners of one key in the order they were added and stops at the first that answers
// 1. The result is returned and also stored through the pointer when there is one.
int CComparePhotoViewer::Dispatch(UINT key, PhotoViewer* sender, EventArgs* args, int* handled)
{
    int done = 0;
    // A listener may add or remove listeners: the walk goes over a referenced copy.
    std::vector<CompareViewerListener> copy = m_listeners;
    // Owners are referenced before the first callback, so one that is unregistered during the walk
    // stays alive. It is still called in this walk, while a listener added meanwhile waits for the
    // next event.
    for (const CompareViewerListener& l : copy)
        if (l.owner)
            l.owner->AddRef();
    for (const CompareViewerListener& l : copy) {
        if (l.key != key || !l.owner || !l.callback)
            continue;
        int one = 0;
        (l.owner->*l.callback)(sender, args, &one);
        if (one == 1) {
            done = 1;
            break;
        }
    }
    // This covers the whole copy, including entries skipped for their key and those after an early
    // stop, to match the references taken above.
    for (const CompareViewerListener& l : copy)
        if (l.owner)
            l.owner->Release();
    if (handled)
        *handled = done;
    return done;
}
