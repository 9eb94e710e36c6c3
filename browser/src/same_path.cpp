// Exact path comparison for the photo browser.
#include "browser/same_path.h"

#include <wchar.h>

// Compares paths character by character, case included, with a null matching nothing, and joins
// names to folders: L"C:/a" and L"b.jpg" give L"C:/a/b.jpg".
int SGVIsSamePath(const wchar_t* a, const wchar_t* b)
{
    return a && b && wcscmp(a, b) == 0 ? 1 : 0;
}

CZelStringW SGVJoinName(const wchar_t* folder, const wchar_t* name)
{
    CZelStringW path(folder ? folder : L"");
    int length = path.GetLength();
    if (length && path[length - 1] != L'/' && path[length - 1] != L'\\')
        path += L'/';
    path += name ? name : L"";
    return path;
}
