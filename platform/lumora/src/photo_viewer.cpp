// The photo viewer: reads the provider's layer through LockRect (a small picture into a bitmap
// at once, a large one kept locked and drawn from its rows), keeps scale and offset (or fit mode,
// which follows the viewer's size), converts rectangles.
#include "lumora/photo_viewer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "app_core.h"
#include "draw/control_drawers.h"

namespace PubLumora {

// A large picture's rows as its layer lends them, locked while the viewer shows the picture:
// its worker filters and halves them where they lie instead of from a copy. The viewer unlocks
// them on its own thread once the worker has let go of them.
struct CLentRows {
    LumPtr<IVILayer> layer;
    LumLockRecord rec{};
    SIZE size{0, 0};
    CLentRows(const LumPtr<IVILayer>& l, const LumLockRecord& r, SIZE s) : layer(l), rec(r), size(s) {}
    ~CLentRows() { layer->UnlockRect(&rec); }
    CLentRows(const CLentRows&) = delete;
    CLentRows& operator=(const CLentRows&) = delete;
    // Row y counted from the top (the rows are lent bottom-up).
    const BYTE* Row(LONG y) const { return rec.bits + static_cast<ptrdiff_t>(size.cy - 1 - y) * rec.stride; }
};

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
    m_lent.reset();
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

// Half the cores at most: the UI thread goes on drawing frames meanwhile.
int WorkerBands(size_t bytes, int rows)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min({BandsFor(bytes), std::max(1, cores / 2), std::max(1, rows)});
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

// One lent row (24 or 32 bits a pixel, blue first) as opaque 0xAARRGGBB pixels.
void RowToPixels(const BYTE* p, WORD bitCount, size_t width, uint32_t* o)
{
    if (bitCount == 32) {
        for (size_t x = 0; x < width; ++x, p += 4)
            o[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    } else {
        for (size_t x = 0; x < width; ++x, p += 3)
            o[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
}

// Lent rows (bottom-up) into top-down pixels.
void CopyRows(const LumLockRecord& rec, SIZE size, LumBitmap* out, LONG first, LONG last)
{
    const size_t w = static_cast<size_t>(size.cx);
    for (LONG y = first; y < last; ++y)
        RowToPixels(rec.bits + static_cast<ptrdiff_t>(size.cy - 1 - y) * rec.stride, rec.bitCount, w,
                    out->pixels.data() + static_cast<size_t>(y) * w);
}

// The 2 x 2 box of four pixels, each channel rounded.
inline uint32_t Box(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum =
            ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
        v |= ((sum + 2) >> 2) << shift;
    }
    return v;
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
            o[x] = Box(r0[x0], r0[x1], r1[x0], r1[x1]);
        }
    }
    return out;
}

// The same halving straight from the lent rows, in bands on several threads: level 1 without
// level 0. Null when `stopped` said so between rows.
template <class Stop> std::shared_ptr<const LumBitmap> HalveRows(const CLentRows& rows, Stop&& stopped)
{
    const LONG w = rows.size.cx, h = rows.size.cy;
    auto out = NewPicture((w + 1) / 2, (h + 1) / 2);
    const size_t bytes = rows.rec.bitCount / 8;
    std::atomic<bool> stop{false};
    const int bands = WorkerBands(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, out->height);
    InBands(bands, [&](int band) {
        const int first = out->height * band / bands, last = out->height * (band + 1) / bands;
        for (int y = first; y < last && !stop; ++y) {
            if ((y - first) % 32 == 31 && stopped())
                stop = true;
            const BYTE* r0 = rows.Row(2 * y);
            const BYTE* r1 = (2 * y + 1 < h) ? rows.Row(2 * y + 1) : r0;
            uint32_t* o = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width);
            auto px = [bytes](const BYTE* r, LONG x) {
                const BYTE* p = r + static_cast<size_t>(x) * bytes;
                return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            };
            for (int x = 0; x < out->width; ++x) {
                const LONG x0 = 2 * x, x1 = (2 * x + 1 < w) ? 2 * x + 1 : 2 * x;
                o[x] = Box(px(r0, x0), px(r0, x1), px(r1, x0), px(r1, x1));
            }
        }
    });
    return stop ? nullptr : out;
}

