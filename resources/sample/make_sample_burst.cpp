// Writes the sample burst the program opens on its first start: five shots of one scene taken
// a second apart in poor light (dark, noisy, a few pixels of hand shake between them) and one
// shot of another scene hours later, as JPEG files with the EXIF a camera would write. With
// --clean it also writes the noise-free crops (binary PPM) that tests measure merges against.
//
//   make_sample_burst --scene <jpeg> --other <jpeg> --out <folder> [--clean <folder>]
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The scene exceeds a shot by 16 columns and 17 rows, which bounds the crop offsets. The largest
// used are 11 and 13, so the lowest crop ends at row 13 + 1072 = 1085 of 1089.
constexpr int kSceneWidth = 1936, kSceneHeight = 1089; // the scaled scene the crops are cut from
constexpr int kShotWidth = 1920, kShotHeight = 1072;
// Darkens the scene before noise is added: full white, 255, becomes 153, which leaves room for
// noise above it, while dark samples can still be cut off at 0.
constexpr double kGain = 0.6;
// Standard deviation of the noise in 8-bit levels, applied after the gain.
constexpr double kSigma = 12;
constexpr int kQuality = 92;
// Where each shot's crop starts in the scaled scene: the hand moved a few pixels between them.
constexpr int kOffsets[5][2] = {{8, 8}, {5, 10}, {11, 6}, {7, 13}, {10, 9}};

struct Rgb {
    int width = 0, height = 0;
    std::vector<float> px; // 3 per pixel
};

