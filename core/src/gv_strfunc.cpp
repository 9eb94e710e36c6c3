// Free text functions of the framework.
#include "core/gv_strfunc.h"

#include <wchar.h>

#include "win/text.h"

const wchar_t* GVStrFindString(const wchar_t* text, const wchar_t* pattern)
{
    if (!text || !pattern)
        return nullptr;
    if (!*pattern)
        return text;
    size_t patternLength = wcslen(pattern);
    // Positions where the pattern's first character does not occur cannot match: jump to the
    // next one that does, and stop as soon as there is none.
    for (const wchar_t* p = text; (p = wcschr(p, *pattern)) != nullptr; p = CharNextW(p))
        if (wcsncmp(p, pattern, patternLength) == 0)
            return p;
    return nullptr;
}
