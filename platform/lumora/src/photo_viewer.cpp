// The photo viewer: reads the provider's layer through LockRect into a bitmap, keeps scale
// and offset (or fit mode, which follows the viewer's size), converts rectangles.
#include "lumora/photo_viewer.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "app_core.h"
#include "draw/control_drawers.h"

namespace PubLumora {

// The IVIViewer a viewer hands out. It refers to its viewer without a reference (the viewer
// holds it); a viewer that goes first leaves it answering nothing.
struct CViewerPart : IVIViewer {
    std::atomic<LONG> refs{1};
    PhotoViewer* owner;
    explicit CViewerPart(PhotoViewer* v) : owner(v) {}
    virtual ~CViewerPart() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = IsEqualGUID(riid, IID_IUnknown) ? this : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override
    {
        LONG left = --refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    IVIProvider* GetProvider() override { return owner ? owner->m_provider.Get() : nullptr; }
    void Invalidate() override
    {
        if (owner)
            owner->ReadProvider(true);
    }
    void SetProvider(IVIProvider* provider) override
    {
        if (!owner)
            return;
        owner->m_provider.Reset(provider);
        owner->ReadProvider(false);
    }
};

PhotoViewer* PhotoViewer::Create()
{
    return new PhotoViewer();
}

PhotoViewer::PhotoViewer() : Element(LUM_KIND_PHOTO_VIEWER)
{
    m_viewer = LumPtr<IVIViewer>::Adopt(new CViewerPart(this));
}

PhotoViewer::~PhotoViewer()
{
    StopWorker();
    // The program may hold the viewer part longer than the element lives.
    static_cast<CViewerPart*>(m_viewer.Get())->owner = nullptr;
}

void PhotoViewer::Destroy()
{
    StopWorker();
    m_provider = nullptr;
    ForgetPicture();
    Element::Destroy();
}

void PhotoViewer::ForgetPicture()
{
    m_bitmap.reset();
    m_preview.reset();
    m_reading.reset();
    m_levels.clear();
    m_settledCopy.reset();
    m_mark = ReadMark{};
}

IVIViewer* PhotoViewer::GetViewer()
{
    return LumAddRef(m_viewer.Get());
}

namespace {

// Runs work(band) for bands 0 to count - 1, the last on the calling thread.
template <class F> void InBands(int count, F&& work)
{
    std::vector<std::thread> helpers;
    for (int i = 0; i + 1 < count; ++i) {
        try {
            helpers.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            work(i); // no thread to be had: the caller does the band
        }
    }
    work(count - 1);
    for (std::thread& t : helpers)
        t.join();
}

// Bands for a job over `bytes` of pictures: one per 8 MB, at most one per core and 8.
int BandsFor(size_t bytes)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<size_t>(bytes / (size_t(8) << 20), 1, std::min<size_t>(cores, 8)));
}

// A picture's pixels, to be overwritten. Fresh memory is asked for in 2 MB pages where the
// system allows, and its pages are brought in by several threads: on a virtual machine,
// touching a large fresh buffer page by page from one thread costs more than filling it.
std::shared_ptr<LumBitmap> NewPicture(int width, int height)
{
    auto out = std::make_shared<LumBitmap>();
    out->width = width;
    out->height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    out->pixels.reserve(count);
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const auto at = reinterpret_cast<uintptr_t>(out->pixels.data());
    const uintptr_t begin = (at + kLarge - 1) & ~(kLarge - 1), end = (at + count * 4) & ~(kLarge - 1);
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        const size_t chunks = (end - begin) / kLarge;
        const int bands = BandsFor(end - begin);
        InBands(bands, [&](int band) {
            const size_t from = chunks * static_cast<size_t>(band) / static_cast<size_t>(bands);
            const size_t to = chunks * static_cast<size_t>(band + 1) / static_cast<size_t>(bands);
            if (to > from)
                madvise(reinterpret_cast<void*>(begin + from * kLarge), (to - from) * kLarge,
                        MADV_POPULATE_WRITE);
        });
    }
#endif
    out->pixels.resize(count);
    return out;
}