// Decodes to interleaved RGB floats that keep the 0 to 255 range. Returns false when the file
// cannot be opened.
bool ReadJpeg(const std::string& path, Rgb& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler must be in place before the create call, which already reports through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between reading the header, which sets the default output format, and starting
    // the decompression, which fixes it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.px.resize(static_cast<size_t>(out.width) * out.height * 3);
    std::vector<uint8_t> row(static_cast<size_t>(out.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (size_t i = 0; i < row.size(); ++i)
            out.px[static_cast<size_t>(y) * row.size() + i] = row[i];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

// Area-average resampling along one axis: each output sample is the mean of the input span it
// covers, partial samples weighted by their covered fraction.
Rgb ResizeAxis(const Rgb& in, int outWidth, int outHeight, bool horizontal)
{
    Rgb out;
    out.width = outWidth;
    out.height = outHeight;
    out.px.assign(static_cast<size_t>(outWidth) * outHeight * 3, 0.f);
    const int inLen = horizontal ? in.width : in.height;
    const int outLen = horizontal ? outWidth : outHeight;
    const double scale = static_cast<double>(inLen) / outLen;
    for (int o = 0; o < outLen; ++o) {
        // Output sample o covers the input span from a to b. Going from 3 samples to 2, the scale
        // is 1.5 and sample 0 covers 0 to 1.5: input 0 weighs 1 / 1.5 = 0.667 and input 1 weighs
        // 0.5 / 1.5 = 0.333.
        const double a = o * scale, b = (o + 1) * scale;
        // The inLen test keeps the index inside the image should rounding push b just past the
        // last sample.
        for (int i = static_cast<int>(a); i < static_cast<int>(std::ceil(b)) && i < inLen; ++i) {
            const double w = (std::min<double>(b, i + 1) - std::max<double>(a, i)) / scale;
            if (w <= 0)
                continue;
            const int lines = horizontal ? outHeight : outWidth;
            for (int l = 0; l < lines; ++l) {
                const size_t src = horizontal ? (static_cast<size_t>(l) * in.width + i) * 3
                                              : (static_cast<size_t>(i) * in.width + l) * 3;
                const size_t dst = horizontal ? (static_cast<size_t>(l) * outWidth + o) * 3
                                              : (static_cast<size_t>(o) * outWidth + l) * 3;
                // Adds to the zero-filled output, since several input samples may contribute to
                // one output sample.
                for (int c = 0; c < 3; ++c)
                    out.px[dst + c] += static_cast<float>(w * in.px[src + c]);
            }
        }
    }
    return out;
}

// Averages along the width, then the height. The axes are scaled independently, so the aspect
// ratio changes if the target's differs.
Rgb Resize(const Rgb& in, int width, int height)
{
    return ResizeAxis(ResizeAxis(in, width, in.height, true), width, height, false);
}

// Scales to cover width x height and cuts the centre.
Rgb Cover(const Rgb& in, int width, int height)
{
    // The larger ratio makes both sides reach the target. A 4000 x 3000 image for 1936 x 1089 has
    // ratios 0.484 and 0.363, so it becomes 1936 x 1452 and loses 181 rows at the top and 182 at
    // the bottom.
    const double scale =
        std::max(static_cast<double>(width) / in.width, static_cast<double>(height) / in.height);
    // The lower limit stops rounding from leaving a side short, which would make the crop start
    // negative.
    const int w = std::max(width, static_cast<int>(std::lround(in.width * scale)));
    const int h = std::max(height, static_cast<int>(std::lround(in.height * scale)));
    Rgb scaled = Resize(in, w, h);
    Rgb out;
    out.width = width;
    out.height = height;
    out.px.resize(static_cast<size_t>(width) * height * 3);
    const int x0 = (w - width) / 2, y0 = (h - height) / 2;
    for (int y = 0; y < height; ++y)
        memcpy(&out.px[static_cast<size_t>(y) * width * 3],
               &scaled.px[(static_cast<size_t>(y + y0) * w + x0) * 3],
               static_cast<size_t>(width) * 3 * sizeof(float));
    return out;
}

// A seeded generator of our own, so the burst is the same on every machine.
class CNoise {
public:
    // Adding 1 gives seed 0 the state 1. A zero state would stay zero through the shifts and xors
    // below.
    explicit CNoise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double Uniform()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd,
        // giving a value from 0 up to but not including 1.
        return ((m_state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }
    // Box-Muller, one value per call.
    double Gaussian()
    {
        // Uniform can return 0, whose logarithm is infinite, hence the floor. The first draw is
        // completed before the second, which keeps the sequence reproducible.
        const double u1 = std::max(Uniform(), 1e-300), u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    uint64_t m_state;
};

// Cuts one shot from the scene at (x0, y0), darkens it and adds separate noise to each colour
// sample. The crop must lie inside the scene. A sigma of 0 draws no noise, so the seed then has no
// effect.
std::vector<uint8_t> Shot(const Rgb& scene, int x0, int y0, double sigma, uint64_t seed)
{
    CNoise noise(seed);
    std::vector<uint8_t> out(static_cast<size_t>(kShotWidth) * kShotHeight * 3);
    for (int y = 0; y < kShotHeight; ++y)
        for (int x = 0; x < kShotWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v =
                    scene.px[(static_cast<size_t>(y + y0) * scene.width + x + x0) * 3 + c] * kGain +
                    (sigma > 0 ? sigma * noise.Gaussian() : 0);
                // Rounds first, then limits to a byte: a scene value of 200 becomes 120, and noise
                // of +18 makes it 138, while a sum of -5 is stored as 0.
                out[(static_cast<size_t>(y) * kShotWidth + x) * 3 + c] =
                    static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l));
            }
    return out;
}

// Expects exactly the pixels of one shot, since the dimensions come from the constants and not
// from the vector.
bool WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgb)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kShotWidth;
    cinfo.image_height = kShotHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and sampling come
    // afterwards because this call would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    // 4:2:0, as cameras write.
    cinfo.comp_info[0].h_samp_factor = 2;
    // The two chroma components keep their default factor of 1, so they are stored at half the
    // luma resolution in each direction.
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[static_cast<size_t>(cinfo.next_scanline) * kShotWidth * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing flushes buffered data, so a full disk may show up only here.
    return fclose(f) == 0;
}

// Adds the metadata to an existing JPEG in place, so it has to run after WriteJpeg. Exiv2
// exceptions are reported and turned into false.
bool WriteExif(const std::string& path, const std::string& time)
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Tarnwell";
        exif["Exif.Image.Model"] = "Tarnwell P7";
        exif["Exif.Image.Software"] = "NocterraNR sample burst";
        // The integer type selects the EXIF field type, here a 16-bit short; the value 1 means the
        // image is stored upright.
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Image.DateTime"] = time;
        exif["Exif.Photo.DateTimeOriginal"] = time;
        exif["Exif.Photo.DateTimeDigitized"] = time;
        exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 15);
        // Rationals hold numerator and denominator: 28/10 is f/2.8, and the focal length 43/10 is
        // 4.3 mm.
        exif["Exif.Photo.FNumber"] = Exiv2::Rational(28, 10);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(3200);
        exif["Exif.Photo.FocalLength"] = Exiv2::Rational(43, 10);
        exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(0, 1);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(kShotWidth);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(kShotHeight);
        image->writeMetadata();
        return true;
    } catch (const Exiv2::Error& e) {
        fprintf(stderr, "make_sample_burst: %s: %s\n", path.c_str(), e.what());
        return false;
    }
}