// The lent rows as the viewer's own picture (level 0), in bands on several threads; null when
// `stopped` said so between rows.
template <class Stop> std::shared_ptr<const LumBitmap> CopyLentRows(const CLentRows& rows, Stop&& stopped)
{
    auto out = NewPicture(rows.size.cx, rows.size.cy);
    std::atomic<bool> stop{false};
    const int bands = WorkerBands(out->pixels.size() * 4, out->height);
    InBands(bands, [&](int band) {
        const LONG first = rows.size.cy * band / bands, last = rows.size.cy * (band + 1) / bands;
        for (LONG y = first; y < last && !stop; y += 64) {
            if (stopped())
                stop = true;
            else
                CopyRows(rows.rec, rows.size, out.get(), y, std::min<LONG>(last, y + 64));
        }
    });
    return stop ? nullptr : out;
}

// The settled copy's rows in pairs, each a band of the copy and its mirror about the middle
// (LumFilterSettledRows): `pairs` of them, the last one holding the middle.
struct SettledPairs {
    int height = 0; // the copy's
    int rows = 1;   // a band's rows
    int count = 1;
    SettledPairs(int h, int bandRows) : height(h), rows(std::max(1, bandRows))
    {
        count = std::max(1, ((h + 1) / 2 + rows - 1) / rows);
    }
    int Top(int pair) const { return pair * rows; }
    int Bottom(int pair) const { return pair + 1 == count ? (height + 1) / 2 : (pair + 1) * rows; }
};

// The settled picture at `scale` filtered from `level` (LumFilterSettledRows) in bands on
// several threads; null when it would be too large to keep, cairo failed or `stopped` said so.
template <class Stop>
std::shared_ptr<const LumBitmap> FilterSettledCopy(const LumBitmap& level, SIZE imageSize, double scale,
                                                   Stop&& stopped)
{
    if (!LumSettledCopyFits(imageSize, scale) || level.width <= 0 || level.height <= 0)
        return nullptr;
    auto copy = NewPicture(static_cast<int>(std::lround(imageSize.cx * scale)),
                           static_cast<int>(std::lround(imageSize.cy * scale)));
    const int bands = WorkerBands(level.pixels.size() * 4, copy->height / 2);
    const SettledPairs pairs(copy->height, (copy->height + 1) / 2 / bands + 1);
    std::atomic<bool> ok{true};
    InBands(pairs.count, [&](int pair) {
        if (ok && (stopped() || !LumFilterSettledRows(level.pixels.data(), level.width, level.height,
                                                      static_cast<size_t>(level.width) * 4, copy.get(),
                                                      pairs.Top(pair), pairs.Bottom(pair))))
            ok = false;
    });
    return ok ? copy : nullptr;
}

// Rows [first, last) of the picture, and a set of at most two such spans.
struct RowSpan {
    LONG first = 0, last = 0;
    bool Empty() const { return last <= first; }
};

// A picture-sized surface of 0xAARRGGBB rows of which only those that a band of the settled copy
// reads hold the lent rows' pixels: address space for the whole picture, memory for the rows in
// use, given back as the band moves on. Rows outside them are never read (a band reads the
// picture's rows under it, LumFilterSettledRows), so the copy is exactly the one filtered from
// the whole picture. Memory comes and goes in 2 MB pages where the system allows: on a virtual
// machine bringing in a page costs more than filling it, 4 KB at a time several times more.
class CSparsePicture {
public:
    explicit CSparsePicture(const CLentRows& rows)
        : m_rows(rows), m_rowBytes(static_cast<size_t>(rows.size.cx) * 4),
          m_bytes(m_rowBytes * static_cast<size_t>(rows.size.cy) + 2 * kPage)
    {
        void* at = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
        if (at == MAP_FAILED)
            return;
        m_mapping = static_cast<BYTE*>(at);
        // The picture starts on a whole page.
        m_base = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(at) + kPage - 1) & ~(kPage - 1));
