// The one comparison of file and folder paths in the photo browser. Linux file names are
// case-sensitive, so two paths name the same file or folder only when they are equal code
// unit for code unit; every path match of the browser goes through here.
#pragma once

#include "core/zel_string.h"

// 1 when both paths are non-null and equal exactly, else 0.
int SGVIsSamePath(const wchar_t* a, const wchar_t* b);

// The folder joined with one listed name, as one element: no length limit (Linux paths run to
// 4096 bytes) and no separator conversion.
CZelStringW SGVJoinName(const wchar_t* folder, const wchar_t* name);
