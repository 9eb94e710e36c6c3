// A test's path as the wide string the program's interfaces take: the platform's own
// conversion, so names that are not UTF-8 survive it.
#pragma once

#include <filesystem>
#include <string>

#include "win/text_convert.h"

namespace nrtest {

inline std::wstring WidePath(const std::filesystem::path& path)
{
    return NrUtf8ToWide(path.string());
}

} // namespace nrtest
