// Quality and speed of umbrafix against simple and outside peers on synthetic bursts made
// from clean pictures: the noisy reference, the oracle (the mean of the frames' own noise on
// the clean reference: perfectly aligned frames), a plain mean, umbrafix at levels 1, 4, 7
// and 10, and OpenCV's multi-frame non-local means, all on the same input bytes. Writes one CSV row per
// run; bench/quality_report.py turns the rows into the Markdown table and the plot.
//
//   bench_umbrafix_quality --out DIR [--quick] [--pictures a.jpg b.png ...]
//
// Every method runs in a child process so that its peak memory (VmHWM above the child's
// starting VmRSS) and its time are its own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "hash_mix.h"
#include "umbrafix.h"

namespace {

using nrbench::Mix;

constexpr int32_t kMargin = 256; // room for every shift around the visible frame
constexpr int32_t kBorder = 16;  // luma pixels left out of every figure at each edge

// A clean picture as full-resolution Y, Cb, Cr planes with kMargin on every side.
struct SPicture {
    std::string name;
    cv::Mat y, cb, cr;
};

// Smooth shading, hard edges at several scales and a fine texture, in colour.
SPicture Shapes(int32_t w, int32_t h)
{
    SPicture p{"shapes", cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U)};
    const double s = w / 1632.0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double v = 110 + 45 * std::sin(x / (23.0 * s)) * std::cos(y / (17.0 * s));
            v += ((static_cast<int32_t>(x / (48 * s)) + static_cast<int32_t>(y / (48 * s))) & 1) ? 28 : -28;
            v += static_cast<double>(Mix(static_cast<uint32_t>((y >> 2) * 7919 + (x >> 2))) % 21) - 10;
            p.y.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v);
            p.cb.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(128 + 40 * std::sin(x / (91.0 * s)));
            p.cr.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(128 + 35 * std::cos((x + y) / (130.0 * s)));
        }
    return p;
}

// Rings and soft gradients: little texture, where any added blotch shows.
SPicture Rings(int32_t w, int32_t h)
{
    SPicture p{"rings", cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U)};
    const double s = w / 1632.0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double r = std::hypot(x - w / 2.0, y - h / 2.0) / s;
            p.y.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(90 + 70 * std::sin(r / 40.0) * std::exp(-r / 1500.0) +
                                                               40.0 * y / h);
            p.cb.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(110 + 30.0 * x / w);
            p.cr.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(150 - 40.0 * y / h);
        }
    return p;
}

// A natural picture: area-downscaled by 2 (its own noise goes), then mirrored tile by tile to
// the size asked for.
bool Natural(const std::string& path, int32_t w, int32_t h, SPicture* out)
{
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty())
        return false;
    cv::Mat small, ycc;
    cv::resize(bgr, small, cv::Size(bgr.cols / 2, bgr.rows / 2), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, ycc, cv::COLOR_BGR2YCrCb);
    std::vector<int32_t> mx(w), my(h);
    auto mirror = [](int32_t i, int32_t n) {
        const int32_t period = 2 * n;
        i %= period;
        return i < n ? i : period - 1 - i;
    };
    for (int32_t x = 0; x < w; ++x)
        mx[x] = mirror(x, small.cols);
    for (int32_t y = 0; y < h; ++y)
        my[y] = mirror(y, small.rows);
    const size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    *out = {name, cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const cv::Vec3b v = ycc.at<cv::Vec3b>(my[y], mx[x]);
            out->y.at<uint8_t>(y, x) = v[0];
            out->cr.at<uint8_t>(y, x) = v[1];
            out->cb.at<uint8_t>(y, x) = v[2];
        }
    return true;
}

bool Is420(uint32_t f)
{
    return f == UFX_FMT_PLANAR420 || f == UFX_FMT_SEMI420 || f == UFX_FMT_SEMI420_SWAPPED;
}

// One frame's planes: luma w x h, chroma (w / 2) x ch, ch = h / 2 (4:2:0) or h (4:2:2).
struct SPlanes {
    cv::Mat y, cb, cr;
};

