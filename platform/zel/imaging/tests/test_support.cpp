// Helpers of the imaging tests.
#include "test_support.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>

namespace zeltest {

namespace fs = std::filesystem;

// Turns files, layers and pictures into plain byte vectors that tests can compare. Import loads a
// file into a new picture and FlattenRgb composes its layers into R, G, B, the same order ReadPpm
// delivers, so Compare can measure one against the other. CMemStream stands in for a file: its
// three hooks share one position, and limit caps how far writes may reach. Failures come back as
// null, false, 0 or an empty vector and not as test assertions, so callers have to check.
fs::path Fixture(const std::string& name)
{
    return fs::path(ZEL_FIXTURE_DIR) / name;
}

std::vector<BYTE> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

std::wstring WidePath(const fs::path& path)
{
    std::string s = path.string();
    return std::wstring(s.begin(), s.end());
}

namespace {

LONG MemRead(ZELSTREAM* s, void* buffer, LONG count)
{
    // The cast works because head is the first member of CMemStream, so both have the same
    // address.
    auto* m = reinterpret_cast<CMemStream*>(s);
    // A negative count reads nothing, and a position past the end leaves nothing to read. With 10
    // bytes, position 8 and count 5, the answer is 2.
    size_t n =
        std::min(size_t(std::max<LONG>(count, 0)), m->bytes.size() - std::min(m->pos, m->bytes.size()));
    if (n)
        memcpy(buffer, m->bytes.data() + m->pos, n);
    m->pos += n;
    return LONG(n);
}

LONG MemWrite(ZELSTREAM* s, const void* buffer, LONG count)
{
    auto* m = reinterpret_cast<CMemStream*>(s);
    // A write is all or nothing: with limit 10 and position 8, 3 bytes store nothing and answer 0.
    if (count <= 0 || m->pos + size_t(count) > m->limit)
        return 0;
    // After a seek past the end, the resize fills the gap with zeros.
    if (m->pos + size_t(count) > m->bytes.size())
        m->bytes.resize(m->pos + size_t(count));
    memcpy(m->bytes.data() + m->pos, buffer, size_t(count));
    m->pos += size_t(count);
    return count;
}

LONG MemSeek(ZELSTREAM* s, LONG offset, LONG origin)
{
    auto* m = reinterpret_cast<CMemStream*>(s);
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos) : int64_t(m->bytes.size());
    // Seeking before the start stops at 0, while a position past the end is kept.
    int64_t pos = std::max<int64_t>(0, base + offset);
    m->pos = size_t(pos);
    return LONG(pos);
}

} // namespace

CMemStream::CMemStream() : head{MemRead, MemWrite, MemSeek} {}
CMemStream::CMemStream(std::vector<BYTE> data) : head{MemRead, MemWrite, MemSeek}, bytes(std::move(data)) {}

ZELIMPORTOPTIONS Request(LONG mode, LONG width, LONG height)
{
    ZELIMPORTOPTIONS r{};
    r.size = sizeof r;
    // FlattenRgb steps three bytes per pixel, so imports are asked for 24 bits.
    r.outputFlags = ZEL_OUT_24;
    r.importWord = 1;
    r.mode = mode;
    r.reqWidth = width;
    r.reqHeight = height;
    r.keepAspect = 1;
    r.progressEnd = 100;
    return r;
}

ZELPICTURE* Import(const fs::path& path, const ZELIMPORTOPTIONS& request, LONG* rc)
{
    ZELPICTURE* picture = zelCreatePicture(0);
    std::wstring wide = WidePath(path);
    LONG result = zelImportToPicture(zelIOLoadPlugs(), picture, wide.c_str(), &request);
    if (rc)
        *rc = result;
    // The picture is freed here on failure; on success the caller owns it.
    if (result != ZEL_OK) {
        zelDestroyPicture(picture);
        return nullptr;
    }
    return picture;
}

std::vector<BYTE> FlattenRgb(const ZELPICTURE* picture)
{
    LONG w = 0, h = 0;
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
    std::vector<BYTE> rgb(size_t(w) * size_t(h) * 3, 255);
    // Layers count from 1, and each is blended over the result of those before it. What no layer
    // covers stays white.
    for (LONG i = 1; i <= zelGetLayerCount(picture); ++i) {
        const ZELLAYER* layer = zelGetLayer(picture, i);
        RECT r;
        zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r);
        std::vector<BYTE> px = LayerBytes(layer);
        const ZELLAYER* maskLayer = zelLayerGetMask(layer);
        std::vector<BYTE> mask = maskLayer ? LayerBytes(maskLayer) : std::vector<BYTE>();
        LONG lw = r.right - r.left;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                size_t li = size_t(y - r.top) * size_t(lw) + size_t(x - r.left);
                // The mask shares the layer's pixel index, so it must have the layer's size;
                // without one the layer is opaque.
                unsigned a = mask.empty() ? 255 : mask[li];
                BYTE* d = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                for (int c = 0; c < 3; ++c) {
                    unsigned v = px[li * 3 + size_t(2 - c)]; // layer is B, G, R
                    // Adding 127 rounds to nearest: value 10 at alpha 100 over 255 is 40525 / 255
                    // = 158.9, stored as 159.
                    d[c] = BYTE((v * a + d[c] * (255 - a) + 127) / 255);
                }
            }
    }
    return rgb;
}

CDiff Compare(const std::vector<BYTE>& a, const std::vector<BYTE>& b)
{
    CDiff d;
    if (a.size() != b.size() || a.empty()) {
        // 256 is more than two bytes can differ, so a size mismatch or an empty input fails any
        // limit on maxAbs. meanAbs stays 0 in that case, so it must not be checked alone.
        d.maxAbs = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int diff = abs(int(a[i]) - int(b[i]));
        d.maxAbs = std::max(d.maxAbs, diff);
        sum += diff;
    }
    d.meanAbs = sum / double(a.size());
    return d;
}

bool ReadPpm(const fs::path& path, LONG* width, LONG* height, std::vector<BYTE>* rgb)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    // Drops the single whitespace byte after the header; left in, it would shift all the samples
    // by one.
    in.get();
    if (magic != "P6" || maxval != 255)
        return false;
    rgb->resize(size_t(*width) * size_t(*height) * 3);
    in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size()));
    // A file with too few pixel bytes sets the stream's fail state and gives false, though rgb has
    // already been resized.
    return bool(in);
}

std::vector<BYTE> LayerBytes(const ZELLAYER* layer)
{
    RECT r;
    LONG bits = 0;
    zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r);
    zelGetLayerProp(layer, ZEL_LPROP_BITS, &bits, sizeof bits);
    // Rows are packed without padding, 15 bytes for 5 pixels of 24 bits, so vectors of equal-sized
    // layers compare directly.
    LONG pitch = (r.right - r.left) * (bits / 8);
    std::vector<BYTE> out(size_t(pitch) * size_t(r.bottom - r.top));
    zelGetLayerBits(layer, nullptr, out.data(), pitch);
    return out;
}

} // namespace zeltest