// A box filter over 2 x 2 pixels; an odd last column or row repeats its edge.
std::shared_ptr<const LumBitmap> Halve(const LumBitmap& src)
{
    auto out = NewPicture((src.width + 1) / 2, (src.height + 1) / 2);
    const size_t sw = static_cast<size_t>(src.width);
    for (int y = 0; y < out->height; ++y) {
        const uint32_t* r0 = src.pixels.data() + static_cast<size_t>(2 * y) * sw;
        const uint32_t* r1 = (2 * y + 1 < src.height) ? r0 + sw : r0;
        uint32_t* o = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width);
        for (int x = 0; x < out->width; ++x) {
            int x0 = 2 * x, x1 = (2 * x + 1 < src.width) ? 2 * x + 1 : 2 * x;
            uint32_t a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            uint32_t v = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                               ((d >> shift) & 0xFF);
                v |= ((sum + 2) >> 2) << shift;
            }
            o[x] = v;
        }
    }
    return out;
}

// The settled picture at `scale` filtered from `level` (LumFilterSettledBand) in bands on several
// threads; null when it would be too large to keep or cairo failed.
std::shared_ptr<const LumBitmap> FilterSettledCopy(const LumBitmap& level, SIZE imageSize, double scale)
{
    if (!LumSettledCopyFits(imageSize, scale) || level.width <= 0 || level.height <= 0)
        return nullptr;
    auto copy = NewPicture(static_cast<int>(std::lround(imageSize.cx * scale)),
                           static_cast<int>(std::lround(imageSize.cy * scale)));
    // Half the cores at most: the UI thread goes on drawing frames meanwhile.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bands =
        std::min({BandsFor(level.pixels.size() * 4), std::max(1, cores / 2), std::max(1, copy->height / 2)});
    std::atomic<bool> ok{true};
    InBands(bands, [&](int band) {
        if (!LumFilterSettledBand(level, copy.get(), band, bands))
            ok = false;
    });
    return ok ? copy : nullptr;
}

// A fingerprint of up to 64 rows spread over the lent picture (FNV-1a over their bytes).
uint64_t SampleRows(const BYTE* bottom, LONG stride, SIZE size, WORD bitCount)
{
    uint64_t h = 1469598103934665603ull;
    const LONG rows = std::min<LONG>(size.cy, 64);
    const size_t bytes = static_cast<size_t>(size.cx) * (bitCount / 8);
    for (LONG i = 0; i < rows; ++i) {
        const LONG y = static_cast<LONG>(static_cast<int64_t>(i) * size.cy / rows);
        const BYTE* row = bottom + static_cast<ptrdiff_t>(size.cy - 1 - y) * stride;
        for (size_t k = 0; k < bytes; ++k)
            h = (h ^ row[k]) * 1099511628211ull;
    }
    return h;
}

} // namespace

// The viewer's worker: makes a picture's halved copies and its settled copies with the better
// filter off the UI thread. The UI thread posts the newest request (one that was not taken yet
// is replaced); results carry the picture and scale they were made for and the UI thread takes
// only those that match what it shows, so a late one for an older zoom or picture never
// replaces a newer one. The worker only reads the pictures it is handed, which nobody changes.
struct CViewerWork {
    std::mutex lock;
    std::condition_variable wake; // a request or quit
    std::condition_variable done; // the worker is waiting again
    bool quit = false;
    bool busy = false;
    bool pending = false;
    // The request.
    uint64_t picture = 0;
    std::shared_ptr<const LumBitmap> source;
    SIZE imageSize{0, 0};
    double scale = 0;      // 0: the halved copies only
    SIZE bufferSize{0, 0}; // the picture's pixels to be made ready, while `source` is null
    HWND notify = nullptr;
    // Results.
    uint64_t bufferFor = 0;
    std::shared_ptr<LumBitmap> buffer;
    uint64_t levelsFor = 0;
    std::vector<std::shared_ptr<const LumBitmap>> levels;
    uint64_t copyFor = 0;
    double copyScale = 0;
    std::shared_ptr<const LumBitmap> copy;
    std::thread thread;

    void Run();
    // Does the request just taken, `hold` locked on entry and exit; answers what to post the
    // window: WM_LUM_READ_ROWS when the memory for the pixels is ready, WM_LUM_REDRAW for a
    // result that shows, 0 for none.
    UINT Serve(std::unique_lock<std::mutex>& hold);
};

void CViewerWork::Run()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return quit || pending; });
        if (quit)
            return;
        pending = false;
        busy = true;
        const HWND window = notify;
        const UINT message = Serve(hold);
        if (message && window)
            PostMessageW(window, message, 0, 0);
        busy = false;
        done.notify_all();
    }
}

