// Picture fixtures of the sharing tests, made with ImageMagick in a test's folder, and probes of
// written files through `identify` and `convert`.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "win/text_convert.h"

namespace sharetest {

// `convert` with the given arguments writing `name` in `dir`; answers the file's wide path,
// empty when ImageMagick failed.
inline std::wstring MakePicture(const std::filesystem::path& dir, const std::string& name,
                                const std::string& args)
{
    std::filesystem::path file = dir / name;
    std::string command = "convert " + args + " '" + file.string() + "' 2>/dev/null";
    if (system(command.c_str()) != 0)
        return std::wstring();
    return NrUtf8ToWide(file.string());
}

// Output of a shell command, trailing new line removed.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// "WxH FORMAT" of a picture file, as identify reads it.
inline std::string Identify(const std::wstring& path)
{
    return CommandOutput("identify -format '%wx%h %m' '" + NrWideToUtf8(path) + "' 2>/dev/null");
}

// The pixel at (x, y) as "r,g,b" (0..255).
inline std::string PixelAt(const std::wstring& path, int x, int y)
{
    return CommandOutput("convert '" + NrWideToUtf8(path) + "' -format '%[fx:int(255*p{" + std::to_string(x) +
                         "," + std::to_string(y) + "}.r+0.5)],%[fx:int(255*p{" + std::to_string(x) + "," +
                         std::to_string(y) + "}.g+0.5)],%[fx:int(255*p{" + std::to_string(x) + "," +
                         std::to_string(y) + "}.b+0.5)]' info: 2>/dev/null");
}

} // namespace sharetest