bool WritePpm(const std::string& path, const std::vector<uint8_t>& rgb)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", kShotWidth, kShotHeight);
    // The result is kept rather than returned at once, so the file is closed even after a short
    // write.
    const bool ok = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scenePath, otherPath, outDir, cleanDir;
    // Arguments are read as key and value pairs; a last key without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        (key == "--scene"   ? scenePath
         : key == "--other" ? otherPath
         : key == "--out"   ? outDir
                            : cleanDir) = argv[i + 1];
    }
    if (scenePath.empty() || otherPath.empty() || outDir.empty()) {
        fprintf(stderr,
                "usage: make_sample_burst --scene <jpeg> --other <jpeg> --out <folder> [--clean <folder>]\n");
        return 2;
    }
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Rgb source, other;
    if (!ReadJpeg(scenePath, source) || !ReadJpeg(otherPath, other)) {
        fprintf(stderr, "make_sample_burst: cannot read %s or %s\n", scenePath.c_str(), otherPath.c_str());
        return 1;
    }
    const Rgb scene = Resize(source, kSceneWidth, kSceneHeight);
    std::filesystem::create_directories(outDir);
    if (!cleanDir.empty())
        std::filesystem::create_directories(cleanDir);
    bool ok = true;
    // Stops at the first failure, leaving the shots already written in place.
    for (int i = 0; i < 5 && ok; ++i) {
        char name[64], time[32];
        snprintf(name, sizeof(name), "/Night_%02d.jpg", i + 1);
        snprintf(time, sizeof(time), "2026:03:14 21:40:%02d", 11 + i);
        const std::string path = outDir + name;
        // Each shot has its own seed, 1000 to 1004, so the noise differs between shots and
        // averaging them can reduce it.
        ok = WriteJpeg(path, Shot(scene, kOffsets[i][0], kOffsets[i][1], kSigma, 1000 + i)) &&
             WriteExif(path, time);
        if (ok && !cleanDir.empty()) {
            snprintf(name, sizeof(name), "/clean_%02d.ppm", i + 1);
            // Same offsets and gain as the noisy shot but no noise, so the two match pixel for
            // pixel apart from noise and JPEG loss.
            ok = WritePpm(cleanDir + name, Shot(scene, kOffsets[i][0], kOffsets[i][1], 0, 0));
        }
    }
    if (ok) {
        // Cropped to fill rather than stretched, and brought to the same size as the first scene
        // so that the same offsets stay in range.
        const Rgb dune = Cover(other, kSceneWidth, kSceneHeight);
        const std::string path = outDir + "/Night_06.jpg";
        ok = WriteJpeg(path, Shot(dune, 8, 8, kSigma, 2000)) && WriteExif(path, "2026:03:15 01:12:30");
    }
    if (!ok) {
        fprintf(stderr, "make_sample_burst: cannot write the burst into %s\n", outDir.c_str());
        return 1;
    }
    return 0;
}