UINT CViewerWork::Serve(std::unique_lock<std::mutex>& hold)
{
    const uint64_t job = picture;
    const auto from = source;
    const SIZE size = imageSize;
    const double at = scale;
    if (!from && bufferSize.cx > 0 && bufferFor != job) {
        const SIZE want = bufferSize;
        hold.unlock();
        auto fresh = NewPicture(want.cx, want.cy);
        hold.lock();
        bufferFor = job;
        buffer = std::move(fresh);
        return WM_LUM_READ_ROWS;
    }
    std::vector<std::shared_ptr<const LumBitmap>> made;
    if (levelsFor == job)
        made = levels;
    hold.unlock();
    // A newer picture asked for makes this one's work pointless; checked between levels.
    auto superseded = [&] {
        std::lock_guard<std::mutex> g(lock);
        return quit || (pending && picture != job);
    };
    bool stale = false;
    std::shared_ptr<const LumBitmap> filtered;
    if (made.empty() && from) {
        made.push_back(from);
        // A settled copy filtered from the picture itself goes out before the halved copies are
        // made: the final look does not wait for them.
        if (at > 0 && PhotoViewer::LevelForSettled(at, size, SIZE{from->width, from->height}) == 0) {
            filtered = FilterSettledCopy(*from, size, at);
            if (filtered) {
                HWND window = nullptr;
                {
                    std::lock_guard<std::mutex> g(lock);
                    copyFor = job;
                    copyScale = at;
                    copy = filtered;
                    window = notify;
                }
                if (window)
                    PostMessageW(window, WM_LUM_REDRAW, 0, 0);
            }
        }
        while (!stale && (made.back()->width > 1 || made.back()->height > 1)) {
            made.push_back(Halve(*made.back()));
            stale = superseded();
        }
    }
    if (!filtered && !stale && at > 0 && !made.empty()) {
        const SIZE held{made[0]->width, made[0]->height};
        size_t level = std::min<size_t>(static_cast<size_t>(PhotoViewer::LevelForSettled(at, size, held)),
                                        made.size() - 1);
        filtered = FilterSettledCopy(*made[level], size, at);
    }
    hold.lock();
    if (stale || made.empty())
        return 0;
    levelsFor = job;
    levels = std::move(made);
    if (filtered) {
        copyFor = job;
        copyScale = at;
        copy = std::move(filtered);
    }
    return WM_LUM_REDRAW;
}

int PhotoViewer::LevelForScale(double scale)
{
    int level = 0;
    for (double s = scale; s <= 0.5 && level < 62; s *= 2)
        ++level;
    return level;
}

namespace {

// The scale counted on the pixels held rather than on the size shown. The finer side decides,
// so neither side is drawn from fewer pixels than it needs.
double ScaleOnHeld(double scale, SIZE shown, SIZE held)
{
    if (held.cx <= 0 || held.cy <= 0 || shown.cx <= 0 || shown.cy <= 0)
        return scale;
    return scale * std::max(double(shown.cx) / held.cx, double(shown.cy) / held.cy);
}

} // namespace

int PhotoViewer::LevelForPixels(double scale, SIZE shown, SIZE held)
{
    return LevelForScale(ScaleOnHeld(scale, shown, held));
}

int PhotoViewer::LevelForSettled(double scale, SIZE shown, SIZE held)
{
    int level = 0;
    for (double s = ScaleOnHeld(scale, shown, held); s < 1.0 / 16 && level < 62; s *= 2)
        ++level;
    return level;
}

int PhotoViewer::LevelToDraw() const
{
    if (m_levels.empty())
        return -1;
    const SIZE held{m_levels[0]->width, m_levels[0]->height};
    return std::min(LevelForPixels(m_scale, m_imageSize, held), GetLevelCount() - 1);
}

void PhotoViewer::AskWorker(double scale)
{
    if (!m_bitmap && !m_preview)
        return;
    if (!m_work) {
        m_work = std::make_shared<CViewerWork>();
        CViewerWork* work = m_work.get();
        m_work->thread = std::thread([work] { work->Run(); });
    }
    Window* w = GetWindow();
    {
        std::lock_guard<std::mutex> g(m_work->lock);
        m_work->pending = true;
        m_work->picture = m_picture;
        m_work->source = m_bitmap;
        m_work->imageSize = m_imageSize;
        m_work->scale = scale;
        m_work->bufferSize = m_bitmap ? SIZE{0, 0} : m_mark.size;
        m_work->notify = w ? w->GetHandle() : nullptr;
    }
    m_work->wake.notify_one();
    m_askedPicture = m_picture;
    m_askedScale = scale;
    ++m_asks;
}