// Packs planes into a format's layout in `bytes`, filling `image`.
void Pack(uint32_t f, const SPlanes& p, std::vector<uint8_t>& bytes, UfxImage* image)
{
    const int32_t w = p.y.cols, h = p.y.rows, cw = p.cb.cols, ch = p.cb.rows;
    *image = {};
    image->format = f;
    image->width = w;
    image->height = h;
    if (f == UFX_FMT_YUYV || f == UFX_FMT_UYVY) {
        bytes.assign(static_cast<size_t>(2) * w * h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; x += 2) {
                uint8_t* q = &bytes[static_cast<size_t>(y) * 2 * w + 2 * x];
                const uint8_t y0 = p.y.at<uint8_t>(y, x), y1 = p.y.at<uint8_t>(y, x + 1);
                const uint8_t u = p.cb.at<uint8_t>(y, x / 2), v = p.cr.at<uint8_t>(y, x / 2);
                const uint8_t packed[2][4] = {{y0, u, y1, v}, {u, y0, v, y1}};
                memcpy(q, packed[f == UFX_FMT_UYVY], 4);
            }
        image->planes[0] = bytes.data();
        image->pitches[0] = 2 * w;
        return;
    }
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(cw) * ch;
    bytes.assign(luma + 2 * chroma, 0);
    memcpy(bytes.data(), p.y.data, luma);
    image->planes[0] = bytes.data();
    image->pitches[0] = w;
    if (f == UFX_FMT_PLANAR420 || f == UFX_FMT_PLANAR422) {
        memcpy(bytes.data() + luma, p.cb.data, chroma);
        memcpy(bytes.data() + luma + chroma, p.cr.data, chroma);
        image->planes[1] = bytes.data() + luma;
        image->planes[2] = bytes.data() + luma + chroma;
        image->pitches[1] = image->pitches[2] = cw;
        return;
    }
    const bool swapped = f == UFX_FMT_SEMI420_SWAPPED || f == UFX_FMT_SEMI422_SWAPPED;
    uint8_t* uv = bytes.data() + luma;
    for (size_t i = 0; i < chroma; ++i) {
        uv[2 * i + (swapped ? 1 : 0)] = p.cb.data[i];
        uv[2 * i + (swapped ? 0 : 1)] = p.cr.data[i];
    }
    image->planes[1] = uv;
    image->pitches[1] = w;
}

// The planes back out of a packed layout (the inverse of Pack).
SPlanes Unpack(uint32_t f, const uint8_t* bytes, int32_t w, int32_t h)
{
    const int32_t cw = w / 2, ch = Is420(f) ? h / 2 : h;
    SPlanes p{cv::Mat(h, w, CV_8U), cv::Mat(ch, cw, CV_8U), cv::Mat(ch, cw, CV_8U)};
    if (f == UFX_FMT_YUYV || f == UFX_FMT_UYVY) {
        const bool uyvy = f == UFX_FMT_UYVY;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; x += 2) {
                const uint8_t* q = bytes + static_cast<size_t>(y) * 2 * w + 2 * x;
                p.y.at<uint8_t>(y, x) = q[uyvy ? 1 : 0];
                p.y.at<uint8_t>(y, x + 1) = q[uyvy ? 3 : 2];
                p.cb.at<uint8_t>(y, x / 2) = q[uyvy ? 0 : 1];
                p.cr.at<uint8_t>(y, x / 2) = q[uyvy ? 2 : 3];
            }
        return p;
    }
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(cw) * ch;
    memcpy(p.y.data, bytes, luma);
    if (f == UFX_FMT_PLANAR420 || f == UFX_FMT_PLANAR422) {
        memcpy(p.cb.data, bytes + luma, chroma);
        memcpy(p.cr.data, bytes + luma + chroma, chroma);
        return p;
    }
    const bool swapped = f == UFX_FMT_SEMI420_SWAPPED || f == UFX_FMT_SEMI422_SWAPPED;
    for (size_t i = 0; i < chroma; ++i) {
        p.cb.data[i] = bytes[luma + 2 * i + (swapped ? 1 : 0)];
        p.cr.data[i] = bytes[luma + 2 * i + (swapped ? 0 : 1)];
    }
    return p;
}

struct SCase {
    std::string table;
    int32_t width, height, frames;
    uint32_t format;
    double sigma;
    uint32_t seed;
};