#ifdef MADV_HUGEPAGE
        madvise(m_base, m_bytes - kPage, MADV_HUGEPAGE);
#endif
    }
    ~CSparsePicture()
    {
        if (m_mapping)
            munmap(m_mapping, m_bytes);
    }
    CSparsePicture(const CSparsePicture&) = delete;
    CSparsePicture& operator=(const CSparsePicture&) = delete;
    bool IsReady() const
    {
        return m_base != nullptr;
    }
    const uint32_t* Pixels() const
    {
        return reinterpret_cast<const uint32_t*>(m_base);
    }
    size_t Stride() const
    {
        return m_rowBytes;
    }
    // Holds the lent rows of `spans`, filling only those not held yet; the pages no span
    // touches are given back.
    void Hold(const RowSpan* spans, int count)
    {
        std::vector<size_t> keep;
        for (size_t chunk : m_chunks) {
            bool used = false;
            for (int i = 0; i < count; ++i)
                used = used || (chunk >= First(spans[i]) && chunk < Last(spans[i]));
            if (used)
                keep.push_back(chunk);
            else
                madvise(m_base + chunk * kPage, kPage, MADV_DONTNEED);
        }
        m_chunks.swap(keep);
        for (int i = 0; i < count; ++i) {
            for (size_t chunk = First(spans[i]); chunk < Last(spans[i]); ++chunk) {
                if (std::find(m_chunks.begin(), m_chunks.end(), chunk) != m_chunks.end())
                    continue;
#ifdef MADV_POPULATE_WRITE
                madvise(m_base + chunk * kPage, kPage, MADV_POPULATE_WRITE); // one call, not a fault a page
#endif
                m_chunks.push_back(chunk);
            }
            for (const RowSpan& part : Outside(spans[i], m_held, m_count))
                for (LONG y = part.first; y < part.last; ++y)
                    RowToPixels(m_rows.Row(y), m_rows.rec.bitCount, static_cast<size_t>(m_rows.size.cx),
                                reinterpret_cast<uint32_t*>(m_base + static_cast<size_t>(y) * m_rowBytes));
        }
        m_count = count;
        std::copy(spans, spans + count, m_held);
    }

private:
    static constexpr size_t kPage = size_t(2) << 20;
    // The parts of `span` that none of `others` covers.
    static std::vector<RowSpan> Outside(RowSpan span, const RowSpan* others, int count)
    {
        std::vector<RowSpan> parts{span};
        for (int i = 0; i < count; ++i) {
            std::vector<RowSpan> next;
            for (const RowSpan& p : parts) {
                const RowSpan before{p.first, std::min(p.last, others[i].first)};
                const RowSpan after{std::max(p.first, others[i].last), p.last};
                if (!before.Empty())
                    next.push_back(before);
                if (!after.Empty())
                    next.push_back(after);
            }
            parts.swap(next);
        }
        return parts;
    }
    // The pages a span's rows lie on: [First, Last).
    size_t First(RowSpan span) const
    {
        return static_cast<size_t>(span.first) * m_rowBytes / kPage;
    }
    size_t Last(RowSpan span) const
    {
        return (static_cast<size_t>(span.last) * m_rowBytes + kPage - 1) / kPage;
    }

    const CLentRows& m_rows;
    size_t m_rowBytes, m_bytes;
    BYTE* m_mapping = nullptr;
    BYTE* m_base = nullptr;
    RowSpan m_held[2];
    int m_count = 0;
    std::vector<size_t> m_chunks; // the pages brought in
};

