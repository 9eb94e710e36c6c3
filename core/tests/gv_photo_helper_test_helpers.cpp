// Makes the picture fixtures once per test process (see the header).
#include "gv_photo_helper_test_helpers.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "testing/temp_dir.h"

namespace gvphototest {

namespace fs = std::filesystem;

namespace {

// Wraps a path for the shell in single quotes. A quote inside closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const fs::path& p)
{
    std::string s = p.string(), q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool MakeFixtures(const fs::path& dir)
{
    // Has to run first: the steps below copy or convert files they don't make themselves, such as
    // exif.jpg, large.png and jpg_rgb.jpg.
    std::string script = Quote(nrtest::SourcePath("platform/zel/imaging/tests/make_fixtures.sh"));
    if (!Run("bash " + script + " " + Quote(dir) + " >/dev/null 2>&1"))
        return false;
    std::string im = Convert();
    // Each Run() starts its own shell, so the folder change must be repeated in front of every
    // step.
    std::string cd = "cd " + Quote(dir) + " && ";
    // Edits in place without leaving a backup copy. The # after a tag name in the steps writes the
    // raw number instead of a printed name.
    const char* exif = "exiftool -q -overwrite_original ";
    const std::string steps[] = {
        // Orientations on the same pixels as jpg_rgb.jpg (400 x 300).
        "cp exif.jpg orient8.jpg && " + std::string(exif) + "-Orientation#=8 orient8.jpg",
        "cp exif.jpg orient3.jpg && " + std::string(exif) + "-Orientation#=3 orient3.jpg",
        // Stored upright already (300 x 400) but still tagged 6.
        im + " large.png -rotate 90 -quality 92 portrait.jpg && cp portrait.jpg portrait6.jpg && " + exif +
            "-Orientation#=6 portrait6.jpg && cp portrait.jpg portrait3.jpg && " + exif +
            "-Orientation#=3 portrait3.jpg",
        im + " -size 1000x300 gradient:red-blue PNG24:wide300.png",
        im + " -size 1000x200 gradient:red-blue PNG24:wide200.png",
        im + " -size 20x10 xc:red xc:blue -loop 0 anim.gif",
        // A 200 x 100 frame at 100, 50 of a 600 x 400 canvas.
        im + " -size 200x100 xc:blue -repage 600x400+100+50 offset.gif",
        // A file without EXIF, and full tag sets in both byte orders.
        "cp jpg_rgb.jpg noexif.jpg && exiftool -q -overwrite_original -all= noexif.jpg",
        "cp noexif.jpg tags_ii.jpg && " + std::string(exif) +
            "-ExifByteOrder=II -Make=Lumen '-Model=LE Model' -Software=Stacker -ExposureTime=1/250 "
            "-FNumber=4 "
            "-ISO=3200 -ExposureCompensation=+1/3 -FocalLength=50 -MaxApertureValue=1.8 -Orientation#=1 "
            "'-DateTimeOriginal=2020:02:29 23:59:58' -GPSLatitude=48.8583 -GPSLatitudeRef=N "
            "-GPSLongitude=2.2945 "
            "-GPSLongitudeRef=W -GPSAltitude=35.5 -GPSAltitudeRef#=1 -ExposureMode#=1 -ExposureProgram#=3 "
            "-WhiteBalance#=1 -Contrast#=2 -Saturation#=1 -IFD0:Rating=4 -LensModel=Wide tags_ii.jpg",
        "cp noexif.jpg tags_mm.jpg && " + std::string(exif) +
            "-ExifByteOrder=MM -Make=Motorway '-Model=BE Model' -ExposureTime=1/8 -FNumber=1.4 -ISO=100 "
            "-ExposureCompensation=-2 -FocalLength=24.5 -Orientation#=8 '-DateTimeOriginal=1999:12:31 "
            "00:00:01' "
            "-GPSLatitude=33.8688 -GPSLatitudeRef=S -GPSLongitude=151.2093 -GPSLongitudeRef=E "
            "-GPSAltitude=120 -GPSAltitudeRef#=0 -MeteringMode#=2 -Flash#=1 tags_mm.jpg",
    };
    // Order matters, since later steps use earlier results: both tag files start from noexif.jpg.
    // The parentheses make the redirection cover a whole chain, and the first failure ends the
    // run.
    for (const std::string& step : steps)
        if (!Run(cd + "(" + step + ") >/dev/null 2>&1"))
            return false;
    return true;
}

} // namespace

// Falls back to a PATH lookup when the fixed location has no executable.
std::string Convert()
{
    // The real ImageMagick, not a stand-in that may come first on PATH.
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

const fs::path& Fixtures()
{
    static std::once_flag once;
    static fs::path dir;
    // A failed build returns normally, so it counts as done: the path stays empty and later calls
    // don't try again.
    std::call_once(once, [] {
        fs::path made = nrtest::TestHome() / "photo-fixtures";
        fs::create_directories(made);
        if (MakeFixtures(made))
            dir = made;
    });
    return dir;
}

// Widens byte by byte, so it expects plain ASCII paths.
std::wstring Wide(const fs::path& path)
{
    std::string s = path.string();
    return std::wstring(s.begin(), s.end());
}

// If the fixtures could not be made, the folder is empty and this yields the bare name, so check
// Fixtures() first.
std::wstring Fixture(const std::string& name)
{
    return Wide(Fixtures() / name);
}

bool Run(const std::string& command)
{
    return system(command.c_str()) == 0;
}

std::string Output(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appends by count, so zero bytes in the output are kept.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    // Removes the whole run of trailing line ends, not just one.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string ExifToolValue(const std::string& file, const std::string& tag)
{
    // One exiftool run per file: "[Group] Tag : value" lines, kept as "Group:Tag" -> value.
    static std::mutex lock;
    static std::map<std::string, std::map<std::string, std::string>> cache;
    // Held during the exiftool run too, so parallel callers asking for the same file start it
    // once. Results stay for the whole process; a fixture changed after its first lookup would
    // still give the old values.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(file);
    if (it == cache.end()) {
        std::map<std::string, std::string> values;
        std::istringstream lines(Output("exiftool -n -s -G1 -a " + Quote(Fixtures() / file)));
        std::string line;
        while (std::getline(lines, line)) {
            // For "[IFD0] Make : Lumen" the bracket ends the group and the first " : " ends the
            // name, giving "IFD0:Make" with "Lumen". Later separators stay in the value.
            size_t close = line.find(']'), colon = line.find(" : ");
            if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
                continue;
            std::string group = line.substr(1, close - 1);
            std::string name = line.substr(close + 1, colon - close - 1);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            // emplace keeps the first value when -a lists a tag twice in one group.
            values.emplace(group + ":" + name, line.substr(colon + 3));
        }
        // A file without usable lines is stored as an empty map, so it isn't run again.
        it = cache.emplace(file, std::move(values)).first;
    }
    auto value = it->second.find(tag);
    return value == it->second.end() ? std::string() : value->second;
}

ZELEXPORTOPTIONS JpegExportOptions(ZELJPEGOPTIONS& jpeg)
{
    // Clears settings left from an earlier use of the caller's struct.
    jpeg = ZELJPEGOPTIONS{};
    jpeg.quality = 90;
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    options.jpeg = 1;
    options.jpegOptions = &jpeg;
    return options;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<BYTE> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace gvphototest