void PhotoViewer::StopWorker()
{
    if (!m_work)
        return;
    {
        std::lock_guard<std::mutex> g(m_work->lock);
        m_work->quit = true;
    }
    m_work->wake.notify_one();
    if (m_work->thread.joinable())
        m_work->thread.join();
    m_work.reset();
    m_askedScale = -1;
}

void PhotoViewer::RequestSettledCopy()
{
    const double scale = m_settled && m_scale < 1 && LumSettledCopyFits(m_imageSize, m_scale) ? m_scale : 0;
    if (m_askedPicture == m_picture && m_askedScale == scale)
        return;
    AskWorker(scale);
}

bool PhotoViewer::ReadRows()
{
    if (!m_bitmap && !m_reading) {
        std::lock_guard<std::mutex> g(m_work->lock);
        if (m_work->bufferFor == m_picture && m_work->buffer) {
            m_reading = std::move(m_work->buffer);
            m_rowsRead = 0;
        }
    }
    if (!m_reading)
        return false;
    ReadNextBand();
    return m_bitmap != nullptr;
}

bool PhotoViewer::ReadRowsBetweenFrames()
{
    if (!m_work)
        return false;
    if (ReadRows())
        InvalidateLook();
    return m_reading != nullptr;
}

void PhotoViewer::TakeFinishedWork()
{
    if (!m_work)
        return;
    bool took = ReadRows();
    std::lock_guard<std::mutex> g(m_work->lock);
    if (m_work->levelsFor == m_picture && m_levels.size() < m_work->levels.size()) {
        m_levels = m_work->levels;
        ++m_pyramidBuilds;
        took = true;
    }
    if (m_work->copy && m_work->copyFor == m_picture && m_work->copyScale == m_scale &&
        m_settledCopy != m_work->copy) {
        m_settledScale = m_work->copyScale;
        m_settledCopy = m_work->copy;
        took = true;
    }
    if (m_work->copyFor != m_picture)
        m_work->copy.reset();
    if (took)
        InvalidateLook();
}

void PhotoViewer::WaitForWorker()
{
    if (!m_work)
        return;
    std::unique_lock<std::mutex> hold(m_work->lock);
    m_work->done.wait(hold, [this] { return !m_work->pending && !m_work->busy; });
}

void PhotoViewer::FinishBackgroundWork()
{
    // Taking a result may ask for the next step (pixels, then the pyramid and copy).
    for (uint64_t asked = m_asks - 1; asked != m_asks || m_reading;) {
        asked = m_asks;
        WaitForWorker();
        TakeFinishedWork();
    }
}

void PhotoViewer::DropSettledCopy()
{
    m_settledCopy.reset();
    m_askedScale = -1;
    if (m_work) {
        std::lock_guard<std::mutex> g(m_work->lock);
        m_work->copy.reset();
    }
}

std::shared_ptr<const LumBitmap> PhotoViewer::GetLevel(int level) const
{
    if (level < 0 || level >= static_cast<int>(m_levels.size()))
        return nullptr;
    return m_levels[static_cast<size_t>(level)];
}

BOOL PhotoViewer::CanPan() const
{
    if (m_imageSize.cx <= 0 || m_imageSize.cy <= 0)
        return FALSE;
    double f = Factor();
    // Half a unit of slack: a fitted picture is never larger than its view.
    return m_imageSize.cx * f > GetActualWidth() + 0.5 || m_imageSize.cy * f > GetActualHeight() + 0.5;
}

void PhotoViewer::PanBy(double dx, double dy)
{
    double f = Factor();
    double size[2] = {m_imageSize.cx * f, m_imageSize.cy * f};
    double view[2] = {GetActualWidth(), GetActualHeight()};
    double delta[2] = {dx, dy};
    for (int i = 0; i < 2; ++i) {
        if (size[i] > view[i])
            m_offset[i] = std::clamp(m_panFrom[i] + delta[i], view[i] - size[i], 0.0);
    }
}