// The settled picture at `scale` filtered straight from the lent rows, in bands on several
// threads, each reading a few of the picture's rows at a time into a sparse picture of its own:
// no copy of the whole picture is made (a 12 MP picture's first look held about 20 MB more
// for the 30-40 ms of its filtering, a few 2 MB pages a band). Null as FilterSettledCopy.
template <class Stop>
std::shared_ptr<const LumBitmap> FilterSettledFromRows(const CLentRows& rows, SIZE imageSize, double scale,
                                                       Stop&& stopped)
{
    const LONG sw = rows.size.cx, sh = rows.size.cy;
    if (!LumSettledCopyFits(imageSize, scale) || sw <= 0 || sh <= 0)
        return nullptr;
    auto copy = NewPicture(static_cast<int>(std::lround(imageSize.cx * scale)),
                           static_cast<int>(std::lround(imageSize.cy * scale)));
    // The picture's rows under one of the copy's: its band reads those and a few around them.
    const double per = double(sh) / copy->height;
    const LONG margin = 4 + static_cast<LONG>(std::ceil(per / 4));
    auto under = [&](int top, int bottom) {
        return RowSpan{std::max<LONG>(0, static_cast<LONG>(std::floor(top * per)) - margin),
                       std::min<LONG>(sh, static_cast<LONG>(std::ceil(bottom * per)) + margin)};
    };
    // Bands of about 16 of the picture's rows: each band's rows mostly lie on one 2 MB page.
    const SettledPairs pairs(copy->height, static_cast<int>(16 / per));
    const int bands = std::min(
        WorkerBands(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4, copy->height / 2), pairs.count);
    std::atomic<bool> ok{true};
    InBands(bands, [&](int band) {
        CSparsePicture picture(rows);
        if (!picture.IsReady()) {
            ok = false;
            return;
        }
        for (int pair = pairs.count * band / bands; ok && pair < pairs.count * (band + 1) / bands; ++pair) {
            const int top = pairs.Top(pair), bottom = pairs.Bottom(pair);
            RowSpan spans[2];
            int count = 1;
            if (2 * bottom >= copy->height) {
                spans[0] = under(top, copy->height - top);
            } else {
                spans[0] = under(top, bottom);
                spans[1] = under(copy->height - bottom, copy->height - top);
                if (spans[1].first <= spans[0].last)
                    spans[0].last = spans[1].last; // the two meet near the middle: one span
                else
                    count = 2;
            }
            picture.Hold(spans, count);
            if (stopped() ||
                !LumFilterSettledRows(picture.Pixels(), sw, sh, picture.Stride(), copy.get(), top, bottom))
                ok = false;
        }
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

// The viewer's worker: makes a picture's settled copies with the better filter, its halved
// copies and a large picture's own copy off the UI thread. The UI thread posts the newest
// request (one that was not taken yet is replaced); results carry the picture and scale they
// were made for and the UI thread takes only those that match what it shows, so a late one for
// an older zoom or picture never replaces a newer one. The worker only reads the pictures and
// lent rows it is handed, which nobody changes; work for a picture the viewer let go of stops
// between rows, and the viewer unlocks the rows only once the worker has let go of them (the
// worker says so with a redraw, whose frame unlocks them): the UI thread never waits for it.
struct CViewerWork {
    std::mutex lock;
    std::condition_variable wake; // a request or quit
    std::condition_variable done; // the worker is waiting again
    bool quit = false;
    bool busy = false;
    bool pending = false;
    const CLentRows* reading = nullptr; // the lent rows of the job in hand
    // The request.
    uint64_t picture = 0;
    const CLentRows* lent = nullptr;         // a large picture's rows, while `source` is null
    std::shared_ptr<const LumBitmap> source; // level 0, when the viewer has it
    SIZE imageSize{0, 0};
    double scale = 0; // 0: no settled copy
    bool wantPyramid = false;
    bool wantFull = false;
    HWND notify = nullptr;
    // Work for pictures numbered below this stops.
    std::atomic<uint64_t> stopBelow{0};
    // Results.
    uint64_t pyramidFor = 0;
    std::vector<std::shared_ptr<const LumBitmap>> pyramid; // levels 1 and on
    uint64_t fullFor = 0;
    std::shared_ptr<const LumBitmap> full;
    uint64_t copyFor = 0;
    double copyScale = 0;
    std::shared_ptr<const LumBitmap> copy;
    std::thread thread;

    void Run();
    // Does the request just taken, `hold` locked on entry and exit, posting the window a redraw
    // for each result.
    void Serve(std::unique_lock<std::mutex>& hold);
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
        reading = lent;
        const uint64_t job = picture;
        const HWND window = notify;
        Serve(hold);
        busy = false;
        reading = nullptr;
        // Rows of a picture let go meanwhile wait for a frame to unlock them.
        if (job < stopBelow.load() && window)
            PostMessageW(window, WM_LUM_REDRAW, 0, 0);
        done.notify_all();
    }
}

void CViewerWork::Serve(std::unique_lock<std::mutex>& hold)
{
    const uint64_t job = picture;
    const CLentRows* rows = lent;
    const SIZE size = imageSize;
    const double at = scale;
    const bool needPyramid = wantPyramid && pyramidFor != job;
    const bool needFull = wantFull && rows && fullFor != job;
    const HWND window = notify;
    std::shared_ptr<const LumBitmap> whole = source ? source : (fullFor == job ? full : nullptr);
    std::vector<std::shared_ptr<const LumBitmap>> halved;
    bool haveHalved = pyramidFor == job;
    if (haveHalved)
        halved = pyramid;
    hold.unlock();
    auto stopped = [this, job] { return job < stopBelow.load(); };
    const SIZE held = rows ? rows->size : whole ? SIZE{whole->width, whole->height} : SIZE{0, 0};
    // The halved copies, from the viewer's level 0 where it has one, else from the lent rows.
    auto makePyramid = [&] {
        std::vector<std::shared_ptr<const LumBitmap>> made;
        if (!whole && !rows)
            return false;
        if (held.cx <= 1 && held.cy <= 1)
            return true;
        made.push_back(whole ? Halve(*whole) : HalveRows(*rows, stopped));
        while (made.back() && (made.back()->width > 1 || made.back()->height > 1) && !stopped())
            made.push_back(Halve(*made.back()));
        if (!made.back() || stopped())
            return false;
        halved = std::move(made);
        haveHalved = true;
        std::lock_guard<std::mutex> g(lock);
        pyramidFor = job;
        pyramid = halved;
        return true;
    };
    auto tell = [window] {
        if (window)
            PostMessageW(window, WM_LUM_REDRAW, 0, 0);
    };
    if (at > 0 && (whole || rows)) {
        const int level = PhotoViewer::LevelForSettled(at, size, held);
        std::shared_ptr<const LumBitmap> filtered;
        if (level > 0 && !haveHalved && !makePyramid()) {
            hold.lock();
            return;
        }
        if (level == 0)
            filtered = whole ? FilterSettledCopy(*whole, size, at, stopped)
                             : FilterSettledFromRows(*rows, size, at, stopped);
        else if (!halved.empty())
            filtered = FilterSettledCopy(*halved[std::min(halved.size(), static_cast<size_t>(level)) - 1],
                                         size, at, stopped);
        if (filtered) {
            std::lock_guard<std::mutex> g(lock);
            copyFor = job;
            copyScale = at;
            copy = std::move(filtered);
        }
        tell();
    }
    if (needPyramid && !haveHalved && !stopped() && makePyramid())
        tell();
    if (needFull && !whole && !stopped()) {
        if (auto made = CopyLentRows(*rows, stopped)) {
            std::lock_guard<std::mutex> g(lock);
            fullFor = job;
            full = std::move(made);
            tell();
        }
    }
    hold.lock();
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

void PhotoViewer::ForgetPicture()
{
    if (m_work) {
        // Work for this picture stops; rows the worker is reading are unlocked once it has let
        // go of them (ReleaseRetiredRows).
        std::lock_guard<std::mutex> g(m_work->lock);
        m_work->stopBelow = m_picture + 1;
        m_work->pending = false;
        m_work->lent = nullptr;
        m_work->source.reset();
        m_work->pyramid.clear();
        m_work->full.reset();
        m_work->copy.reset();
        if (m_lent && m_work->busy && m_work->reading == m_lent.get())
            m_retired.push_back(std::move(m_lent));
    }
    m_bitmap.reset();
    m_preview.reset();
    m_lent.reset();
    m_levels.clear();
    m_settledCopy.reset();
    m_mark = ReadMark{};
    m_wantPyramid = false;
    m_wantFull = false;
    // Rows let go before that the worker has left since are unlocked now, not at a frame that a
    // viewer not drawn never reaches.
    if (!m_retired.empty())
        ReleaseRetiredRows();
}

void PhotoViewer::ReleaseRetiredRows()
{
    std::vector<std::unique_ptr<CLentRows>> done;
    {
        std::unique_lock<std::mutex> hold;
        if (m_work)
            hold = std::unique_lock<std::mutex>(m_work->lock);
        for (auto& rows : m_retired)
            if (!m_work || !m_work->busy || m_work->reading != rows.get())
                done.push_back(std::move(rows));
        m_retired.erase(std::remove(m_retired.begin(), m_retired.end(), nullptr), m_retired.end());
    }
    // Unlocked here, outside the worker's lock: the program may free the picture.
}

void PhotoViewer::AskWorker(double scale)
{
    if (m_askedPicture == m_picture && m_askedScale == scale && m_askedPyramid == m_wantPyramid &&
        m_askedFull == m_wantFull)
        return;
    m_askedPicture = m_picture;
    m_askedScale = scale;
    m_askedPyramid = m_wantPyramid;
    m_askedFull = m_wantFull;
    const bool pyramid = m_wantPyramid && m_levels.size() <= 1, full = m_wantFull && !m_bitmap;
    if ((!m_bitmap && !m_lent) || (scale <= 0 && !pyramid && !full))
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
        m_work->lent = m_lent.get();
        m_work->source = m_bitmap;
        m_work->imageSize = m_imageSize;
        m_work->scale = scale;
        m_work->wantPyramid = pyramid;
        m_work->wantFull = full;
        m_work->notify = w ? w->GetHandle() : nullptr;
    }
    m_work->wake.notify_one();
}

void PhotoViewer::StopWorker()
{
    if (!m_work)
        return;
    {
        std::lock_guard<std::mutex> g(m_work->lock);
        m_work->quit = true;
        m_work->stopBelow = UINT64_MAX;
    }
    m_work->wake.notify_one();
    if (m_work->thread.joinable())
        m_work->thread.join();
    m_work.reset();
    m_askedScale = -1;
    ReleaseRetiredRows();
}

PhotoViewer::FrameSource PhotoViewer::SourceForFrame()
{
    FrameSource out;
    if (m_imageSize.cx <= 0 || m_imageSize.cy <= 0 || (!m_bitmap && !m_lent))
        return out;
    const SIZE held = m_mark.size;
    const int want = LevelForPixels(m_scale, m_imageSize, held);
    if (m_settled && m_scale < 1 && LumSettledCopyFits(m_imageSize, m_scale)) {
        // The better filter is slow: the worker filters a settled view once, and until its copy
        // comes what is at hand is drawn bilinear; then the copy is only copied.
        if (auto copy = GetSettledCopy(m_scale)) {
            out.bitmap = copy;
            out.oneToOne = true;
            return out;
        }
        AskWorker(m_scale);
    } else {
        if (want == 0 && !m_bitmap)
            m_wantFull = true;
        if (want > 0 && m_levels.size() <= 1)
            m_wantPyramid = true;
        AskWorker(0);
        if (auto level = GetLevel(want)) {
            out.bitmap = level;
            out.better = m_settled;
            out.oneToOne = m_settled && m_scale == 1 && want == 0 && level->width == m_imageSize.cx &&
                           level->height == m_imageSize.cy;
            return out;
        }
    }
    // What is at hand: the nearest finer level, the settled copy of another scale, the nearest
    // coarser level, the preview.
    for (int k = std::min(want, GetLevelCount()) - 1; k >= 0 && !out.bitmap; --k)
        out.bitmap = GetLevel(k);
    if (!out.bitmap)
        out.bitmap = m_settledCopy;
    for (int k = want + 1; k < GetLevelCount() && !out.bitmap; ++k)
        out.bitmap = GetLevel(k);
    if (!out.bitmap)
        out.bitmap = m_preview;
    return out;
}

void PhotoViewer::TakeFinishedWork()
{
    if (!m_work)
        return;
    if (!m_retired.empty())
        ReleaseRetiredRows();
    bool took = false;
    {
        std::lock_guard<std::mutex> g(m_work->lock);
        if (m_work->pyramidFor == m_picture && m_levels.size() <= 1 && !m_levels.empty()) {
            m_levels.insert(m_levels.end(), m_work->pyramid.begin(), m_work->pyramid.end());
            ++m_pyramidBuilds;
            took = true;
        }
        if (!m_bitmap && m_work->full && m_work->fullFor == m_picture && !m_levels.empty()) {
            m_bitmap = m_work->full;
            m_levels[0] = m_bitmap;
            took = true;
        }
        if (m_work->copy && m_work->copyFor == m_picture && m_work->copyScale == m_scale &&
            m_settledCopy != m_work->copy) {
            m_settledScale = m_work->copyScale;
            m_settledCopy = m_work->copy;
            took = true;
        }
        // What the worker keeps for an older picture goes.
        if (m_work->copyFor != m_picture)
            m_work->copy.reset();
        if (m_work->fullFor != m_picture)
            m_work->full.reset();
        if (m_work->pyramidFor != m_picture)
            m_work->pyramid.clear();
    }
    // Level 0, the halved copies or a settled copy serve every frame the preview served.
    if (m_preview && (m_bitmap || m_levels.size() > 1 || m_settledCopy))
        m_preview.reset();
    if (took)
        InvalidateLook();
}

void PhotoViewer::WaitForWorker()
{
    if (!m_work)
        return;
    {
        std::unique_lock<std::mutex> hold(m_work->lock);
        m_work->done.wait(hold, [this] { return !m_work->pending && !m_work->busy; });
    }
    ReleaseRetiredRows();
}

void PhotoViewer::FinishBackgroundWork()
{
    // Taking a result asks for nothing more: the next frame's needs come from frames.
    WaitForWorker();
    TakeFinishedWork();
}

void PhotoViewer::DropSettledCopy()
{
    // Kept to draw from, bilinear, until the new one comes (the preview may be gone).
    m_settledScale = 0;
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

std::shared_ptr<const LumBitmap> PhotoViewer::CopyPixels() const
{
    if (m_bitmap || !m_lent)
        return m_bitmap;
    auto out = NewPicture(m_lent->size.cx, m_lent->size.cy);
    CopyRows(m_lent->rec, m_lent->size, out.get(), 0, m_lent->size.cy);
    return out;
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

bool PhotoViewer::SameMark(const ReadMark& a, const ReadMark& b)
{
    return a.layer == b.layer && a.bits == b.bits && a.stride == b.stride && a.bitCount == b.bitCount &&
           a.size.cx == b.size.cx && a.size.cy == b.size.cy && a.tag == b.tag && a.sample == b.sample;
}

namespace {

// Larger pictures are not copied: a preview is read at once, and the rows stay lent (copying
// tens of megabytes costs more than a frame, and as much memory again as the program's own).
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
    m_levels.assign(1, m_bitmap);
    ++m_pictureReads;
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
    const bool same = unlessSame && readable && (m_bitmap || m_lent) && SameMark(mark, m_mark) &&
                      shown.cx == m_imageSize.cx && shown.cy == m_imageSize.cy;
    bool keepLocked = false;
    if (!same) {
        ForgetPicture();
        ++m_picture;
        if (readable) {
            m_mark = mark;
            if (static_cast<int64_t>(size.cx) * size.cy <= kReadAtOnce) {
                TakeRows(rec, size, NewPicture(size.cx, size.cy));
            } else {
                m_preview = Preview(rec, size);
                m_lent = std::make_unique<CLentRows>(layer, rec, size);
                m_levels.assign(1, nullptr);
                ++m_pictureReads;
                keepLocked = true;
            }
        } else if (locked) {
            LumSetLastError("photo viewer: the layer lent rows of an unreadable form");
        }
    }
    if (locked && !keepLocked)
        layer->UnlockRect(&rec);
    m_imageSize = shown;
    if (m_fit)
        ZoomToFit();
    // The first settled look is filtered while the first frames show the preview.
    if (!same)
        AskWorker(m_settled && m_scale < 1 && LumSettledCopyFits(m_imageSize, m_scale) ? m_scale : 0);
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