// A burst of one case: the frames' bytes, the clean planes aligned to the reference (frame 0),
// the moving patch's footprint in reference coordinates, and the oracle: the clean reference
// plus the mean of every frame's own noise, as if all frames were perfectly aligned.
struct SBurst {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<UfxImage> images;
    SPlanes clean;
    cv::Mat ghostMask;
    std::vector<uint8_t> oracle;
};

SPlanes Subsample(const cv::Mat& y, const cv::Mat& cb, const cv::Mat& cr, uint32_t f)
{
    SPlanes p{y.clone(), cv::Mat(), cv::Mat()};
    const cv::Size cs(y.cols / 2, Is420(f) ? y.rows / 2 : y.rows);
    cv::resize(cb, p.cb, cs, 0, 0, cv::INTER_AREA);
    cv::resize(cr, p.cr, cs, 0, 0, cv::INTER_AREA);
    return p;
}

// Adds the noise and quantises; `added` accumulates what the plane really received.
void AddNoise(cv::Mat& plane, double sigma, cv::RNG& rng, cv::Mat& added)
{
    cv::Mat noise(plane.size(), CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat before, after;
    plane.convertTo(before, CV_32F);
    cv::Mat sum = before + noise;
    sum.convertTo(plane, CV_8U); // rounds and saturates: 8-bit quantisation
    plane.convertTo(after, CV_32F);
    if (added.empty())
        added = cv::Mat::zeros(plane.size(), CV_32F);
    added += after - before;
}

SBurst MakeBurst(const SPicture& pic, const SCase& c)
{
    const int32_t w = c.width, h = c.height;
    const int32_t limit = (std::min(w, h) >> 4) & ~3;
    // Known shifts; the fourth frame lies beyond the motion limit.
    const int32_t shifts[6][2] = {{0, 0}, {5, -3}, {-9, 6}, {limit + 24, 10}, {14, 11}, {-20, -4}};
    const int32_t side = h / 12, px = w / 3, py = h / 2, step = std::max(6, w / 160);
    SBurst b;
    b.ghostMask = cv::Mat::zeros(h, w, CV_8U);
    cv::Mat noiseSum[3];
    for (int32_t k = 0; k < c.frames; ++k) {
        const cv::Rect roi(kMargin + shifts[k][0], kMargin + shifts[k][1], w, h);
        cv::Mat y = pic.y(roi).clone(), cb = pic.cb(roi).clone(), cr = pic.cr(roi).clone();
        // The moving patch: a bright textured square, 1/160 of the width further right in
        // every frame.
        const cv::Rect patch(px + k * step, py, side, side);
        for (int32_t yy = 0; yy < side; ++yy)
            for (int32_t xx = 0; xx < side; ++xx) {
                y.at<uint8_t>(py + yy, px + k * step + xx) = static_cast<uint8_t>(200 + ((xx / 6 + yy / 6) & 1) * 40);
                cr.at<uint8_t>(py + yy, px + k * step + xx) = 170;
            }
        const cv::Rect inReference = cv::Rect(patch.x + shifts[k][0], patch.y + shifts[k][1], side, side) &
                                     cv::Rect(0, 0, w, h);
        b.ghostMask(inReference).setTo(255);
        if (k == c.frames - 1 && c.frames >= 3) {
            cv::blur(y, y, cv::Size(5, 5));
            cv::blur(cb, cb, cv::Size(5, 5));
            cv::blur(cr, cr, cv::Size(5, 5));
        }
        SPlanes planes = Subsample(y, cb, cr, c.format);
        if (k == 0)
            b.clean = {planes.y.clone(), planes.cb.clone(), planes.cr.clone()};
        cv::RNG rng(c.seed * 7919u + static_cast<uint32_t>(k) * 104729u + static_cast<uint32_t>(c.sigma * 10));
        AddNoise(planes.y, c.sigma, rng, noiseSum[0]);
        AddNoise(planes.cb, 1.25 * c.sigma, rng, noiseSum[1]);
        AddNoise(planes.cr, 1.25 * c.sigma, rng, noiseSum[2]);
        b.bytes.emplace_back();
        b.images.emplace_back();
        Pack(c.format, planes, b.bytes.back(), &b.images.back());
    }
    SPlanes oracle;
    const cv::Mat* clean[3] = {&b.clean.y, &b.clean.cb, &b.clean.cr};
    cv::Mat* out[3] = {&oracle.y, &oracle.cb, &oracle.cr};
    for (int p = 0; p < 3; ++p) {
        cv::Mat base;
        clean[p]->convertTo(base, CV_32F);
        cv::Mat mean = base + noiseSum[p] / c.frames;
        mean.convertTo(*out[p], CV_8U);
    }
    UfxImage image;
    Pack(c.format, oracle, b.oracle, &image);
    return b;
}

double Psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat())
{
    cv::Mat da, db, d;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    cv::multiply(da - db, da - db, d);
    const double mse = mask.empty() ? cv::mean(d)[0] : cv::mean(d, mask)[0];
    return mse <= 1e-12 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Mean SSIM with the usual 11 x 11 Gaussian window (sigma 1.5).
double Ssim(const cv::Mat& a8, const cv::Mat& b8)
{
    const double c1 = 6.5025, c2 = 58.5225;
    cv::Mat a, b;
    a8.convertTo(a, CV_64F);
    b8.convertTo(b, CV_64F);
    cv::Mat mua, mub, saa, sbb, sab;
    const cv::Size k(11, 11);
    cv::GaussianBlur(a, mua, k, 1.5);
    cv::GaussianBlur(b, mub, k, 1.5);
    cv::GaussianBlur(a.mul(a), saa, k, 1.5);
    cv::GaussianBlur(b.mul(b), sbb, k, 1.5);
    cv::GaussianBlur(a.mul(b), sab, k, 1.5);
    saa -= mua.mul(mua);
    sbb -= mub.mul(mub);
    sab -= mua.mul(mub);
    cv::Mat num = (2 * mua.mul(mub) + c1).mul(2 * sab + c2);
    cv::Mat den = (mua.mul(mua) + mub.mul(mub) + c1).mul(saa + sbb + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

struct SFigures {
    double psnrY, psnrC, ssimY, psnrGhost, msPerMp, peakMb;
};

SFigures Measure(const SBurst& b, uint32_t f, const uint8_t* out, int32_t w, int32_t h)
{
    const SPlanes p = Unpack(f, out, w, h);
    const cv::Rect ly(kBorder, kBorder, w - 2 * kBorder, h - 2 * kBorder);
    const int32_t cy = Is420(f) ? kBorder / 2 : kBorder;
    const cv::Rect lc(kBorder / 2, cy, w / 2 - kBorder, p.cb.rows - 2 * cy);
    cv::Mat chromaOut, chromaClean;
    cv::hconcat(p.cb(lc), p.cr(lc), chromaOut);
    cv::hconcat(b.clean.cb(lc), b.clean.cr(lc), chromaClean);
    return {Psnr(p.y(ly), b.clean.y(ly)), Psnr(chromaOut, chromaClean), Ssim(p.y(ly), b.clean.y(ly)),
            Psnr(p.y, b.clean.y, b.ghostMask), 0, 0};
}

long StatusKb(const char* key)
{
    FILE* file = fopen("/proc/self/status", "r");
    if (!file)
        return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, file))
        if (strncmp(line, key, strlen(key)) == 0)
            kb = atol(line + strlen(key));
    fclose(file);
    return kb;
}

// Runs method(out) in a child process; `out` is shared memory of outBytes. Answers the
// method's result, and its time and peak memory in ms and MB.
int32_t RunChild(const std::function<int32_t(uint8_t*)>& method, uint8_t* out, double* ms, double* peakMb)
{
    struct SReport {
        int32_t result;
        double ms;
        double peakMb;
    };
    void* shared = mmap(nullptr, sizeof(SReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    SReport* report = static_cast<SReport*>(shared);
    report->result = -1;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        cv::setNumThreads(2);
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        report->result = method(out);
        report->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        report->peakMb = static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0;
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const SReport r = *report;
    munmap(shared, sizeof(SReport));
    *ms = r.ms;
    *peakMb = r.peakMb;
    return r.result;
}

// OpenCV's multi-frame means on each plane of a planar 4:2:0 burst, the reference in the
// middle of the temporal window (an odd number of frames: with an even count the last frame is
// left out).
int32_t OpenCvMulti(const SBurst& b, const SCase& c, uint8_t* out)
{
    const int32_t window = c.frames % 2 ? c.frames : c.frames - 1;
    std::vector<SPlanes> planes;
    for (int32_t k = 0; k < window; ++k)
        planes.push_back(Unpack(c.format, b.bytes[k].data(), c.width, c.height));
    // Order: frames 1 .. window/2, the reference, then the rest.
    std::vector<int32_t> order;
    for (int32_t k = 1; k <= window / 2; ++k)
        order.push_back(k);
    order.push_back(0);
    for (int32_t k = window / 2 + 1; k < window; ++k)
        order.push_back(k);
    SPlanes result;
    cv::Mat* targets[3] = {&result.y, &result.cb, &result.cr};
    for (int32_t p = 0; p < 3; ++p) {
        std::vector<cv::Mat> src;
        for (int32_t k : order)
            src.push_back(p == 0 ? planes[k].y : p == 1 ? planes[k].cb : planes[k].cr);
        const float hValue = static_cast<float>(p == 0 ? c.sigma : 1.25 * c.sigma);
        cv::fastNlMeansDenoisingMulti(src, *targets[p], window / 2, window, hValue, 7, 21);
    }
    std::vector<uint8_t> bytes;
    UfxImage image;
    Pack(c.format, result, bytes, &image);
    memcpy(out, bytes.data(), bytes.size());
    return 0;
}

struct SOptions {
    std::string outDir = ".";
    bool quick = false;
    std::vector<std::string> pictures;
};

const uint32_t kFormats[] = {UFX_FMT_YUYV,    UFX_FMT_UYVY,           UFX_FMT_PLANAR420, UFX_FMT_PLANAR422,
                             UFX_FMT_SEMI420, UFX_FMT_SEMI420_SWAPPED, UFX_FMT_SEMI422,  UFX_FMT_SEMI422_SWAPPED};

} // namespace

int main(int argc, char** argv)
{
    SOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            o.outDir = argv[++i];
        else if (a == "--quick")
            o.quick = true;
        else if (a == "--pictures")
            while (i + 1 < argc && argv[i + 1][0] != '-')
                o.pictures.push_back(argv[++i]);
    }
    cv::setNumThreads(0); // the parent only prepares; every method runs in a child
    std::ofstream csv(o.outDir + "/quality.csv");
    csv << "table,picture,width,height,format,frames,sigma,seed,method,psnr_y,psnr_c,ssim_y,psnr_ghost,"
           "ms_per_mp,peak_mb\n";

    const std::vector<double> sigmas = o.quick ? std::vector<double>{6, 15} : std::vector<double>{3, 6, 10, 15, 25};
    const std::vector<uint32_t> seeds = o.quick ? std::vector<uint32_t>{1} : std::vector<uint32_t>{1, 2};
    std::map<std::pair<int32_t, int32_t>, std::vector<SPicture>> pictures;
    auto picturesOf = [&](int32_t w, int32_t h) -> const std::vector<SPicture>& {
        auto& list = pictures[{w, h}];
        if (list.empty()) {
            const int32_t fw = w + 2 * kMargin, fh = h + 2 * kMargin;
            list.push_back(Shapes(fw, fh));
            list.push_back(Rings(fw, fh));
            for (const std::string& path : o.pictures) {
                SPicture p;
                if (Natural(path, fw, fh, &p))
                    list.push_back(std::move(p));
                else
                    fprintf(stderr, "cannot read %s\n", path.c_str());
            }
        }
        return list;
    };

    UfxEngine* engine = nullptr;
    if (UFX_Init(nullptr, &engine) != UFX_OK)
        return 1;
    auto run = [&](const SCase& c, const SPicture& pic, const std::vector<std::string>& methods) {
        const SBurst b = MakeBurst(pic, c);
        const size_t outBytes = b.bytes[0].size();
        uint8_t* out = static_cast<uint8_t*>(
            mmap(nullptr, outBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        const double mp = c.width * static_cast<double>(c.height) / 1e6;
        for (const std::string& m : methods) {
            std::function<int32_t(uint8_t*)> method;
            if (m == "oracle") {
                method = [&](uint8_t* o2) {
                    memcpy(o2, b.oracle.data(), outBytes);
                    return 0;
                };
            } else if (m == "noisy") {
                method = [&](uint8_t* o2) {
                    memcpy(o2, b.bytes[0].data(), outBytes);
                    return 0;
                };
            } else if (m == "mean") {
                method = [&](uint8_t* o2) {
                    for (size_t i = 0; i < outBytes; ++i) {
                        int32_t sum = 0;
                        for (const auto& f : b.bytes)
                            sum += f[i];
                        o2[i] = static_cast<uint8_t>((sum + c.frames / 2) / c.frames);
                    }
                    return 0;
                };
            } else if (m.rfind("umbrafix", 0) == 0) {
                const int32_t level = std::stoi(m.substr(m.find('L') + 1));
                method = [&, level](uint8_t* o2) {
                    UfxFrameList list{};
                    list.count = c.frames;
                    std::vector<UfxImage> images = b.images;
                    for (int32_t k = 0; k < c.frames; ++k)
                        list.frames[k] = &images[k];
                    UfxImage output = images[0];
                    const ptrdiff_t shift = o2 - b.bytes[0].data();
                    for (int p = 0; p < 3; ++p)
                        if (output.planes[p])
                            output.planes[p] += shift;
                    UfxParam param = {0, level, 0, 0};
                    return UFX_Enhancement(engine, &list, &output, &param, nullptr, 0);
                };
            } else if (m == "opencv") {
                method = [&](uint8_t* o2) { return OpenCvMulti(b, c, o2); };
            }
            double ms = 0, peak = 0;
            const int32_t result = RunChild(method, out, &ms, &peak);
            if (result != 0) {
                fprintf(stderr, "%s failed with %d\n", m.c_str(), result);
                continue;
            }
            const SFigures f = Measure(b, c.format, out, c.width, c.height);
            char line[512];
            snprintf(line, sizeof line, "%s,%s,%d,%d,0x%x,%d,%g,%u,%s,%.3f,%.3f,%.4f,%.3f,%.2f,%.1f\n", c.table.c_str(),
                     pic.name.c_str(), c.width, c.height, c.format, c.frames, c.sigma, c.seed, m.c_str(), f.psnrY,
                     f.psnrC, f.ssimY, f.psnrGhost, ms / mp, peak);
            csv << line << std::flush;
            fputs(line, stdout);
        }
        munmap(out, outBytes);
    };

    const int32_t w2 = 1632, h2 = 1224; // 2 MP
    const std::vector<std::string> all = {"noisy",       "oracle",      "mean",        "umbrafix L1",
                                          "umbrafix L4", "umbrafix L7", "umbrafix L10"};
    // Noise levels: every picture and seed; OpenCV on the first seed of the first procedural and
    // the first natural picture (its run takes seconds per megapixel).
    for (double sigma : sigmas)
        for (uint32_t seed : seeds) {
            const auto& list = picturesOf(w2, h2);
            for (size_t i = 0; i < list.size(); ++i) {
                std::vector<std::string> methods = all;
                if (seed == seeds[0] && (i == 0 || i == 2))
                    methods.push_back("opencv");
                run({"noise", w2, h2, 5, UFX_FMT_PLANAR420, sigma, seed}, list[i], methods);
            }
        }
    // Formats, frame counts and 12 MP at sigma 15.
    for (uint32_t format : kFormats)
        for (size_t i = 0; i < std::min<size_t>(2, picturesOf(w2, h2).size()); ++i)
            run({"formats", w2, h2, 5, format, 15, 1}, picturesOf(w2, h2)[i], {"noisy", "mean", "umbrafix L7"});
    for (int32_t n = 2; n <= 6; ++n)
        for (const SPicture& pic : picturesOf(w2, h2))
            run({"frames", w2, h2, n, UFX_FMT_PLANAR420, 15, 1}, pic, {"noisy", "oracle", "mean", "umbrafix L7"});
    if (!o.quick) {
        const auto& big = picturesOf(4000, 3000);
        for (size_t i : {size_t{0}, size_t{2}})
            if (i < big.size())
                run({"12mp", 4000, 3000, 6, UFX_FMT_PLANAR420, 15, 1}, big[i],
                    {"noisy", "oracle", "mean", "umbrafix L1", "umbrafix L7", "umbrafix L10"});
    }
    UFX_Uninit(&engine);
    return 0;
}