bool PhotoViewer::OnPointerPressed(EventArgs* args, LumPoint local)
{
    if (!CanPan())
        return false;
    m_panning = true;
    m_fit = false;
    m_panStart = local;
    m_panFrom[0] = m_offset[0];
    m_panFrom[1] = m_offset[1];
    return true;
}

void PhotoViewer::OnPointerDrag(EventArgs* args, LumPoint local)
{
    if (!m_panning)
        return;
    double before[2] = {m_offset[0], m_offset[1]};
    PanBy(local.x - m_panStart.x, local.y - m_panStart.y);
    if (before[0] == m_offset[0] && before[1] == m_offset[1])
        return;
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_PANNING);
}

bool PhotoViewer::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    if (!m_panning)
        return false;
    OnPointerDrag(args, local);
    m_panning = false;
    RaiseView(LUM_ROUTED_VIEWER_PAN_END);
    return true;
}

namespace {

// Lent rows (bottom-up) into top-down pixels.
void CopyRows(const LumLockRecord& rec, SIZE size, LumBitmap* out, LONG first, LONG last)
{
    const size_t w = static_cast<size_t>(size.cx);
    for (LONG y = first; y < last; ++y) {
        const BYTE* p = rec.bits + static_cast<ptrdiff_t>(size.cy - 1 - y) * rec.stride;
        uint32_t* o = out->pixels.data() + static_cast<size_t>(y) * w;
        if (rec.bitCount == 32) {
            for (size_t x = 0; x < w; ++x, p += 4)
                o[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        } else {
            for (size_t x = 0; x < w; ++x, p += 3)
                o[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    }
}

} // namespace

bool PhotoViewer::SameMark(const ReadMark& a, const ReadMark& b)
{
    return a.layer == b.layer && a.bits == b.bits && a.stride == b.stride && a.bitCount == b.bitCount &&
           a.size.cx == b.size.cx && a.size.cy == b.size.cy && a.tag == b.tag && a.sample == b.sample;
}

namespace {

// Larger pictures are read in two steps: a preview at once, the pixels when the worker has
// their memory ready (bringing in tens of fresh megabytes costs more than a frame).
constexpr int64_t kReadAtOnce = int64_t(2) << 20;

// Every k-th pixel of every k-th row (k a power of two, the picture at most about 1 MP): what a
// newly opened large picture shows while its pixels are made ready.
std::shared_ptr<const LumBitmap> Preview(const LumLockRecord& rec, SIZE size)
{
    int k = 1;
    while (static_cast<int64_t>(size.cx / k) * (size.cy / k) > (int64_t(1) << 20))
        k *= 2;
    const int w = std::max(1, static_cast<int>(size.cx / k)), h = std::max(1, static_cast<int>(size.cy / k));
    auto out = std::make_shared<LumBitmap>();
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const size_t bpp = rec.bitCount / 8;
    for (int y = 0; y < h; ++y) {
        const LONG sy = std::min<LONG>(size.cy - 1, static_cast<LONG>(y) * k + k / 2);
        const BYTE* row = rec.bits + static_cast<ptrdiff_t>(size.cy - 1 - sy) * rec.stride;
        uint32_t* o = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            const BYTE* p =
                row +
                static_cast<size_t>(std::min<LONG>(size.cx - 1, static_cast<LONG>(x) * k + k / 2)) * bpp;
            o[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    }
    return out;
}

} // namespace

void PhotoViewer::TakeRows(const LumLockRecord& rec, SIZE size, std::shared_ptr<LumBitmap> pixels)
{
    const int bands = BandsFor(pixels->pixels.size() * 4);
    InBands(bands, [&](int band) {
        CopyRows(rec, size, pixels.get(), static_cast<LONG>(int64_t(size.cy) * band / bands),
                 static_cast<LONG>(int64_t(size.cy) * (band + 1) / bands));
    });
    m_bitmap = std::move(pixels);
    m_preview.reset();
    m_levels.assign(1, m_bitmap);
    ++m_pictureReads;
}

void PhotoViewer::ReadNextBand()
{
    auto layer = LumPtr<IVILayer>::Adopt(m_provider ? m_provider->GetLayer(1) : nullptr);
    LumLockRecord rec{};
    rec.right = m_mark.size.cx;
    rec.bottom = m_mark.size.cy;
    if (!layer || layer->LockRect(&rec) != 0) {
        m_reading.reset(); // the preview stays
        return;
    }
    const SIZE size = m_mark.size;
    if (!rec.bits || rec.bitCount != m_mark.bitCount || rec.stride != m_mark.stride ||
        m_reading->width != size.cx || m_reading->height != size.cy) {
        m_reading.reset();
        layer->UnlockRect(&rec);
        return;
    }
    // The lock is let go between frames: rows lent now that are not the ones the earlier bands
    // came from (another layer or buffer, scale tag, or sampled rows: a program that changed
    // them without saying so) start the read again, so the picture never joins two versions.
    const uint64_t sample = SampleRows(rec.bits, rec.stride, size, rec.bitCount);
    const int tag = layer->GetScaleTag();
    if (layer.Get() != m_mark.layer || rec.bits != m_mark.bits || tag != m_mark.tag ||
        sample != m_mark.sample) {
        m_mark.layer = layer.Get();
        m_mark.bits = rec.bits;
        m_mark.tag = tag;
        m_mark.sample = sample;
        m_rowsRead = 0;
    }
    const LONG band = static_cast<LONG>(std::max<int64_t>(1, kRowsPixelsPerFrame / size.cx));
    const LONG last = std::min<LONG>(size.cy, m_rowsRead + band);
    CopyRows(rec, size, m_reading.get(), m_rowsRead, last);
    m_rowsRead = last;
    if (last == size.cy) {
        m_bitmap = std::move(m_reading);
        m_preview.reset();
        m_levels.assign(1, m_bitmap);
        ++m_pictureReads;
        m_askedScale = -1;
        RequestSettledCopy();
    }
    layer->UnlockRect(&rec);
}

void PhotoViewer::ReadProvider(bool unlessSame)
{
    auto layer = LumPtr<IVILayer>::Adopt(m_provider ? m_provider->GetLayer(1) : nullptr);
    SIZE size{0, 0};
    LumLockRecord rec{};
    bool locked = false;
    if (layer) {
        layer->GetSize(&size);
        rec.right = size.cx;
        rec.bottom = size.cy;
        locked =
            size.cx > 0 && size.cy > 0 && size.cx <= 32768 && size.cy <= 32768 && layer->LockRect(&rec) == 0;
    }
    const bool readable =
        locked && rec.bits && (rec.bitCount == 24 || rec.bitCount == 32) &&
        static_cast<int64_t>(std::abs(rec.stride)) >= static_cast<int64_t>(size.cx) * (rec.bitCount / 8);
    SIZE shown{0, 0};
    if (m_provider)
        m_provider->GetSize(&shown);
    ReadMark mark;
    if (readable) {
        mark = ReadMark{layer.Get(), rec.bits, rec.stride, rec.bitCount, size, layer->GetScaleTag(), 0};
        mark.sample = SampleRows(rec.bits, rec.stride, size, rec.bitCount);
    }
    const bool same = unlessSame && readable && (m_bitmap || m_preview) && SameMark(mark, m_mark) &&
                      shown.cx == m_imageSize.cx && shown.cy == m_imageSize.cy;
    if (!same) {
        ForgetPicture();
        ++m_picture;
        if (readable) {
            m_mark = mark;
            if (static_cast<int64_t>(size.cx) * size.cy <= kReadAtOnce)
                TakeRows(rec, size, NewPicture(size.cx, size.cy));
            else
                m_preview = Preview(rec, size);
        } else if (locked) {
            LumSetLastError("photo viewer: the layer lent rows of an unreadable form");
        }
    }
    if (locked)
        layer->UnlockRect(&rec);
    m_imageSize = shown;
    if (m_fit)
        ZoomToFit();
    if (!same)
        RequestSettledCopy();
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_PICTURE);
}

void PhotoViewer::RaiseView(UINT routedId)
{
    EventArgs args;
    args.eventId = LUM_EVT_ROUTED;
    args.routedId = routedId;
    RaiseEvent(&args, false);
}

double PhotoViewer::Factor() const
{
    Window* w = GetWindow();
    return m_scale / (w ? w->GetLayoutScale() : 1);
}

BOOL PhotoViewer::SetScale(double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return FALSE;
    m_fit = false;
    m_scale = scale;
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_SCALE);
    return TRUE;
}

void PhotoViewer::GetOffset(double offset[2]) const
{
    offset[0] = m_offset[0];
    offset[1] = m_offset[1];
}

void PhotoViewer::SetOffset(const double offset[2])
{
    m_fit = false;
    m_offset[0] = offset[0];
    m_offset[1] = offset[1];
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_OFFSET);
}

double PhotoViewer::FitPlacement(double offset[2]) const
{
    const LumRect r = GetActualRect();
    const double cx = m_imageSize.cx, cy = m_imageSize.cy;
    if (cx <= 0 || cy <= 0 || r.width <= 0 || r.height <= 0) {
        const double f = PointFromWindow({1, 1}).x; // scale 1 in layout units
        offset[0] = (r.width - cx * f) / 2;
        offset[1] = (r.height - cy * f) / 2;
        return 1;
    }
    // The window pixels the view covers whole (a hair of slack for the layout's sums).
    const LumPoint a = PointToWindow({r.x, r.y}), z = PointToWindow({r.x + r.width, r.y + r.height});
    double left = std::ceil(a.x - 1e-6), top = std::ceil(a.y - 1e-6);
    double width = std::floor(z.x + 1e-6) - left, height = std::floor(z.y + 1e-6) - top;
    if (width < 1 || height < 1) { // not one whole pixel: the view as it lies
        left = a.x, top = a.y, width = z.x - a.x, height = z.y - a.y;
    }
    const double scale = std::min(width / cx, height / cy);
    const double w = std::round(cx * scale), h = std::round(cy * scale);
    const LumPoint corner =
        PointFromWindow({left + std::floor((width - w) / 2), top + std::floor((height - h) / 2)});
    offset[0] = corner.x - r.x;
    offset[1] = corner.y - r.y;
    return scale;
}

double PhotoViewer::GetFitScale() const
{
    double offset[2];
    return FitPlacement(offset);
}

void PhotoViewer::ZoomToFit()
{
    m_fit = true;
    m_scale = FitPlacement(m_offset);
    RaiseView(LUM_ROUTED_VIEWER_SCALE);
}

void PhotoViewer::ArrangeContent(const LumRect& box)
{
    Element::ArrangeContent(box);
    if (m_fit) {
        double before = m_scale;
        m_scale = FitPlacement(m_offset);
        if (before != m_scale)
            RaiseView(LUM_ROUTED_VIEWER_SCALE);
    }
}

BOOL PhotoViewer::ImageToWindowRect(const RECT* image, RECT* out, int mode) const
{
    if (!image || !out || (mode != LUM_VIEW_LAYOUT && mode != LUM_VIEW_WINDOW))
        return FALSE;
    double f = Factor();
    double l = GetCanvasLeft() + m_offset[0] + image->left * f,
           t = GetCanvasTop() + m_offset[1] + image->top * f;
    double r = GetCanvasLeft() + m_offset[0] + image->right * f,
           b = GetCanvasTop() + m_offset[1] + image->bottom * f;
    if (mode == LUM_VIEW_WINDOW) {
        LumPoint a = PointToWindow({l, t}), z = PointToWindow({r, b});
        l = a.x, t = a.y, r = z.x, b = z.y;
    }
    *out = RECT{static_cast<LONG>(std::lround(l)), static_cast<LONG>(std::lround(t)),
                static_cast<LONG>(std::lround(r)), static_cast<LONG>(std::lround(b))};
    return TRUE;
}

BOOL PhotoViewer::WindowToImageRect(const RECT* view, RECT* out, int mode) const
{
    if (!view || !out || (mode != LUM_VIEW_LAYOUT && mode != LUM_VIEW_WINDOW))
        return FALSE;
    double l = view->left, t = view->top, r = view->right, b = view->bottom;
    if (mode == LUM_VIEW_WINDOW) {
        LumPoint a = PointFromWindow({l, t}), z = PointFromWindow({r, b});
        l = a.x, t = a.y, r = z.x, b = z.y;
    }
    double f = Factor();
    auto toImage = [&](double v, double origin) { return (v - origin) / f; };
    double ox = GetCanvasLeft() + m_offset[0], oy = GetCanvasTop() + m_offset[1];
    *out =
        RECT{static_cast<LONG>(std::lround(toImage(l, ox))), static_cast<LONG>(std::lround(toImage(t, oy))),
             static_cast<LONG>(std::lround(toImage(r, ox))), static_cast<LONG>(std::lround(toImage(b, oy)))};
    return TRUE;
}

} // namespace PubLumora
