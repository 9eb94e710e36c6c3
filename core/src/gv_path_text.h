// Path texts as the core's path helpers keep them: '/' separators.
#pragma once

#include <string>

namespace gvpath {

inline bool IsSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// The path with '/' separators, whole.
inline std::wstring Slashed(const wchar_t* path)
{
    std::wstring text(path ? path : L"");
    for (wchar_t& c : text)
        if (c == L'\\')
            c = L'/';
    return text;
}

} // namespace gvpath
