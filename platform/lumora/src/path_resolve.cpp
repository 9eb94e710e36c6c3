// Resolution of the program's resource paths against a folder, and whole-file reads.
#include "path_resolve.h"

#include <strings.h>

#include <filesystem>
#include <sstream>

#include "win/file_read.h"
#include "win/text_convert.h"

namespace PubLumora {

namespace fs = std::filesystem;

// Turns a program path into one on disk and reads text files with a size bound. LumResolvePath
// walks the path component by component, adjusting case to what the folder holds, and LumJoinPath
// is the same operation under another name. A missing component is not an error here; it shows up
// when LumReadTextFile opens the result.
std::wstring LumJoinPath(const std::wstring& base, const std::wstring& relative)
{
    return LumResolvePath(base, relative);
}

std::wstring LumResolvePath(const std::wstring& base, const std::wstring& path)
{
    // A leading '/' is a POSIX absolute path; "\UI\x.xml" (the program's own form) and other
    // relative paths are joined to the base folder.
    bool absolute = !path.empty() && path[0] == L'/';
    std::string p = NrWideToUtf8(path);
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    // The base is taken as written, without case matching; an empty one means the working
    // directory.
    fs::path result =
        (absolute || base.empty()) ? fs::path(absolute ? "/" : ".") : fs::path(NrWideToUtf8(base));
    std::stringstream parts(p);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        fs::path exact = result / part;
        std::error_code ec;
        // With "\UI\Main.xml" under /app and ui/main.xml on disk, "UI" becomes "ui" before
        // "Main.xml" is sought inside it. Without a match the written spelling stays.
        if (!fs::exists(exact, ec) && fs::is_directory(result, ec)) {
            for (const auto& entry : fs::directory_iterator(result, ec)) {
                if (strcasecmp(entry.path().filename().c_str(), part.c_str()) == 0) {
                    exact = entry.path();
                    break;
                }
            }
        }
        result = exact;
    }
    return NrUtf8ToWide(result.string());
}

bool LumReadTextFile(const std::wstring& path, std::string* out, std::string* error)
{
    std::string p = NrWideToUtf8(path);
    switch (NrReadFileBounded(p, kNrUiResourceBound, *out)) {
    case NrFileRead::Read:
        return true;
    case NrFileRead::Missing:
        *error = "cannot open '" + p + "': no such file";
        return false;
    case NrFileRead::NotAFile:
        *error = "cannot open '" + p + "': not a file";
        return false;
    case NrFileRead::TooLarge:
        *error = "cannot open '" + p + "': too large";
        return false;
    // Other read failures share the general message below.
    case NrFileRead::Failed:
        break;
    }
    *error = "cannot open '" + p + "'";
    return false;
}

std::wstring LumExecutableFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty string, which LumResolvePath treats as the working
    // directory.
    return ec ? std::wstring() : NrUtf8ToWide(exe.parent_path().string());
}

} // namespace PubLumora
