// Exact path comparison for the photo browser.
#include "browser/same_path.h"

#include <wchar.h>

int SGVIsSamePath(const wchar_t* a, const wchar_t* b)
{
    return a && b && wcscmp(a, b) == 0 ? 1 : 0;
}
